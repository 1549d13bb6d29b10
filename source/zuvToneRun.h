// The renderer's inner working, shared by its table stages. A block goes in runs, one
// vector of samples each. The first run is swept one sample after the other, because each
// sample's increment and phase wait on the previous one; after that the sweep steps whole
// runs in lanes, and the rest of the steps work on a whole run at once. Every step keeps
// its float operation and order, so each stage gives the bits of the one-sample-at-a-time
// loop.
#pragma once

#include <cstdint>

#include "zuvZelvorn.h"

#define ZUV_INLINE inline __attribute__((always_inline))

namespace zuvRun {

struct Block;
void renderBaseline(Block& b, int32_t sampleFrames);
void renderAvx2(Block& b, int32_t sampleFrames);
void renderAvx128(Block& b, int32_t sampleFrames);

// AMD family 17h below model 30h (Zen, Zen+) runs each 256-bit operation as two 128-bit
// halves; Zen 2 and later run them whole. The signature is CPUID leaf 1's EAX; no other
// vendor's processors report family 17h.
inline bool amdSplitsWideOperations(uint32_t signature) {
  const uint32_t baseFamily = (signature >> 8) & 0xfu;
  const bool extended = baseFamily == 0xfu;
  const uint32_t family = extended ? baseFamily + ((signature >> 20) & 0xffu) : baseFamily;
  const uint32_t model = ((signature >> 4) & 0xfu) | (extended ? (signature >> 12) & 0xf0u : 0u);
  return family == 0x17u && model < 0x30u;
}

// The scalar sweep's run; each table stage sets its own, one vector of lanes.
constexpr int32_t kRun = 8;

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
  zuvMode mode;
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
// the phase starts more than a run's largest advance, N x 2 plus one, below the wrap.
template <Direction D, int32_t N = kRun>
struct Sweep {
  float factor;
  float P;
  double reach;      // the most (rising) or least (falling) one run multiplies by
  float quietBelow;  // a phase at or below this cannot wrap within a run

  Sweep(float f, float period) : factor(f), P(period) {
    static_assert((N & (N - 1)) == 0, "the reach squares its way up to a run");
    reach = static_cast<double>(f) * (D == Direction::Rising ? 1.0 + 0x1p-22 : 1.0 - 0x1p-22);
    for (int32_t n = 1; n < N; n = n + n) reach = reach * reach;
    quietBelow = period - static_cast<float>(2 * N + 1);
  }

  ZUV_INLINE bool quiet(float p, float c) const {
    const double end = static_cast<double>(c) * reach;
    const bool keepsRange = D == Direction::Rising ? end <= 2.0 : end >= 1.0;
    return keepsRange && p <= quietBelow;
  }

