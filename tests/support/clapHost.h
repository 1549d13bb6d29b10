// A small CLAP host for the tests, from the same declarations as the plug-in: loads the
// file as a scanner or DAW does and drives one instance through its life, with host
// objects that can be made to misbehave the ways real hosts do (streams that move a few
// bytes per call, events of other spaces and types, no params extension of their own).
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "clapabi.h"
#include "testHost.h"
#include "vst2Host.h"

namespace claphost {

// The file opened RTLD_NOW | RTLD_LOCAL, its clap_entry's init called with the path;
// deinit before the library closes.
class Module {
 public:
  explicit Module(const std::string& path);
  ~Module();
  Module(const Module&) = delete;
  Module& operator=(const Module&) = delete;

  const clap::PluginEntry& entry() const { return *entry_; }
  const clap::PluginFactory* factory() const { return factory_; }
  const clap::PluginDescriptor* descriptor(uint32_t index = 0) const;
  zuvTest::Library& library() { return library_; }

 private:
  zuvTest::Library library_;
  const clap::PluginEntry* entry_ = nullptr;
  const clap::PluginFactory* factory_ = nullptr;
};

// An input event list: events kept whole in the order added (a host sorts them by time).
class EventList {
 public:
  EventList();
  EventList(const EventList& other);
  EventList& operator=(const EventList& other);

  // A parameter value as Qtractor fills one: zeroed, then channel and key -1.
  EventList& value(uint32_t time, uint32_t id, double v, void* cookie = nullptr,
                   uint16_t space = clap::kCoreEventSpaceId);
  // Any event, copied by its header's size.
  EventList& add(const clap::EventHeader& event);
  size_t size() const { return events_.size(); }
  const clap::InputEvents* list() const { return &list_; }

 private:
  static uint32_t count(const clap::InputEvents* list);
  static const clap::EventHeader* get(const clap::InputEvents* list, uint32_t index);

  std::vector<std::vector<uint64_t>> events_;  // 8-byte aligned storage
  clap::InputEvents list_;
};

// The host object an instance is created with: clap.params (rescans counted) and
// clap.thread-check unless told to offer nothing, as Qtractor's scanner offers nothing.
class Host {
 public:
  explicit Host(bool offerExtensions = true);
  Host(const Host&) = delete;
  Host& operator=(const Host&) = delete;
  const clap::Host* host() const { return &host_; }

  std::atomic<int> rescans{0};
  std::atomic<uint32_t> rescanFlags{0};
  std::atomic<int> otherCalls{0};  // clear, request_* and anything else a plug-in asks
  std::atomic<int> extensionQueries{0};

 private:
  static const void* extension(const clap::Host* host, const char* id);
  static Host& of(const clap::Host* host) { return *static_cast<Host*>(host->hostData); }

  bool offer_;
  clap::Host host_;
};

// One instance: created, initialised, activated and processing, as a host sets it up;
// torn down in the reverse order.
class Plugin {
 public:
  Plugin(Module& module, double sampleRate, uint32_t maxFrames, bool activate = true,
         Host* host = nullptr);
  ~Plugin();
  Plugin(const Plugin&) = delete;
  Plugin& operator=(const Plugin&) = delete;

  const clap::Plugin* plugin() const { return plugin_; }
  Host& host() { return *host_; }
  template <typename T>
  const T* extension(const char* id) const {
    return static_cast<const T*>(plugin_->getExtension(plugin_, id));
  }
  const clap::PluginParams& params() const { return *params_; }

  // Deactivates first when active; starts processing when it succeeds.
  bool activate(double sampleRate, uint32_t maxFrames);
  void deactivate();
  bool active() const { return active_; }

  // One block in 32 bits on the given channels (in may equal out, or be null for no input
  // port), with these events.
  int32_t process(float* const in[2], float* const out[2], uint32_t frames,
                  const EventList& events = EventList());
  // A block the caller has built entirely; its steady time is filled in.
  int32_t process(clap::Process& process);
  void flush(const EventList& events);

  double value(uint32_t id) const;
  // state.save into a stream that takes at most chunk bytes per call (0: all).
  std::vector<uint8_t> save(size_t chunk = 0, bool* ok = nullptr) const;
  // state.load from a stream that gives at most chunk bytes per call.
  bool load(const std::vector<uint8_t>& bytes, size_t chunk = 0) const;

 private:
  std::unique_ptr<Host> ownHost_;
  Host* host_;
  const clap::Plugin* plugin_ = nullptr;
  const clap::PluginParams* params_ = nullptr;
  bool active_ = false;
  int64_t steadyTime_ = 0;
};

// One cycle of a host that reloads: load the file, make an instance, play `in` through it
// in one block with Mode set, save and load its state, destroy it, unload.
zuvTest::Stereo playOnce(const std::string& path, const zuvTest::Stereo& in);

}  // namespace claphost
