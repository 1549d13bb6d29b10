// CLAP glue: one plug-in in the file, each instance one effect object behind the shared
// parameter table, timed-change renderer and state blob, so it gives the VST 2 bits.
//
// Parameters: id = table index. Mode is a stepped list whose plain values are the choice
// numbers, each sent to the effect as that choice's representative value; Rate and
// Output are the effect's own 0..1. Events land at their frame through the renderer that
// cuts the block there; nothing else from the host reaches the effect.
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>

#include "clapabi.h"
#include "zuvParameters.h"
#include "zuvState.h"
#include "zuvTimedChanges.h"
#include "zuvZelvorn.h"

namespace {

// Hosts keep it in sessions and caches: chosen once, never to change.
constexpr char kPluginId[] = "zuv.zelvorn";

const char* const kFeatures[] = {"audio-effect", "synthesizer", "stereo", nullptr};

constexpr clap::PluginDescriptor kDescriptor = {
    clap::kVersion,
    kPluginId,
    zuvZelvorn::kEffectName,
    zuvZelvorn::kVendor,
    "",
    "",
    "",
    ZELVORN_VERSION,
    "An endless glissando of eight octave-spaced partials, alone, ring-modulating the input "
    "or mixed with it",
    kFeatures,
};

// The plain value range a host sees: a choice's number, or the effect's 0..1.
double plainMax(const zuvParamInfo& p) {
  return p.kind == zuvParamKind::Choice ? p.choiceCount - 1 : 1.0;
}

double plainOf(const zuvParamInfo& p, float effectValue) {
  return p.kind == zuvParamKind::Choice ? zuvChoiceOf(p.index, effectValue) : effectValue;
}

// A plain value from a host as the effect value it stands for: false for a non-finite
// one, otherwise clamped; a stepped value between two choices goes to the nearer.
bool effectValueOf(const zuvParamInfo& p, double plain, float* out) {
  if (p.kind != zuvParamKind::Choice) return zuvHostValue(plain, out);
  if (!std::isfinite(plain)) return false;
  const double clamped = plain < 0.0 ? 0.0 : (plain > plainMax(p) ? plainMax(p) : plain);
  *out = zuvChoiceValue(p.index, static_cast<int32_t>(std::lround(clamped)));
  return true;
}

// The host's event list as the renderer reads it: core parameter values of known ids,
// in list order; note ids, ports, channels, keys and cookies play no part.
class EventChanges final : public zuvChangeSource {
 public:
  explicit EventChanges(const clap::InputEvents* list)
      : list_(list),
        count_(list != nullptr && list->size != nullptr && list->get != nullptr ? list->size(list)
                                                                                : 0) {}

  // Audio thread inside process or flush, or the main thread inside an inactive flush:
  // reads only the host's list, each event once.
  bool next(zuvChange& change) override {
    while (index_ < count_) {
      const clap::EventHeader* h = list_->get(list_, index_++);
      if (h == nullptr || h->spaceId != clap::kCoreEventSpaceId ||
          h->type != clap::kEventParamValue || h->size < sizeof(clap::EventParamValue))
        continue;
      clap::EventParamValue e;
      std::memcpy(&e, h, sizeof e);
      const zuvParamInfo* p =
          zuvParam(e.paramId < INT32_MAX ? static_cast<int32_t>(e.paramId) : -1);
      float value;
      if (p == nullptr || !effectValueOf(*p, e.value, &value)) continue;
      change.offset = e.header.time < INT32_MAX ? static_cast<int32_t>(e.header.time) : INT32_MAX;
      change.index = p->index;
      change.value = value;
      return true;
    }
    return false;
  }

 private:
  const clap::InputEvents* list_;
  uint32_t count_;
  uint32_t index_ = 0;
};

class Instance {
 public:
  explicit Instance(const clap::Host* host) : host_(host) {
    plugin_.desc = &kDescriptor;
    plugin_.pluginData = this;
    plugin_.init = init;
    plugin_.destroy = destroy;
    plugin_.activate = activate;
    plugin_.deactivate = deactivate;
    plugin_.startProcessing = startProcessing;
    plugin_.stopProcessing = stopProcessing;
    plugin_.reset = reset;
    plugin_.process = process;
    plugin_.getExtension = getExtension;
    plugin_.onMainThread = onMainThread;
  }

