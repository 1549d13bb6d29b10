#include <atomic>
#include <cmath>
#include <cstring>
#include <thread>
#include <type_traits>

#if defined(__x86_64__)
#include <cpuid.h>
#endif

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

#if defined(__x86_64__)
// A virtual machine may take microseconds to answer CPUID, so only family 17h, which the
// runtime knows already, asks for its model; leaf 1 is there on every x86-64.
bool splitsWideOperations() {
  if (!__builtin_cpu_is("amdfam17h")) return false;
  unsigned a, b, c, d;
  __cpuid(1, a, b, c, d);
  return zuvRun::amdSplitsWideOperations(a);
}
#endif

zuvRenderPath fastestPath() {
  if (!zuvZelvorn::cpuRuns(zuvRenderPath::Avx2)) return zuvRenderPath::Baseline;
#if defined(__x86_64__)
  if (splitsWideOperations()) return zuvRenderPath::Avx128;
#endif
  return zuvRenderPath::Avx2;
}

// What every instance's tables, quads and path are: they depend on nothing an instance is
// given, so the process's first instance works them out and every other copies them.
struct ToneTables {
  float sine[zuvZelvorn::kTableSize];
  float octave[zuvZelvorn::kTableSize];
  zuvQuad quads[zuvZelvorn::kTableSize];
  zuvRenderPath fastest;
  void fill();
};
// Zero until filled, with nothing to run at load, exit or unload: unmapping the library
// takes it away.
static_assert(std::is_trivial_v<ToneTables>);
ToneTables shared;
enum : int32_t { kEmpty, kFilling, kFilled };
std::atomic<int32_t> sharedState{kEmpty};

// Each remainder comes from the one before: with r the remainder of y, that of y + y is
// r + r, less one cycle when that reaches it, and both steps are exact in double (the
// subtraction by Sterbenz's lemma, as r + r lies within [C, 2C)). So these are the very
// remainders fmod gives, without its cost. Every argument lies below one cycle, so its
// own remainder is itself, and its sine is the first partial's.
//
// Entry j of phase 511 is entry 511 itself (0, like the entry past the cycle), so the
// read stays inside the table and gives the value the interpolation needs.
void ToneTables::fill() {
  constexpr int32_t kSize = zuvZelvorn::kTableSize;
  for (int32_t i = 0; i < kSize - 1; ++i) {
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
  octave[kSize - 1] = 0.0f;
  sine[kSize - 1] = 0.0f;
  for (int32_t i = 0; i < kSize; ++i) {
    const int32_t j = i + 1 < kSize ? i + 1 : kSize - 1;
    quads[i] = zuvQuad{sine[i], octave[i], sine[j], octave[j]};
  }
  fastest = fastestPath();
}

// Constructors on any host threads, several at once: one fills, the others wait the few
// tens of microseconds that takes, once per process. Not the language's guarded static,
// which binds the runtime to a newer C library than the plug-in may ask for.
const ToneTables& toneTables() {
  if (sharedState.load(std::memory_order_acquire) == kFilled) return shared;
  int32_t expected = kEmpty;
  if (sharedState.compare_exchange_strong(expected, kFilling, std::memory_order_acquire)) {
    shared.fill();
    sharedState.store(kFilled, std::memory_order_release);
  }
  while (sharedState.load(std::memory_order_acquire) != kFilled) std::this_thread::yield();
  return shared;
}
}  // namespace

void zuvZelvorn::fillTables() {
  const ToneTables& tables = toneTables();
  std::memcpy(octaveTable.get(), tables.octave, sizeof tables.octave);
  std::memcpy(sineTable.get(), tables.sine, sizeof tables.sine);
  period = 511;
}

void zuvZelvorn::prepareRenderer() {
  const ToneTables& tables = toneTables();
  static_assert(sizeof quads == sizeof tables.quads);
  std::memcpy(quads, tables.quads, sizeof quads);
  tableStage = tables.fastest;
}

bool zuvZelvorn::cpuRuns(zuvRenderPath path) {
  switch (path) {
    case zuvRenderPath::Baseline:
      return true;
    case zuvRenderPath::Avx2:
    case zuvRenderPath::Avx128:
#if defined(__x86_64__)
      __builtin_cpu_init();
      return __builtin_cpu_supports("avx2");
#else
      return false;
#endif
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
#if defined(__x86_64__)
  if (tableStage == zuvRenderPath::Avx2)
    zuvRun::renderAvx2(b, sampleFrames);
  else if (tableStage == zuvRenderPath::Avx128)
    zuvRun::renderAvx128(b, sampleFrames);
  else
#endif
    zuvRun::renderBaseline(b, sampleFrames);
  phase = b.phase;
  increment = b.increment;
}
