// Every table stage this CPU runs against the one-sample-at-a-time loop kept with the
// benchmarks: the same bits in every output sample and the same phase and increment after
// every block, through parameter changes, odd blocks, folds both ways and odd buffers.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <random>
#include <thread>
#include <vector>

#include "flushToZero.h"
#include "plain_loop.h"
#include "testHost.h"
#include "zuvToneRun.h"
#include "zuvZelvorn.h"

#if defined(__x86_64__)
#include <cpuid.h>
#endif

namespace {
using zuvTest::hostCallback;

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

struct Path {
  zuvRenderPath path;
  const char* name;
};
constexpr Path kPaths[] = {{zuvRenderPath::Baseline, "baseline"},
                           {zuvRenderPath::Avx2, "AVX2"},
                           {zuvRenderPath::Avx128, "128-bit AVX2"}};

// The stages give x86-64's NaNs everywhere; the plain loop gives the NaNs of the CPU it
// runs on. On aarch64 that differs in the NaN it makes (sign clear) and in which of two it
// passes on (input NaNs), so there a NaN matches any NaN where the plain loop made one
// or the input held a NaN or an infinity.
bool sameSample(float stage, float plain, float in0, float in1) {
  if (bitsOf(stage) == bitsOf(plain)) return true;
#if defined(__aarch64__)
  const bool madeHere = bitsOf(plain) == 0x7fc00000u;
  const bool oddInput = !std::isfinite(in0) || !std::isfinite(in1);
  return std::isnan(stage) && std::isnan(plain) && (madeHere || oddInput);
#else
  (void)in0;
  (void)in1;
  return false;
#endif
}

// Asked of the CPU here, not of the effect: AVX2 in CPUID leaf 7, and the YMM state
// enabled by the system (XCR0 bits 1 and 2). No other processor has it.
bool cpuHasAvx2() {
#if !defined(__x86_64__)
  return false;
#else
  unsigned a, b, c, d;
  if (!__get_cpuid(1, &a, &b, &c, &d) || (c & bit_OSXSAVE) == 0 || (c & bit_AVX) == 0) return false;
  unsigned xcr0, xcr0High;
  asm volatile("xgetbv" : "=a"(xcr0), "=d"(xcr0High) : "c"(0));
  if ((xcr0 & 6u) != 6u) return false;
  if (!__get_cpuid_count(7, 0, &a, &b, &c, &d)) return false;
  return (b & bit_AVX2) != 0;
#endif
}

bool cpuHas(zuvRenderPath path) { return path == zuvRenderPath::Baseline || cpuHasAvx2(); }

// This CPU's CPUID leaf 1 signature when it is an AMD one, else 0.
uint32_t amdSignature() {
#if defined(__x86_64__)
  unsigned a, b, c, d;
  char vendor[13] = {};
  if (!__get_cpuid(0, &a, &b, &c, &d)) return 0;
  std::memcpy(vendor, &b, 4);
  std::memcpy(vendor + 4, &d, 4);
  std::memcpy(vendor + 8, &c, 4);
  if (std::strcmp(vendor, "AuthenticAMD") != 0 || !__get_cpuid(1, &a, &b, &c, &d)) return 0;
  return a;
#else
  return 0;
#endif
}

// How the host lays out its buffers for a block.
enum class Buffers { Separate, InPlace, Crossed };

// The effect on a forced path, and the plain loop fed the same coefficients at each
// block start.
struct Twin {
  zuvZelvorn fx{hostCallback};
  zuvPlain::Engine plain{};
  std::mt19937 rng{11};

  explicit Twin(zuvRenderPath path) {
    EXPECT_TRUE(fx.selectRenderPath(path));
    EXPECT_EQ(fx.renderPath(), path);
    plain.sine = fx.sineTableData();
    plain.octave = fx.octaveTableData();
    plain.period = fx.tablePeriod();
    plain.phase = fx.currentPhase();
    plain.increment = fx.currentIncrement();
  }

  // Input drawn from noise with, now and then, a value a host may pass on.
  std::vector<float> input(int32_t frames) {
    static constexpr float kOdd[] = {0.0f, -0.0f, 1e-40f, -3e-39f, 1e30f, kInf, -kInf, kNaN};
    std::uniform_real_distribution<float> noise(-1.0f, 1.0f);
    std::uniform_int_distribution<int> pick(0, 200);
    std::vector<float> v(static_cast<size_t>(std::max(frames, 0)));
    for (float& x : v) {
      const int n = pick(rng);
      x = n < 8 ? kOdd[n] : noise(rng);
    }
    return v;
  }

