// zelvorn-pow-versions: the plug-in binaries call the C library's oldest pow, the tests
// and the renderer of the build machine its newest. This compares the two for every
// float input of both calls the coefficients make: pow(rate - 0.5, 3) and pow(10, e).
// Usage: zelvorn-pow-versions [STRIDE [THREADS]] (every STRIDE-th float; default all).
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

#include "zuvGlibcOldest.h"

extern "C" double zuvOldPow(double, double);
__asm__(".symver zuvOldPow, pow@" ZUV_GLIBC_OLDEST);

namespace {

uint64_t bitsOf(double v) {
  uint64_t b;
  std::memcpy(&b, &v, sizeof b);
  return b;
}

struct Result {
  uint64_t compared = 0, differing = 0;
  uint32_t firstInput = 0;
  int firstCall = 0;
};

void compare(uint64_t begin, uint64_t end, uint64_t stride, Result& r) {
  for (uint64_t n = begin; n < end; n += stride) {
    const uint32_t bits = static_cast<uint32_t>(n);
    float f;
    std::memcpy(&f, &bits, sizeof f);
    const double x = static_cast<double>(f) - 0.5;
    const double e = static_cast<double>(f);
    const bool cube = bitsOf(zuvOldPow(x, 3.0)) != bitsOf(std::pow(x, 3.0));
    const bool decade = bitsOf(zuvOldPow(10.0, e)) != bitsOf(std::pow(10.0, e));
    r.compared += 2;
    if ((cube || decade) && r.differing++ == 0) {
      r.firstInput = bits;
      r.firstCall = cube ? 1 : 2;
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  const uint64_t stride = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 1;
  const unsigned threads = argc > 2 ? static_cast<unsigned>(std::strtoul(argv[2], nullptr, 10)) : 6;
  if (stride == 0 || threads == 0) {
    std::fprintf(stderr, "usage: zelvorn-pow-versions [STRIDE [THREADS]]\n");
    return 2;
  }
  // Each thread takes whole strides of its own part of the 2^32 inputs.
  const uint64_t steps = ((uint64_t{1} << 32) + stride - 1) / stride;
  std::vector<Result> results(threads);
  std::vector<std::thread> workers;
  for (unsigned t = 0; t < threads; ++t) {
    const uint64_t begin = steps * t / threads * stride, end = steps * (t + 1) / threads * stride;
    workers.emplace_back(compare, begin, end, stride, std::ref(results[t]));
  }
  for (std::thread& w : workers) w.join();
  Result all;
  for (const Result& r : results) {
    if (r.differing != 0 && all.differing == 0) {
      all.firstInput = r.firstInput;
      all.firstCall = r.firstCall;
    }
    all.compared += r.compared;
    all.differing += r.differing;
  }
  std::printf("pow@%s against pow: %llu calls compared, %llu differ\n", ZUV_GLIBC_OLDEST,
              static_cast<unsigned long long>(all.compared),
              static_cast<unsigned long long>(all.differing));
  if (all.differing != 0)
    std::printf("first: float bits 0x%08x in %s\n", all.firstInput,
                all.firstCall == 1 ? "pow(x - 0.5, 3)" : "pow(10, x)");
  return all.differing == 0 ? 0 : 1;
}
