// Our VST 2.4 base layer: owns the descriptor a host reads and turns the host's
// dispatcher opcodes and callbacks into virtual operations of the effect.
#pragma once

#include <atomic>
#include <cstdint>

#include "aeffect.h"

class AudioEffect {
 public:
  AudioEffect(audioMasterCallback audioMaster, int32_t numPrograms, int32_t numParams);
  virtual ~AudioEffect();

  // Host's choice of thread; unknown opcodes answer 0 and change nothing.
  virtual intptr_t dispatcher(int32_t opcode, int32_t index, intptr_t value, void* ptr, float opt);

  virtual void open() {}
  virtual void close() {}
  virtual void suspend() {}
  virtual void resume() {}

  // Only stored: the effect decides when a new rate reaches its coefficients.
  virtual void setSampleRate(float rate) { sampleRate.store(rate, std::memory_order_relaxed); }
  virtual void setBlockSize(int32_t size) { blockSize.store(size, std::memory_order_relaxed); }

  // Default block operations leave the outputs as the host gave them.
  virtual void process(float** /*inputs*/, float** /*outputs*/, int32_t /*sampleFrames*/) {}
  virtual void processReplacing(float** /*inputs*/, float** /*outputs*/, int32_t /*sampleFrames*/) {
  }
  virtual void processDoubleReplacing(double** /*inputs*/, double** /*outputs*/,
                                      int32_t /*sampleFrames*/) {}

  virtual void setParameter(int32_t /*index*/, float /*value*/) {}
  virtual float getParameter(int32_t /*index*/) { return 0.0f; }

  virtual void setProgram(int32_t program);
  virtual int32_t getProgram() { return curProgram.load(std::memory_order_relaxed); }
  virtual void setProgramName(char* /*name*/) {}
  virtual void getProgramName(char* /*name*/) {}

  virtual void getParameterLabel(int32_t /*index*/, char* /*label*/) {}
  virtual void getParameterDisplay(int32_t /*index*/, char* /*text*/) {}
  virtual void getParameterName(int32_t /*index*/, char* /*text*/) {}
  // Host's choice of thread, before it automates; some hosts skip parameters that say no.
  virtual bool canParameterBeAutomated(int32_t index) { return index >= 0 && index < numParams; }

  float getSampleRate() const { return sampleRate.load(std::memory_order_relaxed); }
  int32_t getBlockSize() const { return blockSize.load(std::memory_order_relaxed); }
  AEffect* getAeffect() { return &cEffect; }

  void setNumInputs(int32_t inputs) { cEffect.numInputs = inputs; }
  void setNumOutputs(int32_t outputs) { cEffect.numOutputs = outputs; }
  void setUniqueID(int32_t id) { cEffect.uniqueID = id; }
  void canProcessReplacing(bool state) { setFlag(effFlagsCanReplacing, state); }
  void canDoubleReplacing(bool state) { setFlag(effFlagsCanDoubleReplacing, state); }
  void canMono(bool state) { setFlag(effFlagsCanMono, state); }
  void isSynth(bool state) { setFlag(effFlagsIsSynth, state); }

  AudioEffect(const AudioEffect&) = delete;
  AudioEffect& operator=(const AudioEffect&) = delete;

 protected:
  audioMasterCallback audioMaster;
  AEffect cEffect{};
  std::atomic<float> sampleRate{44100.0f};
  std::atomic<int32_t> blockSize{1024};
  int32_t numPrograms;
  int32_t numParams;
  std::atomic<int32_t> curProgram{0};

 private:
  void setFlag(int32_t flag, bool state) {
    cEffect.flags = state ? (cEffect.flags | flag) : (cEffect.flags & ~flag);
  }
};
