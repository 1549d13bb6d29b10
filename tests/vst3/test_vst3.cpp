// The VST 3 bundle driven as Ardour drives it, against the VST 2 build driven as a VST 2
// host drives it: the same input and the same changes at the same frames must give the
// same bits, and what a host reads about the plug-in must agree with the VST 2 answers.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "formatCases.h"
#include "vst3Host.h"
#include "zuvParameters.h"

using namespace vst3;
using vst3host::Module;
using vst3host::Plugin;
using vst3host::Point;
using zuvTest::inputOf;
using zuvTest::peak;
using zuvTest::RenderCase;
using zuvTest::silence;
using zuvTest::Stereo;
using zuvTest::VstPlugin;

namespace {

Module& module() {
  static Module m(ZELVORN_VST3_BUNDLE);
  return m;
}

const char* id(const Uid& u) { return reinterpret_cast<const char*>(u.bytes); }

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// What a VST 2 host sets for a VST 3 host's value: clamped into [0, 1], and a list point
// k / (choices - 1) as choice k's representative value. Used with list points only.
float effectValue(int32_t param, double normalized) {
  const double v = std::clamp(normalized, 0.0, 1.0);
  const zuvParamInfo& p = kZuvParams[param];
  if (p.kind != zuvParamKind::Choice) return static_cast<float>(v);
  return p.choices[std::lround(v * (p.choiceCount - 1))].representative;
}

// The VST 2 build with a case whose Mode values are list points, as this host sends
// them. The table of cases through every format is in tests/formats.
Stereo renderVst2(RenderCase c, const Stereo& in) {
  c.mode = effectValue(0, c.mode);
  for (zuvTest::Change& ch : c.changes) ch.value = effectValue(ch.param, ch.value);
  return zuvTest::renderVst2(ZELVORN_VST2_PATH, c, in);
}

// Ardour's in-place buffers, in both process modes, and an unconnected input's shared
// silence, which must stay silent.
TEST(Vst3Buffers, InPlaceAndSharedSilenceGiveTheVst2Bits) {
  const RenderCase c{"buffers", 44100, 4096, 1024, true, 0.5f, 0.9f, 0.5f, {}};
  const Stereo in = inputOf(c);
  const Stereo want = renderVst2(c, in);

  // Offline (an export) sounds as realtime does.
  for (int32_t mode : {kRealtime, kOffline}) {
    Plugin inPlace(module(), c.rate, c.block, true, mode);
    Stereo io = in;
    for (int32_t b = 0; b * c.block < c.frames; ++b) {
      float* const ch[2] = {io.left.data() + b * c.block, io.right.data() + b * c.block};
      inPlace.process(ch, ch, c.block,
                      b == 0 ? std::vector<Point>{{0, 0, 0.5}, {1, 0, 0.9}, {2, 0, 0.5}}
                             : std::vector<Point>{});
    }
    EXPECT_EQ(zuvTest::firstDifference(io, want), -1) << "mode " << mode;
  }

  RenderCase silent = c;
  silent.input = false;
  silent.mode = 1.0f;
  const Stereo wantSilent = renderVst2(silent, inputOf(silent));
  Plugin shared(module(), c.rate, c.block);
  std::vector<float> zeros(static_cast<size_t>(c.block));
  Stereo out = silence(c.frames);
  for (int32_t b = 0; b * c.block < c.frames; ++b) {
    float* const ins[2] = {zeros.data(), zeros.data()};
    float* const outs[2] = {out.left.data() + b * c.block, out.right.data() + b * c.block};
    shared.process(
        ins, outs, c.block,
        b == 0 ? std::vector<Point>{{0, 0, 1.0}, {1, 0, 0.9}, {2, 0, 0.5}} : std::vector<Point>{});
  }
  EXPECT_TRUE(std::all_of(zeros.begin(), zeros.end(), [](float v) { return bitsOf(v) == 0; }));
  EXPECT_EQ(zuvTest::firstDifference(out, wantSilent), -1);
}

// Calls that only deliver changes: no samples, or no buffers. The values take effect in
// offset order (of two at one offset, the later), and the next block sounds as if they had
// come before it. Samples asked for with nowhere to write them are an error all the same.
TEST(Vst3Buffers, CallsWithoutAudioStillDeliverChanges) {
  enum Kind { NoSamples, NoBuses, NullChannels };
  for (Kind kind : {NoSamples, NoBuses, NullChannels}) {
    SCOPED_TRACE(kind);
    const RenderCase c{"no_audio", 44100, 2048, 1024, true, 0.5f, 0.95f, 0.9f, {}};
    const Stereo in = inputOf(c);
    const Stereo want = renderVst2(c, in);
    Plugin plugin(module(), c.rate, c.block);
    vst3host::ParameterChanges changes(
        {{0, 0, 0.1}, {0, 5, 0.5}, {1, 4, 0.3}, {1, 4, 0.95}, {2, 700, 0.9}, {2, 3, 0.3}});
    float* nulls[2] = {nullptr, nullptr};
    AudioBusBuffers bus{};
    bus.numChannels = 2;
    bus.channelBuffers32 = nulls;
    ProcessData data{};
    data.symbolicSampleSize = kSample32;
    data.numSamples = kind == NoSamples ? 0 : 512;
    data.numInputs = kind == NoBuses ? 0 : 1;
    data.numOutputs = kind == NoBuses ? 0 : 1;
    data.inputs = kind == NoBuses ? nullptr : &bus;
    data.outputs = kind == NoBuses ? nullptr : &bus;
    data.inputParameterChanges = &changes;
    EXPECT_EQ(plugin.processor()->process(&data), kind == NoSamples ? kResultOk : kResultFalse);
    Stereo out = silence(c.frames);
    for (int32_t b = 0; b * c.block < c.frames; ++b) {
      float* const ins[2] = {const_cast<float*>(in.left.data()) + b * c.block,
                             const_cast<float*>(in.right.data()) + b * c.block};
      float* const outs[2] = {out.left.data() + b * c.block, out.right.data() + b * c.block};
      plugin.process(ins, outs, c.block);
    }
    EXPECT_EQ(zuvTest::firstDifference(out, want), -1);
  }
}

// One process call with buses as a host may hand them over, possibly broken.
struct Buses {
  float* in[2] = {};
  float* out[2] = {};
  AudioBusBuffers inBus{}, outBus{};
  ProcessData data{};
  Buses(float* inL, float* inR, float* outL, float* outR, int32_t frames) {
    in[0] = inL, in[1] = inR, out[0] = outL, out[1] = outR;
    inBus.numChannels = outBus.numChannels = 2;
    inBus.channelBuffers32 = in;
    outBus.channelBuffers32 = out;
    data.symbolicSampleSize = kSample32;
    data.numSamples = frames;
    data.numInputs = data.numOutputs = 1;
    data.inputs = &inBus;
    data.outputs = &outBus;
  }
};

// Whatever input the host fails to give (or was told to drop by activateBus) is silence:
// the tone sounds as over a silent input, the host's stale input buffer never reaches the
// output, and the output's silence flags are cleared.
TEST(Vst3Buffers, MissingOrDeactivatedInputIsSilenceWithTheTone) {
  enum Kind { NullBuses, NoBus, NullChannelArray, NullChannel, OneChannel, Deactivated };
  const RenderCase c{"no_input", 44100, 4096, 1024, false, 1.0f, 0.9f, 0.6f, {}};
  const Stereo want = renderVst2(c, inputOf(c));
  const Stereo stale = zuvTest::testSignal(static_cast<size_t>(c.frames), 3);
  for (Kind kind : {NullBuses, NoBus, NullChannelArray, NullChannel, OneChannel, Deactivated}) {
    SCOPED_TRACE(kind);
    Plugin plugin(module(), c.rate, c.block);
    if (kind == Deactivated) {
      EXPECT_EQ(plugin.component()->activateBus(kAudio, kInput, 0, 0), kResultTrue);
    }
    Stereo in = stale, out = silence(c.frames);
    std::fill(out.left.begin(), out.left.end(), 5.0f);
    for (int32_t b = 0; b * c.block < c.frames; ++b) {
      const size_t at = static_cast<size_t>(b * c.block);
      Buses io(in.left.data() + at, in.right.data() + at, out.left.data() + at,
               out.right.data() + at, c.block);
      if (kind == NullBuses) io.data.inputs = nullptr;
      if (kind == NoBus) io.data.numInputs = 0;
      if (kind == NullChannelArray) io.inBus.channelBuffers32 = nullptr;
      if (kind == NullChannel) io.in[1] = nullptr;
      if (kind == OneChannel) io.inBus.numChannels = 1;
      io.outBus.silenceFlags = ~0ull;
      vst3host::ParameterChanges changes(
          b == 0 ? std::vector<Point>{{0, 0, 1.0}, {1, 0, 0.9}, {2, 0, 0.6}}
                 : std::vector<Point>{});
      io.data.inputParameterChanges = &changes;
      EXPECT_EQ(plugin.processor()->process(&io.data), kResultOk);
      EXPECT_EQ(io.outBus.silenceFlags, 0u);
    }
    EXPECT_EQ(zuvTest::firstDifference(out, want), -1);
    EXPECT_EQ(zuvTest::firstDifference(in, stale), -1);
  }
}

// Samples to render and no output to hold them: an error, and the output pointers that
// were given keep what they had.
TEST(Vst3Buffers, MissingOutputIsAnError) {
  enum Kind { NullBuses, NoBus, NullChannelArray, NullChannel, OneChannel };
  for (Kind kind : {NullBuses, NoBus, NullChannelArray, NullChannel, OneChannel}) {
    SCOPED_TRACE(kind);
    Plugin plugin(module(), 44100, 256);
    std::vector<float> inL(256, 0.25f), inR(256, 0.25f), outL(256, 5.0f), outR(256, 5.0f);
    Buses io(inL.data(), inR.data(), outL.data(), outR.data(), 256);
    if (kind == NullBuses) io.data.outputs = nullptr;
    if (kind == NoBus) io.data.numOutputs = 0;
    if (kind == NullChannelArray) io.outBus.channelBuffers32 = nullptr;
    if (kind == NullChannel) io.out[1] = nullptr;
    if (kind == OneChannel) io.outBus.numChannels = 1;
    EXPECT_EQ(plugin.processor()->process(&io.data), kResultFalse);
    EXPECT_TRUE(std::all_of(outL.begin(), outL.end(), [](float v) { return v == 5.0f; }));
  }
}

// A host's queue that counts its reads, and may claim more points than it holds.
class CountingQueue final : public IParamValueQueue {
 public:
  CountingQueue(ParamID id, std::vector<std::pair<int32_t, double>> points, int32_t claimed)
      : id_(id), points_(std::move(points)), claimed_(claimed) {}
  tresult queryInterface(const char*, void** obj) override {
    *obj = nullptr;
    return kNoInterface;
  }
  uint32_t addRef() override { return 1; }
  uint32_t release() override { return 1; }
  ParamID getParameterId() override { return id_; }
  int32_t getPointCount() override { return claimed_; }
  tresult getPoint(int32_t index, int32_t* offset, ParamValue* value) override {
    ++reads;
    if (index < 0 || index >= static_cast<int32_t>(points_.size())) return kResultFalse;
    *offset = points_[static_cast<size_t>(index)].first;
    *value = points_[static_cast<size_t>(index)].second;
    return kResultTrue;
  }
  tresult addPoint(int32_t, ParamValue, int32_t*) override { return kResultFalse; }
  long reads = 0;

