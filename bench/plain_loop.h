// The renderer's per-sample steps written one sample at a time, as plainly as they read,
// and the table fill as its definition reads: the references the effect must match bit
// for bit.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace zuvPlain {

constexpr int32_t kLastEntry = 511;

// The two tables as their definition reads: a remainder and a sine for every partial.
inline void fillTables(float* sine, float* octave) {
  constexpr double kCycle = 6.2831853;
  for (int32_t i = 0; i < kLastEntry; ++i) {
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
  octave[kLastEntry] = 0.0f;
  sine[kLastEntry] = 0.0f;
}

// One fold a sample follows factors from 0.5 to 2, both included; beyond, the block
// sweeps at the nearer one, and a NaN factor holds the pitch.
inline float boundedSweepFactor(float factor) {
  if (std::isnan(factor)) return 1.0f;
  return std::min(std::max(factor, 0.5f), 2.0f);
}

struct Engine {
  const float* sine;
  const float* octave;
  int32_t period;
  int32_t mode;
  float sweepFactor;
  float outputGain;
  float phase;
  float increment;
};

inline void render(Engine& e, float** inputs, float** outputs, int32_t sampleFrames) {
  const int32_t mode = e.mode;
  const float factor = boundedSweepFactor(e.sweepFactor);
  const float gain = e.outputGain;
  float ph = e.phase;
  float inc = e.increment;
  const float P = static_cast<float>(e.period);
  if (sampleFrames <= 0) return;
  for (int32_t k = 0; k < sampleFrames; ++k) {
    const float s = inputs[0][k] + inputs[1][k];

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
    const int32_t jr = j < kLastEntry ? j : kLastEntry;
    const float vi = e.sine[i] * w + e.octave[i];
    const float vj = e.sine[jr] * w + e.octave[jr];
    float t = vi * f + vj * (1.0f - f);
    const float g = gain / inc;
    t = t * g;

    float y;
    if (mode <= 0)
      y = t;
    else if (mode == 2)
      y = t + s * 0.5f;
    else
      y = t * s;

    outputs[0][k] = y;
    outputs[1][k] = y;
  }
  e.phase = ph;
  e.increment = inc;
}

}  // namespace zuvPlain
