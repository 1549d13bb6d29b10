// The executable's malloc family stands in for glibc's for every library in the process,
// the plug-ins loaded with dlopen included, and forwards to glibc's own entry points.
#include "alloc_counter.h"

#include <malloc.h>
#include <unistd.h>

#include <atomic>
#include <cstddef>
#include <cstdio>
#include <cstdlib>

extern "C" {
// Declared by hand so that the replacements below can reach glibc's allocator; calling malloc from
// inside malloc would recurse without end.
void* __libc_malloc(size_t);
void* __libc_calloc(size_t, size_t);
void* __libc_realloc(void*, size_t);
void* __libc_memalign(size_t, size_t);
void __libc_free(void*);
}

namespace {
std::atomic<bool> counting{false};
std::atomic<long> allocations{0};
// Calls left until the one to refuse; at zero or below nothing is refused.
std::atomic<long> failCountdown{0};

// Counts the allocation and says whether it may succeed.
bool admit() {
  if (counting.load(std::memory_order_relaxed)) allocations.fetch_add(1, std::memory_order_relaxed);
  // With 3 stored, fetch_sub returns 3, 2 and then 1: the third call is refused and leaves 0,
  // which the first test lets through from then on.
  return failCountdown.load(std::memory_order_relaxed) <= 0 || failCountdown.fetch_sub(1) != 1;
}
}  // namespace

extern "C" {
void* malloc(size_t n) { return admit() ? __libc_malloc(n) : nullptr; }
void* calloc(size_t n, size_t size) { return admit() ? __libc_calloc(n, size) : nullptr; }
// A refused realloc returns null and leaves the block at p allocated, as the C standard has it.
void* realloc(void* p, size_t n) { return admit() ? __libc_realloc(p, n) : nullptr; }
void* aligned_alloc(size_t alignment, size_t n) {
  return admit() ? __libc_memalign(alignment, n) : nullptr;
}
int posix_memalign(void** out, size_t alignment, size_t n) {
  void* p = admit() ? __libc_memalign(alignment, n) : nullptr;
  // On failure *out stays untouched and the error is the return value.
  if (p == nullptr) return 12;  // ENOMEM
  *out = p;
  return 0;
}
void free(void* p) { __libc_free(p); }
}

namespace zuvTest {
void startCountingAllocations() {
  // Zeroed before counting starts, or an allocation made by another thread in between would be
  // lost.
  allocations.store(0);
  counting.store(true);
}
long stopCountingAllocations() {
  counting.store(false);
  return allocations.load();
}
void failAllocation(long nth) { failCountdown.store(nth); }
bool allocationFailed() { return failCountdown.load() == 0; }

size_t heapBytes() {
  const struct mallinfo2 m = mallinfo2();
  // uordblks leaves out the blocks glibc maps directly with mmap; hblkhd adds them.
  return m.uordblks + m.hblkhd;
}

size_t residentBytes() {
  long pages = 0, resident = 0;
  FILE* f = std::fopen("/proc/self/statm", "r");
  // The first two fields of statm are total and resident size in pages; a failed read gives 0
  // bytes.
  if (f == nullptr || std::fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = 0;
  if (f != nullptr) std::fclose(f);
  return static_cast<size_t>(resident) * static_cast<size_t>(sysconf(_SC_PAGESIZE));
}

bool residentBytesAreOurs() { return std::getenv("ZELVORN_EMULATED") == nullptr; }

}  // namespace zuvTest