 private:
  ParamID id_;
  std::vector<std::pair<int32_t, double>> points_;
  int32_t claimed_;
};

class QueueList final : public IParameterChanges {
 public:
  tresult queryInterface(const char*, void** obj) override {
    *obj = nullptr;
    return kNoInterface;
  }
  uint32_t addRef() override { return 1; }
  uint32_t release() override { return 1; }
  int32_t getParameterCount() override { return static_cast<int32_t>(queues.size()); }
  IParamValueQueue* getParameterData(int32_t index) override {
    return index >= 0 && index < getParameterCount() ? &queues[static_cast<size_t>(index)]
                                                     : nullptr;
  }
  IParamValueQueue* addParameterData(const ParamID*, int32_t*) override { return nullptr; }
  std::vector<CountingQueue> queues;
};

// Each point is read once, whatever the number of points and queues (a block costs time
// linear in its points), and a queue that claims more points than it holds ends at the
// first one it refuses. The block sounds as the same points from an honest host.
TEST(Vst3Buffers, EachQueuePointIsReadOnce) {
  constexpr int32_t kFrames = 1024, kPoints = 300;
  std::vector<Point> honest;
  QueueList list;
  for (ParamID id = 0; id < 3; ++id) {
    std::vector<std::pair<int32_t, double>> points;
    for (int32_t k = 0; k < kPoints; ++k) {
      const int32_t offset = k * kFrames / kPoints;
      const double value = (k * 7 + id) % 11 / 10.0;
      points.push_back({offset, value});
      honest.push_back({id, offset, value});
    }
    list.queues.emplace_back(id, points, kPoints);
  }
  list.queues.emplace_back(1, std::vector<std::pair<int32_t, double>>{{1000, 0.05}},
                           std::numeric_limits<int32_t>::max());
  honest.push_back({1, 1000, 0.05});

  const Stereo in = zuvTest::testSignal(kFrames, 6);
  Stereo got = silence(kFrames), want = silence(kFrames);
  Plugin plugin(module(), 44100, kFrames), reference(module(), 44100, kFrames);
  Buses io(const_cast<float*>(in.left.data()), const_cast<float*>(in.right.data()), got.left.data(),
           got.right.data(), kFrames);
  io.data.inputParameterChanges = &list;
  EXPECT_EQ(plugin.processor()->process(&io.data), kResultOk);
  for (const CountingQueue& q : list.queues) EXPECT_LE(q.reads, kPoints + 1);
  EXPECT_EQ(list.queues.back().reads, 2);
  float* const ins[2] = {const_cast<float*>(in.left.data()), const_cast<float*>(in.right.data())};
  float* const outs[2] = {want.left.data(), want.right.data()};
  reference.process(ins, outs, kFrames, honest);
  EXPECT_EQ(zuvTest::firstDifference(got, want), -1);
  EXPECT_EQ(plugin.state(), reference.state());
}

TEST(Vst3Processor, OnlyStereoIn32BitFloat) {
  Plugin plugin(module(), 44100, 1024);
  IAudioProcessor* p = plugin.processor();
  EXPECT_EQ(p->canProcessSampleSize(kSample32), kResultTrue);
  EXPECT_EQ(p->canProcessSampleSize(kSample64), kResultFalse);
  ProcessSetup setup64{kRealtime, kSample64, 1024, 44100.0};
  EXPECT_EQ(p->setupProcessing(&setup64), kResultFalse);

  // A 64-bit block is refused and its outputs are left alone.
  double l[16] = {}, r[16] = {};
  std::fill(std::begin(l), std::end(l), 7.0);
  double* chans[2] = {l, r};
  AudioBusBuffers bus{};
  bus.numChannels = 2;
  bus.channelBuffers64 = chans;
  ProcessData data{};
  data.symbolicSampleSize = kSample64;
  data.numSamples = 16;
  data.numInputs = data.numOutputs = 1;
  data.inputs = data.outputs = &bus;
  EXPECT_EQ(p->process(&data), kResultFalse);
  EXPECT_TRUE(std::all_of(std::begin(l), std::end(l), [](double v) { return v == 7.0; }));

  struct Arrangement {
    std::vector<SpeakerArrangement> ins, outs;
    tresult want;
  };
  const Arrangement table[] = {
      {{kStereo}, {kStereo}, kResultTrue},
      {{kMono}, {kStereo}, kResultFalse},
      {{kStereo}, {kMono}, kResultFalse},
      {{0}, {kStereo}, kResultFalse},
      {{kStereo, kStereo}, {kStereo}, kResultFalse},
      {{}, {kStereo}, kResultFalse},
      {{kStereo}, {}, kResultFalse},
      {{0x3F}, {0x3F}, kResultFalse},
  };
  for (const Arrangement& a : table) {
    std::vector<SpeakerArrangement> ins = a.ins, outs = a.outs;
    EXPECT_EQ(p->setBusArrangements(
                  ins.empty() ? nullptr : ins.data(), static_cast<int32_t>(ins.size()),
                  outs.empty() ? nullptr : outs.data(), static_cast<int32_t>(outs.size())),
              a.want);
    for (int32_t dir : {kInput, kOutput}) {
      SpeakerArrangement arr = 0;
      EXPECT_EQ(p->getBusArrangement(dir, 0, &arr), kResultTrue);
      EXPECT_EQ(arr, kStereo);
      BusInfo info{};
      EXPECT_EQ(plugin.component()->getBusInfo(kAudio, dir, 0, &info), kResultTrue);
      EXPECT_EQ(info.channelCount, 2);
    }
  }
  SpeakerArrangement arr = 0;
  EXPECT_EQ(p->getBusArrangement(kInput, 1, &arr), kInvalidArgument);
  EXPECT_EQ(p->getLatencySamples(), 0u);
  EXPECT_EQ(p->getTailSamples(), 0u);
}

// A rate that is no finite positive float is refused, and the instance plays on at the
// rate it had, as an instance never offered one.
TEST(Vst3Processor, MeaninglessSampleRatesAreRefused) {
  Plugin plugin(module(), 48000, 1024, false), twin(module(), 48000, 1024);
  for (double rate : {0.0, -0.0, -48000.0, kNaN, kInf, -kInf, 1e300, 4e38, 1e-300}) {
    ProcessSetup setup{kRealtime, kSample32, 1024, rate};
    EXPECT_EQ(plugin.processor()->setupProcessing(&setup), kResultFalse) << rate;
  }
  plugin.component()->setActive(1);
  const Stereo in = zuvTest::testSignal(4096, 2);
  Stereo a = silence(4096), b = silence(4096);
  float* const ins[2] = {const_cast<float*>(in.left.data()), const_cast<float*>(in.right.data())};
  float* const outA[2] = {a.left.data(), a.right.data()};
  float* const outB[2] = {b.left.data(), b.right.data()};
  EXPECT_EQ(plugin.process(ins, outA, 4096), kResultOk);
  twin.process(ins, outB, 4096);
  EXPECT_EQ(zuvTest::firstDifference(a, b), -1);
  EXPECT_GT(peak(a), 1e-3f);
}

TEST(Vst3Component, BusesAsAStereoEffect) {
  Plugin plugin(module(), 44100, 1024);
  IComponent* c = plugin.component();
  EXPECT_EQ(c->getBusCount(kAudio, kInput), 1);
  EXPECT_EQ(c->getBusCount(kAudio, kOutput), 1);
  EXPECT_EQ(c->getBusCount(kEvent, kInput), 0);
  EXPECT_EQ(c->getBusCount(kEvent, kOutput), 0);
  for (int32_t dir : {kInput, kOutput}) {
    BusInfo info{};
    std::memset(&info, 0x55, sizeof info);
    ASSERT_EQ(c->getBusInfo(kAudio, dir, 0, &info), kResultTrue);
    EXPECT_EQ(info.mediaType, kAudio);
    EXPECT_EQ(info.direction, dir);
    EXPECT_EQ(info.busType, kMain);
    EXPECT_EQ(info.flags, kDefaultActive);
    EXPECT_EQ(vst3host::narrow(info.name), dir == kInput ? "Input" : "Output");
    EXPECT_EQ(c->getBusInfo(kAudio, dir, 1, &info), kInvalidArgument);
    EXPECT_EQ(c->getBusInfo(kEvent, dir, 0, &info), kInvalidArgument);
  }
}

// Each interface the object answers, at the sub-object whose slots the host will call,
// and nothing it does not implement.
TEST(Vst3Component, QueryInterfaceAnswers) {
  Plugin plugin(module(), 44100, 1024);
  struct Answer {
    const char* name;
    Uid iid;
    void* want;
  };
  IComponent* component = plugin.component();
  const Answer table[] = {
      {"FUnknown", iid::FUnknown, component},
      {"IPluginBase", iid::IPluginBase, static_cast<IPluginBase*>(component)},
      {"IComponent", iid::IComponent, component},
      {"IAudioProcessor", iid::IAudioProcessor, plugin.processor()},
      {"IEditController", iid::IEditController, plugin.controller()},
      {"IConnectionPoint", iid::IConnectionPoint, nullptr},
      {"IEditController2", iid::IEditController2, nullptr},
      {"IEditControllerHostEditing", iid::IEditControllerHostEditing, nullptr},
      {"IUnitInfo", iid::IUnitInfo, nullptr},
      {"IPlugView", iid::IPlugView, nullptr},
      {"IMidiMapping", iid::IMidiMapping, nullptr},
      {"IPluginFactory", iid::IPluginFactory, nullptr},
  };
  EXPECT_NE(static_cast<void*>(plugin.processor()), static_cast<void*>(component));
  EXPECT_NE(static_cast<void*>(plugin.controller()), static_cast<void*>(component));
  for (const Answer& a : table) {
    SCOPED_TRACE(a.name);
    for (FUnknown* from :
         {static_cast<FUnknown*>(component), static_cast<FUnknown*>(plugin.processor()),
          static_cast<FUnknown*>(plugin.controller())}) {
      void* obj = reinterpret_cast<void*>(1);
      const tresult r = from->queryInterface(id(a.iid), &obj);
      EXPECT_EQ(r, a.want != nullptr ? kResultOk : kNoInterface);
      EXPECT_EQ(obj, a.want);
      if (r == kResultOk) static_cast<FUnknown*>(obj)->release();
    }
  }
  // Through each answer, a method of that interface.
  EXPECT_EQ(plugin.processor()->canProcessSampleSize(kSample32), kResultTrue);
  EXPECT_EQ(plugin.controller()->getParameterCount(), 3);
  EXPECT_EQ(component->getBusCount(kAudio, kOutput), 1);
}

TEST(Vst3Factory, DescribesOneEffectClass) {
  IPluginFactory* f = module().factory();
  PFactoryInfo fi{};
  ASSERT_EQ(f->getFactoryInfo(&fi), kResultTrue);
  EXPECT_STREQ(fi.vendor, "zuv");
  EXPECT_EQ(fi.flags, kFactoryUnicode);
  ASSERT_EQ(f->countClasses(), 1);

  const Uid cid = makeUid(0x29C193F8, 0x1AD64223, 0x84798FE6, 0x0AE6EA22);
  PClassInfo ci{};
  ASSERT_EQ(f->getClassInfo(0, &ci), kResultTrue);
  EXPECT_EQ(std::memcmp(ci.cid, cid.bytes, 16), 0);
  EXPECT_STREQ(ci.category, "Audio Module Class");
  EXPECT_STREQ(ci.name, "Zelvorn");
  EXPECT_EQ(ci.cardinality, kManyInstances);
  EXPECT_EQ(f->getClassInfo(1, &ci), kInvalidArgument);
  EXPECT_EQ(f->getClassInfo(-1, &ci), kInvalidArgument);

  IPluginFactory2* f2 = module().factory2();
  ASSERT_NE(f2, nullptr);
  PClassInfo2 c2{};
  ASSERT_EQ(f2->getClassInfo2(0, &c2), kResultTrue);
  EXPECT_EQ(std::memcmp(c2.cid, cid.bytes, 16), 0);
  EXPECT_STREQ(c2.name, "Zelvorn");
  EXPECT_STREQ(c2.vendor, "zuv");
  EXPECT_STREQ(c2.version, ZELVORN_VERSION);
  EXPECT_EQ(std::string(c2.subCategories).rfind("Fx", 0), 0u);
  EXPECT_EQ(std::string(c2.subCategories).find("Instrument"), std::string::npos);
  EXPECT_EQ(f2->getClassInfo2(1, &c2), kInvalidArgument);
  f2->release();

  // Another class or interface: nothing is made.
  void* obj = reinterpret_cast<void*>(1);
  EXPECT_EQ(f->createInstance(id(iid::IComponent), id(iid::IComponent), &obj), kNoInterface);
  EXPECT_EQ(obj, nullptr);
  obj = reinterpret_cast<void*>(1);
  EXPECT_EQ(f->createInstance(id(cid), id(iid::IPlugView), &obj), kNoInterface);
  EXPECT_EQ(obj, nullptr);
  for (const Uid& i : {iid::IAudioProcessor, iid::IEditController, iid::FUnknown}) {
    ASSERT_EQ(f->createInstance(id(cid), id(i), &obj), kResultOk);
    ASSERT_NE(obj, nullptr);
    EXPECT_EQ(static_cast<FUnknown*>(obj)->release(), 0u);
  }
}

// The scanner's order: no activation, yet setProcessing(0) and setActive(0); a second
// module entry while the first is open; initialize and terminate twice.
TEST(Vst3Module, ScanOrderAndNestedEntries) {
  Module second(ZELVORN_VST3_BUNDLE);
  void* obj = nullptr;
  const Uid cid = second.effectClass();
  ASSERT_EQ(second.factory()->createInstance(id(cid), id(iid::IComponent), &obj), kResultOk);
  auto* c = static_cast<IComponent*>(obj);
  EXPECT_EQ(c->initialize(nullptr), kResultOk);
  void* p = nullptr;
  ASSERT_EQ(c->queryInterface(id(iid::IAudioProcessor), &p), kResultOk);
  auto* processor = static_cast<IAudioProcessor*>(p);
  EXPECT_EQ(processor->setProcessing(0), kResultOk);
  EXPECT_EQ(c->setActive(0), kResultOk);
  EXPECT_EQ(c->terminate(), kResultOk);
  EXPECT_EQ(c->terminate(), kResultOk);
  c->release();
  EXPECT_EQ(processor->release(), 0u);
}

// Per parameter, what the VST 2 build answers for it.
TEST(Vst3Controller, ParametersAsTheVst2BuildNamesThem) {
  Plugin plugin(module(), 44100, 1024);
  VstPlugin vst2(ZELVORN_VST2_PATH, 44100.0f, 1024);
  IEditController* c = plugin.controller();
  ASSERT_EQ(c->getParameterCount(), 3);
  for (int32_t i = 0; i < 3; ++i) {
    ParameterInfo info{};
    ASSERT_EQ(c->getParameterInfo(i, &info), kResultTrue);
    EXPECT_EQ(info.id, static_cast<ParamID>(i));
    EXPECT_EQ(vst3host::narrow(info.title), vst2.text(effGetParamName, i));
    EXPECT_EQ(vst3host::narrow(info.units), vst2.text(effGetParamLabel, i));
    EXPECT_EQ(bitsOf(effectValue(i, info.defaultNormalizedValue)), bitsOf(vst2.getParameter(i)));
    // Mode is a list of its three choices; the others are continuous.
    const bool list = i == 0;
    EXPECT_EQ(info.flags, kCanAutomate | (list ? 8 : 0));
    EXPECT_EQ(info.stepCount, list ? 2 : 0);
    EXPECT_EQ(c->getParamNormalized(static_cast<ParamID>(i)), info.defaultNormalizedValue);
    EXPECT_EQ(c->normalizedParamToPlain(static_cast<ParamID>(i), 0.37), 0.37);
    EXPECT_EQ(c->plainParamToNormalized(static_cast<ParamID>(i), 0.37), 0.37);
  }
  const float defaults[3] = {0.2f, 0.7f, 0.5f};
  for (int32_t i = 0; i < 3; ++i) EXPECT_EQ(bitsOf(vst2.getParameter(i)), bitsOf(defaults[i]));
  ParameterInfo info{};
  EXPECT_EQ(c->getParameterInfo(3, &info), kInvalidArgument);
  EXPECT_EQ(c->setParamNormalized(3, 0.5), kInvalidArgument);
  EXPECT_EQ(c->createView("editor"), nullptr);
  EXPECT_EQ(c->createView(nullptr), nullptr);
}

// The values a display sweep visits: a fine grid and both sides of each Mode boundary.
std::vector<double> displayValues() {
  std::vector<double> v;
  for (int k = 0; k <= 2000; ++k) v.push_back(k / 2000.0);
  for (double edge : {1.0 / 2.95, 2.0 / 2.95, 0.495, 0.505, 0.0125, 0.9875})
    for (double d : {-1e-7, 0.0, 1e-7}) v.push_back(std::clamp(edge + d, 0.0, 1.0));
  return v;
}

std::string display(IEditController* c, int32_t param, double value) {
  char16_t text[128];
  std::fill(std::begin(text), std::end(text), u'#');
  if (c->getParamStringByValue(static_cast<ParamID>(param), value, text) != kResultOk)
    return "(refused)";
  return std::find(std::begin(text), std::end(text), u'\0') == std::end(text)
             ? "(unterminated)"
             : vst3host::narrow(text);
}

// The display of any value is the VST 2 build's for it; asking changes nothing: the
// state and the next block are those of an instance never asked.
TEST(Vst3Controller, DisplayIsTheVst2DisplayAndChangesNothing) {
  Plugin asked(module(), 44100, 1024), twin(module(), 44100, 1024);
  VstPlugin vst2(ZELVORN_VST2_PATH, 44100.0f, 1024);
  const std::vector<uint8_t> before = asked.state();
  for (int32_t i = 0; i < 3; ++i) {
    for (double v : displayValues()) {
      vst2.setParameter(i, static_cast<float>(v));
      const std::string want = vst2.text(effGetParamDisplay, i);
      ASSERT_EQ(display(asked.controller(), i, v), want) << "param " << i << " value " << v;
    }
  }
  // Beyond [0, 1] the ends are shown; a value that is no number shows nothing.
  for (int32_t i = 0; i < 3; ++i) {
    EXPECT_EQ(display(asked.controller(), i, -0.5), display(asked.controller(), i, 0.0));
    EXPECT_EQ(display(asked.controller(), i, 1.5), display(asked.controller(), i, 1.0));
    for (double v : {kNaN, kInf, -kInf}) EXPECT_EQ(display(asked.controller(), i, v), "(refused)");
  }
  EXPECT_EQ(asked.state(), before);
  Stereo a = silence(1024), b = silence(1024);
  const Stereo in = zuvTest::testSignal(1024, 3);
  float* const ins[2] = {const_cast<float*>(in.left.data()), const_cast<float*>(in.right.data())};
  float* const outA[2] = {a.left.data(), a.right.data()};
  float* const outB[2] = {b.left.data(), b.right.data()};
  asked.process(ins, outA, 1024);
  twin.process(ins, outB, 1024);
  EXPECT_EQ(zuvTest::firstDifference(a, b), -1);
  EXPECT_GT(peak(a), 1e-3f);
}

// Every text the display shows reads back to a value that shows it again; the unit may
// follow the number; anything else is refused.
TEST(Vst3Controller, ValueByStringInvertsTheDisplay) {
  Plugin plugin(module(), 44100, 1024);
  IEditController* c = plugin.controller();
  for (int32_t i = 0; i < 3; ++i) {
    std::set<std::string> shown;
    for (double v : displayValues()) shown.insert(display(c, i, v));
    EXPECT_EQ(shown.size(), i == 0 ? 3u : (i == 1 ? 201u : 41u));
    for (const std::string& text : shown) {
      std::u16string s = vst3host::widen(text);
      double v = -1.0;
      ASSERT_EQ(c->getParamValueByString(static_cast<ParamID>(i), s.data(), &v), kResultOk) << text;
      EXPECT_EQ(display(c, i, v), text);
    }
  }
  struct Parse {
    ParamID id;
    const char* text;
    tresult want;
    const char* shows;
  };
  const Parse table[] = {
      {1, "40 %", kResultOk, "40"},  {1, "-7%", kResultOk, "-7"},    {2, "-3 dB", kResultOk, "-3"},
      {2, "0", kResultOk, "0"},      {1, "101", kResultFalse, ""},   {2, "-21", kResultFalse, ""},
      {2, "3 %", kResultFalse, ""},  {1, "abc", kResultFalse, ""},   {1, "", kResultFalse, ""},
      {0, "TONE", kResultFalse, ""}, {0, "tones", kResultFalse, ""}, {3, "1", kInvalidArgument, ""},
  };
  // A choice reads back as its list point.
  for (const auto& [text, point] :
       {std::pair{"TONES", 0.0}, {"RING MOD", 0.5}, {"TONES+IN", 1.0}}) {
    std::u16string t = vst3host::widen(text);
    double v = -1.0;
    EXPECT_EQ(c->getParamValueByString(0, t.data(), &v), kResultOk);
    EXPECT_EQ(v, point) << text;
  }
  for (const Parse& p : table) {
    std::u16string s = vst3host::widen(p.text);
    double v = -1.0;
    EXPECT_EQ(c->getParamValueByString(p.id, s.data(), &v), p.want) << p.text;
    if (p.want == kResultOk) {
      EXPECT_EQ(display(c, static_cast<int32_t>(p.id), v), p.shows);
    }
  }
}

// Instances whose values came through a call without samples, so that a state taken
// from one describes its next block completely.
class Vst3State : public ::testing::Test {
 protected:
  static std::unique_ptr<Plugin> configured(const std::vector<Point>& points) {
    auto p = std::make_unique<Plugin>(module(), 48000, 1024);
    float* const none[2] = {nullptr, nullptr};
    p->process(none, none, 0, points);
    return p;
  }

