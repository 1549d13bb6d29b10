// The renderer's table stages for CPUs with AVX2: eight samples to a vector, and four to
// a VEX-encoded 128-bit one for the CPUs that split 256-bit operations in two. Only this
// file is compiled for AVX2, and only a CPU that has it runs it; no fused multiply-add.
#include <immintrin.h>

#include "zuvZelvorn.h"

#if defined(__clang__)
#pragma clang attribute push(__attribute__((target("avx2"))), apply_to = function)
#else
#pragma GCC push_options
#pragma GCC target("avx2")
#endif
#include "zuvToneEngineSse.h"
#include "zuvToneRun.h"

namespace zuvRun {
namespace {
struct Avx2 {
  using V = __m256;
  using I = __m256i;
  using M = __m256;
  static constexpr int32_t kLanes = 8;
  static constexpr int32_t kRun = 8;
  static constexpr bool kTwoRunsATurn = false;  // measured 10 to 20 % slower so
  static ZUV_INLINE V set1(float x) { return _mm256_set1_ps(x); }
  static ZUV_INLINE V load(const float* p) { return _mm256_load_ps(p); }
  static ZUV_INLINE V loadu(const float* p) { return _mm256_loadu_ps(p); }
  static ZUV_INLINE void store(float* p, V v) { _mm256_store_ps(p, v); }
  static ZUV_INLINE void storeu(float* p, V v) { _mm256_storeu_ps(p, v); }
  static ZUV_INLINE V add(V a, V b) { return _mm256_add_ps(a, b); }
  static ZUV_INLINE V sub(V a, V b) { return _mm256_sub_ps(a, b); }
  static ZUV_INLINE V mul(V a, V b) { return _mm256_mul_ps(a, b); }
  static ZUV_INLINE V div(V a, V b) { return _mm256_div_ps(a, b); }
  static ZUV_INLINE V addX86(V a, V b) { return add(a, b); }
  static ZUV_INLINE V mulX86(V a, V b) { return mul(a, b); }
  static ZUV_INLINE M none() { return _mm256_setzero_ps(); }
  static ZUV_INLINE M either(M a, M b) { return _mm256_or_ps(a, b); }
  static ZUV_INLINE M greater(V a, V b) { return _mm256_cmp_ps(a, b, _CMP_GT_OQ); }
  static ZUV_INLINE bool noneSet(M m) { return _mm256_movemask_ps(m) == 0; }
  static ZUV_INLINE V select(M m, V a, V b) { return _mm256_blendv_ps(b, a, m); }
  static ZUV_INLINE I truncate(V ph) { return _mm256_cvttps_epi32(ph); }
  static ZUV_INLINE V nextAsFloat(I i) {
    return _mm256_cvtepi32_ps(_mm256_add_epi32(i, _mm256_set1_epi32(1)));
  }

  // Samples k and k + 4 share a register: their two quads.
  static ZUV_INLINE V pair(const zuvQuad* quads, uint32_t lo, uint32_t hi) {
    const V low = _mm256_castps128_ps256(_mm_load_ps(quadAt(quads, lo)));
    return _mm256_insertf128_ps(low, _mm_load_ps(quadAt(quads, hi)), 1);
  }

  // The quads' byte offsets come out two to a 64-bit move and split on the integer side;
  // a 4 x 4 transpose in each half turns the quads into the four entries across the eight
  // samples.
  static ZUV_INLINE void read(const zuvQuad* quads, I i, V& sineI, V& octaveI, V& sineJ,
                              V& octaveJ) {
    const __m256i at = _mm256_slli_epi32(i, 4);
    const __m128i atLow = _mm256_castsi256_si128(at), atHigh = _mm256_extracti128_si256(at, 1);
    const uint64_t at01 = static_cast<uint64_t>(_mm_cvtsi128_si64(atLow));
    const uint64_t at23 = static_cast<uint64_t>(_mm_extract_epi64(atLow, 1));
    const uint64_t at45 = static_cast<uint64_t>(_mm_cvtsi128_si64(atHigh));
    const uint64_t at67 = static_cast<uint64_t>(_mm_extract_epi64(atHigh, 1));
    const V q0 = pair(quads, lowHalf(at01), lowHalf(at45));
    const V q1 = pair(quads, highHalf(at01), highHalf(at45));
    const V q2 = pair(quads, lowHalf(at23), lowHalf(at67));
    const V q3 = pair(quads, highHalf(at23), highHalf(at67));
    const V lo01 = _mm256_unpacklo_ps(q0, q1), hi01 = _mm256_unpackhi_ps(q0, q1);
    const V lo23 = _mm256_unpacklo_ps(q2, q3), hi23 = _mm256_unpackhi_ps(q2, q3);
    sineI = _mm256_shuffle_ps(lo01, lo23, _MM_SHUFFLE(1, 0, 1, 0));
    octaveI = _mm256_shuffle_ps(lo01, lo23, _MM_SHUFFLE(3, 2, 3, 2));
    sineJ = _mm256_shuffle_ps(hi01, hi23, _MM_SHUFFLE(1, 0, 1, 0));
    octaveJ = _mm256_shuffle_ps(hi01, hi23, _MM_SHUFFLE(3, 2, 3, 2));
  }
};

// Where each 256-bit operation is two 128-bit ones, eight lanes swept by eight steps cost
// twice the four lanes swept by four: runs of four, in three-operand form with a blend,
// two a turn.
struct Avx128 : Sse2 {
  static constexpr bool kTwoRunsATurn = true;
  static ZUV_INLINE V select(M m, V a, V b) { return _mm_blendv_ps(b, a, m); }
};
}  // namespace

void renderAvx2(Block& b, int32_t sampleFrames) { render<Avx2>(b, sampleFrames); }
void renderAvx128(Block& b, int32_t sampleFrames) { render<Avx128>(b, sampleFrames); }
}  // namespace zuvRun

#if defined(__clang__)
#pragma clang attribute pop
#else
#pragma GCC pop_options
#endif
