// Construction when memory runs out: the host gets null, nothing leaks, and no exception
// reaches the host's frames. The allocator here fails the Nth allocation on request and
// remembers what the entry allocated.
#include <gtest/gtest.h>

#include <cstdlib>
#include <new>

#include "testHost.h"

namespace {
int failCountdown = 0;  // the allocation that fails; 0: none
bool tracking = false;
// Blocks allocated while tracking is on and not yet freed. At most 16 are recorded.
void* live[16];
int liveCount = 0;

void* allocate(std::size_t size, bool nothrow) {
  // Only tracked allocations count down. With 2, the first one lowers it to 1 and succeeds, the
  // second reaches 0 and fails; later ones succeed again because the counter is no longer
  // positive.
  if (tracking && failCountdown > 0 && --failCountdown == 0) {
    if (nothrow) return nullptr;
    throw std::bad_alloc();
  }
  // malloc(0) may return null, which operator new must not take for success, so one byte is
  // requested.
  void* p = std::malloc(size == 0 ? 1 : size);
  if (p == nullptr) {
    if (nothrow) return nullptr;
    throw std::bad_alloc();
  }
  if (tracking && liveCount < 16) live[liveCount++] = p;
  return p;
}

// Searches the list even when tracking is off, so that a later close is still noticed. The last
// entry fills the hole, as order does not matter.
void release(void* p) {
  for (int n = 0; n < liveCount; ++n)
    if (live[n] == p) {
      live[n] = live[--liveCount];
      break;
    }
  std::free(p);
}

}  // namespace

// These replace the global operators for the whole test program, GoogleTest included, hence the
// tracking switch around the entry call.
void* operator new(std::size_t size) { return allocate(size, false); }
void* operator new[](std::size_t size) { return allocate(size, false); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  return allocate(size, true);
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
  return allocate(size, true);
}
void operator delete(void* p) noexcept { release(p); }
void operator delete[](void* p) noexcept { release(p); }
void operator delete(void* p, std::size_t) noexcept { release(p); }
void operator delete[](void* p, std::size_t) noexcept { release(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { release(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { release(p); }

TEST(AllocationFailure, EveryFailingAllocationGivesNullAndLeaksNothing) {
  // The object, then the octave table, then the sine table.
  for (int failing = 1; failing <= 3; ++failing) {
    liveCount = 0;
    failCountdown = failing;
    tracking = true;
    AEffect* effect = nullptr;
    bool threw = false;
    try {
      effect = VSTPluginMain(zuvTest::hostCallback);
    } catch (...) {
      threw = true;
    }
    // Switched off before the checks, whose own messages may allocate.
    tracking = false;
    EXPECT_FALSE(threw) << failing;
    EXPECT_EQ(effect, nullptr) << failing;
    EXPECT_EQ(failCountdown, 0) << "allocation " << failing << " was not reached";
    EXPECT_EQ(liveCount, 0) << "leaked after failing allocation " << failing;
  }
}

TEST(AllocationFailure, WithMemoryTheSameEntryWorksAndCloseFreesAll) {
  liveCount = 0;
  failCountdown = 0;
  tracking = true;
  AEffect* effect = VSTPluginMain(zuvTest::hostCallback);
  tracking = false;
  ASSERT_NE(effect, nullptr);
  // The object and its two tables.
  EXPECT_EQ(liveCount, 3);
  EXPECT_EQ(effect->dispatcher(effect, effClose, 0, 0, nullptr, 0.0f), 1);
  EXPECT_EQ(liveCount, 0);
}