  // One block of the test signal, returned.
  static Stereo play(Plugin& p, const std::vector<Point>& points = {}) {
    const Stereo in = zuvTest::testSignal(1024, 11);
    Stereo out = silence(1024);
    float* const ins[2] = {const_cast<float*>(in.left.data()), const_cast<float*>(in.right.data())};
    float* const outs[2] = {out.left.data(), out.right.data()};
    p.process(ins, outs, 1024, points);
    return out;
  }

  const std::vector<Point> settings = {{0, 0, 1.0}, {1, 0, 0.85}, {2, 300, 0.3}};
  std::vector<uint8_t> saved = configured(settings)->state();
};

// Save, a new instance, restore: it plays the next block as the saved one does, its
// controller shows the values, and its own state is the same bytes, read in any chunks.
TEST_F(Vst3State, RestoreGivesTheSameNextBlock) {
  for (int32_t chunk : {0, 1, 5}) {
    SCOPED_TRACE(chunk);
    std::unique_ptr<Plugin> source = configured(settings);
    const std::vector<uint8_t> state = source->state();
    Plugin restored(module(), 48000, 1024);
    ASSERT_EQ(restored.setState(state, chunk), kResultOk);
    EXPECT_EQ(restored.state(), state);
    EXPECT_EQ(restored.state(0), state);
    EXPECT_EQ(restored.controller()->getParamNormalized(0), 1.0);
    EXPECT_EQ(restored.controller()->getParamNormalized(1), static_cast<double>(0.85f));
    EXPECT_EQ(restored.controller()->getParamNormalized(2), static_cast<double>(0.3f));
    const Stereo next = play(*source);
    EXPECT_GT(peak(next), 1e-3f);
    EXPECT_EQ(zuvTest::firstDifference(play(restored), next), -1);
  }
}

// Any damage is refused and leaves the instance as it was: its state and its next block.
TEST_F(Vst3State, BadOrTruncatedStateIsRefusedAndChangesNothing) {
  std::vector<std::vector<uint8_t>> bad;
  for (size_t n = 0; n < saved.size(); ++n) bad.emplace_back(saved.begin(), saved.begin() + n);
  for (size_t byte : {0, 3, 4, 7, 8}) {
    bad.push_back(saved);
    bad.back()[byte] ^= 0x40;
  }
  const float wrong[] = {1.5f, -0.25f, std::nanf(""), INFINITY};
  for (float w : wrong) {
    bad.push_back(saved);
    uint32_t bits;
    std::memcpy(&bits, &w, sizeof bits);
    for (int b = 0; b < 4; ++b) bad.back()[12 + b] = static_cast<uint8_t>(bits >> (8 * b));
  }
  bad.push_back(saved);
  std::fill(bad.back().end() - 32, bad.back().end(), 'x');  // a name without an end

  const std::vector<Point> other = {{0, 0, 0.5}, {1, 0, 0.2}, {2, 0, 0.6}};
  std::unique_ptr<Plugin> target = configured(other), twin = configured(other);
  const std::vector<uint8_t> before = target->state();
  for (const std::vector<uint8_t>& b : bad) {
    EXPECT_EQ(target->setState(b), kResultFalse) << b.size() << " bytes";
    vst3host::MemoryStream s(b);
    EXPECT_EQ(target->controller()->setComponentState(&s), kResultFalse);
  }
  EXPECT_EQ(target->state(), before);
  // The controller kept the values it had.
  EXPECT_EQ(target->controller()->getParamNormalized(1), static_cast<double>(0.2f));
  EXPECT_EQ(zuvTest::firstDifference(play(*target), play(*twin)), -1);
}

// The program name travels with the state, as any text of up to 31 bytes.
TEST_F(Vst3State, ProgramNameTravels) {
  std::vector<uint8_t> named = saved;
  std::fill(named.end() - 32, named.end(), 0);
  const char name[] = "A name of thirty-one bytes, ok.";
  static_assert(sizeof name == 32);
  std::memcpy(named.data() + named.size() - 32, name, sizeof name);
  Plugin target(module(), 48000, 1024);
  ASSERT_EQ(target.setState(named), kResultOk);
  EXPECT_EQ(target.state(), named);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(saved.data() + 24)),
            "Zelvorn Tone Generator");
}

