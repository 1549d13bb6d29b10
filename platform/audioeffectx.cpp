/*
 * Answers the 2.x opcodes for identity, capabilities and program names through virtual queries,
 * and hands the remaining opcodes to the base dispatcher. On resume it asks the host for MIDI only
 * if the synth flag is set or canDo answers 1 for receiveVstMidiEvent.
 */
#include "audioeffectx.h"

intptr_t AudioEffectX::dispatcher(int32_t opcode, int32_t index, intptr_t value, void* ptr,
                                  float opt) {
  char* text = static_cast<char*>(ptr);
  switch (opcode) {
    case effGetProgramNameIndexed:
      // The host sends the category in value and the program in index, so the two change places in
      // this call.
      return getProgramNameIndexed(static_cast<int32_t>(value), index, text) ? 1 : 0;
    case effGetEffectName:
      return getEffectName(text) ? 1 : 0;
    case effGetVendorString:
      return getVendorString(text) ? 1 : 0;
    case effGetProductString:
      return getProductString(text) ? 1 : 0;
    case effGetVendorVersion:
      return getVendorVersion();
    case effCanDo:
      return canDo(text);
    case effGetVstVersion:
      return getVstVersion();
    default:
      return AudioEffect::dispatcher(opcode, index, value, ptr, opt);
  }
}

void AudioEffectX::resume() {
  // canDo takes a non-const pointer but gets a string literal, so an override must only read the
  // text.
  if ((cEffect.flags & effFlagsIsSynth) != 0 ||
      canDo(const_cast<char*>("receiveVstMidiEvent")) == 1)
    wantEvents();
}

void AudioEffectX::wantEvents() {
  if (audioMaster != nullptr) audioMaster(&cEffect, audioMasterWantMidi, 0, 1, nullptr, 0.0f);
}
