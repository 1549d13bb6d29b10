#include "audioeffect.h"

namespace {

// The host holds only the descriptor; these lead it back to the object. Nothing below
// throws, and noexcept makes sure nothing could unwind into the host's C frames.
AudioEffect* effectOf(AEffect* e) { return static_cast<AudioEffect*>(e->object); }

intptr_t dispatchEffect(AEffect* e, int32_t opcode, int32_t index, intptr_t value, void* ptr,
                        float opt) noexcept {
  AudioEffect* effect = effectOf(e);
  if (opcode == effClose) {
    effect->close();
    delete effect;
    return 1;
  }
  return effect->dispatcher(opcode, index, value, ptr, opt);
}

void processEffect(AEffect* e, float** inputs, float** outputs, int32_t frames) noexcept {
  effectOf(e)->process(inputs, outputs, frames);
}

void processReplacingEffect(AEffect* e, float** inputs, float** outputs, int32_t frames) noexcept {
  effectOf(e)->processReplacing(inputs, outputs, frames);
}

void processDoubleReplacingEffect(AEffect* e, double** inputs, double** outputs,
                                  int32_t frames) noexcept {
  effectOf(e)->processDoubleReplacing(inputs, outputs, frames);
}

void setParameterEffect(AEffect* e, int32_t index, float value) noexcept {
  effectOf(e)->setParameter(index, value);
}

float getParameterEffect(AEffect* e, int32_t index) noexcept {
  return effectOf(e)->getParameter(index);
}

}  // namespace

AudioEffect::AudioEffect(audioMasterCallback audioMaster, int32_t numPrograms, int32_t numParams)
    : audioMaster(audioMaster), numPrograms(numPrograms), numParams(numParams) {
  cEffect.magic = kEffectMagic;
  cEffect.dispatcher = dispatchEffect;
  cEffect.process = processEffect;
  cEffect.setParameter = setParameterEffect;
  cEffect.getParameter = getParameterEffect;
  cEffect.numPrograms = numPrograms;
  cEffect.numParams = numParams;
  cEffect.numInputs = 1;
  cEffect.numOutputs = 2;
  cEffect.flags = effFlagsCanReplacing;
  cEffect.ioRatio = 1.0f;
  cEffect.object = this;
  cEffect.version = 1;
  cEffect.processReplacing = processReplacingEffect;
  cEffect.processDoubleReplacing = processDoubleReplacingEffect;
}

AudioEffect::~AudioEffect() = default;

// The dispatcher lets only a program number in range reach here.
void AudioEffect::setProgram(int32_t program) {
  curProgram.store(program, std::memory_order_relaxed);
}

intptr_t AudioEffect::dispatcher(int32_t opcode, int32_t index, intptr_t value, void* ptr,
                                 float opt) {
  char* text = static_cast<char*>(ptr);
  switch (opcode) {
    case effOpen:
      open();
      return 0;
    case effSetProgram:
      // A negative number is no program either; nothing may index by it later.
      if (value >= 0 && value < numPrograms) setProgram(static_cast<int32_t>(value));
      return 0;
    case effGetProgram:
      return getProgram();
    case effSetProgramName:
      setProgramName(text);
      return 0;
    case effGetProgramName:
      getProgramName(text);
      return 0;
    case effGetParamLabel:
      getParameterLabel(index, text);
      return 0;
    case effGetParamDisplay:
      getParameterDisplay(index, text);
      return 0;
    case effGetParamName:
      getParameterName(index, text);
      return 0;
    case effCanBeAutomated:
      // The parameter is in index. Audacity passes it in value and 0 in index, and so
      // hears about parameter 0, which is automatable like all of ours.
      return canParameterBeAutomated(index) ? 1 : 0;
    case effSetSampleRate:
      setSampleRate(opt);
      return 0;
    case effSetBlockSize:
      setBlockSize(static_cast<int32_t>(value));
      return 0;
    case effMainsChanged:
      if (value == 0)
        suspend();
      else
        resume();
      return 0;
    default:
      return 0;
  }
}
