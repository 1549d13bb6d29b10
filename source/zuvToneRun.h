// The renderer's inner working, shared by its table stages. A block goes in runs of kRun
// samples: first the sweep of the run, one sample after the other, because each sample's
// increment and phase wait on the previous one; then everything else for the whole run at
// once, in vectors. Every step keeps its float operation and order, so each stage gives
// the bits of the one-sample-at-a-time loop.
#pragma once

#include <cstdint>
#include <utility>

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

// The quad at a byte offset, entry times 16: one vector shift per run, none per read.
ZUV_INLINE const float* quadAt(const zuvQuad* quads, uint32_t offset) {
  static_assert(sizeof(zuvQuad) == 16, "quads are 16 bytes");
  return reinterpret_cast<const float*>(reinterpret_cast<const char*>(quads) + offset);
}

// The increment enters every block within [1, 2] and the factor lies within [0.5, 2], so
// a factor of 1 or more never takes the increment below 1 and one below 1 never takes it
// above 2: each block tests only the fold its direction can reach.
enum class Direction { Rising, Falling };

// Sweep, fold, advance and wrap for n samples, leaving each sample's phase and increment.
template <Direction D>
ZUV_INLINE void sweep(float factor, float P, float& phase, float& increment, int32_t n, float* ph,
                      float* inc) {
  float p = phase;
  float c = increment;
  for (int32_t k = 0; k < n; ++k) {
    c = c * factor;
    if (D == Direction::Rising && c > 2.0f) {
      c = c * 0.5f;
      p = p * 0.5f;
    } else if (D == Direction::Falling && c < 1.0f) {
      c = c + c;
      p = p + p;
      if (p > P) p = p - P;
    }
    p = p + c;
    if (p > P) p = p - P;
    ph[k] = p;
    inc[k] = c;
  }
  phase = p;
  increment = c;
}

// Whole runs straight from and to the host's buffers; a short last run through the
// stack. A run reads its inputs before it writes its outputs, and reads nothing again, so
// in-place and crossed buffers give what the plain loop gives. The block lives in a local
// copy: the output stores could otherwise alias its fields and force them through memory,
// the running phase and increment above all.
//
// The sweep runs one run ahead of the table stage: while the vectors of one run wait on
// their table reads and division, the CPU is already sweeping the next, and the phases
// they load were stored a run earlier.
template <class Stage, Direction D>
ZUV_INLINE void renderIn(Block& block, int32_t sampleFrames) {
  const Block b = block;
  float phase = b.phase;
  float increment = b.increment;
  alignas(32) float phA[kRun], incA[kRun], phB[kRun], incB[kRun];
  float* ph = phA;
  float* inc = incA;
  float* nextPh = phB;
  float* nextInc = incB;
  int32_t k = 0;
  if (sampleFrames >= kRun) {
    sweep<D>(b.factor, b.P, phase, increment, kRun, ph, inc);
    for (; k + 2 * kRun <= sampleFrames; k += kRun) {
      sweep<D>(b.factor, b.P, phase, increment, kRun, nextPh, nextInc);
      Stage::tones(b, ph, inc, b.in0 + k, b.in1 + k, b.out0 + k, b.out1 + k);
      std::swap(ph, nextPh);
      std::swap(inc, nextInc);
    }
    Stage::tones(b, ph, inc, b.in0 + k, b.in1 + k, b.out0 + k, b.out1 + k);
    k += kRun;
  }
  const int32_t rest = sampleFrames - k;
  if (rest > 0) {
    alignas(32) float in0[kRun] = {};
    alignas(32) float in1[kRun] = {};
    alignas(32) float out[kRun];
    sweep<D>(b.factor, b.P, phase, increment, rest, ph, inc);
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
  block.phase = phase;
  block.increment = increment;
}

template <class Stage>
ZUV_INLINE void render(Block& block, int32_t sampleFrames) {
  if (block.factor >= 1.0f)
    renderIn<Stage, Direction::Rising>(block, sampleFrames);
  else
    renderIn<Stage, Direction::Falling>(block, sampleFrames);
}

}  // namespace
}  // namespace zuvRun
