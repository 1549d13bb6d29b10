// Zelvorn.clap under a host's eye for memory: processing and flushing allocate nothing,
// an instance that cannot be built is null and not a crash, and loading, playing and
// unloading it a thousand times keeps no memory.
#include <gtest/gtest.h>

#include "alloc_counter.h"
#include "clapHost.h"
#include "vst2Host.h"

using claphost::EventList;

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

TEST(ClapMemory, AThousandCyclesKeepNoMemory) {
  zuvTest::expectCyclesKeepNoMemory(
      "clap", kFrames,
      [](const zuvTest::Stereo& in) { return claphost::playOnce(ZELVORN_CLAP_PATH, in); },
      zuvTest::processMemory());
}

}  // namespace
