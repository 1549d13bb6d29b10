// The renderer's inner working, shared by its table stages. A block goes in runs of kRun
// samples: first the sweep of the run, one sample after the other, because each sample's
// increment and phase wait on the previous one; then everything else for the whole run at
// once, in vectors. Every step keeps its float operation and order, so each stage gives
// the bits of the one-sample-at-a-time loop.
#pragma once

#include <cstdint>

#include "zuvZelvorn.h"

#define ZUV_INLINE inline __attribute__((always_inline))

namespace zuvRun {

struct Block;
void renderBaseline(Block& b, int32_t sampleFrames);
void renderAvx2(Block& b, int32_t sampleFrames);

constexpr int32_t kRun = 8;

enum class Combine { Tone, Mix, Ring };

// One block's coefficients, buffers and running state, in locals for the block's length.
struct Block {
  const float* in0;
  const float* in1;
  float* out0;
  float* out1;
  const zuvQuad* quads;
  float factor;
  float gain;
  float P;
  Combine combine;
  float phase;
  float increment;
};

// Internal to each table stage's file, so each is compiled for that stage's CPU only.
namespace {

// Sweep, fold, advance and wrap for n samples, leaving each sample's phase and increment.
ZUV_INLINE void sweep(Block& b, int32_t n, float* ph, float* inc) {
  const float factor = b.factor;
  const float P = b.P;
  float p = b.phase;
  float c = b.increment;
  for (int32_t k = 0; k < n; ++k) {
    c = c * factor;
    if (c > 2.0f) {
      c = c * 0.5f;
      p = p * 0.5f;
    } else if (c < 1.0f) {
      c = c + c;
      p = p + p;
      if (p > P) p = p - P;
    }
    p = p + c;
    if (p > P) p = p - P;
    ph[k] = p;
    inc[k] = c;
  }
  b.phase = p;
  b.increment = c;
}

// Whole runs straight from and to the host's buffers; a short last run through the
// stack. A run reads its inputs before it writes its outputs, and reads nothing again, so
// in-place and crossed buffers give what the plain loop gives.
template <class Stage>
ZUV_INLINE void render(Block& b, int32_t sampleFrames) {
  alignas(32) float ph[kRun];
  alignas(32) float inc[kRun];
  int32_t k = 0;
  for (; k + kRun <= sampleFrames; k += kRun) {
    sweep(b, kRun, ph, inc);
    Stage::tones(b, ph, inc, b.in0 + k, b.in1 + k, b.out0 + k, b.out1 + k);
  }
  const int32_t rest = sampleFrames - k;
  if (rest == 0) return;
  alignas(32) float in0[kRun] = {};
  alignas(32) float in1[kRun] = {};
  alignas(32) float out[kRun];
  sweep(b, rest, ph, inc);
  for (int32_t n = rest; n < kRun; ++n) {
    ph[n] = 1.0f;  // unused lanes: a harmless read of entry 1
    inc[n] = 1.0f;
  }
  if (b.combine != Combine::Tone)
    for (int32_t n = 0; n < rest; ++n) {
      in0[n] = b.in0[k + n];
      in1[n] = b.in1[k + n];
    }
  Stage::tones(b, ph, inc, in0, in1, out, out);
  for (int32_t n = 0; n < rest; ++n) {
    b.out0[k + n] = out[n];
    b.out1[k + n] = out[n];
  }
}

}  // namespace
}  // namespace zuvRun
