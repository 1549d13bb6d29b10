/*
 * Answers a plug-in's calls to its host and checks buffers for stray writes. The callback counts
 * version questions apart from other calls, which get 0. The guarded buffers are filled with a
 * known pattern when made and later compared with it.
 */
#include "testHost.h"

namespace zuvTest {

std::atomic<intptr_t> hostVersion{2400};
std::atomic<int> versionCalls{0};
std::atomic<int> otherCalls{0};

intptr_t hostCallback(AEffect* /*effect*/, int32_t opcode, int32_t /*index*/, intptr_t /*value*/,
                      void* /*ptr*/, float /*opt*/) {
  if (opcode == audioMasterVersion) {
    versionCalls.fetch_add(1, std::memory_order_relaxed);
    return hostVersion.load(std::memory_order_relaxed);
  }
  otherCalls.fetch_add(1, std::memory_order_relaxed);
  return 0;
}

GuardedText::GuardedText(size_t size) : size_(size), bytes_(new char[size + kGuard]) {
  std::memset(bytes_.get(), kFill, size + kGuard);
}

bool GuardedText::untouchedAfterText() const {
  const void* nul = std::memchr(bytes_.get(), '\0', size_);
  // Without a terminator in the first size_ bytes, only a wholly unwritten buffer passes.
  if (nul == nullptr) return untouched();
  return allFill(static_cast<size_t>(static_cast<const char*>(nul) - bytes_.get()) + 1,
                 size_ + kGuard);
}

std::string GuardedText::text() const {
  return std::string(bytes_.get(), strnlen(bytes_.get(), size_));
}

bool GuardedText::allFill(size_t from, size_t to) const {
  for (size_t n = from; n < to; ++n)
    if (static_cast<unsigned char>(bytes_[n]) != kFill) return false;
  return true;
}

GuardedChannel::GuardedChannel(size_t frames, float fill)
    : samples_(frames + 2 * kGuard, floatOf(kGuardBits)) {
  for (size_t k = 0; k < frames; ++k) samples_[kGuard + k] = fill;
}

bool GuardedChannel::guardsIntact() const {
  const size_t last = samples_.size() - kGuard;
  // Compared by bits, since a NaN is unequal even to itself. For 4 frames there are 20 samples:
  // last is 12, so the guards are 0 to 7 and 12 to 19.
  for (size_t k = 0; k < kGuard; ++k)
    if (bitsOf(samples_[k]) != kGuardBits || bitsOf(samples_[last + k]) != kGuardBits) return false;
  return true;
}

}  // namespace zuvTest
