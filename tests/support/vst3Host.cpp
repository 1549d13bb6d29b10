/*
 * Loads a VST 3 module from its bundle, drives one plug-in instance through its life and supplies
 * the host objects the instance calls back. Module locates the binary, runs its entry function and
 * holds the factory; Plugin creates the instance from that factory, sets it up, and wraps plain
 * channel pointers and a Point list into the structures of a process call. MemoryStream carries
 * state between the component, the controller and the test. The host objects do not count
 * references, so each lives exactly as long as the static, local or member that holds it. A Plugin
 * has to be destroyed before the Module it came from, because its code lives in the loaded
 * library.
 */
#include "vst3Host.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

using namespace vst3;

namespace vst3host {

namespace {

// The architecture folder a host of this build looks in, and the binary's extension.
#if defined(_WIN32) && defined(__x86_64__)
constexpr char kArch[] = "x86_64-win";
constexpr char kExtension[] = ".vst3";
#elif defined(__x86_64__)
constexpr char kArch[] = "x86_64-linux";
constexpr char kExtension[] = ".so";
#elif defined(__aarch64__)
constexpr char kArch[] = "aarch64-linux";
constexpr char kExtension[] = ".so";
#else
#error "no VST 3 architecture folder for this processor"
#endif

// Shared queryInterface of the host objects. Each caller derives from one interface only, so the
// same address serves for FUnknown and for its own interface. No reference is added, because these
// objects' addRef and release merely return 1.
tresult answer(const char* iid, void** obj, void* self, const Uid& own) {
  if (sameUid(iid, iid::FUnknown) || sameUid(iid, own)) {
    *obj = self;
    return kResultOk;
  }
  *obj = nullptr;
  return kNoInterface;
}

// The context initialize receives; answers as a host application.
class HostApplication final : public IHostApplication {
 public:
  tresult queryInterface(const char* iid, void** obj) override {
    return answer(iid, obj, this, iid::IHostApplication);
  }
  uint32_t addRef() override { return 1; }
  uint32_t release() override { return 1; }
  tresult getName(char16_t* name) override {
    // The name has 13 characters, so the caller's buffer needs room for 14 units with the
    // terminator.
    const std::u16string n = widen("zelvorn-tests");
    std::copy(n.begin(), n.end(), name);
    name[n.size()] = u'\0';
    return kResultTrue;
  }
  // The host creates no objects on request; the out pointer is cleared so that the caller holds no
  // stale value.
  tresult createInstance(char*, char*, void** obj) override {
    *obj = nullptr;
    return kResultFalse;
  }
} hostApplication;

// Accepts every edit notification and drops it, so a controller under test can report edits
// without any effect on the host.
class ComponentHandler final : public IComponentHandler {
 public:
  tresult queryInterface(const char* iid, void** obj) override {
    return answer(iid, obj, this, iid::IComponentHandler);
  }
  uint32_t addRef() override { return 1; }
  uint32_t release() override { return 1; }
  tresult beginEdit(ParamID) override { return kResultOk; }
  tresult performEdit(ParamID, ParamValue) override { return kResultOk; }
  tresult endEdit(ParamID) override { return kResultOk; }
  tresult restartComponent(int32_t) override { return kResultOk; }
} componentHandler;

// Holds no events and refuses new ones. Having no state, one object can stand for both the input
// and the output list of a process call.
class EmptyEvents final : public IEventList {
 public:
  tresult queryInterface(const char* iid, void** obj) override {
    return answer(iid, obj, this, iid::IEventList);
  }
  uint32_t addRef() override { return 1; }
  uint32_t release() override { return 1; }
  int32_t getEventCount() override { return 0; }
  tresult getEvent(int32_t, void*) override { return kResultFalse; }
  tresult addEvent(void*) override { return kResultFalse; }
};

// Asks a plug-in object for another interface. By the COM convention a successful answer carries a
// reference, which the caller must release; a refusal or a null pointer both come back as nullptr.
template <typename I>
I* query(FUnknown* object, const Uid& id) {
  void* p = nullptr;
  if (object->queryInterface(reinterpret_cast<const char*>(id.bytes), &p) != kResultOk ||
      p == nullptr)
    return nullptr;
  return static_cast<I*>(p);
}

}  // namespace

std::string narrow(const char16_t* text, size_t size) {
  std::string s;
  // Stops at the terminator or at size, whichever comes first. Each unit from 0x80 up becomes one
  // '?', so a surrogate pair gives two.
  for (size_t n = 0; n < size && text[n] != u'\0'; ++n)
    s += text[n] < 0x80 ? static_cast<char>(text[n]) : '?';
  return s;
}

std::u16string widen(const std::string& text) {
  std::u16string s;
  // The step through unsigned char prevents sign extension where char is signed: byte 0xE9 becomes
  // 0x00E9, not 0xFFE9.
  for (char c : text) s += static_cast<char16_t>(static_cast<unsigned char>(c));
  return s;
}

// The binary named after the bundle, in the folder of this processor.
std::string Module::binaryOf(const std::string& bundle) {
  // On x86-64 Linux "/p/A.vst3/" loses its trailing slash, gives the name "A" and ends as
  // "/p/A.vst3/Contents/x86_64-linux/A.so".
  std::string base = bundle;
  while (!base.empty() && base.back() == '/') base.pop_back();
  // Without any slash find_last_of returns npos, and npos + 1 wraps to 0, so the whole text is the
  // name.
  std::string name = base.substr(base.find_last_of('/') + 1);
  // The minimum of 6 rejects a bare ".vst3", which would leave an empty binary name.
  if (name.size() < 6 || name.compare(name.size() - 5, 5, ".vst3") != 0)
    throw std::runtime_error(bundle + " is not a .vst3 bundle");
  name.resize(name.size() - 5);
  return base + "/Contents/" + kArch + "/" + name + kExtension;
}

Module::Module(const std::string& bundle) : library_(binaryOf(bundle)) {
#if defined(_WIN32)
  auto init = library_.symbol<bool (*)()>("InitDll");
  exit_ = library_.symbol<bool (*)()>("ExitDll");
  const bool entered = init();
#else
  auto entry = library_.symbol<bool (*)(void*)>("ModuleEntry");
  // The exit function is looked up before the entry function runs, so it is at hand as soon as the
  // module has been entered.
  exit_ = library_.symbol<bool (*)()>("ModuleExit");
  const bool entered = entry(library_.handle());
#endif
  auto getFactory = library_.symbol<IPluginFactory* (*)()>("GetPluginFactory");
  if (!entered) throw std::runtime_error("module entry failed: " + bundle);
  factory_ = getFactory();
  // The module has been entered by now, and a constructor that throws never reaches its
  // destructor, so the matching exit call has to be made here.
  if (factory_ == nullptr) {
    exit_();
    throw std::runtime_error("no factory in " + bundle);
  }
}
Module::~Module() {
  // The factory goes before the exit call, and library_ is destroyed only after this body, so both
  // calls still find the module's code loaded.
  factory_->release();
  exit_();
}

IPluginFactory2* Module::factory2() const {
  return query<IPluginFactory2>(factory_, iid::IPluginFactory2);
}

Uid Module::effectClass() const {
  for (int32_t i = 0; i < factory_->countClasses(); ++i) {
    PClassInfo info{};
    // A class whose info cannot be read is passed over rather than ending the search.
    if (factory_->getClassInfo(i, &info) != kResultTrue) continue;
    if (std::strcmp(info.category, kAudioModuleClass) != 0) continue;
    Uid u{};
    std::memcpy(u.bytes, info.cid, sizeof u.bytes);
    return u;
  }
  throw std::runtime_error("the module has no audio effect class");
}

tresult MemoryStream::queryInterface(const char* iid, void** obj) {
  return answer(iid, obj, this, iid::IBStream);
}

tresult MemoryStream::read(void* buffer, int32_t numBytes, int32_t* numBytesRead) {
  // Clamped at 0 for a negative request or a position past the end. With 10 bytes of data at
  // position 8, a request for 4 gives 2.
  int64_t n = std::max<int64_t>(0, std::min<int64_t>(numBytes, data.size() - position));
  if (chunk_ > 0) n = std::min<int64_t>(n, chunk_);
  if (n > 0) std::memcpy(buffer, data.data() + position, static_cast<size_t>(n));
  position += n;
  if (numBytesRead != nullptr) *numBytesRead = static_cast<int32_t>(n);
  // Reaching the end is no error: a short or empty read shows only in numBytesRead.
  return kResultOk;
}

tresult MemoryStream::write(void* buffer, int32_t numBytes, int32_t* numBytesWritten) {
  if (readOnly) return kNotImplemented;
  if (numBytes < 0) return kInvalidArgument;
  // Bytes inside the data are overwritten, and the data grows only by what sticks out: 10 bytes at
  // position 8 with 4 written become 12. A gap left by seeking past the end is filled with zeros.
  if (data.size() < static_cast<size_t>(position + numBytes)) data.resize(position + numBytes);
  std::memcpy(data.data() + position, buffer, static_cast<size_t>(numBytes));
  position += numBytes;
  if (numBytesWritten != nullptr) *numBytesWritten = numBytes;
  return kResultOk;
}

tresult MemoryStream::seek(int64_t pos, int32_t mode, int64_t* result) {
  // Any mode other than kSeekSet and kSeekCur counts from the end.
  const int64_t base = mode == kSeekSet ? 0 : (mode == kSeekCur ? position : data.size());
  // A target before the start is refused and leaves the position alone; one past the end is
  // accepted.
  if (base + pos < 0) return kResultFalse;
  position = base + pos;
  if (result != nullptr) *result = position;
  return kResultOk;
}

tresult MemoryStream::tell(int64_t* pos) {
  // Here the pointer is the only result, so null is an error, whereas read, write and seek treat
  // theirs as optional.
  if (pos == nullptr) return kInvalidArgument;
  *pos = position;
  return kResultOk;
}

// Queues stand in the order their parameters first appear. Points (id 0, offset 10), (id 2, offset
// 0), (id 0, offset 5) make two queues, the first holding offsets 5 and 10.
ParameterChanges::ParameterChanges(const std::vector<Point>& points) {
  for (const Point& p : points) {
    auto q = std::find_if(queues_.begin(), queues_.end(),
                          [&](Queue& queue) { return queue.getParameterId() == p.id; });
    if (q == queues_.end()) {
      queues_.emplace_back(p.id);
      // emplace_back may move the elements and invalidate q, so the iterator is taken afresh.
      q = queues_.end() - 1;
    }
    int32_t index = 0;
    q->addPoint(p.offset, p.value, &index);
  }
}

tresult ParameterChanges::queryInterface(const char* iid, void** obj) {
  return answer(iid, obj, this, iid::IParameterChanges);
}

IParamValueQueue* ParameterChanges::getParameterData(int32_t index) {
  // The pointer goes straight into queues_. It stays valid for the life of this object because the
  // vector no longer changes after construction.
  return index >= 0 && index < getParameterCount() ? &queues_[static_cast<size_t>(index)] : nullptr;
}

// Refuses new queues, so the output changes handed to the plug-in stay empty.
IParamValueQueue* ParameterChanges::addParameterData(const ParamID*, int32_t*) { return nullptr; }

tresult ParameterChanges::Queue::queryInterface(const char* iid, void** obj) {
  return answer(iid, obj, this, iid::IParamValueQueue);
}

tresult ParameterChanges::Queue::getPoint(int32_t index, int32_t* offset, ParamValue* value) {
  if (index < 0 || index >= getPointCount()) return kResultFalse;
  *offset = points_[static_cast<size_t>(index)].first;
  *value = points_[static_cast<size_t>(index)].second;
  return kResultTrue;
}

// Kept sorted by offset; a later point at the same offset comes after the earlier one.
tresult ParameterChanges::Queue::addPoint(int32_t offset, ParamValue value, int32_t* index) {
  // upper_bound finds the first point with a larger offset: adding offset 5 to 0, 5, 9 inserts at
  // index 2, behind the existing 5.
  auto at =
      std::upper_bound(points_.begin(), points_.end(), offset,
                       [](int32_t o, const std::pair<int32_t, double>& p) { return o < p.first; });
  // insert returns a valid iterator to the new point, while the old one may dangle after a
  // reallocation; the index is computed from the new one.
  at = points_.insert(at, {offset, value});
  if (index != nullptr) *index = static_cast<int32_t>(at - points_.begin());
  return kResultTrue;
}

Plugin::Plugin(Module& module, double sampleRate, int32_t blockSize, bool activate, int32_t mode)
    : mode_(mode) {
  const Uid cid = module.effectClass();
  void* obj = nullptr;
  if (module.factory()->createInstance(reinterpret_cast<const char*>(cid.bytes),
                                       reinterpret_cast<const char*>(iid::IComponent.bytes),
                                       &obj) != kResultTrue ||
      obj == nullptr)
    throw std::runtime_error("createInstance failed");
  component_ = static_cast<IComponent*>(obj);
  if (component_->initialize(&hostApplication) != kResultOk)
    throw std::runtime_error("initialize failed");
  // The controller is asked for on the component itself, so a plug-in that keeps it in a separate
  // class is rejected here.
  controller_ = query<IEditController>(component_, iid::IEditController);
  if (controller_ == nullptr) throw std::runtime_error("not a single component");
  // An object that is component and controller in one sees initialize twice, once through each
  // interface; the destructor mirrors this with two terminate calls.
  controller_->initialize(&hostApplication);
  if (controller_->setComponentHandler(&componentHandler) != kResultOk)
    throw std::runtime_error("setComponentHandler refused");
  processor_ = query<IAudioProcessor>(component_, iid::IAudioProcessor);
  if (processor_ == nullptr) throw std::runtime_error("no audio processor");

  MemoryStream sync;
  if (component_->getState(&sync) == kResultTrue) {
    // getState leaves the position behind the bytes it wrote; without the rewind the controller
    // would read nothing.
    sync.position = 0;
    controller_->setComponentState(&sync);
  }
  // VST 3 expects the setup while the component is inactive, so this comes before setActive.
  // blockSize is the largest block the plug-in must be ready for.
  ProcessSetup setup{mode_, kSample32, blockSize, sampleRate};
  if (processor_->setupProcessing(&setup) != kResultOk)
    throw std::runtime_error("setupProcessing refused");
  component_->activateBus(kAudio, kInput, 0, 1);
  component_->activateBus(kAudio, kOutput, 0, 1);
  SpeakerArrangement in = kStereo, out = kStereo;
  processor_->setBusArrangements(&in, 1, &out, 1);
  // With activate false a test can make these two calls itself; active_ then stays false and the
  // destructor does not undo them.
  if (activate) {
    component_->setActive(1);
    processor_->setProcessing(1);
    active_ = true;
  }
}

Plugin::~Plugin() {
  // Undoes activation in reverse: processing stops before the component is deactivated.
  if (active_) {
    processor_->setProcessing(0);
    component_->setActive(0);
  }
  processor_->release();
  // The handler is withdrawn before terminate, and the component, from which the other two
  // interfaces were obtained, is released last.
  controller_->setComponentHandler(nullptr);
  controller_->terminate();
  controller_->release();
  component_->terminate();
  component_->release();
}

tresult Plugin::process(float* const in[2], float* const out[2], int32_t frames,
                        const std::vector<Point>& points) {
  // The pointers are copied because the bus structure wants a writable array of channel pointers;
  // the samples are not copied, so in and out may share buffers.
  float* inputs[2] = {in[0], in[1]};
  float* outputs[2] = {out[0], out[1]};
  AudioBusBuffers inBus{};
  inBus.numChannels = 2;
  inBus.channelBuffers32 = inputs;
  AudioBusBuffers outBus{};
  outBus.numChannels = 2;
  outBus.channelBuffers32 = outputs;
  // These objects live only for this call, so the plug-in must not keep pointers to them.
  ParameterChanges changes(points), outChanges({});
  EmptyEvents events;
  ProcessData data{};
  data.processMode = mode_;
  data.symbolicSampleSize = kSample32;
  data.numSamples = frames;
  data.numInputs = 1;
  data.numOutputs = 1;
  data.inputs = &inBus;
  data.outputs = &outBus;
  data.inputParameterChanges = &changes;
  data.outputParameterChanges = &outChanges;
  data.inputEvents = &events;
  data.outputEvents = &events;
  return processor_->process(&data);
}

std::vector<uint8_t> Plugin::state(size_t before) {
  // The leading bytes are filled with 0xEE as a marker. If the component writes 20 bytes behind
  // the default 48, the stream ends at 68 and only those 20 are returned.
  MemoryStream s(std::vector<uint8_t>(before, 0xEE));
  s.position = static_cast<int64_t>(before);
  if (component_->getState(&s) != kResultTrue) throw std::runtime_error("getState failed");
  for (size_t n = 0; n < before; ++n)
    if (s.data[n] != 0xEE) throw std::runtime_error("getState wrote before its position");
  return std::vector<uint8_t>(s.data.begin() + static_cast<std::ptrdiff_t>(before), s.data.end());
}

tresult Plugin::setState(const std::vector<uint8_t>& bytes, int32_t chunk) {
  MemoryStream s(bytes, chunk);
  s.readOnly = true;
  // The component reads first, then the controller reads the same bytes from the start, even if
  // the component refused them. Only the component's answer is returned.
  const tresult r = component_->setState(&s);
  s.position = 0;
  controller_->setComponentState(&s);
  return r;
}

zuvTest::Stereo playOnce(const std::string& bundle, const zuvTest::Stereo& in) {
  const auto frames = static_cast<int32_t>(in.frames());
  Module module(bundle);
  // Declared after module, so it is destroyed first, while the library is still loaded.
  Plugin plugin(module, 44100.0, frames);
  // Copying the input gives the output its size; the samples are there to be overwritten.
  zuvTest::Stereo out = in;
  float* const ins[2] = {const_cast<float*>(in.left.data()), const_cast<float*>(in.right.data())};
  float* const outs[2] = {out.left.data(), out.right.data()};
  plugin.process(ins, outs, frames, {{0, 0, 0.8}});
  return out;
}

}  // namespace vst3host
