// The renderer's baseline table stage on aarch64, four samples to a vector; every aarch64
// CPU has NEON. Its arithmetic rounds as SSE2's does, but the NaN it makes from numbers
// has the sign clear where x86-64's has it set, and with flush-to-zero it takes a result
// for tiny before rounding where x86-64 looks after; the steps that can meet either
// give x86-64's result.
#include <arm_neon.h>

#include "zuvToneRun.h"

namespace zuvRun {
namespace {
struct Neon {
  using V = float32x4_t;
  using I = int32x4_t;
  using M = uint32x4_t;
  static constexpr int32_t kLanes = 4;
  static constexpr int32_t kRun = 4;
  static constexpr bool kTwoRunsATurn = false;
  static ZUV_INLINE V set1(float x) { return vdupq_n_f32(x); }
  static ZUV_INLINE V load(const float* p) { return vld1q_f32(p); }
  static ZUV_INLINE V loadu(const float* p) { return vld1q_f32(p); }
  static ZUV_INLINE void store(float* p, V v) { vst1q_f32(p, v); }
  static ZUV_INLINE void storeu(float* p, V v) { vst1q_f32(p, v); }
  static ZUV_INLINE V add(V a, V b) { return vaddq_f32(a, b); }
  static ZUV_INLINE V sub(V a, V b) { return vsubq_f32(a, b); }
  static ZUV_INLINE V mul(V a, V b) { return vmulq_f32(a, b); }
  static ZUV_INLINE V div(V a, V b) { return vdivq_f32(a, b); }
  static ZUV_INLINE M none() { return vdupq_n_u32(0); }
  static ZUV_INLINE M either(M a, M b) { return vorrq_u32(a, b); }
  static ZUV_INLINE M greater(V a, V b) { return vcgtq_f32(a, b); }
  static ZUV_INLINE bool noneSet(M m) { return vmaxvq_u32(m) == 0; }
  static ZUV_INLINE V select(M m, V a, V b) { return vbslq_f32(m, a, b); }
  // The phase lies within the table, so the two CPUs' different answers out of range
  // never arise.
  static ZUV_INLINE I truncate(V ph) { return vcvtq_s32_f32(ph); }
  static ZUV_INLINE V nextAsFloat(I i) { return vcvtq_f32_s32(vaddq_s32(i, vdupq_n_s32(1))); }

  // Infinity less infinity or zero times infinity: x86-64's NaN, 0xffc00000. A NaN
  // passed on from an operand keeps its sign and payload on both. Of two NaN operands
  // x86-64 passes on whichever the compiler made the first, so that choice is no part of
  // the sound.
  static ZUV_INLINE V asX86(V r, V a, V b) {
    const uint32x4_t made = vbicq_u32(vandq_u32(vceqq_f32(a, a), vceqq_f32(b, b)), vceqq_f32(r, r));
    return vbslq_f32(made, vreinterpretq_f32_u32(vdupq_n_u32(0xffc00000u)), r);
  }
  // Under flush-to-zero a product just below the smallest normal that rounds up to it is
  // 0 here and the smallest normal on x86-64. The product scaled up by 2^24 rounds the
  // same digits unflushed, so it tells which. Without flush-to-zero a product is 0 only
  // far below the bound. A sum that small is exact, so addition needs none of this.
  static ZUV_INLINE V roundedUp(V r, V scaled) {
    const uint32x4_t up = vandq_u32(vceqzq_f32(r), vcageq_f32(scaled, vdupq_n_f32(0x1p-102f)));
    const V smallest = vbslq_f32(vdupq_n_u32(0x80000000u), scaled, vdupq_n_f32(0x1p-126f));
    return vbslq_f32(up, smallest, r);
  }
  static ZUV_INLINE V addX86(V a, V b) { return asX86(vaddq_f32(a, b), a, b); }
  static ZUV_INLINE V mulX86(V a, V b) {
    const V r = roundedUp(vmulq_f32(a, b), vmulq_f32(vmulq_f32(a, vdupq_n_f32(0x1p24f)), b));
    return asX86(r, a, b);
  }

  // Four quads loaded at their byte offsets, then a 4 x 4 transpose into the four
  // entries across the samples.
  static ZUV_INLINE void read(const zuvQuad* quads, I i, V& sineI, V& octaveI, V& sineJ,
                              V& octaveJ) {
    const uint32x4_t at = vreinterpretq_u32_s32(vshlq_n_s32(i, 4));
    const V q0 = vld1q_f32(quadAt(quads, vgetq_lane_u32(at, 0)));
    const V q1 = vld1q_f32(quadAt(quads, vgetq_lane_u32(at, 1)));
    const V q2 = vld1q_f32(quadAt(quads, vgetq_lane_u32(at, 2)));
    const V q3 = vld1q_f32(quadAt(quads, vgetq_lane_u32(at, 3)));
    const float64x2_t e01 = vreinterpretq_f64_f32(vtrn1q_f32(q0, q1));
    const float64x2_t o01 = vreinterpretq_f64_f32(vtrn2q_f32(q0, q1));
    const float64x2_t e23 = vreinterpretq_f64_f32(vtrn1q_f32(q2, q3));
    const float64x2_t o23 = vreinterpretq_f64_f32(vtrn2q_f32(q2, q3));
    sineI = vreinterpretq_f32_f64(vtrn1q_f64(e01, e23));
    octaveI = vreinterpretq_f32_f64(vtrn1q_f64(o01, o23));
    sineJ = vreinterpretq_f32_f64(vtrn2q_f64(e01, e23));
    octaveJ = vreinterpretq_f32_f64(vtrn2q_f64(o01, o23));
  }
};
}  // namespace

void renderBaseline(Block& b, int32_t sampleFrames) { render<Neon>(b, sampleFrames); }
}  // namespace zuvRun