  // One block on both; true when every sample and the state match bit for bit.
  ::testing::AssertionResult block(int32_t frames, Buffers layout = Buffers::Separate) {
    plain.mode = fx.currentMode();
    plain.sweepFactor = fx.currentSweepFactor();
    plain.outputGain = fx.currentOutputGain();
    const std::vector<float> a = input(frames), b = input(frames);
    const size_t n = a.size();

    std::vector<float> pa = a, pb = b, pl(n, 7.0f), pr(n, 7.0f);
    float* pins[2] = {pa.data(), pb.data()};
    float* pouts[2] = {pl.data(), pr.data()};
    zuvPlain::render(plain, pins, pouts, frames);

    zuvTest::GuardedChannel fa(n), fb(n), fl(n, 7.0f), fr(n, 7.0f);
    std::copy(a.begin(), a.end(), fa.data());
    std::copy(b.begin(), b.end(), fb.data());
    float* fins[2] = {fa.data(), fb.data()};
    float* fouts[2] = {fl.data(), fr.data()};
    if (layout == Buffers::InPlace) {
      fouts[0] = fa.data();
      fouts[1] = fb.data();
    } else if (layout == Buffers::Crossed) {
      fouts[0] = fb.data();
      fouts[1] = fa.data();
    }
    fx.processReplacing(fins, fouts, frames);

    if (!(fa.guardsIntact() && fb.guardsIntact() && fl.guardsIntact() && fr.guardsIntact()))
      return ::testing::AssertionFailure()
             << "a block of " << frames << " wrote outside its buffers";

    for (size_t k = 0; k < n; ++k)
      if (!sameSample(fouts[0][k], pl[k], a[k], b[k]) ||
          !sameSample(fouts[1][k], pr[k], a[k], b[k]))
        return ::testing::AssertionFailure()
               << "sample " << k << " of " << frames << ": " << fouts[0][k] << ", " << fouts[1][k]
               << " where the plain loop gives " << pl[k];
    if (bitsOf(fx.currentPhase()) != bitsOf(plain.phase) ||
        bitsOf(fx.currentIncrement()) != bitsOf(plain.increment))
      return ::testing::AssertionFailure()
             << "state after " << frames << ": phase " << fx.currentPhase() << " increment "
             << fx.currentIncrement() << " where the plain loop has " << plain.phase << ", "
             << plain.increment;
    return ::testing::AssertionSuccess();
  }
};

using zuvTest::Setting;

// Long renders under one setting, in blocks of every awkward length.
struct Scenario {
  const char* what;
  Setting setting;
  int64_t samples;
};

const Scenario kScenarios[] = {
    {"default rise, tones", {44100.0f, 0.2f, 0.7f, 0.5f}, 400000},  // passes the first fold
    {"fastest rise at a low rate folds down often", {1000.0f, 0.5f, 1.0f, 0.7f}, 60000},
    {"fastest fall at a low rate folds up often", {1000.0f, 1.0f, 0.0f, 0.3f}, 60000},
    {"falling, mixed with the input", {44100.0f, 1.0f, 0.3f, 0.5f}, 30000},
    {"standstill reads phase 511", {44100.0f, 0.5f, 0.5f, 0.5f}, 20000},
    {"factor clamped at 2: a fold every sample", {0.5f, 0.2f, 0.9f, 0.5f}, 5000},
    {"factor exactly 2 sweeps", {1.25f, 0.2f, 1.0f, 0.5f}, 5000},
    {"factor clamped at 0.5: a fold up every sample", {0.5f, 0.2f, 0.1f, 0.5f}, 5000},
    {"factor exactly 0.5 sweeps", {2.5f, 0.2f, 0.0f, 0.5f}, 5000},
    {"sample rate 0: NaN factor holds the pitch", {0.0f, 0.5f, 0.5f, 0.5f}, 5000},
    {"mode below 0 gives the tone", {44100.0f, -0.5f, 0.8f, 0.5f}, 5000},
    {"mode above 2 ring-modulates", {44100.0f, 1.2f, 0.2f, 0.5f}, 5000},
    {"subnormal gain", {44100.0f, 1.0f, 0.7f, -19.0f}, 5000},
    {"infinite gain", {44100.0f, 0.5f, 0.7f, 30.0f}, 5000},
    // Where a run's bound must allow for rounding: the increment creeps down to a fold.
    {"slow fall at 96 kHz", {96000.0f, 0.2f, 0.05f, 0.5f}, 600000},
};

void apply(zuvZelvorn& fx, const Setting& s) {
  fx.setSampleRate(s.sampleRate);
  fx.setParameter(0, s.mode);
  fx.setParameter(1, s.rate);
  fx.setParameter(2, s.level);
}

// Runs every scenario on every path this CPU has; a path it lacks is reported, not run.
template <class Body>
void onEachPath(Body body) {
  for (const Path& p : kPaths) {
    if (!cpuHas(p.path)) {
      std::printf("this CPU has no %s path; not tested here\n", p.name);
      continue;
    }
    SCOPED_TRACE(p.name);
    body(p.path);
  }
}
}  // namespace

