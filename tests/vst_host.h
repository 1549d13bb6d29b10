// The built plug-in as the tests host it: loaded the way a DAW does and driven only
// through the entry, the descriptor, the dispatcher and the callbacks.
#pragma once

#include <stdexcept>
#include <string>
#include <vector>

#include "testHost.h"

namespace zuvTest {

// The plug-in of this build, loaded once for the whole test program.
inline Library& plugin() {
  static Library lib(ZELVORN_PLUGIN_PATH);
  return lib;
}

inline VstEntryProc entry(const char* name) {
  void* s = plugin().find(name);
  VstEntryProc f;
  std::memcpy(&f, &s, sizeof f);
  return f;
}

// One plug-in instance with the buffers a host would hand it.
class Instance {
 public:
  explicit Instance(const char* entryName = "VSTPluginMain") {
    effect = entry(entryName)(hostCallback);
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

  // The text an opcode writes into a guarded buffer; nothing may follow the terminator.
  struct Text {
    bool written;
    std::string text;
    bool tailIntact;
    intptr_t result;
  };
  Text text(int32_t opcode, int32_t index = 0, intptr_t value = 0) {
    GuardedText buf(96);
    Text t{};
    t.result = dispatch(opcode, index, value, buf.data());
    t.written = buf.terminated();
    t.tailIntact = buf.untouchedAfterText();
    if (t.written) t.text = buf.text();
    return t;
  }

  // Renders `frames` samples of constant input into left/right; returns the left channel
  // after checking the right one equals it and no sample around either was written.
  std::vector<float> render(int32_t frames, float in0 = 0.0f, float in1 = 0.0f) {
    const size_t n = static_cast<size_t>(frames > 0 ? frames : 0);
    GuardedChannel a(n, in0), b(n, in1), l(n), r(n);
    float* ins[2] = {a.data(), b.data()};
    float* outs[2] = {l.data(), r.data()};
    effect->processReplacing(effect, ins, outs, frames);
    if (!(a.guardsIntact() && b.guardsIntact() && l.guardsIntact() && r.guardsIntact()))
      throw std::runtime_error("a write outside the host's buffers");
    for (size_t k = 0; k < n; ++k)
      if (bitsOf(l.data()[k]) != bitsOf(r.data()[k])) throw std::runtime_error("channels differ");
    return std::vector<float>(l.data(), l.data() + n);
  }

  AEffect* effect = nullptr;
};

}  // namespace zuvTest