// A NaN from the host's queues or its controller calls is ignored, a value beyond [0, 1]
// clamped: the sound stays finite, and the saved session opens again, to the same sound.
TEST_F(Vst3State, ValuesThatAreNoNumberAreIgnoredAndTheSessionReopens) {
  for (ParamID id : {0u, 1u, 2u}) {
    SCOPED_TRACE(id);
    std::unique_ptr<Plugin> source = configured(settings);
    const Stereo first = play(*source, {{id, 0, kNaN}, {id, 500, kInf}, {id, 700, -kInf}});
    for (size_t k = 0; k < first.frames(); ++k)
      ASSERT_TRUE(std::isfinite(first.left[k]) && std::isfinite(first.right[k])) << k;
    IEditController* c = source->controller();
    const double shown = c->getParamNormalized(id);
    EXPECT_EQ(c->setParamNormalized(id, kNaN), kResultFalse);
    EXPECT_EQ(c->setParamNormalized(id, -kInf), kResultFalse);
    EXPECT_EQ(c->getParamNormalized(id), shown);
    std::unique_ptr<Plugin> unharmed = configured(settings);
    play(*unharmed);
    const std::vector<uint8_t> state = source->state();
    EXPECT_EQ(state, unharmed->state());
    Plugin reopened(module(), 48000, 1024);
    ASSERT_EQ(reopened.setState(state), kResultOk);
    EXPECT_EQ(zuvTest::firstDifference(play(reopened), play(*configured(settings))), -1);

    EXPECT_EQ(c->setParamNormalized(id, 7.5), kResultOk);
    EXPECT_EQ(c->getParamNormalized(id), 1.0);
    EXPECT_EQ(c->setParamNormalized(id, -3.0), kResultOk);
    EXPECT_EQ(c->getParamNormalized(id), 0.0);
    Plugin again(module(), 48000, 1024);
    EXPECT_EQ(again.setState(source->state()), kResultOk);
    EXPECT_EQ(again.controller()->getParamNormalized(id), 0.0);
  }
}