// ZELVORN_CPU_WITHOUT_AVX2 is set where the suite runs on an emulated CPU that lacks it:
// there the run proves nothing unless the CPU really hides AVX2.
TEST(RenderPaths, ConstructionPicksTheFastestPathTheCpuRuns) {
  if (std::getenv("ZELVORN_CPU_WITHOUT_AVX2") != nullptr) {
    ASSERT_FALSE(cpuHasAvx2());
  }
  for (const Path& p : kPaths) EXPECT_EQ(zuvZelvorn::cpuRuns(p.path), cpuHas(p.path)) << p.name;
  zuvZelvorn fx{hostCallback};
  const uint32_t amd = amdSignature();
  zuvRenderPath expected = zuvRenderPath::Baseline;
  if (cpuHasAvx2())
    expected = amd != 0 && zuvRun::amdSplitsWideOperations(amd) ? zuvRenderPath::Avx128
                                                                : zuvRenderPath::Avx2;
  std::printf("CPUID signature %08x; path %d\n", amd, static_cast<int>(fx.renderPath()));
  EXPECT_EQ(fx.renderPath(), expected);
  EXPECT_TRUE(fx.selectRenderPath(zuvRenderPath::Baseline));
  EXPECT_EQ(fx.renderPath(), zuvRenderPath::Baseline);
  if (!cpuHasAvx2()) {
    EXPECT_FALSE(fx.selectRenderPath(zuvRenderPath::Avx2));
    EXPECT_EQ(fx.renderPath(), zuvRenderPath::Baseline);
  }
}

// Leaf 1 signatures of shipped processors: only Zen and Zen+ split 256-bit operations.
TEST(RenderPaths, OnlyZenAndZenPlusTakeThe128BitStage) {
  const struct {
    uint32_t signature;
    bool splits;
    const char* cpu;
  } kCpus[] = {
      {0x00800f12u, true, "EPYC 7001 (Zen, family 17h model 01h)"},
      {0x00800f82u, true, "Ryzen 2000 (Zen+, model 08h)"},
      {0x00810f10u, true, "Ryzen 2000G (Zen, model 11h)"},
      {0x00810f81u, true, "Ryzen 3000G (Zen+, model 18h)"},
      {0x00820f01u, true, "Ryzen 3000U Dali (Zen, model 20h)"},
      {0x00830f10u, false, "EPYC 7002 (Zen 2, model 31h)"},
      {0x00860f01u, false, "Ryzen 4000 (Zen 2, model 60h)"},
      {0x00870f10u, false, "Ryzen 3000 (Zen 2, model 71h)"},
      {0x00a00f11u, false, "EPYC 7003 (Zen 3, family 19h model 01h)"},
      {0x00a10f11u, false, "EPYC 9004 (Zen 4, family 19h model 11h)"},
      {0x00b00f20u, false, "Zen 5 (family 1Ah)"},
      {0x00600f20u, false, "FX (Bulldozer, family 15h)"},
      {0x00050654u, false, "Intel Xeon Skylake-SP (family 6 model 55h)"},
      {0x000306c3u, false, "Intel Haswell (family 6 model 3Ch)"},
  };
  for (const auto& c : kCpus)
    EXPECT_EQ(zuvRun::amdSplitsWideOperations(c.signature), c.splits) << c.cpu;
}

TEST(RenderPaths, TablesMatchTheFillAsDefinedInEveryEntry) {
  zuvZelvorn fx{hostCallback};
  float sine[zuvZelvorn::kTableSize], octave[zuvZelvorn::kTableSize];
  zuvPlain::fillTables(sine, octave);
  for (int32_t i = 0; i < zuvZelvorn::kTableSize; ++i) {
    ASSERT_EQ(bitsOf(fx.sineTableData()[i]), bitsOf(sine[i])) << i;
    ASSERT_EQ(bitsOf(fx.octaveTableData()[i]), bitsOf(octave[i])) << i;
  }
}

