// Counts heap allocations made by anything in the process while counting is on, so a
// test can show that a plug-in's audio callback allocates nothing.
#pragma once

namespace zuvTest {
void startCountingAllocations();
long stopCountingAllocations();  // allocations since start
}  // namespace zuvTest
