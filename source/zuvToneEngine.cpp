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

// Every float step is one rounded operation in the order of the sound's definition; the
// build forbids contraction to fused multiply-add.
void zuvZelvorn::processReplacing(float** inputs, float** outputs, int32_t sampleFrames) {
  const int32_t blockMode = mode.load(std::memory_order_relaxed);
  const float factor = usableSweepFactor(sweepFactor.load(std::memory_order_relaxed));
  const float gain = outputGain.load(std::memory_order_relaxed);
  const float P = static_cast<float>(period);
  if (sampleFrames <= 0) return;

  zuvRun::Block b{
      inputs[0],  inputs[1], outputs[0],
      outputs[1], quads,     factor,
      gain,       P,         zuvRenderedMode(blockMode),
      phase,      increment,
  };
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
struct Sse2 {
  using V = __m128;
  using I = __m128i;
  using M = __m128;
  static constexpr int32_t kLanes = 4;
  static constexpr int32_t kRun = 4;
  static ZUV_INLINE V set1(float x) { return _mm_set1_ps(x); }
  static ZUV_INLINE V load(const float* p) { return _mm_load_ps(p); }
  static ZUV_INLINE V loadu(const float* p) { return _mm_loadu_ps(p); }
  static ZUV_INLINE void store(float* p, V v) { _mm_store_ps(p, v); }
  static ZUV_INLINE void storeu(float* p, V v) { _mm_storeu_ps(p, v); }
  static ZUV_INLINE V add(V a, V b) { return _mm_add_ps(a, b); }
  static ZUV_INLINE V sub(V a, V b) { return _mm_sub_ps(a, b); }
  static ZUV_INLINE V mul(V a, V b) { return _mm_mul_ps(a, b); }
  static ZUV_INLINE V div(V a, V b) { return _mm_div_ps(a, b); }
  static ZUV_INLINE M none() { return _mm_setzero_ps(); }
  static ZUV_INLINE M either(M a, M b) { return _mm_or_ps(a, b); }
  static ZUV_INLINE M greater(V a, V b) { return _mm_cmpgt_ps(a, b); }
  static ZUV_INLINE bool noneSet(M m) { return _mm_movemask_ps(m) == 0; }
  static ZUV_INLINE V select(M m, V a, V b) {
    return _mm_or_ps(_mm_and_ps(m, a), _mm_andnot_ps(m, b));
  }
  static ZUV_INLINE I truncate(V ph) { return _mm_cvttps_epi32(ph); }
  static ZUV_INLINE V nextAsFloat(I i) {
    return _mm_cvtepi32_ps(_mm_add_epi32(i, _mm_set1_epi32(1)));
  }

  // The quads' byte offsets come out two to a 64-bit move and split on the integer side;
  // a 4 x 4 transpose turns four samples' quads into the four entries across them.
  static ZUV_INLINE void read(const zuvQuad* quads, I i, V& sineI, V& octaveI, V& sineJ,
                              V& octaveJ) {
    const __m128i at = _mm_slli_epi32(i, 4);
    const uint64_t at01 = static_cast<uint64_t>(_mm_cvtsi128_si64(at));
    const uint64_t at23 = static_cast<uint64_t>(_mm_cvtsi128_si64(_mm_unpackhi_epi64(at, at)));
    sineI = _mm_load_ps(quadAt(quads, lowHalf(at01)));
    octaveI = _mm_load_ps(quadAt(quads, highHalf(at01)));
    sineJ = _mm_load_ps(quadAt(quads, lowHalf(at23)));
    octaveJ = _mm_load_ps(quadAt(quads, highHalf(at23)));
    _MM_TRANSPOSE4_PS(sineI, octaveI, sineJ, octaveJ);
  }
};
}  // namespace

void renderBaseline(Block& b, int32_t sampleFrames) { render<Sse2>(b, sampleFrames); }
}  // namespace zuvRun
