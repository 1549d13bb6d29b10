#include <emmintrin.h>

#include <cmath>

#include "zuvToneRun.h"
#include "zuvZelvorn.h"

namespace {
// Written exactly so: its distance from 2 pi is part of the sound's bits.
constexpr double kCycle = 6.2831853;

// One fold per sample keeps the increment in [1, 2] only for factors in [0.5, 2]. A host
// can push the factor out (a sample rate of 0, a far-out Rate); such a block sweeps at the
// nearest bound, and a NaN factor holds the pitch, so the state is never lost.
float usableSweepFactor(float factor) {
  if (factor >= 0.5f && factor <= 2.0f) return factor;
  if (factor > 2.0f) return 2.0f;
  if (factor < 0.5f) return 0.5f;
  return 1.0f;
}
}  // namespace

// Each remainder comes from the one before: with r the remainder of y, that of y + y is
// r + r, less one cycle when that reaches it, and both steps are exact in double (the
// subtraction by Sterbenz's lemma, as r + r lies within [C, 2C)). So these are the very
// remainders fmod gives, without its cost. Every argument lies below one cycle, so its
// own remainder is itself, and its sine is the first partial's.
void zuvZelvorn::fillTables() {
  float* octave = octaveTable.get();
  float* sine = sineTable.get();
  for (int32_t i = 0; i < kTableSize - 1; ++i) {
    const float x = static_cast<float>((i * kCycle) / 511.0);
    const double fundamental = std::sin(static_cast<double>(x));
    sine[i] = static_cast<float>(fundamental);
    double sum = fundamental * 1.0 + 0.0;
    double weight = 0.5;
    double r = static_cast<double>(x);
    for (int partial = 1; partial < 8; ++partial) {
      r = r + r;
      if (r >= kCycle) r = r - kCycle;
      sum = std::sin(r) * weight + sum;
      weight = weight * 0.5;
    }
    octave[i] = static_cast<float>(sum);
  }
  octave[kTableSize - 1] = 0.0f;
  sine[kTableSize - 1] = 0.0f;
  period = 511;
}

// Entry j of phase 511 is entry 511 itself (0, like the entry past the cycle), so the
// read stays inside the table and gives the value the interpolation needs.
void zuvZelvorn::prepareRenderer() {
  const float* octave = octaveTable.get();
  const float* sine = sineTable.get();
  for (int32_t i = 0; i < kTableSize; ++i) {
    const int32_t j = i + 1 < kTableSize ? i + 1 : kTableSize - 1;
    quads[i] = zuvQuad{sine[i], octave[i], sine[j], octave[j]};
  }
  tableStage = cpuRuns(zuvRenderPath::Avx2) ? zuvRenderPath::Avx2 : zuvRenderPath::Baseline;
}

bool zuvZelvorn::cpuRuns(zuvRenderPath path) {
  switch (path) {
    case zuvRenderPath::Baseline:
      return true;
    case zuvRenderPath::Avx2:
      __builtin_cpu_init();
      return __builtin_cpu_supports("avx2");
  }
  return false;
}

bool zuvZelvorn::selectRenderPath(zuvRenderPath path) {
  if (!cpuRuns(path)) return false;
  tableStage = path;
  return true;
}

// Audio thread, one block at a time. Coefficients are read once so a change made by
// another thread lands whole at the next block; the state lives in locals meanwhile.
void zuvZelvorn::processReplacing(float** inputs, float** outputs, int32_t sampleFrames) {
  const int32_t blockMode = mode.load(std::memory_order_relaxed);
  const float factor = usableSweepFactor(sweepFactor.load(std::memory_order_relaxed));
  const float gain = outputGain.load(std::memory_order_relaxed);
  const float P = static_cast<float>(period);
  if (sampleFrames <= 0) return;

  zuvRun::Block b{inputs[0],
                  inputs[1],
                  outputs[0],
                  outputs[1],
                  quads,
                  factor,
                  gain,
                  P,
                  blockMode <= ModeTones     ? zuvRun::Combine::Tone
                  : blockMode == ModeTonesIn ? zuvRun::Combine::Mix
                                             : zuvRun::Combine::Ring,
                  phase,
                  increment};
  if (tableStage == zuvRenderPath::Avx2)
    zuvRun::renderAvx2(b, sampleFrames);
  else
    zuvRun::renderBaseline(b, sampleFrames);
  phase = b.phase;
  increment = b.increment;
}

namespace zuvRun {
namespace {
// Four samples to a vector, in the instructions every x86-64 has.
struct Sse2Stage {
  template <Combine C>
  static ZUV_INLINE void tones(const Block& b, const float* phs, const float* incs,
                               const float* in0, const float* in1, float* out0, float* out1) {
    const __m128 one = _mm_set1_ps(1.0f);
    const __m128 two = _mm_set1_ps(2.0f);
    const __m128 half = _mm_set1_ps(0.5f);
    const __m128 gain = _mm_set1_ps(b.gain);
    for (int32_t k = 0; k < kRun; k += 4) {
      const __m128 ph = _mm_load_ps(phs + k);
      const __m128 inc = _mm_load_ps(incs + k);
      __m128 s = _mm_setzero_ps();
      if (C != Combine::Tone) s = _mm_add_ps(_mm_loadu_ps(in0 + k), _mm_loadu_ps(in1 + k));

      const __m128i i = _mm_cvttps_epi32(ph);
      const __m128i j = _mm_add_epi32(i, _mm_set1_epi32(1));
      const __m128 w = _mm_sub_ps(inc, two);
      const __m128 f = _mm_sub_ps(_mm_cvtepi32_ps(j), ph);
      // Byte offsets of the quads, two to a 64-bit move, split on the integer side.
      const __m128i at = _mm_slli_epi32(i, 4);
      const uint64_t at01 = static_cast<uint64_t>(_mm_cvtsi128_si64(at));
      const uint64_t at23 = static_cast<uint64_t>(_mm_cvtsi128_si64(_mm_unpackhi_epi64(at, at)));
      __m128 sineI = _mm_load_ps(quadAt(b.quads, lowHalf(at01)));
      __m128 octaveI = _mm_load_ps(quadAt(b.quads, highHalf(at01)));
      __m128 sineJ = _mm_load_ps(quadAt(b.quads, lowHalf(at23)));
      __m128 octaveJ = _mm_load_ps(quadAt(b.quads, highHalf(at23)));
      _MM_TRANSPOSE4_PS(sineI, octaveI, sineJ, octaveJ);
      const __m128 vi = _mm_add_ps(_mm_mul_ps(sineI, w), octaveI);
      const __m128 vj = _mm_add_ps(_mm_mul_ps(sineJ, w), octaveJ);
      __m128 t = _mm_add_ps(_mm_mul_ps(vi, f), _mm_mul_ps(vj, _mm_sub_ps(one, f)));
      const __m128 g = _mm_div_ps(gain, inc);
      t = _mm_mul_ps(t, g);

      __m128 y = t;
      if (C == Combine::Mix)
        y = _mm_add_ps(t, _mm_mul_ps(s, half));
      else if (C == Combine::Ring)
        y = _mm_mul_ps(t, s);

      _mm_storeu_ps(out0 + k, y);
      _mm_storeu_ps(out1 + k, y);
    }
  }
};
}  // namespace

void renderBaseline(Block& b, int32_t sampleFrames) { render<Sse2Stage>(b, sampleFrames); }
}  // namespace zuvRun
