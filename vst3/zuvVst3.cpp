// VST 3 glue: one object that is component, processor and edit controller at once, around
// the same effect class the VST 2 and LV2 builds use, so all three give the same bits.
//
// Sequence, and the VST 2 sequence that gives identical output:
//   setupProcessing: setSampleRate(host rate), then setParameter(0, its own Mode value),
//                    which only re-derives the coefficients at that rate.
//   process:         the block is cut at each parameter change's offset (clamped to the
//                    block, in offset order); at each cut setParameter(id, value), then
//                    processReplacing on the piece. A change at offset 0 is a setParameter
//                    before the block, one at numSamples a setParameter after it.
// The renderer gives the same bits for any split of a run into blocks, so pieces are free.
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>

#include "vst3abi.h"
#include "zuvZelvorn.h"

#ifdef ZELVORN_VST3_TRACE
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdio>
// Test builds only: which call came on which thread, for reading a real host's order.
#define ZUV_TRACE(...)                                                                   \
  do {                                                                                   \
    std::fprintf(stderr, "zelvorn-vst3 [%ld] ", static_cast<long>(syscall(SYS_gettid))); \
    std::fprintf(stderr, __VA_ARGS__);                                                   \
    std::fputc('\n', stderr);                                                            \
  } while (0)
#else
template <typename... Args>
inline void traceNothing(const Args&...) {}
#define ZUV_TRACE(...) traceNothing(__VA_ARGS__)
#endif

using namespace vst3;

namespace {

constexpr int32_t kNumParams = zuvZelvorn::kNumParams;

uint8_t hexDigit(char c) {
  return static_cast<uint8_t>(c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10);
}

// The class ID's four words as 32 hex digits: on Linux its bytes in memory order, as
// Ardour prints it; on Windows laid out as the GUID of the same digits.
Uid classId() {
  static_assert(sizeof(ZELVORN_VST3_CLASS_ID) == 33, "32 hex digits");
  uint32_t w[4] = {};
  for (int i = 0; i < 32; ++i) w[i / 8] = w[i / 8] << 4 | hexDigit(ZELVORN_VST3_CLASS_ID[i]);
  return makeUid(w[0], w[1], w[2], w[3]);
}

// Both string kinds must end inside their fields; longer texts are cut.
void copyText(char* dst, size_t size, const char* text) {
  size_t n = 0;
  for (; n + 1 < size && text[n] != '\0'; ++n) dst[n] = text[n];
  dst[n] = '\0';
}

void copyText16(char16_t* dst, size_t size, const char* text) {
  size_t n = 0;
  for (; n + 1 < size && text[n] != '\0'; ++n)
    dst[n] = static_cast<char16_t>(static_cast<unsigned char>(text[n]));
  dst[n] = u'\0';
}

// Normalized values are 0..1 by the interface's definition; the clamp also keeps the
// narrowing to float defined.
float toEffectValue(ParamValue v) {
  if (v < 0.0) v = 0.0;
  if (v > 1.0) v = 1.0;
  return static_cast<float>(v);
}

// State: "ZLV3", version, the three values as float bits, the program name; all
// little-endian, 52 bytes.
constexpr uint8_t kStateMagic[4] = {'Z', 'L', 'V', '3'};
constexpr uint32_t kStateVersion = 1;
constexpr int32_t kStateSize = 4 + 4 + 4 * kNumParams + zuvZelvorn::kProgramNameSize;

void putU32(uint8_t* p, uint32_t v) {
  for (int b = 0; b < 4; ++b) p[b] = static_cast<uint8_t>(v >> (8 * b));
}

uint32_t getU32(const uint8_t* p) {
  uint32_t v = 0;
  for (int b = 0; b < 4; ++b) v |= static_cast<uint32_t>(p[b]) << (8 * b);
  return v;
}

struct Settings {
  float values[kNumParams];
  char name[zuvZelvorn::kProgramNameSize];
};

// A stream may hand over fewer bytes than asked per call and still report success.
bool readAll(IBStream* stream, uint8_t* dst, int32_t size) {
  int32_t have = 0;
  while (have < size) {
    int32_t got = 0;
    if (stream->read(dst + have, size - have, &got) != kResultOk || got <= 0 || got > size - have)
      return false;
    have += got;
  }
  return true;
}

bool writeAll(IBStream* stream, uint8_t* src, int32_t size) {
  int32_t put = 0;
  while (put < size) {
    int32_t wrote = 0;
    if (stream->write(src + put, size - put, &wrote) != kResultOk || wrote <= 0 ||
        wrote > size - put)
      return false;
    put += wrote;
  }
  return true;
}

// Everything is checked before anything is applied, so a refused state changes nothing.
bool parseState(IBStream* stream, Settings& out) {
  uint8_t raw[kStateSize];
  if (stream == nullptr || !readAll(stream, raw, kStateSize)) return false;
  if (std::memcmp(raw, kStateMagic, 4) != 0 || getU32(raw + 4) != kStateVersion) return false;
  for (int32_t i = 0; i < kNumParams; ++i) {
    const uint32_t bits = getU32(raw + 8 + 4 * i);
    std::memcpy(&out.values[i], &bits, sizeof bits);
    if (!(out.values[i] >= 0.0f && out.values[i] <= 1.0f)) return false;
  }
  std::memcpy(out.name, raw + 8 + 4 * kNumParams, sizeof out.name);
  return std::memchr(out.name, '\0', sizeof out.name) != nullptr;
}

class Plugin final : public IComponent, public IAudioProcessor, public IEditController {
 public:
  Plugin() : effect(AudioEffect::versionOnlyHost) {
    for (int32_t i = 0; i < kNumParams; ++i) {
      defaults[i] = effect.getParameter(i);
      controllerValue[i].store(defaults[i], std::memory_order_relaxed);
    }
  }
  virtual ~Plugin() = default;

