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
  else
#endif
    zuvRun::renderBaseline(b, sampleFrames);
  phase = b.phase;
  increment = b.increment;
}