  const clap::Plugin* plugin() const { return &plugin_; }

 private:
  static Instance& of(const clap::Plugin* plugin) {
    return *static_cast<Instance*>(plugin->pluginData);
  }

  // Main thread, once after creation: the first moment the host's extensions may be asked.
  static bool init(const clap::Plugin* plugin) {
    Instance& self = of(plugin);
    const clap::Host* host = self.host_;
    if (host->getExtension != nullptr) {
      const auto* params =
          static_cast<const clap::HostParams*>(host->getExtension(host, clap::kExtParams));
      if (params != nullptr && params->rescan != nullptr) self.hostParams_ = params;
    }
    return true;
  }

  // Main thread, inactive: the host's last call on this instance.
  static void destroy(const clap::Plugin* plugin) { delete &of(plugin); }

  // Main thread, inactive: the only place a rate arrives, so the coefficients follow it
  // here, not at the next parameter change. A rate the effect cannot run at is refused.
  static bool activate(const clap::Plugin* plugin, double sampleRate, uint32_t /*minFrames*/,
                       uint32_t /*maxFrames*/) {
    return of(plugin).effect_.applySampleRate(sampleRate);
  }

  // Main thread; audio thread for the processing pair and reset. The sweep stands where
  // it was, as after a VST 2 suspend and resume, and there is nothing else to set up.
  static void deactivate(const clap::Plugin* /*plugin*/) {}
  static bool startProcessing(const clap::Plugin* /*plugin*/) { return true; }
  static void stopProcessing(const clap::Plugin* /*plugin*/) {}
  static void reset(const clap::Plugin* /*plugin*/) {}
  static void onMainThread(const clap::Plugin* /*plugin*/) {}

  // Audio thread. Output that cannot be written is an error the host sees; the events
  // still apply, so no change is lost with the block. The tone goes on over silence.
  static int32_t process(const clap::Plugin* plugin, const clap::Process* process) {
    Instance& self = of(plugin);
    if (process == nullptr) return clap::kProcessError;
    EventChanges changes(process->inEvents);
    float* const* out = stereo32(process->audioOutputs, process->audioOutputsCount);
    const int32_t frames =
        process->framesCount < INT32_MAX ? static_cast<int32_t>(process->framesCount) : INT32_MAX;
    if (out == nullptr) {
      zuvRenderWithChanges(self.effect_, nullptr, nullptr, 0, changes);
      return clap::kProcessError;
    }
    float* const* in = stereo32(process->audioInputs, process->audioInputsCount);
    zuvRenderWithChanges(self.effect_, in, out, frames, changes);
    process->audioOutputs[0].constantMask = 0;
    return clap::kProcessContinue;
  }

  // The channels of the main port, or null where the host gave none to use in 32 bits.
  static float* const* stereo32(const clap::AudioBuffer* ports, uint32_t count) {
    if (ports == nullptr || count < 1) return nullptr;
    const clap::AudioBuffer& main = ports[0];
    if (main.data32 == nullptr || main.channelCount < 2 || main.data32[0] == nullptr ||
        main.data32[1] == nullptr)
      return nullptr;
    return main.data32;
  }

  // Any thread: constant tables.
  static const void* getExtension(const clap::Plugin* /*plugin*/, const char* id) {
    if (id == nullptr) return nullptr;
    if (std::strcmp(id, clap::kExtAudioPorts) == 0) return &kAudioPorts;
    if (std::strcmp(id, clap::kExtParams) == 0) return &kParams;
    if (std::strcmp(id, clap::kExtState) == 0) return &kState;
    if (std::strcmp(id, clap::kExtLatency) == 0) return &kLatency;
    if (std::strcmp(id, clap::kExtRender) == 0) return &kRender;
    return nullptr;
  }

