// VST 3 glue: one object that is component, processor and edit controller at once, around
// the same effect class the VST 2 and LV2 builds use, so all three give the same bits.
//
// Sequence, and the VST 2 sequence that gives identical output:
//   setupProcessing: the effect's applySampleRate, as an effSetSampleRate followed by a
//                    setParameter at the new rate.
//   process:         the block is cut at each parameter change's offset (clamped to the
//                    block, in offset order, queues merged); at each cut setParameter(id,
//                    value), then processReplacing on the piece. A change at offset 0 is a
//                    setParameter before the block, one at numSamples a setParameter after it.
// The renderer gives the same bits for any split of a run into blocks, so pieces are free.
// Mode is a list of its three choices: normalized k/2 is choice k, sent to the effect as the
// choice's representative value; any normalized value decodes as the effect decodes it.
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>

#include "vst3abi.h"
#include "zuvParameters.h"
#include "zuvState.h"
#include "zuvTimedChanges.h"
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
constexpr int32_t kIsList = 8;

uint8_t hexDigit(char c) {
  return static_cast<uint8_t>(c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10);
}

// The class ID as Ardour prints it: its 16 bytes in memory order, in hex.
Uid classId() {
  static_assert(sizeof(ZELVORN_VST3_CLASS_ID) == 33, "32 hex digits");
  Uid u{};
  for (int i = 0; i < 16; ++i)
    u.bytes[i] = static_cast<uint8_t>(hexDigit(ZELVORN_VST3_CLASS_ID[2 * i]) << 4 |
                                      hexDigit(ZELVORN_VST3_CLASS_ID[2 * i + 1]));
  return u;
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

bool isList(const zuvParamInfo& p) { return p.kind == zuvParamKind::Choice; }

// A host's normalized value as the effect's: false for one that is not finite; a list's
// value becomes its choice's representative. The id must be in the table.
bool toEffectValue(ParamID id, ParamValue normalized, float* value) {
  if (!zuvHostValue(normalized, value)) return false;
  const int32_t index = static_cast<int32_t>(id);
  if (isList(kZuvParams[index])) *value = zuvChoiceValue(index, zuvChoiceOf(index, *value));
  return true;
}

ParamValue toNormalized(ParamID id, float value) {
  const zuvParamInfo& p = kZuvParams[id];
  if (!isList(p)) return value;
  return static_cast<double>(zuvChoiceOf(p.index, value)) / (p.choiceCount - 1);
}

bool knownId(ParamID id) { return id < static_cast<ParamID>(kNumParams); }

// A stream may hand over fewer bytes than asked per call and still report success.
bool readAll(IBStream* stream, uint8_t* dst, size_t size) {
  size_t have = 0;
  while (have < size) {
    int32_t got = 0;
    const int32_t want = static_cast<int32_t>(size - have);
    if (stream->read(dst + have, want, &got) != kResultOk || got <= 0 || got > want) return false;
    have += static_cast<size_t>(got);
  }
  return true;
}

bool writeAll(IBStream* stream, uint8_t* src, size_t size) {
  size_t put = 0;
  while (put < size) {
    int32_t wrote = 0;
    const int32_t want = static_cast<int32_t>(size - put);
    if (stream->write(src + put, want, &wrote) != kResultOk || wrote <= 0 || wrote > want)
      return false;
    put += static_cast<size_t>(wrote);
  }
  return true;
}

// Reads the header, then exactly the rest its version has, so that what follows in the
// host's stream stays unread; the reader checks everything before anything is used.
bool parseState(IBStream* stream, zuvSettings& out) {
  uint8_t raw[kZuvStateMaxSize];
  if (stream == nullptr || !readAll(stream, raw, kZuvStateHeaderSize)) return false;
  const size_t size = zuvStateSizeFrom(raw);
  if (size < kZuvStateHeaderSize || size > sizeof raw ||
      !readAll(stream, raw + kZuvStateHeaderSize, size - kZuvStateHeaderSize))
    return false;
  return zuvReadState(raw, size, out);
}

// The host's queues as one list in offset order: a cursor per queue, the earliest head
// next (the earlier queue on a tie), so a block costs its points times the queue count.
// A queue's claimed count is only an upper bound: it ends at the first point refused.
class QueueChanges final : public zuvChangeSource {
 public:
  explicit QueueChanges(IParameterChanges* changes) {
    const int32_t queues = changes != nullptr ? changes->getParameterCount() : 0;
    for (int32_t q = 0; q < queues && used < kMaxQueues; ++q) {
      // As with points, the claimed count is bounded by the first queue refused.
      IParamValueQueue* queue = changes->getParameterData(q);
      if (queue == nullptr) break;
      const ParamID id = queue->getParameterId();
      if (!knownId(id)) continue;
      Cursor& c = cursors[used];
      c = Cursor{queue, id, queue->getPointCount(), 0, 0, 0.0};
      if (advance(c)) ++used;
    }
  }

  // Audio thread, inside process: reads only the host's objects, one getPoint a point.
  bool next(zuvChange& change) override {
    int32_t best = -1;
    for (int32_t q = 0; q < used; ++q)
      if (cursors[q].queue != nullptr && (best < 0 || cursors[q].offset < cursors[best].offset))
        best = q;
    if (best < 0) return false;
    Cursor& c = cursors[best];
    float value = 0.0f;
    change.offset = c.offset;
    change.index = static_cast<int32_t>(c.id);
    // Not finite: handed on as it is, for the renderer to ignore.
    if (toEffectValue(c.id, c.value, &value)) {
      change.value = value;
      touched |= 1u << c.id;
    } else {
      change.value = c.value;
    }
    advance(c);
    return true;
  }

  // The parameters a usable point reached in this block.
  uint32_t touched = 0;

 private:
  // More queues than parameters only come from a host that repeats one; the first ones count.
  static constexpr int32_t kMaxQueues = 4 * kNumParams;
  static_assert(kNumParams <= 32, "touched is a bit per parameter");

  struct Cursor {
    IParamValueQueue* queue;  // null once read out
    ParamID id;
    int32_t count, nextPoint;
    int32_t offset;
    ParamValue value;
  };

  static bool advance(Cursor& c) {
    if (c.nextPoint < c.count && c.queue->getPoint(c.nextPoint, &c.offset, &c.value) == kResultOk) {
      ++c.nextPoint;
      return true;
    }
    c.queue = nullptr;
    return false;
  }

  Cursor cursors[kMaxQueues];
  int32_t used = 0;
};

class Plugin final : public IComponent, public IAudioProcessor, public IEditController {
 public:
  Plugin() {
    for (int32_t i = 0; i < kNumParams; ++i)
      latest[i].store(effect.getParameter(i), std::memory_order_relaxed);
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
  // GUI or audio thread (pin changes). A deactivated input is silence from then on, as
  // hosts send no buffers for it; the output bus is needed whenever there is audio.
  tresult activateBus(int32_t type, int32_t dir, int32_t index, TBool state) override {
    ZUV_TRACE("activateBus %d %d %d %d", type, dir, index, state);
    if (type != kAudio || (dir != kInput && dir != kOutput) || index != 0) return kInvalidArgument;
    if (dir == kInput) inputActive.store(state != 0, std::memory_order_relaxed);
    return kResultTrue;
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
  // effect sees it. Serves the component's and the controller's slot alike.
  tresult setState(IBStream* stream) override { return loadState("setState", stream); }
  // GUI thread, concurrent with processing: the latest value of each parameter, from the
  // host's queues or its controller calls, so a value set while stopped is saved. Written
  // from the stream's current position, which hosts do not start at 0.
  tresult getState(IBStream* stream) override {
    if (stream == nullptr) return kInvalidArgument;
    tracePosition("getState", stream);
    zuvSettings s = effect.settings();
    for (int32_t i = 0; i < kNumParams; ++i)
      s.values[i] = latest[i].load(std::memory_order_relaxed);
    uint8_t raw[kZuvStateMaxSize];
    const size_t size = zuvStateSize();
    zuvWriteState(s, raw);
    return writeAll(stream, raw, size) ? kResultOk : kResultFalse;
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

  // GUI thread, while not active. The effect refuses a rate that is no finite positive
  // float, and keeps the one it had.
  tresult setupProcessing(ProcessSetup* setup) override {
    if (setup == nullptr) return kInvalidArgument;
    ZUV_TRACE("setupProcessing mode %d size %d block %d rate %.1f", setup->processMode,
              setup->symbolicSampleSize, setup->maxSamplesPerBlock, setup->sampleRate);
    if (setup->symbolicSampleSize != kSample32 || !effect.applySampleRate(setup->sampleRate))
      return kResultFalse;
    effect.setBlockSize(setup->maxSamplesPerBlock);
    return kResultOk;
  }
  // GUI or audio thread: the effect has nothing to start or stop beyond setActive.
  tresult setProcessing(TBool state) override {
    ZUV_TRACE("setProcessing %d", state);
    return kResultOk;
  }

  // Audio thread: no allocation, lock or system call. setParameter runs the derivation's
  // two pow calls here, as the LV2 glue does in run: pure libm work of bounded time, and
  // the only way to change a value at its sample with the bits of the VST 2 build. A
  // missing or one-channel input is silence; a block with no output to write is an error,
  // though its changes still take effect.
  tresult process(ProcessData* data) override {
    if (data == nullptr) return kInvalidArgument;
    if (data->symbolicSampleSize != kSample32) return kResultFalse;
#ifdef ZELVORN_VST3_TRACE
    traceProcess(*data);
#endif
    const int32_t frames = data->numSamples > 0 ? data->numSamples : 0;
    float* in[2] = {};
    float* out[2] = {};
    const bool haveIn =
        inputActive.load(std::memory_order_relaxed) && channels(data->inputs, data->numInputs, in);
    const bool haveOut = channels(data->outputs, data->numOutputs, out);
    QueueChanges changes(data->inputParameterChanges);
    const bool render = frames > 0 && haveOut;
    if (render) data->outputs[0].silenceFlags = 0;
    zuvRenderWithChanges(effect, haveIn ? in : nullptr, render ? out : nullptr, frames, changes);
    for (int32_t i = 0; i < kNumParams; ++i)
      if ((changes.touched >> i & 1u) != 0)
        latest[i].store(effect.getParameter(i), std::memory_order_relaxed);
    return frames == 0 || haveOut ? kResultOk : kResultFalse;
  }

  // IEditController -----------------------------------------------------------------------

  // GUI thread: the component's own state, which the object has already loaded as the
  // component; loading it again gives the same values.
  tresult setComponentState(IBStream* stream) override {
    return loadState("setComponentState", stream);
  }
  // GUI thread: constant.
  int32_t getParameterCount() override {
    ZUV_TRACE("getParameterCount");
    return kNumParams;
  }
  // GUI thread: the table's names, units and defaults; Mode as a list of its choices.
  tresult getParameterInfo(int32_t index, ParameterInfo* info) override {
    ZUV_TRACE("getParameterInfo %d", index);
    const zuvParamInfo* p = zuvParam(index);
    if (info == nullptr || p == nullptr) return kInvalidArgument;
    std::memset(info, 0, sizeof *info);
    info->id = static_cast<ParamID>(index);
    copyText16(info->title, 128, p->name);
    copyText16(info->shortTitle, 128, p->name);
    copyText16(info->units, 128, p->label);
    info->stepCount = isList(*p) ? p->choiceCount - 1 : 0;
    info->defaultNormalizedValue = toNormalized(info->id, p->defaultValue);
    info->unitId = 0;
    info->flags = kCanAutomate | (isList(*p) ? kIsList : 0);
    return kResultTrue;
  }
  // GUI thread, and perhaps others: the VST 2 display of the value, computed without
  // touching the effect, since a value the host only asks about is not a change.
  tresult getParamStringByValue(ParamID id, ParamValue value, char16_t* string) override {
    ZUV_TRACE("getParamStringByValue %u %.9g", id, value);
    if (string == nullptr || !knownId(id)) return kInvalidArgument;
    float v = 0.0f;
    char text[64] = {};
    if (!toEffectValue(id, value, &v) ||
        !zuvParamToText(static_cast<int32_t>(id), v, text, sizeof text))
      return kResultFalse;
    copyText16(string, 128, text);
    return kResultOk;
  }
  // GUI thread. The inverse of the display: a value that shows the text again exactly. A
  // unit after the number may be given.
  tresult getParamValueByString(ParamID id, char16_t* string, ParamValue* value) override {
    if (string == nullptr || value == nullptr || !knownId(id)) return kInvalidArgument;
    char text[64];
    size_t n = 0;
    for (; n + 1 < sizeof text && string[n] != u'\0'; ++n) {
      if (string[n] > 0x7f) return kResultFalse;
      text[n] = static_cast<char>(string[n]);
    }
    if (string[n] != u'\0') return kResultFalse;
    text[n] = '\0';
    double v = 0.0;
    if (!zuvParamFromText(static_cast<int32_t>(id), text, &v)) return kResultFalse;
    *value = toNormalized(id, static_cast<float>(v));
    return kResultOk;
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
  // GUI thread: the latest value from either side. Only the host's queues and a state
  // change the sound, as hosts echo late controller values from another thread.
  ParamValue getParamNormalized(ParamID id) override {
    ZUV_TRACE("getParamNormalized %u", id);
    return knownId(id) ? toNormalized(id, latest[id].load(std::memory_order_relaxed)) : 0.0;
  }
  tresult setParamNormalized(ParamID id, ParamValue v) override {
    ZUV_TRACE("setParamNormalized %u %.9g", id, v);
    if (!knownId(id)) return kInvalidArgument;
    float value = 0.0f;
    if (!toEffectValue(id, v, &value)) return kResultFalse;
    latest[id].store(value, std::memory_order_relaxed);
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
  tresult loadState(const char* call, IBStream* stream) {
    tracePosition(call, stream);
    zuvSettings s;
    const bool ok = parseState(stream, s);
    ZUV_TRACE("%s %s", call, ok ? "ok" : "refused");
    if (!ok) return kResultFalse;
    effect.applySettings(s);
    for (int32_t i = 0; i < kNumParams; ++i)
      latest[i].store(s.values[i], std::memory_order_relaxed);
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
        if (queue->getPoint(k, &offset, &v) != kResultOk) break;
        ZUV_TRACE("  param %u offset %d value %.9g", queue->getParameterId(), offset, v);
      }
    }
  }
  long processCalls = 0;
#endif

  std::atomic<uint32_t> refs{1};
  zuvZelvorn effect;
  // Per parameter, as an effect value: what getState saves and the controller shows.
  std::atomic<float> latest[kNumParams];
  std::atomic<bool> inputActive{true};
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
extern "C" __attribute__((visibility("default"))) bool ModuleEntry(void* /*handle*/) {
  moduleEntries.fetch_add(1);
  return true;
}

extern "C" __attribute__((visibility("default"))) bool ModuleExit() {
  return moduleEntries.fetch_sub(1) > 0;
}

extern "C" __attribute__((visibility("default"))) IPluginFactory* GetPluginFactory() {
  return &factory;
}
