// A small VST 3 host for the tests, from the same declarations as the plug-in: loads a
// bundle and drives one instance in the order Ardour 7.3 does, with Ardour's kind of
// host objects (streams that start past 0, queues sorted by offset).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "testHost.h"
#include "vst2Host.h"
#include "vst3abi.h"

namespace vst3host {

// The module as a host loads it: the binary named after the bundle, in the folder of this
// processor; both entry functions required; ModuleEntry before GetPluginFactory.
class Module {
 public:
  explicit Module(const std::string& bundle);
  ~Module();
  Module(const Module&) = delete;
  Module& operator=(const Module&) = delete;

  vst3::IPluginFactory* factory() const { return factory_; }
  // The factory's IPluginFactory2, with a reference the caller releases.
  vst3::IPluginFactory2* factory2() const;
  // The first class of category "Audio Module Class".
  vst3::Uid effectClass() const;

 private:
  static std::string binaryOf(const std::string& bundle);

  zuvTest::Library library_;
  vst3::IPluginFactory* factory_ = nullptr;
  bool (*exit_)() = nullptr;
};

// A memory stream like Ardour's: writes go at the position, reads may be cut short by
// chunk, and a read-only stream refuses writes.
class MemoryStream final : public vst3::IBStream {
 public:
  explicit MemoryStream(std::vector<uint8_t> bytes = {}, int32_t chunk = 0)
      : data(std::move(bytes)), chunk_(chunk) {}

  vst3::tresult queryInterface(const char* iid, void** obj) override;
  uint32_t addRef() override { return 1; }
  uint32_t release() override { return 1; }
  vst3::tresult read(void* buffer, int32_t numBytes, int32_t* numBytesRead) override;
  vst3::tresult write(void* buffer, int32_t numBytes, int32_t* numBytesWritten) override;
  vst3::tresult seek(int64_t pos, int32_t mode, int64_t* result) override;
  vst3::tresult tell(int64_t* pos) override;

  std::vector<uint8_t> data;
  int64_t position = 0;
  bool readOnly = false;

 private:
  int32_t chunk_;
};

// One parameter change: the value reaches the plug-in at offset of its block.
struct Point {
  vst3::ParamID id;
  int32_t offset;
  double value;
};

// One queue per parameter, its points sorted by offset, as Ardour builds them.
class ParameterChanges final : public vst3::IParameterChanges {
 public:
  explicit ParameterChanges(const std::vector<Point>& points);
  vst3::tresult queryInterface(const char* iid, void** obj) override;
  uint32_t addRef() override { return 1; }
  uint32_t release() override { return 1; }
  int32_t getParameterCount() override { return static_cast<int32_t>(queues_.size()); }
  vst3::IParamValueQueue* getParameterData(int32_t index) override;
  vst3::IParamValueQueue* addParameterData(const vst3::ParamID* id, int32_t* index) override;

 private:
  class Queue final : public vst3::IParamValueQueue {
   public:
    explicit Queue(vst3::ParamID id) : id_(id) {}
    vst3::tresult queryInterface(const char* iid, void** obj) override;
    uint32_t addRef() override { return 1; }
    uint32_t release() override { return 1; }
    vst3::ParamID getParameterId() override { return id_; }
    int32_t getPointCount() override { return static_cast<int32_t>(points_.size()); }
    vst3::tresult getPoint(int32_t index, int32_t* offset, vst3::ParamValue* value) override;
    vst3::tresult addPoint(int32_t offset, vst3::ParamValue value, int32_t* index) override;

   private:
    vst3::ParamID id_;
    std::vector<std::pair<int32_t, double>> points_;
  };
  std::vector<Queue> queues_;
};

// One instance, created and set up as Ardour does; torn down in Ardour's order.
class Plugin {
 public:
  // mode: the processMode of the setup and of every process call.
  Plugin(Module& module, double sampleRate, int32_t blockSize, bool activate = true,
         int32_t mode = vst3::kRealtime);
  ~Plugin();
  Plugin(const Plugin&) = delete;
  Plugin& operator=(const Plugin&) = delete;

  vst3::IComponent* component() const { return component_; }
  vst3::IAudioProcessor* processor() const { return processor_; }
  vst3::IEditController* controller() const { return controller_; }

  // One process call on the given channels (in may equal out) with these changes.
  vst3::tresult process(float* const in[2], float* const out[2], int32_t frames,
                        const std::vector<Point>& points = {});

  // getState into a stream that, like Ardour's, already holds `before` bytes.
  std::vector<uint8_t> state(size_t before = 48);
  vst3::tresult setState(const std::vector<uint8_t>& bytes, int32_t chunk = 0);

 private:
  vst3::IComponent* component_ = nullptr;
  vst3::IAudioProcessor* processor_ = nullptr;
  vst3::IEditController* controller_ = nullptr;
  bool active_ = false;
  int32_t mode_;
};

// One cycle of a host that reloads: load the module, make an instance, play `in` through
// it in one block with Mode set, release it, unload.
zuvTest::Stereo playOnce(const std::string& bundle, const zuvTest::Stereo& in);

// A UTF-16 text up to its terminator, as ASCII for comparisons.
std::string narrow(const char16_t* text, size_t size = 128);
std::u16string widen(const std::string& text);

}  // namespace vst3host
