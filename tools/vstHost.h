// A minimal VST 2.4 host: loads one plug-in library the way a DAW does and drives it
// through its descriptor. Every check that a real host makes before trusting the
// descriptor is made here, so a broken plug-in gives an error, not a crash.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "aeffect.h"

// A failure to be reported to the user on one line.
class HostError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class VstHost {
 public:
  // Loads the library and calls its entry; the effect is not opened yet.
  explicit VstHost(const std::string& path);
  ~VstHost();

  VstHost(const VstHost&) = delete;
  VstHost& operator=(const VstHost&) = delete;

  // effOpen, then the rate and block size, as a DAW does on instantiation.
  void open(double sampleRate, int32_t blockSize);
  void resume();   // effMainsChanged 1
  void suspend();  // effMainsChanged 0

  AEffect* effect() const { return effect_; }
  const std::string& path() const { return path_; }
  int32_t numParams() const { return effect_->numParams; }
  int32_t numInputs() const { return effect_->numInputs; }
  int32_t numOutputs() const { return effect_->numOutputs; }

  // Texts the plug-in writes into a generous, zeroed buffer, cut at the first NUL.
  std::string effectName();
  std::string vendorString();
  std::string productString();
  std::string programName();
  std::string paramName(int32_t index);
  std::string paramLabel(int32_t index);
  std::string paramDisplay(int32_t index);
  intptr_t vendorVersion();
  intptr_t vstVersion();
  std::string programNameIndexed(int32_t index);

  float getParameter(int32_t index);
  void setParameter(int32_t index, float value);

  // Channel pointer arrays sized to the descriptor's channel counts.
  void processReplacing(float** inputs, float** outputs, int32_t frames);

  // What the host answers through its callback.
  double sampleRate() const { return sampleRate_; }
  int32_t blockSize() const { return blockSize_; }

 private:
  std::string text(int32_t opcode, int32_t index);
  intptr_t dispatch(int32_t opcode, int32_t index = 0, intptr_t value = 0, void* ptr = nullptr,
                    float opt = 0.0f);

  std::string path_;
  void* library_ = nullptr;
  AEffect* effect_ = nullptr;
  bool opened_ = false;
  bool resumed_ = false;
  double sampleRate_ = 44100.0;
  int32_t blockSize_ = 512;
};

// The host's callback, answering as a VST 2.4 host (audioMasterVersion is 2400).
intptr_t vstHostCallback(AEffect* effect, int32_t opcode, int32_t index, intptr_t value, void* ptr,
                         float opt);

// "zuvh" for an ID whose four bytes print, dots standing in for those that do not.
std::string fourCharText(int32_t id);