  // Any thread. The sub-object of the asked interface, never the object's own address.
  tresult queryInterface(const char* iidBytes, void** obj) override {
    if (obj == nullptr) return kInvalidArgument;
    void* answer = nullptr;
    if (sameUid(iidBytes, iid::FUnknown) || sameUid(iidBytes, iid::IPluginBase) ||
        sameUid(iidBytes, iid::IComponent))
      answer = static_cast<IComponent*>(this);
    else if (sameUid(iidBytes, iid::IAudioProcessor))
      answer = static_cast<IAudioProcessor*>(this);
    else if (sameUid(iidBytes, iid::IEditController))
      answer = static_cast<IEditController*>(this);
    *obj = answer;
#ifdef ZELVORN_VST3_TRACE
    if (answer == nullptr && iidBytes != nullptr) {
      char hex[33];
      for (int i = 0; i < 16; ++i)
        std::snprintf(hex + 2 * i, 3, "%02X", static_cast<unsigned char>(iidBytes[i]));
      ZUV_TRACE("queryInterface %s: none", hex);
    }
#endif
    if (answer == nullptr) return kNoInterface;
    addRef();
    return kResultOk;
  }
  uint32_t addRef() override { return refs.fetch_add(1) + 1; }
  // The host's last release, on its GUI thread, after terminate.
  uint32_t release() override {
    const uint32_t left = refs.fetch_sub(1) - 1;
    if (left == 0) delete this;
    return left;
  }

  // GUI thread, twice (as component and as controller): nothing to build or tear down, as
  // the effect is whole from creation on, so both calls are harmless repeats.
  tresult initialize(FUnknown* /*context*/) override {
    ZUV_TRACE("initialize");
    return kResultOk;
  }
  tresult terminate() override {
    ZUV_TRACE("terminate");
    return kResultOk;
  }

  // IComponent ---------------------------------------------------------------------------