// What the host set through the controller while nothing was processed is what a save
// keeps; the next block's points of the same values then change nothing.
TEST_F(Vst3State, ControllerValuesSetWhileStoppedAreSaved) {
  std::unique_ptr<Plugin> source = configured(settings);
  const std::vector<Point> knobs = {{0, 0, 0.5}, {1, 0, 0.25}, {2, 0, 0.75}};
  for (const Point& k : knobs)
    EXPECT_EQ(source->controller()->setParamNormalized(k.id, k.value), kResultOk);
  const std::vector<uint8_t> state = source->state();
  Plugin reopened(module(), 48000, 1024);
  ASSERT_EQ(reopened.component()->setState(std::make_unique<vst3host::MemoryStream>(state).get()),
            kResultOk);
  for (const Point& k : knobs)
    EXPECT_EQ(reopened.controller()->getParamNormalized(k.id),
              static_cast<double>(static_cast<float>(k.value)));
  // The host's echo of its values, as in the first block after a load.
  const Stereo echoed = play(reopened, knobs);
  EXPECT_EQ(reopened.state(), state);
  Plugin quiet(module(), 48000, 1024);
  ASSERT_EQ(quiet.setState(state), kResultOk);
  EXPECT_EQ(zuvTest::firstDifference(play(quiet), echoed), -1);
  EXPECT_GT(peak(echoed), 1e-3f);
}

