// Many instances of the built plug-in opened, rendered on parallel threads and closed,
// round after round: each must sound exactly as a lone instance with the same settings,
// and every round must give back all the memory it took.
#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <thread>
#include <vector>

#include "vst_host.h"

// The sanitizer allocators count live bytes exactly. glibc's own figures also move with
// its per-thread caches and arenas, so a release build checks the sound only and leaves
// leaks to the asan build.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
extern "C" size_t __sanitizer_get_current_allocated_bytes();
constexpr bool kExactAllocationCount = true;
size_t allocatedBytes() { return __sanitizer_get_current_allocated_bytes(); }
#else
constexpr bool kExactAllocationCount = false;
size_t allocatedBytes() { return 0; }
#endif

using zuvTest::Instance;

namespace {

using zuvTest::Setting;

// Fast sweeps at a low sample rate fold often within the few thousand samples rendered.
const Setting kSettings[] = {
    {44100.0f, 0.2f, 0.7f, 0.5f}, {8000.0f, 0.2f, 1.0f, 0.9f},   {8000.0f, 0.5f, 0.0f, 0.3f},
    {48000.0f, 1.0f, 0.5f, 1.0f}, {11025.0f, 0.9f, 0.95f, 0.0f}, {96000.0f, 0.4f, 0.1f, 0.6f},
};
constexpr size_t kSettingCount = sizeof kSettings / sizeof kSettings[0];
constexpr int32_t kFrames = 24000;

// Deterministic input and block sizes per setting, so every instance of a setting gets
// the same samples in the same blocks.
std::vector<float> render(Instance& p, size_t setting) {
  const Setting& s = kSettings[setting];
  p.sampleRate(s.sampleRate);
  p.set(0, s.mode);
  p.set(1, s.rate);
  p.set(2, s.level);
  std::mt19937 rng(static_cast<uint32_t>(setting) + 1);
  std::uniform_real_distribution<float> sample(-1.0f, 1.0f);
  std::vector<float> in0(kFrames), in1(kFrames), out0(kFrames), out1(kFrames);
  for (int32_t k = 0; k < kFrames; ++k) {
    in0[k] = sample(rng);
    in1[k] = sample(rng);
  }
  for (int32_t done = 0; done < kFrames;) {
    const int32_t n = std::min<int32_t>(kFrames - done, 1 + static_cast<int32_t>(rng() % 700));
    float* ins[2] = {in0.data() + done, in1.data() + done};
    float* outs[2] = {out0.data() + done, out1.data() + done};
    p.effect->processReplacing(p.effect, ins, outs, n);
    done += n;
  }
  EXPECT_EQ(std::memcmp(out0.data(), out1.data(), sizeof(float) * kFrames), 0);
  return out0;
}

}  // namespace

TEST(LifecycleSoak, ParallelInstancesSoundAloneAndGiveMemoryBack) {
  std::vector<std::vector<float>> lone(kSettingCount);
  for (size_t s = 0; s < kSettingCount; ++s) {
    Instance p;
    lone[s] = render(p, s);
  }

  constexpr int kRounds = 8;
  constexpr size_t kInstances = 24;
  constexpr size_t kThreads = 6;
  size_t baseline = 0;
  for (int round = 0; round < kRounds; ++round) {
    SCOPED_TRACE(round);
    // Even rounds open and close on the test thread, odd ones on the rendering threads,
    // as hosts that scan or load plug-ins in parallel do.
    const bool openOnWorkers = round % 2 == 1;
    std::vector<std::unique_ptr<Instance>> instances(kInstances);
    if (!openOnWorkers)
      for (std::unique_ptr<Instance>& p : instances) p = std::make_unique<Instance>();
    std::vector<std::vector<float>> outputs(kInstances);
    std::vector<std::thread> threads;
    for (size_t t = 0; t < kThreads; ++t)
      threads.emplace_back([&, t] {
        for (size_t i = t; i < kInstances; i += kThreads) {
          if (openOnWorkers) instances[i] = std::make_unique<Instance>();
          outputs[i] = render(*instances[i], (i + round) % kSettingCount);
          if (openOnWorkers) instances[i].reset();
        }
      });
    for (std::thread& t : threads) t.join();
    for (size_t i = 0; i < kInstances; ++i)
      EXPECT_EQ(std::memcmp(outputs[i].data(), lone[(i + round) % kSettingCount].data(),
                            sizeof(float) * kFrames),
                0)
          << "instance " << i;
    instances.clear();
    outputs.clear();
    outputs.shrink_to_fit();
    threads.clear();
    threads.shrink_to_fit();
    if (round == 0) baseline = allocatedBytes();
    if (kExactAllocationCount) {
      EXPECT_EQ(allocatedBytes(), baseline);
    }
  }
}
