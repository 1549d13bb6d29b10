// The VST 3 bundle under a host's eye for memory: processing allocates nothing, an
// instance that cannot be built is an answer and not a crash, and loading, playing and
// unloading it a thousand times keeps no memory.
#include <gtest/gtest.h>

#include "alloc_counter.h"
#include "vst2Host.h"
#include "vst3Host.h"

using namespace vst3;

namespace {

constexpr int32_t kFrames = 512;

const char* id(const Uid& u) { return reinterpret_cast<const char*>(u.bytes); }

// Ardour's process call: host objects built once, then reused for every block.
TEST(Vst3Memory, ProcessAllocatesNothing) {
  vst3host::Module module(ZELVORN_VST3_BUNDLE);
  zuvTest::startCountingAllocations();
  vst3host::Plugin plugin(module, 44100.0, kFrames);
  // The counter does see allocations: those of the instance.
  EXPECT_GT(zuvTest::stopCountingAllocations(), 0);

  zuvTest::Stereo in = zuvTest::testSignal(kFrames, 3), out = in;
  float* inputs[2] = {in.left.data(), in.right.data()};
  float* outputs[2] = {out.left.data(), out.right.data()};
  AudioBusBuffers inBus{}, outBus{};
  inBus.numChannels = outBus.numChannels = 2;
  inBus.channelBuffers32 = inputs;
  outBus.channelBuffers32 = outputs;
  vst3host::ParameterChanges none({});
  vst3host::ParameterChanges changes(
      {{0, 0, 0.9}, {1, 100, 0.1}, {1, 300, 0.95}, {2, kFrames, 0.3}, {2, 7000, 0.6}});
  ProcessData data{};
  data.symbolicSampleSize = kSample32;
  data.numInputs = data.numOutputs = 1;
  data.inputs = &inBus;
  data.outputs = &outBus;
  data.outputParameterChanges = &none;

  zuvTest::startCountingAllocations();
  for (int n = 0; n < 100; ++n) {
    data.numSamples = n % 10 == 9 ? 0 : kFrames;
    data.inputParameterChanges = n % 2 == 0 ? &changes : &none;
    plugin.processor()->process(&data);
    plugin.controller()->plainParamToNormalized(1, 0.5);
  }
  EXPECT_EQ(zuvTest::stopCountingAllocations(), 0);
}

// The object, then each of its tables, fails in turn: each time null and kOutOfMemory,
// and the next instance works.
TEST(Vst3Memory, EachFailingAllocationIsRefusedAndTheNextWorks) {
  vst3host::Module module(ZELVORN_VST3_BUNDLE);
  const Uid cid = module.effectClass();
  for (long failing = 1; failing <= 3; ++failing) {
    void* obj = reinterpret_cast<void*>(1);
    zuvTest::failAllocation(failing);
    const tresult r = module.factory()->createInstance(id(cid), id(iid::IComponent), &obj);
    const bool reached = zuvTest::allocationFailed();
    zuvTest::failAllocation(0);
    EXPECT_TRUE(reached) << "allocation " << failing;
    EXPECT_EQ(r, kOutOfMemory) << "allocation " << failing;
    EXPECT_EQ(obj, nullptr) << "allocation " << failing;
  }
  vst3host::Plugin plugin(module, 44100.0, kFrames);
  EXPECT_EQ(plugin.controller()->getParameterCount(), 3);
}

TEST(Vst3Memory, AThousandCyclesKeepNoMemory) {
  zuvTest::expectCyclesKeepNoMemory(
      "vst3", kFrames,
      [](const zuvTest::Stereo& in) { return vst3host::playOnce(ZELVORN_VST3_BUNDLE, in); },
      zuvTest::processMemory());
}

}  // namespace