// setState alone, with no setComponentState after it: the controller shows what loaded.
TEST_F(Vst3State, ControllerShowsStateLoadedThroughTheComponent) {
  Plugin target(module(), 48000, 1024);
  vst3host::MemoryStream stream(saved);
  ASSERT_EQ(target.component()->setState(&stream), kResultOk);
  EXPECT_EQ(target.controller()->getParamNormalized(0), 1.0);
  EXPECT_EQ(target.controller()->getParamNormalized(1), static_cast<double>(0.85f));
  EXPECT_EQ(target.controller()->getParamNormalized(2), static_cast<double>(0.3f));
}

// A session saved by 1.0.0 (its state built here byte by byte) opens, and sounds as the
// VST 2 build with the same values: Mode decodes as it did, whatever its value.
TEST(Vst3State100, SessionsSavedBy100Reopen) {
  const float values[3] = {0.67f, 0.85f, 0.3f};  // 0.67: RING MOD, by the effect's decoding
  std::vector<uint8_t> blob = {'Z', 'L', 'V', '3', 1, 0, 0, 0};
  for (float v : values)
    for (int b = 0; b < 4; ++b) blob.push_back(static_cast<uint8_t>(bitsOf(v) >> (8 * b)));
  const char name[] = "Saved by 1.0.0";
  for (size_t k = 0; k < 32; ++k)
    blob.push_back(k < sizeof name ? static_cast<uint8_t>(name[k]) : 0);
  ASSERT_EQ(blob.size(), 52u);
  for (int32_t chunk : {0, 1, 7}) {
    Plugin plugin(module(), 44100, 1024);
    ASSERT_EQ(plugin.setState(blob, chunk), kResultOk);
    EXPECT_EQ(plugin.controller()->getParamNormalized(0), 0.5);
    EXPECT_EQ(plugin.controller()->getParamNormalized(1), static_cast<double>(0.85f));
    const Stereo in = zuvTest::testSignal(8192, 4);
    Stereo out = silence(8192), want = silence(8192);
    for (int32_t b = 0; b < 8; ++b) {
      float* const ins[2] = {const_cast<float*>(in.left.data()) + b * 1024,
                             const_cast<float*>(in.right.data()) + b * 1024};
      float* const outs[2] = {out.left.data() + b * 1024, out.right.data() + b * 1024};
      plugin.process(ins, outs, 1024);
    }
    VstPlugin vst2(ZELVORN_VST2_PATH, 44100.0f, 1024);
    for (int32_t i = 0; i < 3; ++i) vst2.setParameter(i, values[i]);
    vst2.render(in, want, 0, 8192);
    EXPECT_EQ(zuvTest::firstDifference(out, want), -1);
    const std::vector<uint8_t> now = plugin.state();
    EXPECT_EQ(std::memcmp(now.data(), "ZLVS", 4), 0);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(now.data() + 24)), name);
  }
}