  // Never asked while the object answers for the controller itself.
  tresult getControllerClassId(char* /*classId*/) override { return kNotImplemented; }
  tresult setIoMode(int32_t /*mode*/) override { return kNotImplemented; }
  // GUI or scan thread: one stereo audio bus each way, no event buses.
  int32_t getBusCount(int32_t type, int32_t dir) override {
    return type == kAudio && (dir == kInput || dir == kOutput) ? 1 : 0;
  }
  tresult getBusInfo(int32_t type, int32_t dir, int32_t index, BusInfo* bus) override {
    if (bus == nullptr || type != kAudio || (dir != kInput && dir != kOutput) || index != 0)
      return kInvalidArgument;
    bus->mediaType = kAudio;
    bus->direction = dir;
    bus->channelCount = 2;
    copyText16(bus->name, 128, dir == kInput ? "Input" : "Output");
    bus->busType = kMain;
    bus->flags = kDefaultActive;
    return kResultTrue;
  }
  tresult getRoutingInfo(RoutingInfo* /*in*/, RoutingInfo* /*out*/) override {
    return kNotImplemented;
  }
  // GUI or audio thread (pin changes): the buses are always there, so only acknowledged.
  tresult activateBus(int32_t type, int32_t dir, int32_t index, TBool state) override {
    ZUV_TRACE("activateBus %d %d %d %d", type, dir, index, state);
    return type == kAudio && (dir == kInput || dir == kOutput) && index == 0 ? kResultTrue
                                                                             : kInvalidArgument;
  }
  // GUI or audio thread; also without an earlier activation (scan). The VST 2 effect's
  // own resume/suspend, which keep the sweep where it stood.
  tresult setActive(TBool state) override {
    ZUV_TRACE("setActive %d", state);
    if (state != 0)
      effect.resume();
    else
      effect.suspend();
    return kResultOk;
  }

  // GUI thread, also while processing: a whole state is read and checked before the
  // effect sees it, then applied by setParameter as a VST 2 host's automation would be.
  // Serves the component's and the controller's slot, so the controller side follows.
  tresult setState(IBStream* stream) override { return loadState("setState", stream, true); }
  // GUI thread, concurrent with processing: each value is one atomic load. Written from
  // the stream's current position, which hosts do not start at 0.
  tresult getState(IBStream* stream) override {
    if (stream == nullptr) return kInvalidArgument;
    tracePosition("getState", stream);
    uint8_t raw[kStateSize] = {};
    std::memcpy(raw, kStateMagic, 4);
    putU32(raw + 4, kStateVersion);
    for (int32_t i = 0; i < kNumParams; ++i) {
      const float v = effect.getParameter(i);
      uint32_t bits;
      std::memcpy(&bits, &v, sizeof bits);
      putU32(raw + 8 + 4 * i, bits);
    }
    effect.getProgramName(reinterpret_cast<char*>(raw + 8 + 4 * kNumParams));
    return writeAll(stream, raw, kStateSize) ? kResultOk : kResultFalse;
  }

  // IAudioProcessor -----------------------------------------------------------------------

  // GUI or audio thread: stereo in and out is the one arrangement; anything else is
  // refused and the buses stay stereo.
  tresult setBusArrangements(SpeakerArrangement* inputs, int32_t numIns,
                             SpeakerArrangement* outputs, int32_t numOuts) override {
    ZUV_TRACE("setBusArrangements %d %llx %d %llx", numIns,
              inputs && numIns > 0 ? static_cast<unsigned long long>(inputs[0]) : 0ull, numOuts,
              outputs && numOuts > 0 ? static_cast<unsigned long long>(outputs[0]) : 0ull);
    const bool stereo = numIns == 1 && numOuts == 1 && inputs != nullptr && outputs != nullptr &&
                        inputs[0] == kStereo && outputs[0] == kStereo;
    return stereo ? kResultTrue : kResultFalse;
  }
  tresult getBusArrangement(int32_t dir, int32_t index, SpeakerArrangement* arr) override {
    if (arr == nullptr || (dir != kInput && dir != kOutput) || index != 0) return kInvalidArgument;
    *arr = kStereo;
    return kResultTrue;
  }
  // Scan or GUI thread: the effect renders floats only.
  tresult canProcessSampleSize(int32_t symbolicSampleSize) override {
    return symbolicSampleSize == kSample32 ? kResultTrue : kResultFalse;
  }
  // Any thread, the audio thread included: constants.
  uint32_t getLatencySamples() override { return 0; }
  uint32_t getTailSamples() override { return 0; }

  // GUI thread, while not active. The rate is stored as the VST 2 host's float, and the
  // coefficients re-derived at it, as an effSetSampleRate followed by a setParameter.
  tresult setupProcessing(ProcessSetup* setup) override {
    if (setup == nullptr) return kInvalidArgument;
    ZUV_TRACE("setupProcessing mode %d size %d block %d rate %.1f", setup->processMode,
              setup->symbolicSampleSize, setup->maxSamplesPerBlock, setup->sampleRate);
    if (setup->symbolicSampleSize != kSample32 || !(setup->sampleRate > 0.0)) return kResultFalse;
    effect.setSampleRate(static_cast<float>(setup->sampleRate));
    effect.setBlockSize(setup->maxSamplesPerBlock);
    effect.setParameter(0, effect.getParameter(0));
    return kResultOk;
  }
  // GUI or audio thread: the effect has nothing to start or stop beyond setActive.
  tresult setProcessing(TBool state) override {
    ZUV_TRACE("setProcessing %d", state);
    return kResultOk;
  }

