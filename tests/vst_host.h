// A minimal host for the tests: loads the built plug-in the way a DAW does and drives
// it only through the entry, the descriptor, the dispatcher and the callbacks.
#pragma once

#include <dlfcn.h>

#include <atomic>
#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include "aeffect.h"
#include "float_bits.h"

namespace vsthost {

// What the host answers to audioMasterVersion, and how often the plug-in called back.
inline std::atomic<intptr_t> hostVersion{2400};
inline std::atomic<int> versionCalls{0};
inline std::atomic<int> otherCalls{0};

inline intptr_t hostCallback(AEffect* /*effect*/, int32_t opcode, int32_t /*index*/,
                             intptr_t /*value*/, void* /*ptr*/, float /*opt*/) {
  if (opcode == audioMasterVersion) {
    versionCalls.fetch_add(1);
    return hostVersion.load();
  }
  otherCalls.fetch_add(1);
  return 0;
}

class Library {
 public:
  static Library& get() {
    static Library lib;
    return lib;
  }
  VstEntryProc entry(const char* name) const {
    return reinterpret_cast<VstEntryProc>(dlsym(handle, name));
  }
  void* handle = nullptr;

 private:
  Library() {
    handle = dlopen(ZELVORN_PLUGIN_PATH, RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) throw std::runtime_error(dlerror());
  }
};

// One plug-in instance with the buffers a host would hand it.
class Instance {
 public:
  explicit Instance(const char* entryName = "VSTPluginMain") {
    effect = Library::get().entry(entryName)(hostCallback);
    if (effect == nullptr) throw std::runtime_error("entry returned null");
  }
  ~Instance() { close(); }
  Instance(const Instance&) = delete;
  Instance& operator=(const Instance&) = delete;

  void close() {
    if (effect != nullptr) effect->dispatcher(effect, effClose, 0, 0, nullptr, 0.0f);
    effect = nullptr;
  }

  intptr_t dispatch(int32_t opcode, int32_t index = 0, intptr_t value = 0, void* ptr = nullptr,
                    float opt = 0.0f) {
    return effect->dispatcher(effect, opcode, index, value, ptr, opt);
  }
  void set(int32_t index, float value) { effect->setParameter(effect, index, value); }
  float get(int32_t index) { return effect->getParameter(effect, index); }
  void sampleRate(float rate) { dispatch(effSetSampleRate, 0, 0, nullptr, rate); }

  // The text an opcode writes into a buffer poisoned with 'X'; the poison after the
  // terminator must survive. Returns the dispatcher's answer in *result.
  struct Text {
    bool written;
    std::string text;
    bool tailIntact;
    intptr_t result;
  };
  Text text(int32_t opcode, int32_t index = 0, intptr_t value = 0) {
    char buf[96];
    std::memset(buf, 'X', sizeof buf);
    Text t{};
    t.result = dispatch(opcode, index, value, buf);
    const void* nul = std::memchr(buf, '\0', sizeof buf);
    t.written = nul != nullptr;
    t.tailIntact = true;
    if (t.written) {
      const size_t len = static_cast<const char*>(nul) - buf;
      t.text.assign(buf, len);
      for (size_t n = len + 1; n < sizeof buf; ++n) t.tailIntact &= buf[n] == 'X';
    } else {
      for (char c : buf) t.tailIntact &= c == 'X';
    }
    return t;
  }

  // Renders `frames` samples of constant input into left/right; returns the left channel
  // after checking the right one equals it.
  std::vector<float> render(int32_t frames, float in0 = 0.0f, float in1 = 0.0f) {
    std::vector<float> a(frames, in0), b(frames, in1), l(frames), r(frames);
    float* ins[2] = {a.data(), b.data()};
    float* outs[2] = {l.data(), r.data()};
    effect->processReplacing(effect, ins, outs, frames);
    for (int32_t k = 0; k < frames; ++k)
      if (bitsOf(l[k]) != bitsOf(r[k])) throw std::runtime_error("channels differ");
    return l;
  }

  AEffect* effect = nullptr;
};

}  // namespace vsthost
