// The effect object's inner state, where a host cannot see it: tables, coefficients and
// the renderer's phase and increment.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "testHost.h"
#include "zuvZelvorn.h"

namespace {
using zuvTest::hostCallback;

// One effect object with the buffers a host would hand it.
struct Rig {
  zuvZelvorn fx{hostCallback};
  std::vector<float> in0, in1, out0, out1;

  void render(int32_t frames, float in = 0.0f) {
    // A negative count is clamped for the buffers only, since as a size_t it would become
    // enormous; the effect still receives the original number.
    in0.assign(static_cast<size_t>(std::max(frames, 0)), in);
    in1 = in0;
    out0.assign(in0.size(), 0.0f);
    out1 = out0;
    float* ins[2] = {in0.data(), in1.data()};
    float* outs[2] = {out0.data(), out1.data()};
    fx.processReplacing(ins, outs, frames);
  }
  // The last block may be shorter: 387791 frames in blocks of 4096 make 94 full blocks and one of
  // 2767. The buffers are refilled for each block, so only the last block's output remains, while
  // phase and increment carry on in fx.
  void renderInBlocks(int64_t frames, int32_t block) {
    while (frames > 0) {
      const int32_t n = static_cast<int32_t>(std::min<int64_t>(frames, block));
      render(n);
      frames -= n;
    }
  }
  ::testing::AssertionResult stateInRange() const {
    const float ph = fx.currentPhase(), inc = fx.currentIncrement();
    // NaN fails every comparison and is therefore out of range. Phase 0 fails too, so at least one
    // sample must be rendered before this check.
    if (ph > 0.0f && ph <= 511.0f && inc >= 1.0f && inc <= 2.0f)
      return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "phase " << ph << " increment " << inc;
  }
  bool outputsFinite() const {
    for (size_t k = 0; k < out0.size(); ++k)
      if (!std::isfinite(out0[k]) || !std::isfinite(out1[k])) return false;
    return true;
  }
};

// Joins the fixture and the rig, so that TEST_F bodies use fx and render directly; each test gets
// its own object.
struct Effect : ::testing::Test, Rig {};

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();
}  // namespace

TEST_F(Effect, StateAfterConstruction) {
  EXPECT_EQ(fx.currentMode(), ModeTones);
  // Floats just above 1 lie 2^-23 apart, so the default factor is 15 steps above 1.
  EXPECT_EQ(bitsOf(fx.currentSweepFactor()), bitsOf(1.0f + 15.0f * 0x1p-23f));
  EXPECT_EQ(bitsOf(fx.currentOutputGain()), bitsOf(0.4842f));
  EXPECT_EQ(bitsOf(fx.currentPhase()), bitsOf(0.0f));
  EXPECT_EQ(bitsOf(fx.currentIncrement()), bitsOf(1.0f));
  // The tables have 512 entries but a period of 511: the last entry repeats the first.
  EXPECT_EQ(fx.tablePeriod(), 511);
}

TEST_F(Effect, TableReferenceEntries) {
  struct Entry {
    int index;
    float sine, octave;
  };
  // Index 73 is a seventh of the period, so its sine is sin(2 pi / 7), about 0.78183. Mirrored
  // entries such as 255 and 256 differ in their last digits, so the list also pins down the
  // rounding of the table's computation.
  const Entry entries[] = {
      {0, 0.0f, 0.0f},
      {1, 0.0122955516f, 0.0922328383f},
      {2, 0.0245892443f, 0.159826532f},
      {64, 0.708192766f, 1.21432519f},
      {73, 0.781831503f, 1.32576025f},
      {127, 0.999957502f, 0.956548095f},
      {128, 0.999995291f, 1.01526010f},
      {170, 0.868067443f, 0.591964900f},
      {255, 0.00614797371f, -0.0360627361f},
      {256, -0.00614791038f, 0.0360624194f},
      {300, -0.520269036f, 0.0174405444f},
      {383, -0.999995291f, -1.01526093f},
      {400, -0.978866041f, -0.854717076f},
      {438, -0.781831622f, -1.32576025f},
      {450, -0.681673527f, -1.11464238f},
      {509, -0.0245892685f, -0.159826636f},
      {510, -0.0122957155f, -0.0922338814f},
      {511, 0.0f, 0.0f},
  };
  for (const Entry& e : entries) {
    EXPECT_EQ(bitsOf(fx.sineTableData()[e.index]), bitsOf(e.sine)) << e.index;
    EXPECT_EQ(bitsOf(fx.octaveTableData()[e.index]), bitsOf(e.octave)) << e.index;
  }
  float lo = 0, hi = 0;
  for (int i = 0; i < 512; ++i) {
    lo = std::min(lo, fx.octaveTableData()[i]);
    hi = std::max(hi, fx.octaveTableData()[i]);
    // The sine's peak would lie at index 127.75, between two entries, so no entry reaches 1.
    EXPECT_LE(std::fabs(fx.sineTableData()[i]), 0.999995291f) << i;
  }
  // The values prove that no entry exceeds those at 73 and 438, which mirror each other around the
  // middle of the period.
  EXPECT_EQ(hi, fx.octaveTableData()[73]);
  EXPECT_EQ(lo, fx.octaveTableData()[438]);
}

