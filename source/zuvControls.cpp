#include <cmath>
#include <cstdio>
#include <cstring>

#include "zuvText.h"
#include "zuvZelvorn.h"

namespace {
// Truncation toward zero, with the machine's answer for NaN and out-of-range values
// instead of the language's undefined behaviour.
int32_t truncateToInt32(float v) {
  if (v >= -2147483648.0f && v < 2147483648.0f) return static_cast<int32_t>(v);
  return INT32_MIN;
}

void writeNumber(char* dst, int32_t value) {
  char digits[12];
  std::snprintf(digits, sizeof digits, "%d", static_cast<int>(value));
  zuvCopyText(dst, digits);
}

const char* modeText(int32_t mode) {
  switch (mode) {
    case ModeTones:
      return "TONES";
    case ModeRingMod:
      return "RING MOD";
    case ModeTonesIn:
      return "TONES+IN";
    default:
      return nullptr;
  }
}

// The derivation's decoding of Mode, shared with the texts that show it.
int32_t modeOf(float value) { return truncateToInt32(value * 2.95f); }

// Rate in percent, Output in dB, each truncated toward zero.
void writeValueText(int32_t index, float value, char* text) {
  float v = value * (index == 1 ? 200.0f : 40.0f);
  v = v - (index == 1 ? 100.0f : 20.0f);
  writeNumber(text, truncateToInt32(v));
}
}  // namespace

// Each derived field is one 32-bit store, in the order mode, sweepFactor, outputGain, so
// a block that overlaps sees each field whole. If another thread stored a parameter
// meanwhile, this run may have read the old value and stored after that thread's run, so
// it runs again; sequentially consistent stores keep the recheck behind them. The
// float/double steps are the sound's.
void zuvZelvorn::deriveCoefficients() {
  uint32_t seen;
  do {
    seen = parameterStores.load();
    mode.store(modeOf(modeParam.load(std::memory_order_relaxed)));

    const double x = static_cast<double>(rateParam.load(std::memory_order_relaxed)) - 0.5;
    const double p = std::pow(x, 3.0);
    const float a = static_cast<float>(p) * 10.0f;
    const double s = static_cast<double>(a) / static_cast<double>(getSampleRate()) + 1.0;
    sweepFactor.store(static_cast<float>(s));

    const float level = levelParam.load(std::memory_order_relaxed);
    float e = level + level;
    e = e - 1.0f;
    const double g = std::pow(10.0, static_cast<double>(e));
    outputGain.store(static_cast<float>(g) * 0.4842f);
  } while (parameterStores.load() != seen);
}

// Values are kept bit for bit, never clamped; every call re-derives whatever the index,
// which is also the moment a new sample rate takes effect.
void zuvZelvorn::setParameter(int32_t index, float value) {
  switch (index) {
    case 0:
      modeParam.store(value, std::memory_order_relaxed);
      break;
    case 1:
      rateParam.store(value, std::memory_order_relaxed);
      break;
    case 2:
      levelParam.store(value, std::memory_order_relaxed);
      break;
    default:
      break;
  }
  parameterStores.fetch_add(1);
  deriveCoefficients();
}

float zuvZelvorn::getParameter(int32_t index) {
  switch (index) {
    case 0:
      return modeParam.load(std::memory_order_relaxed);
    case 1:
      return rateParam.load(std::memory_order_relaxed);
    case 2:
      return levelParam.load(std::memory_order_relaxed);
    default:
      return 0.0f;
  }
}

void zuvZelvorn::getParameterName(int32_t index, char* text) {
  static const char* const names[kNumParams] = {"Mode:", "Rate", "Output"};
  if (index >= 0 && index < kNumParams) zuvCopyText(text, names[index]);
}

void zuvZelvorn::getParameterLabel(int32_t index, char* label) {
  static const char* const labels[kNumParams] = {"", "%", "dB"};
  if (index >= 0 && index < kNumParams) zuvCopyText(label, labels[index]);
}

// Mode shows the decoded mode, not the raw value; numbers truncate toward zero.
void zuvZelvorn::getParameterDisplay(int32_t index, char* text) {
  switch (index) {
    case 0:
      if (const char* name = modeText(mode.load(std::memory_order_relaxed)))
        zuvCopyText(text, name);
      break;
    case 1:
      writeValueText(index, rateParam.load(std::memory_order_relaxed), text);
      break;
    case 2:
      writeValueText(index, levelParam.load(std::memory_order_relaxed), text);
      break;
    default:
      break;
  }
}

bool zuvZelvorn::displayFor(int32_t index, float value, char* text) {
  if (index == 0) {
    const char* name = modeText(modeOf(value));
    if (name != nullptr) zuvCopyText(text, name);
    return name != nullptr;
  }
  if (index != 1 && index != 2) return false;
  writeValueText(index, value, text);
  return true;
}

// A name longer than the storage keeps its first 31 bytes; nothing is written past it.
void zuvZelvorn::setProgramName(char* name) {
  int32_t n = 0;
  for (; n < kProgramNameSize - 1 && name[n] != '\0'; ++n)
    programName[n].store(name[n], std::memory_order_relaxed);
  programName[n].store('\0', std::memory_order_relaxed);
}

void zuvZelvorn::getProgramName(char* name) {
  for (int32_t n = 0; n < kProgramNameSize; ++n) {
    const char c = programName[n].load(std::memory_order_relaxed);
    name[n] = c;
    if (c == '\0') return;
  }
}

// The one program answers whatever the category.
bool zuvZelvorn::getProgramNameIndexed(int32_t /*category*/, int32_t index, char* text) {
  if (index != 0) return false;
  getProgramName(text);
  return true;
}