  // Audio thread: no allocation, lock or system call. setParameter runs the derivation's
  // two pow calls here, as the LV2 glue does in run: pure libm work of bounded time, and
  // the only way to change a value at its sample with the bits of the VST 2 build.
  tresult process(ProcessData* data) override {
    if (data == nullptr) return kInvalidArgument;
    if (data->symbolicSampleSize != kSample32) return kResultFalse;
#ifdef ZELVORN_VST3_TRACE
    traceProcess(*data);
#endif
    const int32_t frames = data->numSamples > 0 ? data->numSamples : 0;
    IParameterChanges* changes = data->inputParameterChanges;
    float* in[2] = {};
    float* out[2] = {};
    const bool audio = frames > 0 && channels(data->inputs, data->numInputs, in) &&
                       channels(data->outputs, data->numOutputs, out);
    if (!audio) {
      // Nothing to render: the values still take effect, in offset order.
      applyChanges(changes, -1, 0);
      return kResultOk;
    }
    data->outputs[0].silenceFlags = 0;
    applyChanges(changes, 0, frames);
    int32_t pos = 0;
    while (pos < frames) {
      const int32_t next = nextOffset(changes, pos, frames);
      const int32_t n = next - pos;
      float* pieceIn[2] = {in[0] + pos, in[1] + pos};
      float* pieceOut[2] = {out[0] + pos, out[1] + pos};
      effect.processReplacing(pieceIn, pieceOut, n);
      applyChanges(changes, next, frames);
      pos = next;
    }
    return kResultOk;
  }

  // IEditController -----------------------------------------------------------------------

  // GUI thread: the component's own state, to bring the controller's values in line; the
  // effect already has it.
  tresult setComponentState(IBStream* stream) override {
    return loadState("setComponentState", stream, false);
  }
  // GUI thread: constant.
  int32_t getParameterCount() override {
    ZUV_TRACE("getParameterCount");
    return kNumParams;
  }
  // GUI thread: titles and units are the effect's own name and label answers.
  tresult getParameterInfo(int32_t index, ParameterInfo* info) override {
    ZUV_TRACE("getParameterInfo %d", index);
    if (info == nullptr || index < 0 || index >= kNumParams) return kInvalidArgument;
    char text[64] = {};
    std::memset(info, 0, sizeof *info);
    info->id = static_cast<ParamID>(index);
    effect.getParameterName(index, text);
    copyText16(info->title, 128, text);
    copyText16(info->shortTitle, 128, text);
    std::memset(text, 0, sizeof text);
    effect.getParameterLabel(index, text);
    copyText16(info->units, 128, text);
    info->stepCount = 0;
    info->defaultNormalizedValue = defaults[index];
    info->unitId = 0;
    info->flags = kCanAutomate;
    return kResultTrue;
  }
  // GUI thread, and perhaps others: the VST 2 display of the value, computed without
  // touching the effect, since a value the host only asks about is not a change.
  tresult getParamStringByValue(ParamID id, ParamValue value, char16_t* string) override {
    ZUV_TRACE("getParamStringByValue %u %.9g", id, value);
    if (string == nullptr || id >= static_cast<ParamID>(kNumParams)) return kInvalidArgument;
    char text[64] = {};
    if (!zuvZelvorn::displayFor(static_cast<int32_t>(id), toEffectValue(value), text))
      return kResultFalse;
    copyText16(string, 128, text);
    return kResultOk;
  }
  // GUI thread. The inverse of the display: the middle of the values that show the text,
  // so it shows again exactly. A unit after the number may be given.
  tresult getParamValueByString(ParamID id, char16_t* string, ParamValue* value) override {
    if (string == nullptr || value == nullptr || id >= static_cast<ParamID>(kNumParams))
      return kInvalidArgument;
    char text[64];
    size_t n = 0;
    for (; n + 1 < sizeof text && string[n] != u'\0'; ++n) {
      if (string[n] > 0x7f) return kResultFalse;
      text[n] = static_cast<char>(string[n]);
    }
    if (string[n] != u'\0') return kResultFalse;
    text[n] = '\0';
    return parseValue(static_cast<int32_t>(id), text, *value) ? kResultOk : kResultFalse;
  }
  // GUI and audio threads: plain values are the normalized ones.
  ParamValue normalizedParamToPlain(ParamID id, ParamValue v) override {
    ZUV_TRACE("normalizedParamToPlain %u %.9g", id, v);
    return v;
  }
  ParamValue plainParamToNormalized(ParamID id, ParamValue v) override {
    ZUV_TRACE("plainParamToNormalized %u %.9g", id, v);
    return v;
  }
  // GUI thread: the controller's view, which the processor learns only through the host's
  // queues.
  ParamValue getParamNormalized(ParamID id) override {
    ZUV_TRACE("getParamNormalized %u", id);
    return id < static_cast<ParamID>(kNumParams)
               ? controllerValue[id].load(std::memory_order_relaxed)
               : 0.0;
  }
  tresult setParamNormalized(ParamID id, ParamValue v) override {
    ZUV_TRACE("setParamNormalized %u %.9g", id, v);
    if (id >= static_cast<ParamID>(kNumParams)) return kInvalidArgument;
    controllerValue[id].store(v, std::memory_order_relaxed);
    return kResultOk;
  }
  // GUI thread. Edits never start here (no editor), so the handler is not kept.
  tresult setComponentHandler(IComponentHandler* handler) override {
    ZUV_TRACE("setComponentHandler %s", handler ? "set" : "null");
    return kResultOk;
  }
  // GUI thread, with "editor" or null: there is no editor; hosts show their own controls.
  IPlugView* createView(const char* name) override {
    ZUV_TRACE("createView %s", name != nullptr ? name : "(null)");
    return nullptr;
  }