TEST_F(Effect, DefaultBlockLeavesPhaseAndIncrement) {
  render(8);
  // The increment grows by the sweep factor at each sample: eight times 15 steps give about 1 +
  // 120 * 2^-23 = 1.0000143. Summing the grown increments gives about 8 + 540 * 2^-23 = 8.000064,
  // before float rounding.
  EXPECT_EQ(bitsOf(fx.currentPhase()), bitsOf(8.00006390f));
  EXPECT_EQ(bitsOf(fx.currentIncrement()), bitsOf(1.00001431f));
}

TEST(EffectRenderer, FirstFoldComesAtTheSameSampleWhateverTheBlocks) {
  // Equal results for all sizes show that nothing in the sweep depends on where a block begins or
  // ends.
  for (int32_t block : {4096, 512, 777, 1}) {
    Rig run;
    run.renderInBlocks(387791, block);
    EXPECT_EQ(bitsOf(run.fx.currentIncrement()), bitsOf(1.99999797f)) << block;
    EXPECT_EQ(bitsOf(run.fx.currentPhase()), bitsOf(361.651123f)) << block;
    // The next sample takes the increment past 2, to about 2.0000014, and the fold halves it to
    // 1.0000007. The phase is halved with it: (361.651123 + 2.0000014) / 2 = 181.82556.
    run.render(1);
    EXPECT_EQ(bitsOf(run.fx.currentIncrement()), bitsOf(1.00000072f)) << block;
    EXPECT_EQ(bitsOf(run.fx.currentPhase()), bitsOf(181.825562f)) << block;
  }
}

TEST(EffectControls, SweepFactorAndGainDerivation) {
  struct Case {
    float sampleRate;
    int32_t index;
    float value;
    float sweepFactor, outputGain;
  };
  // Rates 0.4493 and 0.5639 differ from 0.5, but their factors lie less than half a float step
  // from 1 and round to it; the steps below 1 are half as wide, so the band is narrower on that
  // side. At 48 kHz the default 15 steps shrink to 14. Output moves the gain tenfold from the
  // middle to either end: 0.04842, 0.4842, 4.842.
  const Case cases[] = {
      {44100.0f, 1, 0.7f, 1.0f + 15.0f * 0x1p-23f, 0.4842f},
      {44100.0f, 1, 0.5f, 1.0f, 0.4842f},
      {44100.0f, 1, 0.3f, 0.999998212f, 0.4842f},
      {44100.0f, 1, 1.0f, 1.00002837f, 0.4842f},
      {44100.0f, 1, 0.0f, 0.999971628f, 0.4842f},
      {44100.0f, 1, 0.4493f, 1.0f, 0.4842f},
      {44100.0f, 1, 0.5639f, 1.0f, 0.4842f},
      {48000.0f, 1, 0.7f, 1.0f + 14.0f * 0x1p-23f, 0.4842f},
      {48000.0f, 7, 0.9f, 1.0f + 14.0f * 0x1p-23f, 0.4842f},
      {44100.0f, 2, 1.0f, 1.0f + 15.0f * 0x1p-23f, 4.842f},
      {44100.0f, 2, 0.0f, 1.0f + 15.0f * 0x1p-23f, 0.04842f},
  };
  for (const Case& c : cases) {
    Rig r;
    r.fx.setSampleRate(c.sampleRate);
    // The rate is stored but the factor stays as it was; the setParameter call below derives it
    // anew, even for the unknown index 7.
    EXPECT_EQ(bitsOf(r.fx.currentSweepFactor()), bitsOf(1.0f + 15.0f * 0x1p-23f))
        << "a new rate alone changes nothing";
    r.fx.setParameter(c.index, c.value);
    EXPECT_EQ(bitsOf(r.fx.currentSweepFactor()), bitsOf(c.sweepFactor))
        << c.index << " " << c.value;
    EXPECT_EQ(bitsOf(r.fx.currentOutputGain()), bitsOf(c.outputGain)) << c.index << " " << c.value;
  }
}

