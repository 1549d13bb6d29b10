// The renderer's 4-lane table stage on x86-64, in the instructions every x86-64 has. Each
// stage's file includes it inside its own target, so the same source also gives the
// VEX-encoded 128-bit stage.
#pragma once

#include <emmintrin.h>

#include "zuvToneRun.h"

namespace zuvRun {
namespace {
struct Sse2 {
  using V = __m128;
  using I = __m128i;
  using M = __m128;
  static constexpr int32_t kLanes = 4;
  static constexpr int32_t kRun = 4;
  static constexpr bool kTwoRunsATurn = false;
  static ZUV_INLINE V set1(float x) { return _mm_set1_ps(x); }
  static ZUV_INLINE V load(const float* p) { return _mm_load_ps(p); }
  static ZUV_INLINE V loadu(const float* p) { return _mm_loadu_ps(p); }
  static ZUV_INLINE void store(float* p, V v) { _mm_store_ps(p, v); }
  static ZUV_INLINE void storeu(float* p, V v) { _mm_storeu_ps(p, v); }
  static ZUV_INLINE V add(V a, V b) { return _mm_add_ps(a, b); }
  static ZUV_INLINE V sub(V a, V b) { return _mm_sub_ps(a, b); }
  static ZUV_INLINE V mul(V a, V b) { return _mm_mul_ps(a, b); }
  static ZUV_INLINE V div(V a, V b) { return _mm_div_ps(a, b); }
  static ZUV_INLINE V addX86(V a, V b) { return add(a, b); }
  static ZUV_INLINE V mulX86(V a, V b) { return mul(a, b); }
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
}  // namespace zuvRun