// Ardour saves, loads and asks for texts on its GUI thread while a DSP thread processes,
// with no lock between them. Every state taken meanwhile is whole: each value is one
// the host set, never a mix of two.
TEST(Vst3Threads, GuiCallsWhileProcessing) {
  Plugin plugin(module(), 44100, 256);
  const std::vector<double> values = {0.1, 0.25, 0.5, 0.75, 0.9};
  std::set<uint32_t> allowed;
  for (double v : values) allowed.insert(bitsOf(static_cast<float>(v)));
  for (int32_t i = 0; i < 3; ++i) allowed.insert(bitsOf(kZuvParams[i].defaultValue));
  for (const zuvChoice& c : kZuvModeChoices) allowed.insert(bitsOf(c.representative));
  std::vector<uint8_t> loaded = plugin.state(0);
  const float put = static_cast<float>(values[3]);
  uint32_t putBits;
  std::memcpy(&putBits, &put, sizeof putBits);
  for (int i = 0; i < 3; ++i)
    for (int b = 0; b < 4; ++b) loaded[12 + 4 * i + b] = static_cast<uint8_t>(putBits >> (8 * b));

  std::thread audio([&] {
    const Stereo in = zuvTest::testSignal(256, 5);
    Stereo out = silence(256);
    float* const ins[2] = {const_cast<float*>(in.left.data()), const_cast<float*>(in.right.data())};
    float* const outs[2] = {out.left.data(), out.right.data()};
    for (int n = 0; n < 2000; ++n) {
      const double v = values[static_cast<size_t>(n) % values.size()];
      plugin.process(ins, outs, 256,
                     {{static_cast<ParamID>(n % 3), (n * 37) % 257, v}, {1, 128, v}});
    }
  });
  int whole = 0;
  for (int n = 0; n < 500; ++n) {
    const std::vector<uint8_t> st = plugin.state(n % 60);
    ASSERT_EQ(st.size(), 56u);
    for (int i = 0; i < 3; ++i) {
      const uint32_t bits = st[12 + 4 * i] | st[13 + 4 * i] << 8 | st[14 + 4 * i] << 16 |
                            static_cast<uint32_t>(st[15 + 4 * i]) << 24;
      whole += allowed.count(bits) == 1;
    }
    if (n % 7 == 0) {
      EXPECT_EQ(plugin.setState(loaded), kResultOk);
    }
    display(plugin.controller(), n % 3, values[static_cast<size_t>(n) % values.size()]);
    plugin.controller()->setParamNormalized(static_cast<ParamID>(n % 3), 0.5);
  }
  audio.join();
  EXPECT_EQ(whole, 500 * 3);
}

}  // namespace
