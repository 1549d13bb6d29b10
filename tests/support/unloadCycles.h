// A thousand cycles of one format's binary (load, make, play and release an instance,
// unload), held to what a host that reloads plug-ins all day needs: every reload sounds
// as the first did, and no cycle keeps memory. Each format brings only its cycle and the
// process's gauges.
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdio>
#include <functional>

#include "vst2Host.h"

namespace zuvTest {

// How a system measures what a loop of loads and unloads may not let grow.
struct MemoryGauges {
  size_t (*heap)();          // bytes in use in the process's heaps
  size_t (*resident)();      // pages the process holds: resident, or committed
  const char* residentName;  // how the second figure prints
  bool residentIsOurs;       // false: printed but held to nothing (an emulator's)
};

// One cycle: returns what the instance played of `in`, `frames` long.
using UnloadCycle = std::function<Stereo(const Stereo&)>;

// The loader, stdio and the C library's heaps settle during the first cycles; after them
// a cycle that keeps even a small block adds it a thousand times over. `stillLoaded`, if
// given, tells whether the binary stayed in the process after a cycle.
inline void expectCyclesKeepNoMemory(const char* format, size_t frames, const UnloadCycle& cycle,
                                     const MemoryGauges& gauges,
                                     const std::function<bool()>& stillLoaded = nullptr) {
  constexpr int kWarmUp = 20, kCycles = 1000;
  const Stereo in = testSignal(frames, 7);
  const Stereo first = cycle(in);
  if (stillLoaded) {
    ASSERT_FALSE(stillLoaded()) << format << ": unloading left the binary loaded";
  }
  for (int n = 1; n < kWarmUp; ++n) cycle(in);
  const size_t heap0 = gauges.heap(), resident0 = gauges.resident();
  long changed = -1, stayed = -1;
  for (int n = 0; n < kCycles; ++n) {
    if (firstDifference(cycle(in), first) >= 0 && changed < 0) changed = n;
    if (stillLoaded && stillLoaded() && stayed < 0) stayed = n;
  }
  const double heapPerCycle = (static_cast<double>(gauges.heap()) - heap0) / kCycles;
  const double residentPerCycle = (static_cast<double>(gauges.resident()) - resident0) / kCycles;
  std::printf("%s: heap %+.1f B, %s %+.1f B per cycle\n", format, heapPerCycle, gauges.residentName,
              residentPerCycle);
  EXPECT_EQ(changed, -1) << "a reload sounded different";
  EXPECT_EQ(stayed, -1) << "a cycle left the binary loaded";
  EXPECT_LT(heapPerCycle, 64.0);
  if (gauges.residentIsOurs) {
    EXPECT_LT(residentPerCycle, 1024.0);
  }
}

}  // namespace zuvTest
