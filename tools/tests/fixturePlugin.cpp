// Plug-ins for testing the host, one per FIXTURE_* definition: a well-behaved probe that
// logs what the host sends, and broken ones that a host must refuse without crashing.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "aeffect.h"

#define EXPORT extern "C" __attribute__((visibility("default")))

#if defined(FIXTURE_NO_ENTRY)

EXPORT int notAnEntryPoint() { return 0; }

#elif defined(FIXTURE_NULL_ENTRY)

EXPORT AEffect* VSTPluginMain(audioMasterCallback) { return nullptr; }

#elif defined(FIXTURE_BAD_MAGIC)

namespace {
AEffect effect{};
}
EXPORT AEffect* VSTPluginMain(audioMasterCallback) {
  effect.magic = fourCharId('N', 'o', 'p', 'e');
  return &effect;
}

#else  // the probe

// Output = input + Level on every channel, so tests can see where a parameter change
// landed and which input reached which channel; with Shift at 0 it writes nothing at all,
// as a plug-in may that has nothing to say. Exported only as main, the name older
// hosts look up, so a host that does not fall back to it fails to load the probe.
namespace {
struct Probe {
  AEffect effect{};
  audioMasterCallback host = nullptr;
  float params[2] = {0.0f, 0.5f};
  std::string log;
};

void note(Probe* p, const std::string& line) { p->log += line + "\n"; }

Probe* probeOf(AEffect* e) { return reinterpret_cast<Probe*>(e->object); }

void writeText(void* ptr, const char* text) { std::strcpy(static_cast<char*>(ptr), text); }

intptr_t dispatcher(AEffect* e, int32_t opcode, int32_t index, intptr_t value, void* ptr,
                    float opt) {
  Probe* p = probeOf(e);
  switch (opcode) {
    case effOpen:
      note(p,
           "open rate=" + std::to_string(p->host(e, audioMasterGetSampleRate, 0, 0, nullptr, 0)));
      return 0;
    case effSetSampleRate:
      note(p, "samplerate " + std::to_string(static_cast<int>(opt)));
      return 0;
    case effSetBlockSize:
      note(p, "blocksize " + std::to_string(value));
      return 0;
    case effMainsChanged:
      note(p, "mains " + std::to_string(value));
      return 0;
    case effGetParamName:
      if (index == 0) writeText(ptr, "Level");
      if (index == 1) writeText(ptr, "Shift:");
      return 0;
    case effGetParamLabel:
      if (index >= 0 && index < 2) writeText(ptr, "");
      return 0;
    case effGetParamDisplay:
      if (index >= 0 && index < 2)
        std::snprintf(static_cast<char*>(ptr), 16, "%.2f", p->params[index]);
      return 0;
    case effGetEffectName:
      writeText(ptr, "Probe");
      return 1;
    case effClose: {
      note(p, "close");
      if (const char* path = std::getenv("ZELVORN_PROBE_LOG")) {
        if (FILE* f = std::fopen(path, "w")) {
          std::fputs(p->log.c_str(), f);
          std::fclose(f);
        }
      }
      delete p;
      return 0;
    }
    default:
      return 0;
  }
}

void setParameter(AEffect* e, int32_t index, float value) {
  Probe* p = probeOf(e);
  if (index < 0 || index >= 2) return;
  p->params[index] = value;
  char line[64];
  std::snprintf(line, sizeof line, "set %d %.9g", index, static_cast<double>(value));
  note(p, line);
}

float getParameter(AEffect* e, int32_t index) {
  return index >= 0 && index < 2 ? probeOf(e)->params[index] : 0.0f;
}

void processReplacing(AEffect* e, float** inputs, float** outputs, int32_t frames) {
  Probe* p = probeOf(e);
  note(p, "process " + std::to_string(frames));
  if (p->params[1] == 0.0f) return;
  for (int32_t ch = 0; ch < 2; ++ch)
    for (int32_t i = 0; i < frames; ++i) outputs[ch][i] = inputs[ch][i] + p->params[0];
}
}  // namespace

extern "C" __attribute__((visibility("default"))) AEffect* probeMain(audioMasterCallback host) asm(
    "main");
AEffect* probeMain(audioMasterCallback host) {
  if (host(nullptr, audioMasterVersion, 0, 0, nullptr, 0) != 2400) return nullptr;
  auto* p = new Probe;
  p->host = host;
  AEffect& e = p->effect;
  e.magic = kEffectMagic;
  e.dispatcher = dispatcher;
  e.setParameter = setParameter;
  e.getParameter = getParameter;
  e.numPrograms = 0;
  e.numParams = 2;
  e.numInputs = 2;
  e.numOutputs = 2;
  e.flags = effFlagsCanReplacing;
  e.object = p;
  e.uniqueID = fourCharId('p', 'r', 'o', 'b');
  e.version = 1;
  e.processReplacing = processReplacing;
  return &e;
}

#endif
