// Zelvorn: an endless glissando of eight octave-spaced sine partials, output alone,
// ring-modulating the input, or mixed with it.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include "audioeffectx.h"

enum zuvMode : int32_t {
  ModeTones = 0,
  ModeRingMod = 1,
  ModeTonesIn = 2,
};

class zuvZelvorn : public AudioEffectX {
 public:
  static constexpr int32_t kNumPrograms = 1;
  static constexpr int32_t kNumParams = 3;
  static constexpr int32_t kTableSize = 512;
  static constexpr int32_t kProgramNameSize = 32;

  explicit zuvZelvorn(audioMasterCallback audioMaster);
  ~zuvZelvorn() override;

  void suspend() override;
  void processReplacing(float** inputs, float** outputs, int32_t sampleFrames) override;
  void setParameter(int32_t index, float value) override;
  float getParameter(int32_t index) override;
  void setProgramName(char* name) override;
  void getProgramName(char* name) override;
  void getParameterLabel(int32_t index, char* label) override;
  void getParameterDisplay(int32_t index, char* text) override;
  void getParameterName(int32_t index, char* text) override;
  bool getProgramNameIndexed(int32_t category, int32_t index, char* text) override;
  bool getEffectName(char* name) override;
  bool getVendorString(char* text) override;
  bool getProductString(char* text) override;
  int32_t getVendorVersion() override;

  // Inspection for tests and tools; the audio thread's own view between blocks.
  float currentPhase() const { return phase; }
  float currentIncrement() const { return increment; }
  float currentSweepFactor() const { return sweepFactor.load(std::memory_order_relaxed); }
  float currentOutputGain() const { return outputGain.load(std::memory_order_relaxed); }
  int32_t currentMode() const { return mode.load(std::memory_order_relaxed); }
  int32_t tablePeriod() const { return period; }
  const float* octaveTableData() const { return octaveTable.get(); }
  const float* sineTableData() const { return sineTable.get(); }

 private:
  void fillTables();
  void deriveCoefficients();

  // Written by the host's threads, read by the audio thread once per block.
  std::atomic<float> modeParam;
  std::atomic<float> rateParam;
  std::atomic<float> levelParam;
  // Bumped after each parameter store: a derivation that saw it move while running may
  // have read a value another thread was replacing, and runs again.
  std::atomic<uint32_t> parameterStores{0};
  // Touched only by the constructor and the renderer.
  float phase = 0.0f;
  float increment = 1.0f;
  std::atomic<float> sweepFactor{1.0f};
  std::atomic<float> outputGain{0.0f};
  std::unique_ptr<float[]> octaveTable;
  std::unique_ptr<float[]> sineTable;
  int32_t period = 0;
  std::atomic<int32_t> mode{ModeTones};
  // Host threads may rename while others read; bytes stay race free without a lock.
  std::atomic<char> programName[kProgramNameSize];
};

AudioEffect* createEffectInstance(audioMasterCallback audioMaster);