 private:
  tresult loadState(const char* call, IBStream* stream, bool toEffect) {
    tracePosition(call, stream);
    Settings s;
    const bool ok = parseState(stream, s);
    ZUV_TRACE("%s %s", call, ok ? "ok" : "refused");
    if (!ok) return kResultFalse;
    for (int32_t i = 0; i < kNumParams; ++i) {
      if (toEffect) effect.setParameter(i, s.values[i]);
      controllerValue[i].store(s.values[i], std::memory_order_relaxed);
    }
    if (toEffect) effect.setProgramName(s.name);
    return kResultOk;
  }

  // A bus's first two channels, if the host gave them.
  static bool channels(AudioBusBuffers* buses, int32_t count, float** ch) {
    if (buses == nullptr || count < 1 || buses[0].numChannels < 2 ||
        buses[0].channelBuffers32 == nullptr)
      return false;
    ch[0] = buses[0].channelBuffers32[0];
    ch[1] = buses[0].channelBuffers32[1];
    return ch[0] != nullptr && ch[1] != nullptr;
  }

  static int32_t clampOffset(int32_t offset, int32_t frames) {
    return offset < 0 ? 0 : (offset > frames ? frames : offset);
  }

  // The first change offset after pos, or the block's end. Hosts keep each queue sorted;
  // scanning every point does not rely on it.
  static int32_t nextOffset(IParameterChanges* changes, int32_t pos, int32_t frames) {
    int32_t next = frames;
    const int32_t queues = changes != nullptr ? changes->getParameterCount() : 0;
    for (int32_t q = 0; q < queues; ++q) {
      IParamValueQueue* queue = changes->getParameterData(q);
      if (queue == nullptr) continue;
      const int32_t points = queue->getPointCount();
      for (int32_t k = 0; k < points; ++k) {
        int32_t offset = 0;
        ParamValue v = 0.0;
        if (queue->getPoint(k, &offset, &v) != kResultOk) continue;
        offset = clampOffset(offset, frames);
        if (offset > pos && offset < next) next = offset;
      }
    }
    return next;
  }

