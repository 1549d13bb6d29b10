#include <cmath>
#include <cstring>

#include "zuvParameters.h"
#include "zuvText.h"
#include "zuvZelvorn.h"

namespace {
// The table's index of each field; the effect's field layout is fixed.
static_assert(kZuvNumParams == zuvZelvorn::kNumParams);
constexpr int32_t kModeIndex = 0;
static_assert(kZuvParams[kModeIndex].kind == zuvParamKind::Choice);

// Host text buffers are as large as the VST 2 limits, which every table text fits.
constexpr size_t kHostText = 64;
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
    mode.store(zuvDecodeChoice(kModeIndex, modeParam.load(std::memory_order_relaxed)));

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
  if (const zuvParamInfo* p = zuvParam(index)) zuvCopyText(text, p->name);
}

void zuvZelvorn::getParameterLabel(int32_t index, char* label) {
  if (const zuvParamInfo* p = zuvParam(index)) zuvCopyText(label, p->label);
}

// Mode shows the decoded mode, not the raw value; numbers truncate toward zero.
void zuvZelvorn::getParameterDisplay(int32_t index, char* text) {
  if (index < 0 || index >= kNumParams) return;
  // Mode's text follows the derived mode, as the renderer plays it.
  if (index == kModeIndex) {
    const int32_t k = mode.load(std::memory_order_relaxed);
    const zuvParamInfo& p = kZuvParams[kModeIndex];
    if (k >= 0 && k < p.choiceCount) zuvCopyText(text, p.choices[k].text);
    return;
  }
  zuvParamToText(index, getParameter(index), text, kHostText);
}

bool zuvZelvorn::applySampleRate(double rate) {
  // The one rule for every format: a rate that is a finite positive float, checked in
  // double first so the narrowing stays defined.
  if (!(rate > 0.0 && rate <= 3.4028234663852886e38)) return false;
  const float r = static_cast<float>(rate);
  if (!(r > 0.0f)) return false;
  setSampleRate(r);
  deriveCoefficients();
  return true;
}

zuvSettings zuvZelvorn::settings() {
  zuvSettings s{};
  for (int32_t i = 0; i < kNumParams; ++i) s.values[i] = getParameter(i);
  getProgramName(s.programName);
  return s;
}

void zuvZelvorn::applySettings(const zuvSettings& s) {
  for (int32_t i = 0; i < kNumParams; ++i) setParameter(i, s.values[i]);
  char name[kProgramNameSize];
  std::memcpy(name, s.programName, sizeof name);
  name[kProgramNameSize - 1] = '\0';
  setProgramName(name);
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