  ZUV_INLINE void run(float& phase, float& increment, int32_t n, float* ph, float* inc) const {
    float p = phase;
    float c = increment;
    if (n == N && quiet(p, c)) {
      for (int32_t k = 0; k < N; ++k) {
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

// A run's increments and phases, one sample to a lane, kLanes lanes to a register.
template <class Vec>
struct Lanes {
  static constexpr int32_t kVecs = Vec::kRun / Vec::kLanes;
  typename Vec::V inc[kVecs];
  typename Vec::V ph[kVecs];
};

// The sweep in lanes. Lane k holds sample n + k; as many steps of the plain loop as a run
// has lanes take every lane on by a run, so a run's lanes become the next run's without a
// shuffle. Each lane repeats steps its neighbours take too, but the steps are the same
// operations on the same values, and a run takes as long as its samples one by one.
template <class Vec, Direction D>
struct LaneSweep {
  using V = typename Vec::V;
  V factor, P, quietBelow, limit, one, two, half;

  // An increment beyond the limit (rising: above, falling: below) may fold within the
  // runs the reach covers.
  static float limitOf(double reach) {
    return static_cast<float>((D == Direction::Rising ? 2.0 : 1.0) / reach);
  }

  LaneSweep(const Sweep<D, Vec::kRun>& s)
      : factor(Vec::set1(s.factor)),
        P(Vec::set1(s.P)),
        quietBelow(Vec::set1(s.quietBelow)),
        limit(Vec::set1(limitOf(s.reach))),
        one(Vec::set1(1.0f)),
        two(Vec::set1(2.0f)),
        half(Vec::set1(0.5f)) {}

  // The bounds for two runs at once; worked out only for blocks that use them, as the
  // division and squarings cost a short block time.
  struct Pair {
    V quietBelow, limit;
    explicit Pair(const Sweep<D, 2 * Vec::kRun>& s)
        : quietBelow(Vec::set1(s.quietBelow)), limit(Vec::set1(limitOf(s.reach))) {}

    // True when some lane may fold or wrap within the next two runs.
    ZUV_INLINE bool mayChange(const Lanes<Vec>& r) const {
      typename Vec::M m = Vec::none();
      for (int32_t v = 0; v < Lanes<Vec>::kVecs; ++v) {
        m = Vec::either(m, D == Direction::Rising ? Vec::greater(r.inc[v], limit)
                                                  : Vec::greater(limit, r.inc[v]));
        m = Vec::either(m, Vec::greater(r.ph[v], quietBelow));
      }
      return !Vec::noneSet(m);
    }
  };

  ZUV_INLINE void quietStep(Lanes<Vec>& r) const {
    for (int32_t s = 0; s < Vec::kRun; ++s)
      for (int32_t v = 0; v < Lanes<Vec>::kVecs; ++v) {
        r.inc[v] = Vec::mul(r.inc[v], factor);
        r.ph[v] = Vec::add(r.ph[v], r.inc[v]);
      }
  }

  // next: the lanes one run on; after: two. Where neither run can fold or wrap, the two
  // take one test: in runs of four, the tests are much of what the vectors do. Measured
  // on a Zen 4, the SSE2 stage gained nothing clear at 512 samples and lost at 16, so only
  // the 128-bit AVX2 stage, for the CPUs where it cuts the vector work most, asks for it.
  ZUV_INLINE void stepTwice(const Pair& pair, Lanes<Vec>& next, Lanes<Vec>& after) const {
    if (!pair.mayChange(next)) {
      quietStep(next);
      after = next;
      quietStep(after);
      return;
    }
    step(next);
    after = next;
    step(after);
  }

  // True when some lane may fold within the run.
  ZUV_INLINE bool mayFold(const Lanes<Vec>& r) const {
    typename Vec::M m = Vec::none();
    for (int32_t v = 0; v < Lanes<Vec>::kVecs; ++v)
      m = Vec::either(m, D == Direction::Rising ? Vec::greater(r.inc[v], limit)
                                                : Vec::greater(limit, r.inc[v]));
    return !Vec::noneSet(m);
  }

  // True when some lane may wrap within the run.
  ZUV_INLINE bool mayWrap(const Lanes<Vec>& r) const {
    typename Vec::M m = Vec::none();
    for (int32_t v = 0; v < Lanes<Vec>::kVecs; ++v)
      m = Vec::either(m, Vec::greater(r.ph[v], quietBelow));
    return !Vec::noneSet(m);
  }

  ZUV_INLINE void step(Lanes<Vec>& r) const {
    const bool folds = mayFold(r);
    if (!folds && !mayWrap(r)) {
      quietStep(r);
      return;
    }
    if (!folds) {
      for (int32_t s = 0; s < Vec::kRun; ++s)
        for (int32_t v = 0; v < Lanes<Vec>::kVecs; ++v) {
          r.inc[v] = Vec::mul(r.inc[v], factor);
          const V p = Vec::add(r.ph[v], r.inc[v]);
          r.ph[v] = Vec::select(Vec::greater(p, P), Vec::sub(p, P), p);
        }
      return;
    }
    for (int32_t s = 0; s < Vec::kRun; ++s)
      for (int32_t v = 0; v < Lanes<Vec>::kVecs; ++v) {
        V c = Vec::mul(r.inc[v], factor);
        V p = r.ph[v];
        if (D == Direction::Rising) {
          const typename Vec::M fold = Vec::greater(c, two);
          c = Vec::select(fold, Vec::mul(c, half), c);
          p = Vec::select(fold, Vec::mul(p, half), p);
        } else {
          const typename Vec::M fold = Vec::greater(one, c);
          c = Vec::select(fold, Vec::add(c, c), c);
          V doubled = Vec::add(p, p);
          doubled = Vec::select(Vec::greater(doubled, P), Vec::sub(doubled, P), doubled);
          p = Vec::select(fold, doubled, p);
        }
        p = Vec::add(p, c);
        p = Vec::select(Vec::greater(p, P), Vec::sub(p, P), p);
        r.inc[v] = c;
        r.ph[v] = p;
      }
  }
};

// Everything after the wrap for one run, a vector of samples at a time, in the order and
// width of the plain loop's steps. Vec supplies the vector type and its operations: the
// 4-lane SSE2 or NEON baseline or the 8-lane AVX2 one. The host's samples and the gain
// may be infinite, NaN or tiny, and the steps that meet them, the X86 ones, give what an
// x86-64 gives; the table values, phases and increments are always finite and far from
// tiny, and so is the gain for every Output within [0, 1].
template <class Vec, zuvMode M>
ZUV_INLINE void tones(const Block& b, const Lanes<Vec>& r, const float* in0, const float* in1,
                      float* out0, float* out1) {
  using V = typename Vec::V;
  const V one = Vec::set1(1.0f);
  const V two = Vec::set1(2.0f);
  const V half = Vec::set1(0.5f);
  const V gain = Vec::set1(b.gain);
  for (int32_t v = 0; v < Lanes<Vec>::kVecs; ++v) {
    const int32_t k = v * Vec::kLanes;
    const V ph = r.ph[v];
    const V inc = r.inc[v];
    V s = Vec::set1(0.0f);
    if (M != ModeTones) s = Vec::addX86(Vec::loadu(in0 + k), Vec::loadu(in1 + k));

    const typename Vec::I i = Vec::truncate(ph);
    const V w = Vec::sub(inc, two);
    const V f = Vec::sub(Vec::nextAsFloat(i), ph);
    V sineI, octaveI, sineJ, octaveJ;
    Vec::read(b.quads, i, sineI, octaveI, sineJ, octaveJ);
    const V vi = Vec::add(Vec::mul(sineI, w), octaveI);
    const V vj = Vec::add(Vec::mul(sineJ, w), octaveJ);
    V t = Vec::add(Vec::mul(vi, f), Vec::mul(vj, Vec::sub(one, f)));
    const V g = Vec::div(gain, inc);
    t = Vec::mulX86(t, g);

    V y = t;
    if (M == ModeTonesIn)
      y = Vec::addX86(t, Vec::mul(s, half));
    else if (M == ModeRingMod)
      y = Vec::mulX86(t, s);

    Vec::storeu(out0 + k, y);
    Vec::storeu(out1 + k, y);
  }
}

template <class Vec>
ZUV_INLINE void store(const Lanes<Vec>& r, float* ph, float* inc) {
  for (int32_t v = 0; v < Lanes<Vec>::kVecs; ++v) {
    Vec::store(ph + v * Vec::kLanes, r.ph[v]);
    Vec::store(inc + v * Vec::kLanes, r.inc[v]);
  }
}

// Whole runs straight from and to the host's buffers; a short last run through the
// stack. A run reads its inputs before it writes its outputs, and reads nothing again, so
// in-place and crossed buffers give what the plain loop gives. The block lives in a local
// copy: the output stores could otherwise alias its fields and force them through memory.
//
// The first run is swept one sample after the other; from then on the lanes step the next
// run while the vectors work on the current one, so the CPU overlaps the two. The step
// comes first in the loop: the CPU favours older instructions, and the block waits on the
// step's.
template <class Vec, Direction D, zuvMode M>
ZUV_INLINE void renderIn(Block& block, int32_t sampleFrames) {
  const Block b = block;
  const Sweep<D, Vec::kRun> sweep(b.factor, b.P);
  const LaneSweep<Vec, D> lanes(sweep);
  alignas(32) float ph[Vec::kRun], inc[Vec::kRun];
  {
    float phase = b.phase;
    float increment = b.increment;
    const int32_t first = sampleFrames < Vec::kRun ? sampleFrames : Vec::kRun;
    sweep.run(phase, increment, first, ph, inc);
    for (int32_t n = first; n < Vec::kRun; ++n) {
      ph[n] = 1.0f;  // unused lanes: a harmless read of entry 1
      inc[n] = 1.0f;
    }
  }
  Lanes<Vec> run;
  for (int32_t v = 0; v < Lanes<Vec>::kVecs; ++v) {
    run.ph[v] = Vec::load(ph + v * Vec::kLanes);
    run.inc[v] = Vec::load(inc + v * Vec::kLanes);
  }
  int32_t k = 0;
  // A stage that asks for it takes two runs a turn, one test for both, in blocks longer
  // than 64 samples.
  if constexpr (Vec::kTwoRunsATurn) {
    if (sampleFrames > 64) {
      const typename LaneSweep<Vec, D>::Pair pair(Sweep<D, 2 * Vec::kRun>(b.factor, b.P));
      for (; k + 2 * Vec::kRun < sampleFrames; k += 2 * Vec::kRun) {
        Lanes<Vec> next = run, after;
        lanes.stepTwice(pair, next, after);
        tones<Vec, M>(b, run, b.in0 + k, b.in1 + k, b.out0 + k, b.out1 + k);
        const int32_t n = k + Vec::kRun;
        tones<Vec, M>(b, next, b.in0 + n, b.in1 + n, b.out0 + n, b.out1 + n);
        run = after;
      }
    }
  }
  for (; k + Vec::kRun < sampleFrames; k += Vec::kRun) {
    Lanes<Vec> next = run;
    lanes.step(next);
    tones<Vec, M>(b, run, b.in0 + k, b.in1 + k, b.out0 + k, b.out1 + k);
    run = next;
  }
  const int32_t rest = sampleFrames - k;
  if (rest == Vec::kRun) {
    tones<Vec, M>(b, run, b.in0 + k, b.in1 + k, b.out0 + k, b.out1 + k);
  } else {
    alignas(32) float in0[Vec::kRun] = {};
    alignas(32) float in1[Vec::kRun] = {};
    alignas(32) float out[Vec::kRun];
    if (M != ModeTones) {
      copyFew(in0, b.in0 + k, rest);
      copyFew(in1, b.in1 + k, rest);
    }
    tones<Vec, M>(b, run, in0, in1, out, out);
    copyFew(b.out0 + k, out, rest);
    copyFew(b.out1 + k, out, rest);
  }
  store(run, ph, inc);
  block.phase = ph[rest - 1];
  block.increment = inc[rest - 1];
}

template <class Vec, Direction D>
ZUV_INLINE void renderAs(Block& block, int32_t sampleFrames) {
  switch (block.mode) {
    case ModeTones:
      renderIn<Vec, D, ModeTones>(block, sampleFrames);
      break;
    case ModeTonesIn:
      renderIn<Vec, D, ModeTonesIn>(block, sampleFrames);
      break;
    case ModeRingMod:
      renderIn<Vec, D, ModeRingMod>(block, sampleFrames);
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
