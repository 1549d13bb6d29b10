/*
 * Plays the host's side of CLAP against a built plug-in file. Module opens the file and gets its
 * factory; Plugin makes an instance from the first descriptor, brings it to processing, and then
 * passes blocks, events and state through it. The plug-in calls back through C structs whose ctx
 * or hostData pointer leads to the C++ object, so that object must stay where it is while calls
 * can come. A Module must outlive its Plugins, and a Host passed in must outlive the Plugin that
 * uses it. Setup that fails throws std::runtime_error.
 */
#include "clapHost.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

namespace claphost {

Module::Module(const std::string& path) : library_(path) {
  entry_ = static_cast<const clap::PluginEntry*>(library_.find("clap_entry"));
  if (entry_ == nullptr) throw std::runtime_error("no clap_entry in " + path);
  if (!entry_->init(path.c_str())) throw std::runtime_error("clap_entry.init failed");
  factory_ = static_cast<const clap::PluginFactory*>(entry_->getFactory(clap::kPluginFactoryId));
  // The destructor doesn't run for a constructor that throws, so the init that succeeded is undone
  // by hand here.
  if (factory_ == nullptr) {
    entry_->deinit();
    throw std::runtime_error("no plug-in factory in " + path);
  }
}

// The body runs before the members are destroyed, so the library is still loaded when its deinit
// is called.
Module::~Module() { entry_->deinit(); }

const clap::PluginDescriptor* Module::descriptor(uint32_t index) const {
  return factory_->getPluginDescriptor(factory_, index);
}

EventList::EventList() : list_{this, count, get} {}
// Copies the events but points list_ at the new object. A copied ctx would still lead to the other
// list and dangle once that is gone.
EventList::EventList(const EventList& other) : events_(other.events_), list_{this, count, get} {}
EventList& EventList::operator=(const EventList& other) {
  events_ = other.events_;
  return *this;
}

EventList& EventList::value(uint32_t time, uint32_t id, double v, void* cookie, uint16_t space) {
  clap::EventParamValue e{};
  // The size covers the whole event, not just the header, because add copies that many bytes
  // starting at the header.
  e.header = {sizeof e, time, space, clap::kEventParamValue, 0};
  e.paramId = id;
  e.cookie = cookie;
  e.channel = -1;
  e.key = -1;
  e.value = v;
  return add(e.header);
}

// The size is rounded up to whole 8-byte words: 20 bytes take (20 + 7) / 8 = 3 words, with the
// last 4 bytes zero. Adding further events moves the inner vectors but not their storage, so
// pointers handed out by get stay valid.
EventList& EventList::add(const clap::EventHeader& event) {
  std::vector<uint64_t> bytes((event.size + 7) / 8);
  std::memcpy(bytes.data(), &event, event.size);
  events_.push_back(std::move(bytes));
  return *this;
}

uint32_t EventList::count(const clap::InputEvents* list) {
  return static_cast<uint32_t>(static_cast<const EventList*>(list->ctx)->events_.size());
}

const clap::EventHeader* EventList::get(const clap::InputEvents* list, uint32_t index) {
  const auto& events = static_cast<const EventList*>(list->ctx)->events_;
  if (index >= events.size()) return nullptr;
  return reinterpret_cast<const clap::EventHeader*>(events[index].data());
}

namespace {

void rescan(const clap::Host* host, uint32_t flags) {
  Host& h = *static_cast<Host*>(host->hostData);
  h.rescans.fetch_add(1);
  h.rescanFlags.fetch_or(flags);
}
void clear(const clap::Host* host, uint32_t, uint32_t) {
  static_cast<Host*>(host->hostData)->otherCalls.fetch_add(1);
}
void request(const clap::Host* host) {
  static_cast<Host*>(host->hostData)->otherCalls.fetch_add(1);
}
bool yes(const clap::Host*) { return true; }

const clap::HostParams kHostParams = {rescan, clear, request};
// Qtractor's answers come from a global flag, not the thread: a plug-in must not trust it.
const clap::HostThreadCheck kThreadCheck = {yes, yes};

// A stream over host memory that moves at most chunk bytes per call.
struct Stream {
  std::vector<uint8_t>* bytes;
  size_t position;
  // 0 means no limit.
  size_t chunk;
};

// May take less than offered and says how much: of 10 bytes with a chunk of 4 it takes 4, and the
// plug-in has to offer the other 6 again.
int64_t writeTo(const clap::OStream* stream, const void* buffer, uint64_t size) {
  Stream& s = *static_cast<Stream*>(stream->ctx);
  const size_t n = s.chunk == 0 ? size : std::min<uint64_t>(size, s.chunk);
  const auto* p = static_cast<const uint8_t*>(buffer);
  s.bytes->insert(s.bytes->end(), p, p + n);
  return static_cast<int64_t>(n);
}

// Ten bytes with a chunk of 4 come as 4, 4, 2 and then 0 for the end. The position never passes
// the size, so the subtraction can't wrap.
int64_t readFrom(const clap::IStream* stream, void* buffer, uint64_t size) {
  Stream& s = *static_cast<Stream*>(stream->ctx);
  size_t n = std::min<uint64_t>(size, s.bytes->size() - s.position);
  if (s.chunk != 0) n = std::min(n, s.chunk);
  // An empty vector may have a null data pointer, which memcpy must not be given even for 0 bytes.
  if (n > 0) std::memcpy(buffer, s.bytes->data() + s.position, n);
  s.position += n;
  return static_cast<int64_t>(n);
}

}  // namespace

Host::Host(bool offerExtensions)
    : offer_(offerExtensions), host_{clap::kVersion, this,    "zelvorn-tests", "zuv",  "", "1",
                                     extension,      request, request,         request} {}

const void* Host::extension(const clap::Host* host, const char* id) {
  Host& h = of(host);
  // Counted before anything is refused, so queries to a host that offers nothing show up as well.
  h.extensionQueries.fetch_add(1);
  if (!h.offer_ || id == nullptr) return nullptr;
  if (std::strcmp(id, clap::kExtParams) == 0) return &kHostParams;
  if (std::strcmp(id, clap::kExtThreadCheck) == 0) return &kThreadCheck;
  return nullptr;
}

Plugin::Plugin(Module& module, double sampleRate, uint32_t maxFrames, bool activate, Host* host)
    : ownHost_(host == nullptr ? std::make_unique<Host>() : nullptr),
      host_(host == nullptr ? ownHost_.get() : host) {
  const clap::PluginDescriptor* d = module.descriptor();
  if (d == nullptr) throw std::runtime_error("no descriptor");
  plugin_ = module.factory()->createPlugin(module.factory(), host_->host(), d->id);
  if (plugin_ == nullptr) throw std::runtime_error("create_plugin failed");
  // From here on a failure has to destroy the instance by hand, as the destructor doesn't run for
  // a constructor that throws.
  if (!plugin_->init(plugin_)) {
    plugin_->destroy(plugin_);
    throw std::runtime_error("init failed");
  }
  params_ = extension<clap::PluginParams>(clap::kExtParams);
  if (params_ == nullptr) {
    plugin_->destroy(plugin_);
    throw std::runtime_error("no params extension");
  }
  if (activate && !this->activate(sampleRate, maxFrames)) {
    plugin_->destroy(plugin_);
    throw std::runtime_error("activate failed");
  }
}

Plugin::~Plugin() {
  deactivate();
  plugin_->destroy(plugin_);
}

bool Plugin::activate(double sampleRate, uint32_t maxFrames) {
  deactivate();
  // The smallest block is announced as 1 frame, so later blocks may have any length from 1 to
  // maxFrames.
  if (!plugin_->activate(plugin_, sampleRate, 1, maxFrames)) return false;
  active_ = true;
  return plugin_->startProcessing(plugin_);
}

void Plugin::deactivate() {
  if (!active_) return;
  plugin_->stopProcessing(plugin_);
  plugin_->deactivate(plugin_);
  active_ = false;
}

int32_t Plugin::process(float* const in[2], float* const out[2], uint32_t frames,
                        const EventList& events) {
  clap::AudioBuffer inBus{const_cast<float**>(in), nullptr, 2, 0, 0};
  clap::AudioBuffer outBus{const_cast<float**>(out), nullptr, 2, 0, 0};
  // Zeroed, so outEvents stays null and the overload below puts in the list that refuses
  // everything.
  clap::Process p{};
  p.framesCount = frames;
  p.audioInputs = in != nullptr ? &inBus : nullptr;
  p.audioInputsCount = in != nullptr ? 1 : 0;
  p.audioOutputs = &outBus;
  p.audioOutputsCount = 1;
  p.inEvents = events.list();
  return process(p);
}

namespace {
bool refuse(const clap::OutputEvents*, const clap::EventHeader*) { return false; }
const clap::OutputEvents kNoOutput = {nullptr, refuse};
}  // namespace

int32_t Plugin::process(clap::Process& p) {
  p.steadyTime = steadyTime_;
  if (p.outEvents == nullptr) p.outEvents = &kNoOutput;
  const EventList none;
  if (p.inEvents == nullptr) p.inEvents = none.list();
  const int32_t status = plugin_->process(plugin_, &p);
  // The next block starts where this one ended, whatever the status: after two blocks of 512
  // frames the third gets 1024.
  steadyTime_ += p.framesCount;
  return status;
}

void Plugin::flush(const EventList& events) { params_->flush(plugin_, events.list(), &kNoOutput); }

double Plugin::value(uint32_t id) const {
  double v = -1.0;
  if (!params_->getValue(plugin_, id, &v)) throw std::runtime_error("get_value refused");
  return v;
}

// Returns what was written even when the plug-in reports failure; only ok tells the two apart.
std::vector<uint8_t> Plugin::save(size_t chunk, bool* ok) const {
  std::vector<uint8_t> bytes;
  Stream s{&bytes, 0, chunk};
  const clap::OStream stream{&s, writeTo};
  const bool saved = extension<clap::PluginState>(clap::kExtState)->save(plugin_, &stream);
  if (ok != nullptr) *ok = saved;
  return bytes;
}

bool Plugin::load(const std::vector<uint8_t>& bytes, size_t chunk) const {
  // Stream holds a pointer to a vector it may change, as writing shares the type, so reading works
  // on a copy of the caller's bytes.
  std::vector<uint8_t> copy = bytes;
  Stream s{&copy, 0, chunk};
  const clap::IStream stream{&s, readFrom};
  return extension<clap::PluginState>(clap::kExtState)->load(plugin_, &stream);
}

zuvTest::Stereo playOnce(const std::string& path, const zuvTest::Stereo& in) {
  const auto frames = static_cast<uint32_t>(in.frames());
  // Declared before the plugin and so destroyed after it: the instance is gone before the file is
  // unloaded.
  Module module(path);
  Plugin plugin(module, 44100.0, frames);
  zuvTest::Stereo out = in;
  float* const ins[2] = {const_cast<float*>(in.left.data()), const_cast<float*>(in.right.data())};
  float* const outs[2] = {out.left.data(), out.right.data()};
  plugin.process(ins, outs, frames, EventList().value(0, 0, 2));
  plugin.load(plugin.save());
  return out;
}

}  // namespace claphost