  // Applies, queue by queue and point by point, the changes whose offset clamped to the
  // block is at; at one offset the last point of a queue wins. at -1: no block to place
  // them in, so only the latest point of each queue counts.
  void applyChanges(IParameterChanges* changes, int32_t at, int32_t frames) {
    const int32_t queues = changes != nullptr ? changes->getParameterCount() : 0;
    for (int32_t q = 0; q < queues; ++q) {
      IParamValueQueue* queue = changes->getParameterData(q);
      if (queue == nullptr) continue;
      const ParamID id = queue->getParameterId();
      if (id >= static_cast<ParamID>(kNumParams)) continue;
      const int32_t points = queue->getPointCount();
      if (at < 0) {
        applyLatest(queue, static_cast<int32_t>(id), points);
        continue;
      }
      for (int32_t k = 0; k < points; ++k) {
        int32_t offset = 0;
        ParamValue v = 0.0;
        if (queue->getPoint(k, &offset, &v) != kResultOk) continue;
        if (clampOffset(offset, frames) == at)
          effect.setParameter(static_cast<int32_t>(id), toEffectValue(v));
      }
    }
  }

  void applyLatest(IParamValueQueue* queue, int32_t id, int32_t points) {
    bool found = false;
    int32_t best = 0;
    ParamValue value = 0.0;
    for (int32_t k = 0; k < points; ++k) {
      int32_t offset = 0;
      ParamValue v = 0.0;
      if (queue->getPoint(k, &offset, &v) != kResultOk) continue;
      if (!found || offset >= best) {
        found = true;
        best = offset;
        value = v;
      }
    }
    if (found) effect.setParameter(id, toEffectValue(value));
  }

  bool parseValue(int32_t id, const char* text, ParamValue& value) {
    if (id == 0) {
      // The middle of the band of values that decodes to each mode, never past the top.
      for (int32_t m = 0; m < 3; ++m) {
        const double v = std::fmin((m + 0.5) / 2.95, 1.0);
        char shown[64] = {};
        if (zuvZelvorn::displayFor(0, static_cast<float>(v), shown) &&
            std::strcmp(shown, text) == 0) {
          value = v;
          return true;
        }
      }
      return false;
    }
    char* end = nullptr;
    const long shown = std::strtol(text, &end, 10);
    if (end == text) return false;
    while (*end == ' ') ++end;
    char unit[64] = {};
    effect.getParameterLabel(id, unit);
    if (*end != '\0' && std::strcmp(end, unit) != 0) return false;
    const double scale = id == 1 ? 200.0 : 40.0;
    const double offset = id == 1 ? 100.0 : 20.0;
    if (shown < -offset || shown > offset) return false;
    // Display truncates toward zero: the text n stands for [n, n + 1) above zero,
    // (n - 1, n] below it and (-1, 1) at zero.
    const double middle = shown > 0 ? shown + 0.5 : (shown < 0 ? shown - 0.5 : 0.0);
    double v = (middle + offset) / scale;
    value = v < 0.0 ? 0.0 : (v > 1.0 ? 1.0 : v);
    return true;
  }

#ifdef ZELVORN_VST3_TRACE
  static void tracePosition(const char* call, IBStream* stream) {
    int64_t pos = -1;
    if (stream != nullptr) stream->tell(&pos);
    ZUV_TRACE("%s at stream position %lld", call, static_cast<long long>(pos));
  }
#else
  static void tracePosition(const char*, IBStream*) {}
#endif

#ifdef ZELVORN_VST3_TRACE
  void traceProcess(const ProcessData& d) {
    const long call = ++processCalls;
    IParameterChanges* c = d.inputParameterChanges;
    const int32_t queues = c != nullptr ? c->getParameterCount() : 0;
    if (call > 3 && queues == 0) return;
    const bool inPlace = d.inputs && d.outputs && d.inputs[0].channelBuffers32 &&
                         d.outputs[0].channelBuffers32 &&
                         d.inputs[0].channelBuffers32[0] == d.outputs[0].channelBuffers32[0];
    ZUV_TRACE("process #%ld mode %d frames %d ins %d outs %d in-place %d queues %d", call,
              d.processMode, d.numSamples, d.numInputs, d.numOutputs, inPlace ? 1 : 0, queues);
    for (int32_t q = 0; q < queues; ++q) {
      IParamValueQueue* queue = c->getParameterData(q);
      if (queue == nullptr) continue;
      for (int32_t k = 0; k < queue->getPointCount(); ++k) {
        int32_t offset = 0;
        ParamValue v = 0.0;
        queue->getPoint(k, &offset, &v);
        ZUV_TRACE("  param %u offset %d value %.9g", queue->getParameterId(), offset, v);
      }
    }
  }
  long processCalls = 0;
#endif

