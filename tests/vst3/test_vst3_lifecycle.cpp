// The VST 3 bundle under a host's eye for memory: processing allocates nothing, an
// instance that cannot be built is an answer and not a crash, and loading, playing and
// unloading it a thousand times keeps no memory.
#include <gtest/gtest.h>

#include "alloc_counter.h"
#include "vst2Host.h"
#include "vst3Host.h"

using namespace vst3;
using zuvTest::heapBytes;
using zuvTest::residentBytes;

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

// Load the module, make, play and release an instance, unload.
zuvTest::Stereo cycle(const zuvTest::Stereo& in) {
  vst3host::Module module(ZELVORN_VST3_BUNDLE);
  vst3host::Plugin plugin(module, 44100.0, kFrames);
  zuvTest::Stereo out = in;
  float* const ins[2] = {const_cast<float*>(in.left.data()), const_cast<float*>(in.right.data())};
  float* const outs[2] = {out.left.data(), out.right.data()};
  plugin.process(ins, outs, kFrames, {{0, 0, 0.8}});
  return out;
}

// The loader, stdio and glibc's arenas settle during the first cycles; after them a
// cycle that keeps even a small block adds it a thousand times over.
TEST(Vst3Memory, AThousandCyclesKeepNoMemory) {
  constexpr int kWarmUp = 20, kCycles = 1000;
  const zuvTest::Stereo in = zuvTest::testSignal(kFrames, 7);
  const zuvTest::Stereo first = cycle(in);
  for (int n = 1; n < kWarmUp; ++n) cycle(in);
  const size_t heap0 = heapBytes(), rss0 = residentBytes();
  long changed = -1;
  for (int n = 0; n < kCycles; ++n)
    if (zuvTest::firstDifference(cycle(in), first) >= 0 && changed < 0) changed = n;
  const double heapPerCycle = (static_cast<double>(heapBytes()) - heap0) / kCycles;
  const double rssPerCycle = (static_cast<double>(residentBytes()) - rss0) / kCycles;
  std::printf("vst3: heap %+.1f B, RSS %+.1f B per cycle\n", heapPerCycle, rssPerCycle);
  EXPECT_EQ(changed, -1) << "a reload sounded different";
  EXPECT_LT(heapPerCycle, 64.0);
  if (zuvTest::residentBytesAreOurs()) {
    EXPECT_LT(rssPerCycle, 1024.0);
  }
}

}  // namespace
