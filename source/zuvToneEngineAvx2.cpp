// The renderer's table stage eight samples to a vector, for CPUs with AVX2. Only the
// functions marked for AVX2 use it, and only when the CPU has it; no fused multiply-add.
#include <immintrin.h>

#include "zuvZelvorn.h"

#pragma GCC push_options
#pragma GCC target("avx2")
#include "zuvToneRun.h"

namespace zuvRun {
namespace {
struct Avx2Stage {
  static ZUV_INLINE __m256 pair(const zuvQuad* quads, uint32_t lo, uint32_t hi) {
    const __m256 low = _mm256_castps128_ps256(_mm_load_ps(quadAt(quads, lo)));
    return _mm256_insertf128_ps(low, _mm_load_ps(quadAt(quads, hi)), 1);
  }

  // Two samples' quads to a register pair, lanes k and k + 4, then a 4 x 4 transpose in
  // each half gives entry by entry across the eight samples.
  template <Combine C>
  static ZUV_INLINE void tones(const Block& b, const float* phs, const float* incs,
                               const float* in0, const float* in1, float* out0, float* out1) {
    static_assert(kRun % 8 == 0, "whole vectors per run");
    const __m256 one = _mm256_set1_ps(1.0f);
    const __m256 two = _mm256_set1_ps(2.0f);
    const __m256 half = _mm256_set1_ps(0.5f);
    const __m256 gain = _mm256_set1_ps(b.gain);
    for (int32_t k = 0; k < kRun; k += 8) {
      const __m256 ph = _mm256_load_ps(phs + k);
      const __m256 inc = _mm256_load_ps(incs + k);
      __m256 s = _mm256_setzero_ps();
      if (C != Combine::Tone) s = _mm256_add_ps(_mm256_loadu_ps(in0 + k), _mm256_loadu_ps(in1 + k));

      const __m256i i = _mm256_cvttps_epi32(ph);
      const __m256i j = _mm256_add_epi32(i, _mm256_set1_epi32(1));
      const __m256 w = _mm256_sub_ps(inc, two);
      const __m256 f = _mm256_sub_ps(_mm256_cvtepi32_ps(j), ph);
      // Byte offsets of the quads, two to a 64-bit move, split on the integer side.
      const __m256i at = _mm256_slli_epi32(i, 4);
      const __m128i atLow = _mm256_castsi256_si128(at), atHigh = _mm256_extracti128_si256(at, 1);
      const uint64_t at01 = static_cast<uint64_t>(_mm_cvtsi128_si64(atLow));
      const uint64_t at23 = static_cast<uint64_t>(_mm_extract_epi64(atLow, 1));
      const uint64_t at45 = static_cast<uint64_t>(_mm_cvtsi128_si64(atHigh));
      const uint64_t at67 = static_cast<uint64_t>(_mm_extract_epi64(atHigh, 1));
      const __m256 q0 = pair(b.quads, lowHalf(at01), lowHalf(at45));
      const __m256 q1 = pair(b.quads, highHalf(at01), highHalf(at45));
      const __m256 q2 = pair(b.quads, lowHalf(at23), lowHalf(at67));
      const __m256 q3 = pair(b.quads, highHalf(at23), highHalf(at67));
      const __m256 lo01 = _mm256_unpacklo_ps(q0, q1), hi01 = _mm256_unpackhi_ps(q0, q1);
      const __m256 lo23 = _mm256_unpacklo_ps(q2, q3), hi23 = _mm256_unpackhi_ps(q2, q3);
      const __m256 sineI = _mm256_shuffle_ps(lo01, lo23, _MM_SHUFFLE(1, 0, 1, 0));
      const __m256 octaveI = _mm256_shuffle_ps(lo01, lo23, _MM_SHUFFLE(3, 2, 3, 2));
      const __m256 sineJ = _mm256_shuffle_ps(hi01, hi23, _MM_SHUFFLE(1, 0, 1, 0));
      const __m256 octaveJ = _mm256_shuffle_ps(hi01, hi23, _MM_SHUFFLE(3, 2, 3, 2));
      const __m256 vi = _mm256_add_ps(_mm256_mul_ps(sineI, w), octaveI);
      const __m256 vj = _mm256_add_ps(_mm256_mul_ps(sineJ, w), octaveJ);
      __m256 t = _mm256_add_ps(_mm256_mul_ps(vi, f), _mm256_mul_ps(vj, _mm256_sub_ps(one, f)));
      const __m256 g = _mm256_div_ps(gain, inc);
      t = _mm256_mul_ps(t, g);

      __m256 y = t;
      if (C == Combine::Mix)
        y = _mm256_add_ps(t, _mm256_mul_ps(s, half));
      else if (C == Combine::Ring)
        y = _mm256_mul_ps(t, s);

      _mm256_storeu_ps(out0 + k, y);
      _mm256_storeu_ps(out1 + k, y);
    }
  }
};
}  // namespace

void renderAvx2(Block& b, int32_t sampleFrames) { render<Avx2Stage>(b, sampleFrames); }
}  // namespace zuvRun

#pragma GCC pop_options
