// What every test, the fuzzer and the benchmarks need to act as a host: the host
// callback, a plug-in library loaded as a DAW loads it, and host buffers with guards
// around them, so a write past the end shows in any build, not only under ASan.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "aeffect.h"
#include "floatBits.h"

// The entry itself, for the tests and the fuzzer linked with the effect's objects.
extern "C" AEffect* VSTPluginMain(audioMasterCallback audioMaster);

namespace zuvTest {

// What the host answers to audioMasterVersion, and how often a plug-in called back.
extern std::atomic<intptr_t> hostVersion;
extern std::atomic<int> versionCalls;
extern std::atomic<int> otherCalls;

// Answers the version question only, as the effect needs nothing else from a host.
intptr_t hostCallback(AEffect* effect, int32_t opcode, int32_t index, intptr_t value, void* ptr,
                      float opt);

// What a host sets before it renders: the sample rate, then Mode, Rate and Output.
struct Setting {
  float sampleRate;
  float mode, rate, level;
};

// A plug-in library loaded as a host loads it: on Linux opened RTLD_NOW | RTLD_LOCAL, as
// two plug-ins in one DAW need; on Windows by LoadLibrary.
class Library {
 public:
  explicit Library(const std::string& path);
  ~Library();
  Library(const Library&) = delete;
  Library& operator=(const Library&) = delete;

  void* handle() const { return handle_; }
  // Null when the library does not export it.
  void* find(const char* name) const;
  // Whether address lies in this library's own image, not in one it depends on.
  bool owns(const void* address) const;
  template <typename F>
  F symbol(const char* name) const {
    void* s = find(name);
    if (s == nullptr) throw std::runtime_error(std::string("missing symbol ") + name);
    F f;
    static_assert(sizeof f == sizeof s);
    std::memcpy(&f, &s, sizeof f);
    return f;
  }

 private:
  void* handle_;
};

// A host text buffer of the size an answer needs, followed by guard bytes. It lives on
// the heap so that AddressSanitizer also catches a write beyond the guard.
class GuardedText {
 public:
  static constexpr size_t kGuard = 16;
  static constexpr unsigned char kFill = 0xA5;

  explicit GuardedText(size_t size);

  char* data() { return bytes_.get(); }

  bool guardIntact() const { return allFill(size_, size_ + kGuard); }
  // Nothing at all written: what an unknown index must leave.
  bool untouched() const { return allFill(0, size_ + kGuard); }
  // A terminator inside the buffer proper.
  bool terminated() const { return std::memchr(bytes_.get(), '\0', size_) != nullptr; }
  // Nothing written after the terminator, guard included.
  bool untouchedAfterText() const;
  // The text up to the terminator; only meaningful when terminated().
  std::string text() const;

 private:
  bool allFill(size_t from, size_t to) const;

  size_t size_;
  std::unique_ptr<char[]> bytes_;
};

// One channel of host audio with guard samples before and after it. The guards hold a
// NaN whose bits no renderer produces, so any store into them shows.
class GuardedChannel {
 public:
  static constexpr size_t kGuard = 8;
  static constexpr uint32_t kGuardBits = 0x7fbadbadu;

  explicit GuardedChannel(size_t frames, float fill = 0.0f);

  float* data() { return samples_.data() + kGuard; }
  const float* data() const { return samples_.data() + kGuard; }
  size_t frames() const { return samples_.size() - 2 * kGuard; }
  bool guardsIntact() const;

 private:
  std::vector<float> samples_;
};

}  // namespace zuvTest