  std::atomic<uint32_t> refs{1};
  zuvZelvorn effect;
  float defaults[kNumParams];
  std::atomic<double> controllerValue[kNumParams];
};

// One static factory for every GetPluginFactory call: its references never delete it,
// so each caller's single release is safe, and unloading frees nothing.
class Factory final : public IPluginFactory2 {
  // The fields both class descriptions share, at the same offsets in each.
  template <typename Info>
  static tresult describe(int32_t index, Info* info) {
    if (info == nullptr || index != 0) return kInvalidArgument;
    std::memset(info, 0, sizeof *info);
    const Uid cid = classId();
    std::memcpy(info->cid, cid.bytes, sizeof info->cid);
    info->cardinality = kManyInstances;
    copyText(info->category, sizeof info->category, kAudioModuleClass);
    copyText(info->name, sizeof info->name, zuvZelvorn::kEffectName);
    return kResultOk;
  }

 public:
  tresult queryInterface(const char* iidBytes, void** obj) override {
    if (obj == nullptr) return kInvalidArgument;
    if (sameUid(iidBytes, iid::FUnknown) || sameUid(iidBytes, iid::IPluginFactory) ||
        sameUid(iidBytes, iid::IPluginFactory2)) {
      *obj = static_cast<IPluginFactory2*>(this);
      return kResultOk;
    }
    *obj = nullptr;
    return kNoInterface;
  }
  uint32_t addRef() override { return 1; }
  uint32_t release() override { return 1; }

  // Scan thread or GUI thread: constant answers.
  tresult getFactoryInfo(PFactoryInfo* info) override {
    if (info == nullptr) return kInvalidArgument;
    std::memset(info, 0, sizeof *info);
    copyText(info->vendor, sizeof info->vendor, zuvZelvorn::kVendor);
    info->flags = kFactoryUnicode;
    return kResultOk;
  }
  int32_t countClasses() override { return 1; }
  tresult getClassInfo(int32_t index, PClassInfo* info) override { return describe(index, info); }
  tresult getClassInfo2(int32_t index, PClassInfo2* info) override {
    const tresult r = describe(index, info);
    if (r != kResultOk) return r;
    copyText(info->subCategories, sizeof info->subCategories, "Fx|Generator|Modulation|Stereo");
    copyText(info->vendor, sizeof info->vendor, zuvZelvorn::kVendor);
    copyText(info->version, sizeof info->version, ZELVORN_VERSION);
    copyText(info->sdkVersion, sizeof info->sdkVersion, "VST 3.7");
    return kResultOk;
  }
  // GUI thread. The one class, for any of the interfaces its object answers; the effect's
  // tables may fail to allocate, which is an answer, not an exception.
  tresult createInstance(const char* cid, const char* iidBytes, void** obj) override {
    if (obj == nullptr) return kInvalidArgument;
    *obj = nullptr;
    if (!sameUid(cid, classId())) return kNoInterface;
    Plugin* plugin = nullptr;
    try {
      plugin = new Plugin();
    } catch (...) {
      return kOutOfMemory;
    }
    const tresult r = plugin->queryInterface(iidBytes, obj);
    plugin->release();
    ZUV_TRACE("createInstance %s", r == kResultOk ? "ok" : "refused");
    return r;
  }
};

Factory factory;
std::atomic<int32_t> moduleEntries{0};

}  // namespace

// A host may enter the module several times without leaving it; the count keeps them
// paired. There is nothing to set up, so entering always succeeds.
#if defined(_WIN32)
// Windows names them InitDll and ExitDll; the .def file exports them.
extern "C" bool InitDll() {
  moduleEntries.fetch_add(1);
  return true;
}

extern "C" bool ExitDll() { return moduleEntries.fetch_sub(1) > 0; }
#else
extern "C" __attribute__((visibility("default"))) bool ModuleEntry(void* /*handle*/) {
  moduleEntries.fetch_add(1);
  return true;
}

extern "C" __attribute__((visibility("default"))) bool ModuleExit() {
  return moduleEntries.fetch_sub(1) > 0;
}
#endif

extern "C" __attribute__((visibility("default"))) IPluginFactory* GetPluginFactory() {
  return &factory;
}