  // audio-ports: main thread, inactive. One stereo pair each way, shareable in place.
  static uint32_t portCount(const clap::Plugin* /*plugin*/, bool /*isInput*/) { return 1; }
  static bool portGet(const clap::Plugin* /*plugin*/, uint32_t index, bool isInput,
                      clap::AudioPortInfo* info) {
    if (index != 0 || info == nullptr) return false;
    *info = clap::AudioPortInfo{};
    info->id = 0;
    std::strcpy(info->name, isInput ? "Input" : "Output");
    info->flags = clap::kAudioPortIsMain;
    info->channelCount = 2;
    info->portType = clap::kPortStereo;
    info->inPlacePair = 0;
    return true;
  }

  // params: main thread, while the audio thread may change the same values; the effect
  // keeps them in atomics, so a read gives one whole value.
  static uint32_t paramCount(const clap::Plugin* /*plugin*/) { return kZuvNumParams; }
  static bool paramInfo(const clap::Plugin* /*plugin*/, uint32_t index, clap::ParamInfo* info) {
    const zuvParamInfo* p = index < kZuvNumParams ? zuvParam(static_cast<int32_t>(index)) : nullptr;
    if (p == nullptr || info == nullptr) return false;
    *info = clap::ParamInfo{};
    info->id = static_cast<uint32_t>(p->index);
    info->flags = clap::kParamIsAutomatable;
    if (p->kind == zuvParamKind::Choice) info->flags |= clap::kParamIsStepped | clap::kParamIsEnum;
    // Constant and valid for ever; events are still matched by id alone.
    info->cookie = const_cast<zuvParamInfo*>(p);
    std::strncpy(info->name, p->plainName, sizeof info->name - 1);
    info->minValue = 0.0;
    info->maxValue = plainMax(*p);
    info->defaultValue = plainOf(*p, p->defaultValue);
    return true;
  }
  static const zuvParamInfo* param(uint32_t id) {
    return id < kZuvNumParams ? zuvParam(static_cast<int32_t>(id)) : nullptr;
  }
  static bool paramValue(const clap::Plugin* plugin, uint32_t id, double* out) {
    const zuvParamInfo* p = param(id);
    if (p == nullptr || out == nullptr) return false;
    *out = plainOf(*p, of(plugin).effect_.getParameter(p->index));
    return true;
  }
  // The effect's display for the value, with the unit, from the value alone.
  static bool valueToText(const clap::Plugin* /*plugin*/, uint32_t id, double value, char* out,
                          uint32_t capacity) {
    const zuvParamInfo* p = param(id);
    float v;
    if (p == nullptr || out == nullptr || capacity == 0 || !effectValueOf(*p, value, &v))
      return false;
    if (!zuvParamToText(p->index, v, out, capacity)) return false;
    if (p->label[0] == '\0') return true;
    const size_t used = std::strlen(out), unit = std::strlen(p->label);
    if (used + 1 + unit + 1 > capacity) return false;
    out[used] = ' ';
    std::memcpy(out + used + 1, p->label, unit + 1);
    return true;
  }
  static bool textToValue(const clap::Plugin* /*plugin*/, uint32_t id, const char* text,
                          double* out) {
    const zuvParamInfo* p = param(id);
    double v;
    if (p == nullptr || text == nullptr || out == nullptr || !zuvParamFromText(p->index, text, &v))
      return false;
    *out = plainOf(*p, static_cast<float>(v));
    return true;
  }
  // Main thread while inactive, audio thread while active and not processing: the
  // events apply as process would apply them, without audio. Nothing to send back.
  static void flush(const clap::Plugin* plugin, const clap::InputEvents* in,
                    const clap::OutputEvents* /*out*/) {
    EventChanges changes(in);
    zuvRenderWithChanges(of(plugin).effect_, nullptr, nullptr, 0, changes);
  }

