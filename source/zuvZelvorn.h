// Zelvorn: an endless glissando of eight octave-spaced sine partials, output alone,
// ring-modulating the input, or mixed with it.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include "audioeffectx.h"
#include "zuvState.h"

// Mode decodes to Mode x 2.95 truncated toward zero; 0, 1 and 2 are the modes.
enum zuvMode : int32_t {
  ModeTones = 0,
  ModeRingMod = 1,
  ModeTonesIn = 2,
};

// What any decoded number sounds as: at or below 0 the tone alone, above 2 ring
// modulation. The display names only the three numbers themselves.
inline zuvMode zuvRenderedMode(int32_t decoded) {
  if (decoded <= ModeTones) return ModeTones;
  return decoded == ModeTonesIn ? ModeTonesIn : ModeRingMod;
}

// The renderer's table stage: the same bits from each, at the speed the CPU allows.
enum class zuvRenderPath : int32_t {
  Baseline = 0,  // SSE2 on any x86-64, NEON on any aarch64
  Avx2 = 1,
  Avx128 = 2,  // AVX2 CPUs that split 256-bit operations in two (AMD Zen and Zen+)
};

// Entries i and i + 1 of both tables side by side: one sample's four reads in 16 bytes.
struct zuvQuad {
  float sineI, octaveI, sineJ, octaveJ;
};

class zuvZelvorn : public AudioEffectX {
 public:
  static constexpr int32_t kNumPrograms = 1;
  static constexpr int32_t kNumParams = kZuvNumParams;
  static constexpr int32_t kTableSize = 512;
  static constexpr int32_t kProgramNameSize = kZuvProgramNameSize;
  static constexpr const char* kEffectName = "Zelvorn";
  static constexpr const char* kVendor = "zuv";

  // Host's thread of choice, inside the entry: the object is complete, tables filled,
  // before any other thread can see the descriptor. The other formats' adapters and the
  // tools build it with no host callback: the effect never needs one.
  explicit zuvZelvorn(audioMasterCallback audioMaster = nullptr);
  // Reached only through effClose, the host's last call on this object.
  ~zuvZelvorn() override;

  // Host's main thread, around processing: empty, so the sweep resumes where it stood.
  void suspend() override;
  // Audio thread, one block at a time: no allocation, lock or call; coefficients are read
  // once per block, so a change from another thread lands whole at the next block.
  void processReplacing(float** inputs, float** outputs, int32_t sampleFrames) override;

  // GUI or automation threads, concurrent with the audio thread: one 32-bit store per
  // field, and a fresh derivation on every call. The LV2 adapter calls it on the audio
  // thread before a block, only for a control whose value changed; its two pow calls
  // take no lock, allocate nothing and make no system call, so that is real-time safe.
  void setParameter(int32_t index, float value) override;
  float getParameter(int32_t index) override;

  // GUI thread. The name is byte-wise atomic so a rename racing a read tears at worst,
  // never faults; a longer name keeps its first 31 bytes.
  void setProgramName(char* name) override;
  void getProgramName(char* name) override;

  // GUI thread: fixed texts; an unknown index leaves the host's buffer as it was.
  void getParameterLabel(int32_t index, char* label) override;
  void getParameterDisplay(int32_t index, char* text) override;
  void getParameterName(int32_t index, char* text) override;
  bool getProgramNameIndexed(int32_t category, int32_t index, char* text) override;

  // Any thread, typically a scan: constant answers.
  bool getEffectName(char* name) override;
  bool getVendorString(char* text) override;
  bool getProductString(char* text) override;
  int32_t getVendorVersion() override;

  // The plain face the other formats' adapters use; no host callback is involved.
  // Main thread, while not processing: stores the rate and re-derives what depends on
  // it at once (VST 2's effSetSampleRate only stores, and keeps the old sweep speed).
  // A rate that is not a finite positive float is refused (false) and changes nothing.
  bool applySampleRate(double rate);
  // Any thread: the three values and the program name, as saved.
  zuvSettings settings();
  // Main thread, possibly while processing: each value by setParameter, then the name.
  void applySettings(const zuvSettings& settings);

  // Inspection for tests and tools; the audio thread's own view between blocks.
  float currentPhase() const { return phase; }
  float currentIncrement() const { return increment; }
  float currentSweepFactor() const { return sweepFactor.load(std::memory_order_relaxed); }
  float currentOutputGain() const { return outputGain.load(std::memory_order_relaxed); }
  int32_t currentMode() const { return mode.load(std::memory_order_relaxed); }
  int32_t tablePeriod() const { return period; }
  const float* octaveTableData() const { return octaveTable.get(); }
  const float* sineTableData() const { return sineTable.get(); }
  const zuvQuad* quadTableData() const { return quads; }

  // The construction picks the fastest path the CPU runs. Tests force each one; call it
  // between blocks. A path the CPU cannot run is refused and the current one kept.
  static bool cpuRuns(zuvRenderPath path);
  bool selectRenderPath(zuvRenderPath path);
  zuvRenderPath renderPath() const { return tableStage; }

 private:
  void fillTables();
  void prepareRenderer();
  void deriveCoefficients();

  // Written by the host's threads, read by the audio thread once per block.
  std::atomic<float> modeParam;
  std::atomic<float> rateParam;
  std::atomic<float> levelParam;
  // The sweep's state, the renderer's alone once constructed.
  float phase = 0.0f;
  float increment = 1.0f;
  // Derived by whichever thread sets a parameter (a host's, or the audio thread under the
  // LV2 adapter); the renderer reads each once per block.
  std::atomic<float> sweepFactor{1.0f};
  std::atomic<float> outputGain{0.0f};
  // Filled by the constructor, only read after it.
  std::unique_ptr<float[]> octaveTable;
  std::unique_ptr<float[]> sineTable;
  int32_t period = 0;
  // Derived with sweepFactor and outputGain.
  std::atomic<int32_t> mode{ModeTones};
  // Host threads may rename while others read; bytes stay race free without a lock.
  std::atomic<char> programName[kProgramNameSize];

  // Bumped after each parameter store; a derivation that saw it move runs again.
  std::atomic<uint32_t> parameterStores{0};
  // The renderer's path, and its quads built once from the two tables.
  zuvRenderPath tableStage = zuvRenderPath::Baseline;
  alignas(16) zuvQuad quads[kTableSize];
};

AudioEffect* createEffectInstance(audioMasterCallback audioMaster);