// The process's first instances, built at once as a host opening a session builds them:
// every one holds the tables in full, in its own memory.
TEST(RenderPaths, InstancesBuiltAtOnceOnManyThreadsEachHoldTheTables) {
  float sine[zuvZelvorn::kTableSize], octave[zuvZelvorn::kTableSize];
  zuvPlain::fillTables(sine, octave);
  constexpr int kThreads = 8, kEach = 4;
  std::vector<std::unique_ptr<zuvZelvorn>> built(kThreads * kEach);
  std::atomic<int> ready{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&, t] {
      ready.fetch_add(1);
      while (ready.load() < kThreads) {
      }
      for (int n = 0; n < kEach; ++n)
        built[t * kEach + n] = std::make_unique<zuvZelvorn>(hostCallback);
    });
  for (std::thread& t : threads) t.join();
  for (size_t n = 0; n < built.size(); ++n) {
    const zuvZelvorn& fx = *built[n];
    if (n > 0) {
      ASSERT_NE(fx.octaveTableData(), built[0]->octaveTableData());
    }
    ASSERT_EQ(std::memcmp(fx.sineTableData(), sine, sizeof sine), 0) << n;
    ASSERT_EQ(std::memcmp(fx.octaveTableData(), octave, sizeof octave), 0) << n;
    ASSERT_EQ(std::memcmp(fx.quadTableData(), built[0]->quadTableData(),
                          sizeof(zuvQuad) * zuvZelvorn::kTableSize),
              0)
        << n;
  }
}

TEST(RenderPaths, QuadsHoldEachEntryAndItsSuccessor) {
  zuvZelvorn fx{hostCallback};
  const float* sine = fx.sineTableData();
  const float* octave = fx.octaveTableData();
  for (int32_t i = 0; i < zuvZelvorn::kTableSize; ++i) {
    const int32_t j = std::min(i + 1, zuvZelvorn::kTableSize - 1);
    const zuvQuad& q = fx.quadTableData()[i];
    ASSERT_EQ(bitsOf(q.sineI), bitsOf(sine[i])) << i;
    ASSERT_EQ(bitsOf(q.octaveI), bitsOf(octave[i])) << i;
    ASSERT_EQ(bitsOf(q.sineJ), bitsOf(sine[j])) << i;
    ASSERT_EQ(bitsOf(q.octaveJ), bitsOf(octave[j])) << i;
  }
}

TEST(RenderPaths, LongRendersMatchThePlainLoopInOddBlocks) {
  // Lengths around the run and vector widths, and long ones.
  const int32_t lengths[] = {1, 2, 3, 4, 5, 7, 8, 9, 15, 16, 17, 31, 33, 63, 64, 65, 511, 4097};
  onEachPath([&](zuvRenderPath path) {
    for (const Scenario& sc : kScenarios) {
      SCOPED_TRACE(sc.what);
      Twin t(path);
      apply(t.fx, sc.setting);
      int64_t done = 0;
      for (size_t n = 0; done < sc.samples; ++n) {
        const int32_t frames = lengths[n % std::size(lengths)];
        ASSERT_TRUE(t.block(frames));
        done += frames;
      }
    }
  });
}

TEST(RenderPaths, ParameterChangesBetweenBlocksMatchThePlainLoop) {
  onEachPath([](zuvRenderPath path) {
    Twin t(path);
    std::mt19937 rng(5);
    std::uniform_int_distribution<int32_t> length(0, 1500);
    std::uniform_int_distribution<int32_t> index(0, 3);
    std::uniform_real_distribution<float> value(-0.2f, 1.2f);
    for (int n = 0; n < 400; ++n) {
      t.fx.setParameter(index(rng), value(rng));
      if (n % 50 == 0) t.fx.setSampleRate(n % 100 == 0 ? 2000.0f : 48000.0f);
      ASSERT_TRUE(t.block(length(rng))) << "block " << n;
    }
    ASSERT_TRUE(t.block(0));
    ASSERT_TRUE(t.block(-3));
  });
}

TEST(RenderPaths, InPlaceAndCrossedBuffersMatchThePlainLoop) {
  onEachPath([](zuvRenderPath path) {
    for (float mode : {0.2f, 0.5f, 1.0f}) {
      for (Buffers layout : {Buffers::InPlace, Buffers::Crossed}) {
        SCOPED_TRACE(layout == Buffers::InPlace ? "in place" : "crossed");
        Twin t(path);
        t.fx.setParameter(0, mode);
        for (int32_t frames : {700, 13, 64, 5, 1000}) ASSERT_TRUE(t.block(frames, layout)) << mode;
      }
    }
  });
}

// A host may run with flush-to-zero and denormals-are-zero set (the test sets them for
// itself; the plug-in never touches them): every path must round as the plain loop does.
TEST(RenderPaths, FlushToZeroHostsGetThePlainLoopsBits) {
  onEachPath([](zuvRenderPath path) {
    const FlushToZero ftz;
    Twin t(path);
    for (float level : {-19.0f, -18.5f, 0.5f}) {
      t.fx.setParameter(0, 1.0f);
      t.fx.setParameter(2, level);
      EXPECT_TRUE(t.block(3000)) << level;
    }
  });
}
