// Zelvorn.clap under a host's eye for memory: processing and flushing allocate nothing,
// an instance that cannot be built is null and not a crash, and loading, playing and
// unloading it a thousand times keeps no memory.
#include <gtest/gtest.h>

#include "alloc_counter.h"
#include "clapHost.h"
#include "vst2Host.h"

using claphost::EventList;
using zuvTest::heapBytes;
using zuvTest::residentBytes;

namespace {

constexpr uint32_t kFrames = 512;

TEST(ClapMemory, ProcessAndFlushAllocateNothing) {
  claphost::Module module(ZELVORN_CLAP_PATH);
  zuvTest::startCountingAllocations();
  claphost::Plugin plugin(module, 44100.0, kFrames);
  // The counter does see allocations: those of the instance.
  EXPECT_GT(zuvTest::stopCountingAllocations(), 0);

  zuvTest::Stereo in = zuvTest::testSignal(kFrames, 3), out = in;
  float* const ins[2] = {in.left.data(), in.right.data()};
  float* const outs[2] = {out.left.data(), out.right.data()};
  EventList none, changes;
  changes.value(0, 0, 2).value(100, 1, 0.1).value(300, 1, 0.95).value(kFrames, 2, 0.3);
  changes.value(7, 2, 0.5, nullptr, 3);
  zuvTest::startCountingAllocations();
  for (int n = 0; n < 100; ++n) {
    plugin.process(ins, n % 3 == 0 ? ins : outs, n % 10 == 9 ? 0 : kFrames,
                   n % 2 == 0 ? changes : none);
    if (n % 10 == 5) {
      plugin.plugin()->stopProcessing(plugin.plugin());
      plugin.flush(changes);
      plugin.plugin()->startProcessing(plugin.plugin());
    }
  }
  const long counted = zuvTest::stopCountingAllocations();
  EXPECT_EQ(counted, 0);
}

// The instance, then each of its tables, fails in turn: each time null, and the next
// instance works.
TEST(ClapMemory, EachFailingAllocationIsRefusedAndTheNextWorks) {
  claphost::Module module(ZELVORN_CLAP_PATH);
  claphost::Host host;
  const clap::PluginFactory* f = module.factory();
  for (long failing = 1; failing <= 3; ++failing) {
    zuvTest::failAllocation(failing);
    const clap::Plugin* p = f->createPlugin(f, host.host(), "zuv.zelvorn");
    const bool reached = zuvTest::allocationFailed();
    zuvTest::failAllocation(0);
    EXPECT_TRUE(reached) << "allocation " << failing;
    EXPECT_EQ(p, nullptr) << "allocation " << failing;
    if (p != nullptr) p->destroy(p);
  }
  claphost::Plugin plugin(module, 44100.0, kFrames);
  EXPECT_EQ(plugin.params().count(plugin.plugin()), 3u);
}

// Load the file, make, play, save, load and destroy an instance, unload.
zuvTest::Stereo cycle(const zuvTest::Stereo& in) {
  claphost::Module module(ZELVORN_CLAP_PATH);
  claphost::Plugin plugin(module, 44100.0, kFrames);
  zuvTest::Stereo out = in;
  float* const ins[2] = {const_cast<float*>(in.left.data()), const_cast<float*>(in.right.data())};
  float* const outs[2] = {out.left.data(), out.right.data()};
  plugin.process(ins, outs, kFrames, EventList().value(0, 0, 2));
  plugin.load(plugin.save());
  return out;
}

// The loader, stdio and glibc's arenas settle during the first cycles; after them a
// cycle that keeps even a small block adds it a thousand times over.
TEST(ClapMemory, AThousandCyclesKeepNoMemory) {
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
  std::printf("clap: heap %+.1f B, RSS %+.1f B per cycle\n", heapPerCycle, rssPerCycle);
  EXPECT_EQ(changed, -1) << "a reload sounded different";
  EXPECT_LT(heapPerCycle, 64.0);
  if (zuvTest::residentBytesAreOurs()) {
    EXPECT_LT(rssPerCycle, 1024.0);
  }
}

}  // namespace
