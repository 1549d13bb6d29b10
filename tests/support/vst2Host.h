// A VST 2 plug-in as the comparisons host it, and the stereo signals they feed it: the
// same pieces for the LV2 and VST 3 tests and the benchmarks that set them against VST 2.
#pragma once

#include <cmath>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "testHost.h"

namespace zuvTest {

// A stereo signal, one vector per channel.
struct Stereo {
  std::vector<float> left, right;
  size_t frames() const { return left.size(); }
};

// The VST 2 build, opened as a host opens it: the version question answered with 2400.
class VstPlugin {
 public:
  VstPlugin(const std::string& path, float sampleRate, int32_t blockSize) : lib(path) {
    effect = lib.symbol<VstEntryProc>("VSTPluginMain")(hostCallback);
    if (effect == nullptr || effect->magic != kEffectMagic)
      throw std::runtime_error("no effect from " + path);
    dispatch(effOpen);
    dispatch(effSetSampleRate, 0, 0, nullptr, sampleRate);
    dispatch(effSetBlockSize, 0, blockSize);
    dispatch(effMainsChanged, 0, 1);
  }
  ~VstPlugin() {
    dispatch(effMainsChanged, 0, 0);
    dispatch(effClose);
  }
  VstPlugin(const VstPlugin&) = delete;
  VstPlugin& operator=(const VstPlugin&) = delete;

  intptr_t dispatch(int32_t opcode, int32_t index = 0, intptr_t value = 0, void* ptr = nullptr,
                    float opt = 0.0f) {
    return effect->dispatcher(effect, opcode, index, value, ptr, opt);
  }
  void setParameter(int32_t index, float value) { effect->setParameter(effect, index, value); }
  float getParameter(int32_t index) { return effect->getParameter(effect, index); }
  std::string text(int32_t opcode, int32_t index) {
    char buffer[64] = {};
    dispatch(opcode, index, 0, buffer);
    return buffer;
  }

  // Renders frames [begin, begin + frames) of in into out (sized by the caller).
  void render(const Stereo& in, Stereo& out, size_t begin, size_t frames) {
    float* inputs[2] = {const_cast<float*>(in.left.data() + begin),
                        const_cast<float*>(in.right.data() + begin)};
    float* outputs[2] = {out.left.data() + begin, out.right.data() + begin};
    effect->processReplacing(effect, inputs, outputs, static_cast<int32_t>(frames));
  }

 private:
  Library lib;
  AEffect* effect = nullptr;
};

// One cycle of a host that reloads: open the library, make the effect, play `in` through
// it in one block with Mode set, close it, unload.
inline Stereo playOnce(const std::string& path, const Stereo& in) {
  VstPlugin plugin(path, 44100.0f, static_cast<int32_t>(in.frames()));
  plugin.setParameter(0, 0.8f);
  Stereo out = in;
  plugin.render(in, out, 0, in.frames());
  return out;
}

// The first frame at which the two signals differ in any bit, or -1.
inline long firstDifference(const Stereo& a, const Stereo& b) {
  if (a.frames() != b.frames()) return 0;
  for (size_t k = 0; k < a.frames(); ++k)
    if (bitsOf(a.left[k]) != bitsOf(b.left[k]) || bitsOf(a.right[k]) != bitsOf(b.right[k]))
      return static_cast<long>(k);
  return -1;
}

// A deterministic stereo test signal: a sawtooth on the left, noise on the right, both of
// full scale, so ring modulation and mixing see every sign and many magnitudes.
inline Stereo testSignal(size_t frames, uint32_t seed) {
  Stereo s;
  s.left.resize(frames);
  s.right.resize(frames);
  uint32_t x = seed * 2654435761u + 1u;
  for (size_t k = 0; k < frames; ++k) {
    x = x * 1664525u + 1013904223u;
    s.left[k] = static_cast<float>(static_cast<int32_t>(k % 97) - 48) / 48.0f;
    s.right[k] = static_cast<float>(static_cast<int32_t>(x >> 8) - (1 << 23)) / 8388608.0f;
  }
  return s;
}

// Every 37th frame of s replaced by a pair a host may pass on: infinities, quiet and
// signalling NaNs of both signs and several payloads, two NaNs at once, pairs whose sum
// overflows or is infinity less infinity, denormals and the smallest normals. The 15
// pairs repeat every 555 frames, so an overflowing pair meets every phase of a still
// sweep (511 frames a cycle).
inline void addOddValues(Stereo& s) {
  const float inf = floatOf(0x7f800000u), big = floatOf(0x7f7fffffu), tiny = floatOf(0x00800000u);
  const float qnan = floatOf(0x7fc00000u), qnanPayload = floatOf(0x7fc12345u);
  const float qnanNeg = floatOf(0xffd00001u), snan = floatOf(0x7f800001u);
  const float snanNeg = floatOf(0xff812345u);
  const float pairs[][2] = {{inf, -inf},
                            {big, big},
                            {-big, -big},
                            {qnan, snan},
                            {snan, qnanPayload},
                            {qnanNeg, 1.0f},
                            {0.5f, snanNeg},
                            {inf, 0.25f},
                            {1e-40f, -3e-39f},
                            {tiny, -tiny * 0.5f},
                            {-0.0f, 0.0f},
                            {inf, inf},
                            {qnanPayload, qnanNeg},
                            {-inf, big},
                            {1.0f, inf}};
  constexpr size_t kPairs = sizeof pairs / sizeof pairs[0];
  for (size_t k = 0; k < s.frames(); k += 37) {
    s.left[k] = pairs[(k / 37) % kPairs][0];
    s.right[k] = pairs[(k / 37) % kPairs][1];
  }
}

// An input for ring modulation by the tone on the left of `tone`: frames whose products
// with it lie just below the smallest normal float, so they round up to it unless the
// host flushes to zero; hits counts them. Silence on the right.
inline Stereo tinyProducts(const Stereo& tone, size_t* hits = nullptr) {
  const double smallest = 0x1p-126, lowest = smallest - 0x1p-151;
  Stereo s;
  size_t found = 0;
  for (size_t k = 0; k < tone.frames(); ++k) {
    const float t = tone.left[k];
    float x = 0.0f;
    if (std::isnormal(t)) {
      x = static_cast<float>(smallest / std::fabs(static_cast<double>(t)));
      // The float product is exact in double; step down until it falls in the window.
      for (int n = 0; n < 4; ++n, x = std::nextafter(x, 0.0f)) {
        const double p = static_cast<double>(t) * static_cast<double>(x) * (t < 0 ? -1 : 1);
        if (std::isnormal(x) && p >= lowest && p < smallest) {
          ++found;
          break;
        }
      }
      if (k % 2 == 1) x = -x;
    }
    s.left.push_back(x);
    s.right.push_back(0.0f);
  }
  if (hits != nullptr) *hits = found;
  return s;
}

}  // namespace zuvTest