// Values found by searching every float in [0, 1] for those where one of the
// derivation's steps done in double instead of float, or in another order, gives other
// bits; round values mostly give the same either way.
TEST(EffectControls, DerivationWhereFloatAndDoubleStepsPartWays) {
  // Both the Rate and the expected factor are given as float bit patterns, so no decimal
  // conversion can blur them.
  struct FactorCase {
    float sampleRate;
    uint32_t rate, sweepFactor;
  };
  // Some entries come in close pairs, such as 0x3dcda698 and 0x3dcda699: neighbouring inputs whose
  // factors differ by one step, which fixes the exact place where the rounding changes.
  const FactorCase factors[] = {
      {44100.0f, 0x37835664, 0x3f7ffe24}, {44100.0f, 0x37836000, 0x3f7ffe24},
      {44100.0f, 0x3dcde636, 0x3f7fff0d}, {44100.0f, 0x3dcde638, 0x3f7fff0e},
      {44100.0f, 0x3ea3689e, 0x3f7fffea}, {44100.0f, 0x3f2ff352, 0x3f80000c},
      {44100.0f, 0x3f3f1c65, 0x3f80001c}, {44100.0f, 0x3f66e42a, 0x3f80007c},
      {96000.0f, 0x3a3ef1d8, 0x3f7fff26}, {96000.0f, 0x3a3ef22e, 0x3f7fff27},
      {96000.0f, 0x3dcda698, 0x3f7fff90}, {96000.0f, 0x3dcda699, 0x3f7fff91},
      {96000.0f, 0x3e9d59fd, 0x3f7ffff4}, {96000.0f, 0x3f580169, 0x3f800024},
      {96000.0f, 0x3f70ac3e, 0x3f80004a},
  };
  for (const FactorCase& c : factors) {
    Rig r;
    r.fx.setSampleRate(c.sampleRate);
    r.fx.setParameter(1, floatOf(c.rate));
    EXPECT_EQ(bitsOf(r.fx.currentSweepFactor()), c.sweepFactor)
        << c.sampleRate << " Hz, Rate " << floatOf(c.rate);
  }

  struct GainCase {
    uint32_t level, gain;
  };
  // The same method for the gain; a result one bit off already fails.
  const GainCase gains[] = {
      {0x3d4ccccd, 0x3d79ae3a}, {0x3d4cccd5, 0x3d79ae3c}, {0x3d4cccdc, 0x3d79ae3e},
      {0x3d4d0de5, 0x3d79c080}, {0x3e99999b, 0x3e4563ce}, {0x3e99999d, 0x3e4563d1},
      {0x3f2b8522, 0x3f8797a4}, {0x3f2b904b, 0x3f87b2de}, {0x3f59999f, 0x401b4fe9},
  };
  for (const GainCase& c : gains) {
    Rig r;
    r.fx.setParameter(2, floatOf(c.level));
    EXPECT_EQ(bitsOf(r.fx.currentOutputGain()), c.gain) << "Output " << floatOf(c.level);
  }
}