  // state: main thread, possibly while processing; the effect takes loaded values as it
  // takes any host's, one atomic store each.
  static bool save(const clap::Plugin* plugin, const clap::OStream* stream) {
    if (stream == nullptr || stream->write == nullptr) return false;
    const size_t size = zuvStateSize();
    std::unique_ptr<uint8_t[]> blob(new (std::nothrow) uint8_t[size]);
    if (!blob) return false;
    zuvWriteState(of(plugin).effect_.settings(), blob.get());
    // A host may take fewer bytes per call than offered.
    for (size_t put = 0; put < size;) {
      const int64_t n = stream->write(stream, blob.get() + put, size - put);
      if (n <= 0 || static_cast<uint64_t>(n) > size - put) return false;
      put += static_cast<size_t>(n);
    }
    return true;
  }
  static bool readAll(const clap::IStream* stream, uint8_t* to, size_t size) {
    for (size_t got = 0; got < size;) {
      const int64_t n = stream->read(stream, to + got, size - got);
      if (n <= 0 || static_cast<uint64_t>(n) > size - got) return false;
      got += static_cast<size_t>(n);
    }
    return true;
  }
  // All or nothing: the blob is read and checked whole before a value changes. The host
  // then learns that every value may have moved.
  static bool load(const clap::Plugin* plugin, const clap::IStream* stream) {
    if (stream == nullptr || stream->read == nullptr) return false;
    uint8_t header[kZuvStateHeaderSize];
    if (!readAll(stream, header, sizeof header)) return false;
    const size_t size = zuvStateSizeFrom(header);
    if (size < sizeof header) return false;
    std::unique_ptr<uint8_t[]> blob(new (std::nothrow) uint8_t[size]);
    if (!blob) return false;
    std::memcpy(blob.get(), header, sizeof header);
    zuvSettings settings;
    if (!readAll(stream, blob.get() + sizeof header, size - sizeof header) ||
        !zuvReadState(blob.get(), size, settings))
      return false;
    Instance& self = of(plugin);
    self.effect_.applySettings(settings);
    if (self.hostParams_ != nullptr) self.hostParams_->rescan(self.host_, clap::kParamRescanValues);
    return true;
  }

  // latency: none. render: realtime and offline give the same bits, so either is fine.
  static uint32_t latency(const clap::Plugin* /*plugin*/) { return 0; }
  static bool hardRealtime(const clap::Plugin* /*plugin*/) { return false; }
  static bool setRender(const clap::Plugin* /*plugin*/, int32_t mode) {
    return mode == clap::kRenderRealtime || mode == clap::kRenderOffline;
  }

  static constexpr clap::PluginAudioPorts kAudioPorts = {portCount, portGet};
  static constexpr clap::PluginParams kParams = {paramCount,  paramInfo,   paramValue,
                                                 valueToText, textToValue, flush};
  static constexpr clap::PluginState kState = {save, load};
  static constexpr clap::PluginLatency kLatency = {latency};
  static constexpr clap::PluginRender kRender = {hardRealtime, setRender};

  clap::Plugin plugin_{};
  const clap::Host* host_;
  const clap::HostParams* hostParams_ = nullptr;
  zuvZelvorn effect_;
};

// Factory: any thread, concurrently; scanners call it. No host call here: the host's
// extensions are only asked from init on.
uint32_t pluginCount(const clap::PluginFactory* /*factory*/) { return 1; }
const clap::PluginDescriptor* pluginDescriptor(const clap::PluginFactory* /*factory*/,
                                               uint32_t index) {
  return index == 0 ? &kDescriptor : nullptr;
}
const clap::Plugin* createPlugin(const clap::PluginFactory* /*factory*/, const clap::Host* host,
                                 const char* pluginId) {
  if (host == nullptr || pluginId == nullptr || std::strcmp(pluginId, kPluginId) != 0 ||
      !clap::compatible(host->clapVersion))
    return nullptr;
  try {
    return (new Instance(host))->plugin();
  } catch (...) {
    return nullptr;  // the tables could not be had; nothing of the instance is left
  }
}

constexpr clap::PluginFactory kFactory = {pluginCount, pluginDescriptor, createPlugin};

// The library holds no state of its own: repeated or nested init and deinit are free.
bool entryInit(const char* /*pluginPath*/) { return true; }
void entryDeinit() {}
const void* entryFactory(const char* id) {
  return id != nullptr && std::strcmp(id, clap::kPluginFactoryId) == 0 ? &kFactory : nullptr;
}

}  // namespace

// Data, not a function: constant-initialized, valid before any of the library's code runs.
extern "C" __attribute__((visibility("default")))
const clap::PluginEntry clap_entry = {clap::kVersion, entryInit, entryDeinit, entryFactory};
