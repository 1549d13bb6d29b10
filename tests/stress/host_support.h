// What the fuzzer and the stress tests need to act as a host on the linked effect
// objects: the entry, a host callback, float bits and guarded text buffers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

#include "../float_bits.h"
#include "aeffect.h"

extern "C" AEffect* VSTPluginMain(audioMasterCallback audioMaster);

namespace zuvtest {

inline intptr_t hostCallback(AEffect*, int32_t opcode, int32_t, intptr_t, void*, float) {
  return opcode == audioMasterVersion ? 2400 : 0;
}

// A host text buffer of the size an answer needs, followed by guard bytes. It lives on
// the heap so that AddressSanitizer also catches a write beyond the guard.
class GuardedText {
 public:
  static constexpr size_t kGuard = 16;
  static constexpr unsigned char kFill = 0xA5;

  explicit GuardedText(size_t size) : size_(size), bytes_(new char[size + kGuard]) {
    std::memset(bytes_.get(), kFill, size + kGuard);
  }

  char* data() { return bytes_.get(); }

  bool guardIntact() const { return allFill(size_, size_ + kGuard); }
  // Nothing at all written: what an unknown index must leave.
  bool untouched() const { return allFill(0, size_ + kGuard); }
  // A terminator inside the buffer proper.
  bool terminated() const { return std::memchr(bytes_.get(), '\0', size_) != nullptr; }
  // The text up to the terminator; only meaningful when terminated().
  std::string text() const { return std::string(bytes_.get(), strnlen(bytes_.get(), size_)); }

 private:
  bool allFill(size_t from, size_t to) const {
    for (size_t n = from; n < to; ++n)
      if (static_cast<unsigned char>(bytes_[n]) != kFill) return false;
    return true;
  }

  size_t size_;
  std::unique_ptr<char[]> bytes_;
};

}  // namespace zuvtest
