#include <cmath>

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

void zuvZelvorn::fillTables() {
  float* octave = octaveTable.get();
  float* sine = sineTable.get();
  for (int32_t i = 0; i < kTableSize - 1; ++i) {
    const float x = static_cast<float>((i * kCycle) / 511.0);
    sine[i] = static_cast<float>(std::sin(static_cast<double>(x)));
    double sum = 0.0;
    double weight = 1.0;
    float y = x;
    for (int partial = 0; partial < 8; ++partial) {
      const double r = std::fmod(static_cast<double>(y), kCycle);
      sum = std::sin(r) * weight + sum;
      weight = weight * 0.5;
      y = y + y;
    }
    octave[i] = static_cast<float>(sum);
  }
  octave[kTableSize - 1] = 0.0f;
  sine[kTableSize - 1] = 0.0f;
  period = 511;
}

// Every float step below is one rounded operation in the order of the sound's definition;
// the build forbids contraction to fused multiply-add.
void zuvZelvorn::processReplacing(float** inputs, float** outputs, int32_t sampleFrames) {
  const int32_t blockMode = mode.load(std::memory_order_relaxed);
  const float factor = usableSweepFactor(sweepFactor.load(std::memory_order_relaxed));
  const float gain = outputGain.load(std::memory_order_relaxed);
  float ph = phase;
  float inc = increment;
  const float P = static_cast<float>(period);
  if (sampleFrames <= 0) return;

  const float* in0 = inputs[0];
  const float* in1 = inputs[1];
  float* out0 = outputs[0];
  float* out1 = outputs[1];
  const float* sine = sineTable.get();
  const float* octave = octaveTable.get();
  const int32_t last = kTableSize - 1;

  for (int32_t k = 0; k < sampleFrames; ++k) {
    const float s = in0[k] + in1[k];

    inc = inc * factor;
    if (inc > 2.0f) {
      inc = inc * 0.5f;
      ph = ph * 0.5f;
    } else if (inc < 1.0f) {
      inc = inc + inc;
      ph = ph + ph;
      if (ph > P) ph = ph - P;
    }

    ph = ph + inc;
    if (ph > P) ph = ph - P;

    const int32_t i = static_cast<int32_t>(ph);
    const int32_t j = i + 1;
    const float w = inc - 2.0f;
    const float f = static_cast<float>(j) - ph;
    // At a phase of exactly 511 entry j has weight 0; entry 511 (0, like the entry past
    // the cycle) stands in for it so the read stays inside the table.
    const int32_t jr = j < last ? j : last;
    const float vi = sine[i] * w + octave[i];
    const float vj = sine[jr] * w + octave[jr];
    float t = vi * f + vj * (1.0f - f);
    const float g = gain / inc;
    t = t * g;

    float y;
    if (blockMode <= ModeTones)
      y = t;
    else if (blockMode == ModeTonesIn)
      y = t + s * 0.5f;
    else
      y = t * s;

    out0[k] = y;
    out1[k] = y;
  }

  phase = ph;
  increment = inc;
}
