#include <cstring>
#include <new>

#include "zuvText.h"
#include "zuvZelvorn.h"

static_assert(std::atomic<float>::is_always_lock_free && sizeof(std::atomic<float>) == 4);
static_assert(std::atomic<int32_t>::is_always_lock_free && sizeof(std::atomic<int32_t>) == 4);

namespace {
constexpr char kDefaultProgramName[] = "Zelvorn Tone Generator";
static_assert(sizeof(kDefaultProgramName) <= zuvZelvorn::kProgramNameSize);
}  // namespace

// A throwing table allocation unwinds through the unique_ptr members, so a table
// allocated before the failure is not leaked.
zuvZelvorn::zuvZelvorn(audioMasterCallback audioMaster)
    : AudioEffectX(audioMaster, kNumPrograms, kNumParams),
      modeParam(kZuvParams[0].defaultValue),
      rateParam(kZuvParams[1].defaultValue),
      levelParam(kZuvParams[2].defaultValue) {
  octaveTable.reset(new float[kTableSize]);
  sineTable.reset(new float[kTableSize]);
  setNumInputs(2);
  setNumOutputs(2);
  setUniqueID(fourCharId('z', 'u', 'v', 'h'));
  canMono(true);
  canProcessReplacing(true);
  for (int32_t n = 0; n < kProgramNameSize; ++n)
    programName[n].store(
        n < static_cast<int32_t>(sizeof(kDefaultProgramName)) ? kDefaultProgramName[n] : '\0',
        std::memory_order_relaxed);
  fillTables();
  prepareRenderer();
  deriveCoefficients();
}

zuvZelvorn::~zuvZelvorn() = default;

void zuvZelvorn::suspend() {}

bool zuvZelvorn::getEffectName(char* name) {
  zuvCopyText(name, kEffectName);
  return true;
}

bool zuvZelvorn::getVendorString(char* text) {
  zuvCopyText(text, kVendor);
  return true;
}

bool zuvZelvorn::getProductString(char* text) {
  zuvCopyText(text, "zuv Zelvorn");
  return true;
}

// Major x 1000 + minor x 100 + patch: 1.0.0 is 1000.
int32_t zuvZelvorn::getVendorVersion() {
  static_assert(ZELVORN_VERSION_MINOR < 10 && ZELVORN_VERSION_PATCH < 100);
  return ZELVORN_VERSION_MAJOR * 1000 + ZELVORN_VERSION_MINOR * 100 + ZELVORN_VERSION_PATCH;
}

// A failed allocation of the object itself is a null answer; a failed table allocation
// passes on as std::bad_alloc for the entry to turn into null.
AudioEffect* createEffectInstance(audioMasterCallback audioMaster) {
  return new (std::nothrow) zuvZelvorn(audioMaster);
}
