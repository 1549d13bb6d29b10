// The sound, sample for sample, as a host receives it.
#include <gtest/gtest.h>

#include <cmath>
#include <numeric>
#include <random>

#include "vst_host.h"

using namespace zuvTest;

namespace {
// Compares only as many samples as are expected, so got may be longer. Bits are compared because
// == would take -0 for 0 and never match a NaN.
void expectBits(const std::vector<float>& got, const std::vector<float>& expected) {
  ASSERT_GE(got.size(), expected.size());
  for (size_t k = 0; k < expected.size(); ++k)
    EXPECT_EQ(bitsOf(got[k]), bitsOf(expected[k])) << "sample " << k << ": " << got[k];
}
}  // namespace

TEST(Renderer, ReferenceBlocksOfEachMode) {
  struct Case {
    const char* what;
    float mode;  // NaN: leave the default
    float in0, in1;
    std::vector<float> expected;
  };
  // The rows derive from one tone. Its first sample is 0.0387056; mixing adds the inputs' average,
  // 0.375, giving 0.4137056, and ring modulation multiplies by their sum, 0.75, giving 0.0290292.
  const Case cases[] = {
      {"default tone",
       NAN,
       0.0f,
       0.0f,
       {0.0387056246f, 0.0654818043f, 0.0856207684f, 0.107205003f, 0.125287846f, 0.135481834f,
        0.147124618f, 0.166950539f}},
      {"tone alone ignores the input",
       NAN,
       0.5f,
       0.25f,
       {0.0387056246f, 0.0654818043f, 0.0856207684f, 0.107205003f}},
      {"mixed with the input",
       1.0f,
       0.5f,
       0.25f,
       {0.413705617f, 0.440481812f, 0.460620761f, 0.482205003f}},
      {"ring-modulated",
       0.5f,
       0.5f,
       0.25f,
       {0.0290292185f, 0.0491113514f, 0.0642155781f, 0.0804037526f}},
      {"ring-modulated silence", 0.5f, 0.0f, 0.0f, {0.0f, 0.0f, 0.0f, 0.0f}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A new Instance per case, since phase and increment carry on from one render to the next.
    Instance p;
    if (!std::isnan(c.mode)) p.set(0, c.mode);
    expectBits(p.render(8, c.in0, c.in1), c.expected);
  }
}

TEST(Renderer, FallingRateFoldsUpwardOnTheFirstSample) {
  Instance p;
  // Rates below 0.5 make the pitch fall. The first sample differs from the default tone's only in
  // the fourth significant digit, 0.038694 against 0.038706, so a loose tolerance would miss a
  // wrong fold.
  p.set(1, 0.3f);
  expectBits(p.render(4), {0.0386939943f, 0.0655051544f, 0.0855861008f, 0.107251756f});
}

TEST(Renderer, BlockSplitsGiveTheSameSamples) {
  Instance whole;
  const std::vector<float> expected = whole.render(20000);
  std::mt19937 rng(7);
  // 0 stands for random lengths. 511 is one full cycle at increment 1, so 511 and 512 put block
  // ends at and just past a wrap.
  for (int32_t fixed : {1, 16, 511, 512, 4096, 0}) {
    Instance p;
    std::vector<float> out;
    while (out.size() < expected.size()) {
      // The random range includes 0, so empty blocks also fall between full ones.
      int32_t n = fixed != 0 ? fixed : std::uniform_int_distribution<int32_t>(0, 3000)(rng);
      // Trims the last block to end at 20000 exactly: with 4096, four blocks give 16384 and the
      // fifth is cut to 3616.
      n = std::min<int32_t>(n, static_cast<int32_t>(expected.size() - out.size()));
      const std::vector<float> block = p.render(n);
      out.insert(out.end(), block.begin(), block.end());
    }
    EXPECT_EQ(out, expected) << "blocks of " << fixed;
  }
}

TEST(Renderer, EmptyAndNegativeBlocksWriteNothingAndKeepTheState) {
  Instance p, reference;
  float in[4] = {1, 1, 1, 1}, out0[4] = {9, 9, 9, 9}, out1[4] = {9, 9, 9, 9};
  float* ins[2] = {in, in};
  float* outs[2] = {out0, out1};
  // INT32_MIN catches a frame count that is negated or turned unsigned before it is tested.
  for (int32_t frames : {0, -1, -5, INT32_MIN})
    p.effect->processReplacing(p.effect, ins, outs, frames);
  for (int k = 0; k < 4; ++k) EXPECT_TRUE(out0[k] == 9.0f && out1[k] == 9.0f);
  EXPECT_EQ(p.render(600), reference.render(600));
}

// Lengths on both sides of every run and vector width, in every mode; render() fails on
// a sample written before or after the host's buffers.
TEST(Renderer, NoBlockWritesOutsideTheHostsBuffers) {
  for (float mode : {0.2f, 0.5f, 0.9f}) {
    // One Instance runs through the lengths, so blocks start at varying phases; 1 to 33 add up to
    // 561 samples, enough to wrap the table within the short blocks.
    Instance p;
    p.set(0, mode);
    for (int32_t frames = 1; frames <= 33; ++frames)
      EXPECT_NO_THROW(p.render(frames, 0.5f, -0.25f)) << "mode " << mode << ", " << frames;
    for (int32_t frames : {63, 64, 65, 4095, 4097})
      EXPECT_NO_THROW(p.render(frames, 0.5f, -0.25f)) << "mode " << mode << ", " << frames;
  }
}

TEST(Renderer, InPlaceAndCrossedBuffers) {
  constexpr int32_t n = 700;
  // The two inputs differ, so a stage that reads an input after overwriting it gives a different
  // mix or product.
  std::vector<float> a(n), b(n);
  for (int32_t k = 0; k < n; ++k) {
    a[k] = std::sin(0.01f * static_cast<float>(k));
    b[k] = 0.5f - 0.001f * static_cast<float>(k);
  }
  for (float mode : {0.2f, 0.5f, 0.9f}) {
    Instance separate;
    separate.set(0, mode);
    std::vector<float> l(n), r(n);
    {
      // Rendering works on copies because a and b must stay unchanged for the layouts below.
      std::vector<float> ca = a, cb = b;
      float* ins[2] = {ca.data(), cb.data()};
      float* outs[2] = {l.data(), r.data()};
      separate.effect->processReplacing(separate.effect, ins, outs, n);
    }
    struct Layout {
      const char* what;
      bool crossed;
    };
    for (const Layout layout : {Layout{"in place", false}, Layout{"crossed", true}}) {
      Instance p;
      p.set(0, mode);
      std::vector<float> ca = a, cb = b;
      float* ins[2] = {ca.data(), cb.data()};
      // When crossed, the first output is the second input's buffer, so both inputs of a frame
      // must be read before either output is written.
      float* outs[2] = {layout.crossed ? cb.data() : ca.data(),
                        layout.crossed ? ca.data() : cb.data()};
      p.effect->processReplacing(p.effect, ins, outs, n);
      for (int32_t k = 0; k < n; ++k) {
        ASSERT_EQ(bitsOf(ca[k]), bitsOf(l[k])) << layout.what << " mode " << mode << " at " << k;
        ASSERT_EQ(bitsOf(cb[k]), bitsOf(r[k])) << layout.what << " mode " << mode << " at " << k;
      }
    }
  }
}

TEST(Renderer, StandstillAtRateHalfReadsNoFurtherThanTheTable) {
  // The increment stays exactly 1, so the 511th sample sits at phase 511: its tone is 0,
  // and the next sample starts the next cycle.
  Instance p;
  p.set(1, 0.5f);
  const std::vector<float> out = p.render(1100);
  // Sample k sits at phase k + 1, so index 510 is phase 511 and the next such point is 510 + 511 =
  // 1021. The 1100 samples cover both cycles.
  EXPECT_EQ(bitsOf(out[510]), bitsOf(0.0f));
  EXPECT_EQ(bitsOf(out[1021]), bitsOf(0.0f));
  EXPECT_NE(out[511], 0.0f);
  for (int32_t k = 0; k < 511; ++k) ASSERT_EQ(bitsOf(out[k]), bitsOf(out[k + 511])) << k;
}

TEST(Renderer, InstancesAreIndependent) {
  Instance reference;
  const std::vector<float> expected = reference.render(4096);
  Instance busy, quiet;
  std::vector<float> out;
  for (int n = 0; n < 8; ++n) {
    // n % 3 reaches each parameter in turn, while quiet keeps its defaults; state shared between
    // instances would show in its output.
    busy.set(n % 3, 0.1f * static_cast<float>(n));
    busy.sampleRate(96000.0f);
    busy.render(333, 1.0f, -1.0f);
    // Eight blocks of 512 make up the 4096 samples of the reference.
    const std::vector<float> block = quiet.render(512);
    out.insert(out.end(), block.begin(), block.end());
  }
  EXPECT_EQ(out, expected);
}

TEST(Renderer, OutputLevelScalesTheTone) {
  // Output 1.0 and 0.0 are ±20 dB around the default.
  Instance loud, soft, mid;
  loud.set(2, 1.0f);
  soft.set(2, 0.0f);
  // Equal lengths from fresh instances sweep alike, so the tone cancels in the ratios and only the
  // gain remains.
  const auto l = loud.render(2000), s = soft.render(2000), m = mid.render(2000);
  const auto rms = [](const std::vector<float>& v) {
    double e = 0;
    for (float x : v) e += double(x) * x;
    return std::sqrt(e / v.size());
  };
  // 20 dB is an amplitude factor of 10^(20/20) = 10; the tolerance leaves room for float rounding
  // in gain and samples.
  EXPECT_NEAR(rms(l) / rms(m), 10.0, 1e-3);
  EXPECT_NEAR(rms(m) / rms(s), 10.0, 1e-3);
}