TEST(EffectControls, ModeDecoding) {
  struct Case {
    float value;
    int32_t mode;
  };
  // The value times 2.95 is truncated toward zero: 1.2 gives 3.54 and mode 3, -0.5 gives -1.475
  // and mode -1, and -0.33898303 stays just short of -1 and gives 0. NaN, infinity and 1e10 do not
  // fit an int32 and come out as INT32_MIN.
  const Case cases[] = {
      {0.2f, 0},         {0.33898303f, 0},   {0.33898306f, 1},  {0.5f, 1},
      {1.0f, 2},         {1.2f, 3},          {-0.5f, -1},       {kNaN, INT32_MIN},
      {kInf, INT32_MIN}, {1e10f, INT32_MIN}, {-0.33898303f, 0},
  };
  for (const Case& c : cases) {
    Rig r;
    r.fx.setParameter(0, c.value);
    EXPECT_EQ(r.fx.currentMode(), c.mode) << c.value;
  }
}

// Sample rates and Rates that push the sweep factor out of what one fold per sample can
// follow: the state must stay in range, and come back to normal with sane values.
TEST(EffectRenderer, BadSweepFactorsKeepTheStateInRange) {
  struct Case {
    const char* what;
    float sampleRate;
    float rate;
  };
  const Case cases[] = {
      {"rate 0 at standstill (NaN factor)", 0.0f, 0.5f},
      {"rate 0 rising (infinite factor)", 0.0f, 0.7f},
      {"rate 0 falling (negative infinite factor)", 0.0f, 0.3f},
      {"negative sample rate", -44100.0f, 1.0f},
      {"tiny sample rate", 1.0f, 0.9f},
      {"NaN sample rate", kNaN, 0.7f},
      {"NaN rate", 44100.0f, kNaN},
      {"far-out rate up", 44100.0f, 1e6f},
      {"far-out rate down", 44100.0f, -1e6f},
      {"infinite rate", 44100.0f, kInf},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Rig r;
    // Moves the state off its starting values, so the bad factor meets a sweep already under way.
    r.render(100);
    r.fx.setSampleRate(c.sampleRate);
    // Must follow setSampleRate, since only this call derives the factor from the new rate.
    r.fx.setParameter(1, c.rate);
    for (int32_t block : {1, 7, 512, 3000}) {
      r.render(block);
      // Stops the whole test at the first bad state, whereas unusable output is only recorded and
      // the run goes on.
      ASSERT_TRUE(r.stateInRange()) << block;
      EXPECT_TRUE(r.outputsFinite()) << block;
    }
    // Nothing resets phase or increment here: the sweep has to continue from whatever state the
    // bad factor left behind.
    r.fx.setSampleRate(44100.0f);
    r.fx.setParameter(1, 0.7f);
    r.render(5000);
    EXPECT_TRUE(r.stateInRange());
    EXPECT_TRUE(r.outputsFinite());
  }
}

TEST(EffectRenderer, StandstillPhaseReachesExactly511) {
  Rig r;
  // Rate 0.5 makes the factor exactly 1, so the increment stays 1 and the phase takes only whole
  // numbers.
  r.fx.setParameter(1, 0.5f);
  r.render(511);
  EXPECT_EQ(bitsOf(r.fx.currentPhase()), bitsOf(511.0f));
  EXPECT_EQ(bitsOf(r.fx.currentIncrement()), bitsOf(1.0f));
  // The 511th sample is read at phase 511, where the table's last entry is 0.
  EXPECT_EQ(bitsOf(r.out0[510]), bitsOf(0.0f));
  r.render(1);
  // The phase wraps only once it exceeds 511, so 511 itself is kept and the next step gives 512 -
  // 511 = 1.
  EXPECT_EQ(bitsOf(r.fx.currentPhase()), bitsOf(1.0f));
}

TEST(EffectRenderer, EmptyBlocksKeepTheState) {
  Rig r;
  r.render(123);
  const float ph = r.fx.currentPhase(), inc = r.fx.currentIncrement();
  // Negative counts reach processReplacing unchanged and must behave like 0.
  for (int32_t frames : {0, -1, -4096}) r.render(frames);
  EXPECT_EQ(bitsOf(r.fx.currentPhase()), bitsOf(ph));
  EXPECT_EQ(bitsOf(r.fx.currentIncrement()), bitsOf(inc));
}
