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

// A short run's few samples one by one. The empty statement keeps the compiler from
// turning the loop into a call to memcpy: the audio path calls nothing.
ZUV_INLINE void copyFew(float* to, const float* from, int32_t n) {
  for (int32_t k = 0; k < n; ++k) {
    to[k] = from[k];
    asm("");
  }
}

// Two 32-bit lanes moved out together.
ZUV_INLINE uint32_t lowHalf(uint64_t two) { return static_cast<uint32_t>(two); }
ZUV_INLINE uint32_t highHalf(uint64_t two) { return static_cast<uint32_t>(two >> 32); }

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
//
// Most runs can neither fold nor wrap, and for those the sweep leaves the tests out, as
// they would all fail: the increment cannot leave [1, 2] within the run, by a bound on its
// growth that allows a rounding of 2^-22 per step (more than any rounding mode makes), and
// the phase starts more than a run's largest advance, kRun x 2 plus one, below the wrap.
template <Direction D>
struct Sweep {
  float factor;
  float P;
  double reach;      // the most (rising) or least (falling) one run multiplies by
  float quietBelow;  // a phase at or below this cannot wrap within a run

  Sweep(float f, float period) : factor(f), P(period) {
    static_assert((kRun & (kRun - 1)) == 0, "the reach squares its way up to a run");
    reach = static_cast<double>(f) * (D == Direction::Rising ? 1.0 + 0x1p-22 : 1.0 - 0x1p-22);
    for (int32_t n = 1; n < kRun; n = n + n) reach = reach * reach;
    quietBelow = period - static_cast<float>(2 * kRun + 1);
  }

  ZUV_INLINE bool quiet(float p, float c) const {
    const double end = static_cast<double>(c) * reach;
    const bool keepsRange = D == Direction::Rising ? end <= 2.0 : end >= 1.0;
    return keepsRange && p <= quietBelow;
  }

  ZUV_INLINE void run(float& phase, float& increment, int32_t n, float* ph, float* inc) const {
    float p = phase;
    float c = increment;
    if (n == kRun && quiet(p, c)) {
      for (int32_t k = 0; k < kRun; ++k) {
        c = c * factor;
        p = p + c;
        ph[k] = p;
        inc[k] = c;
      }
    } else {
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
    }
    phase = p;
    increment = c;
  }
};

// Everything after the wrap for one run, a vector of samples at a time, in the order and
// width of the plain loop's steps. Vec supplies the vector type and its operations: the
// 4-lane baseline or the 8-lane AVX2 one.
template <class Vec, Combine C>
ZUV_INLINE void tones(const Block& b, const float* phs, const float* incs, const float* in0,
                      const float* in1, float* out0, float* out1) {
  using V = typename Vec::V;
  static_assert(kRun % Vec::kLanes == 0, "whole vectors per run");
  const V one = Vec::set1(1.0f);
  const V two = Vec::set1(2.0f);
  const V half = Vec::set1(0.5f);
  const V gain = Vec::set1(b.gain);
  for (int32_t k = 0; k < kRun; k += Vec::kLanes) {
    const V ph = Vec::load(phs + k);
    const V inc = Vec::load(incs + k);
    V s = Vec::set1(0.0f);
    if (C != Combine::Tone) s = Vec::add(Vec::loadu(in0 + k), Vec::loadu(in1 + k));

    const typename Vec::I i = Vec::truncate(ph);
    const V w = Vec::sub(inc, two);
    const V f = Vec::sub(Vec::nextAsFloat(i), ph);
    V sineI, octaveI, sineJ, octaveJ;
    Vec::read(b.quads, i, sineI, octaveI, sineJ, octaveJ);
    const V vi = Vec::add(Vec::mul(sineI, w), octaveI);
    const V vj = Vec::add(Vec::mul(sineJ, w), octaveJ);
    V t = Vec::add(Vec::mul(vi, f), Vec::mul(vj, Vec::sub(one, f)));
    const V g = Vec::div(gain, inc);
    t = Vec::mul(t, g);

    V y = t;
    if (C == Combine::Mix)
      y = Vec::add(t, Vec::mul(s, half));
    else if (C == Combine::Ring)
      y = Vec::mul(t, s);

    Vec::storeu(out0 + k, y);
    Vec::storeu(out1 + k, y);
  }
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
template <class Vec, Direction D, Combine C>
ZUV_INLINE void renderIn(Block& block, int32_t sampleFrames) {
  const Block b = block;
  const Sweep<D> sweep(b.factor, b.P);
  float phase = b.phase;
  float increment = b.increment;
  alignas(32) float phA[kRun], incA[kRun], phB[kRun], incB[kRun];
  float* ph = phA;
  float* inc = incA;
  float* nextPh = phB;
  float* nextInc = incB;
  int32_t k = 0;
  if (sampleFrames >= kRun) {
    sweep.run(phase, increment, kRun, ph, inc);
    for (; k + 2 * kRun <= sampleFrames; k += kRun) {
      sweep.run(phase, increment, kRun, nextPh, nextInc);
      tones<Vec, C>(b, ph, inc, b.in0 + k, b.in1 + k, b.out0 + k, b.out1 + k);
      std::swap(ph, nextPh);
      std::swap(inc, nextInc);
    }
    tones<Vec, C>(b, ph, inc, b.in0 + k, b.in1 + k, b.out0 + k, b.out1 + k);
    k += kRun;
  }
  const int32_t rest = sampleFrames - k;
  if (rest > 0) {
    alignas(32) float in0[kRun] = {};
    alignas(32) float in1[kRun] = {};
    alignas(32) float out[kRun];
    sweep.run(phase, increment, rest, ph, inc);
    for (int32_t n = rest; n < kRun; ++n) {
      ph[n] = 1.0f;  // unused lanes: a harmless read of entry 1
      inc[n] = 1.0f;
    }
    if (C != Combine::Tone) {
      copyFew(in0, b.in0 + k, rest);
      copyFew(in1, b.in1 + k, rest);
    }
    tones<Vec, C>(b, ph, inc, in0, in1, out, out);
    copyFew(b.out0 + k, out, rest);
    copyFew(b.out1 + k, out, rest);
  }
  block.phase = phase;
  block.increment = increment;
}

template <class Vec, Direction D>
ZUV_INLINE void renderAs(Block& block, int32_t sampleFrames) {
  switch (block.combine) {
    case Combine::Tone:
      renderIn<Vec, D, Combine::Tone>(block, sampleFrames);
      break;
    case Combine::Mix:
      renderIn<Vec, D, Combine::Mix>(block, sampleFrames);
      break;
    case Combine::Ring:
      renderIn<Vec, D, Combine::Ring>(block, sampleFrames);
      break;
  }
}

// One loop for each direction and mode, with no test inside it that the block decides.
template <class Vec>
ZUV_INLINE void render(Block& block, int32_t sampleFrames) {
  if (block.factor >= 1.0f)
    renderAs<Vec, Direction::Rising>(block, sampleFrames);
  else
    renderAs<Vec, Direction::Falling>(block, sampleFrames);
}

}  // namespace
}  // namespace zuvRun
