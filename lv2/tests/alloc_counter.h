// Counts heap allocations made by anything in the process while counting is on, so a
// test can show that a plug-in's audio callback allocates nothing; and fails one on
// request, as a host short of memory would.
#pragma once

#include <cstddef>

#include "unloadCycles.h"

namespace zuvTest {
void startCountingAllocations();
long stopCountingAllocations();  // allocations since start
void failAllocation(long nth);   // the nth allocation from now returns null; 0: none
bool allocationFailed();         // whether the one asked for has failed yet

// What a loop of loads and unloads may not let grow: heap in use, and resident memory.
size_t heapBytes();
size_t residentBytes();
// False under qemu-user (ZELVORN_EMULATED is set): the resident size is then the
// emulator's, whose code cache grows with every load; the heap is still the program's.
bool residentBytesAreOurs();

// The three above as expectCyclesKeepNoMemory reads them.
inline MemoryGauges processMemory() {
  return {heapBytes, residentBytes, "RSS", residentBytesAreOurs()};
}
}  // namespace zuvTest
