// The LV2 build under a host that changes controls between run() calls, against the VST 2
// build given the same changes by setParameter at the same block starts.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <ostream>
#include <string>
#include <vector>

#include "alloc_counter.h"
#include "plugin_hosts.h"

using zuvTest::Lv2Plugin;
using zuvTest::Stereo;
using zuvTest::VstPlugin;

namespace {

constexpr char kUri[] = "urn:zuv:zelvorn";
const float kNaN = std::numeric_limits<float>::quiet_NaN();

struct Step {
  size_t frames;
  float mode, rate, output;
};

struct Scenario {
  const char* name;
  double sampleRate;
  std::vector<Step> steps;
};

Stereo silence(size_t frames) {
  Stereo s;
  s.left.assign(frames, 0.0f);
  s.right.assign(frames, 0.0f);
  return s;
}

size_t totalFrames(const std::vector<Step>& steps) {
  size_t n = 0;
  for (const Step& s : steps) n += s.frames;
  return n;
}

// The VST 2 side: every parameter set once after the sample rate, then only the ones whose
// bits changed, before the block they belong to.
Stereo renderVst(const Scenario& sc, const Stereo& in) {
  VstPlugin vst(ZELVORN_VST_PATH, static_cast<float>(sc.sampleRate), 4096);
  Stereo out = silence(in.frames());
  float held[3] = {};
  size_t at = 0;
  for (size_t n = 0; n < sc.steps.size(); ++n) {
    const Step& s = sc.steps[n];
    const float want[3] = {s.mode, s.rate, s.output};
    for (int32_t i = 0; i < 3; ++i)
      if (n == 0 || bitsOf(want[i]) != bitsOf(held[i])) {
        vst.setParameter(i, want[i]);
        held[i] = want[i];
      }
    vst.render(in, out, at, s.frames);
    at += s.frames;
  }
  return out;
}

Stereo renderLv2(const Scenario& sc, const Stereo& in) {
  Lv2Plugin lv2(ZELVORN_LV2_PATH, kUri, sc.sampleRate);
  lv2.activate();
  Stereo out = silence(in.frames());
  size_t at = 0;
  for (const Step& s : sc.steps) {
    lv2.controls[0] = s.mode;
    lv2.controls[1] = s.rate;
    lv2.controls[2] = s.output;
    lv2.render(in, out, at, s.frames);
    at += s.frames;
  }
  lv2.deactivate();
  return out;
}

void PrintTo(const Scenario& sc, std::ostream* os) { *os << sc.name; }

class ControlChanges : public testing::TestWithParam<Scenario> {};

TEST_P(ControlChanges, MatchVstBitForBit) {
  const Scenario& sc = GetParam();
  const Stereo in = zuvTest::testSignal(totalFrames(sc.steps), 7);
  const Stereo vst = renderVst(sc, in);
  const Stereo lv2 = renderLv2(sc, in);
  EXPECT_EQ(zuvTest::firstDifference(vst, lv2), -1);
}

// Blocks are short and uneven so that changes land mid-sweep and between folds.
const Scenario kScenarios[] = {
    {"mode_each_block",
     44100.0,
     {{300, 0.2f, 0.9f, 0.5f},
      {301, 0.5f, 0.9f, 0.5f},
      {299, 0.8f, 0.9f, 0.5f},
      {512, 0.2f, 0.9f, 0.5f}}},
    {"rate_through_still_band",
     48000.0,
     {{4000, 0.2f, 0.7f, 0.5f},
      {3000, 0.2f, 0.5f, 0.5f},
      {3000, 0.2f, 0.3f, 0.5f},
      {20000, 0.2f, 1.0f, 0.5f},
      {20000, 0.2f, 0.0f, 0.5f}}},
    {"output_steps",
     44100.0,
     {{1000, 0.8f, 0.8f, 0.0f},
      {1000, 0.8f, 0.8f, 0.25f},
      {1000, 0.8f, 0.8f, 1.0f},
      {1000, 0.8f, 0.8f, 0.49f}}},
    {"all_three_at_once",
     96000.0,
     {{777, 0.2f, 0.7f, 0.5f}, {777, 0.5f, 0.1f, 0.9f}, {777, 0.8f, 0.95f, 0.1f}}},
    // Defaults from the start still set by the VST side: the host's rate must hold.
    {"defaults_at_22050", 22050.0, {{5000, 0.2f, 0.7f, 0.5f}}},
    {"empty_run_carries_change",
     44100.0,
     {{500, 0.2f, 0.9f, 0.5f}, {0, 0.5f, 0.9f, 0.5f}, {500, 0.5f, 0.9f, 0.5f}}},
    // Values outside [0, 1] and NaN pass unclamped, as setParameter takes them.
    {"outside_range_and_nan",
     44100.0,
     {{400, 1.2f, 1.5f, -0.5f},
      {400, -0.5f, -0.2f, 1.3f},
      {400, kNaN, 0.7f, 0.5f},
      {400, 0.5f, kNaN, 0.5f},
      {400, 0.2f, 0.7f, 0.5f}}},
};

INSTANTIATE_TEST_SUITE_P(Lv2, ControlChanges, testing::ValuesIn(kScenarios),
                         [](const testing::TestParamInfo<Scenario>& info) {
                           return std::string(info.param.name);
                         });

TEST(Lv2Descriptor, OffersOnePluginUnderOurUri) {
  zuvTest::Library lib(ZELVORN_LV2_PATH);
  auto entry = lib.symbol<LV2_Descriptor_Function>("lv2_descriptor");
  ASSERT_NE(entry(0), nullptr);
  EXPECT_STREQ(entry(0)->URI, kUri);
  EXPECT_EQ(entry(1), nullptr);
}

// Hosts may hand the same buffer for input and output; modes that read the input must
// not see their own output.
TEST(Lv2Buffers, InPlaceEqualsSeparate) {
  for (float mode : {0.5f, 0.8f}) {
    const Stereo in = zuvTest::testSignal(3000, 3);
    Stereo separate = silence(in.frames());
    Stereo shared = in;
    {
      Lv2Plugin lv2(ZELVORN_LV2_PATH, kUri, 44100.0);
      lv2.controls[0] = mode;
      lv2.render(in, separate, 0, in.frames());
    }
    {
      Lv2Plugin lv2(ZELVORN_LV2_PATH, kUri, 44100.0);
      lv2.controls[0] = mode;
      lv2.render(shared, shared, 0, in.frames());
    }
    EXPECT_EQ(zuvTest::firstDifference(separate, shared), -1) << "mode " << mode;
  }
}

// Deactivating and activating again keeps the sweep where it stood, as a VST host's
// suspend and resume do.
TEST(Lv2Lifecycle, ReactivationContinuesTheSweep) {
  const Stereo in = zuvTest::testSignal(6000, 5);
  const Scenario whole{"whole", 48000.0, {{6000, 0.2f, 0.95f, 0.5f}}};
  const Stereo vst = renderVst(whole, in);

  Lv2Plugin lv2(ZELVORN_LV2_PATH, kUri, 48000.0);
  lv2.controls[1] = 0.95f;
  Stereo out = silence(in.frames());
  lv2.activate();
  lv2.render(in, out, 0, 2500);
  lv2.deactivate();
  lv2.activate();
  lv2.render(in, out, 2500, 3500);
  EXPECT_EQ(zuvTest::firstDifference(vst, out), -1);
}

// Two instances at different rates, run in turns, each match their own VST render.
TEST(Lv2Lifecycle, InstancesShareNothing) {
  const Scenario a{"a", 44100.0, {{4000, 0.5f, 0.9f, 0.6f}}};
  const Scenario b{"b", 96000.0, {{4000, 0.8f, 0.2f, 0.4f}}};
  const Stereo in = zuvTest::testSignal(4000, 11);
  Lv2Plugin la(ZELVORN_LV2_PATH, kUri, a.sampleRate), lb(ZELVORN_LV2_PATH, kUri, b.sampleRate);
  la.controls[0] = 0.5f, la.controls[1] = 0.9f, la.controls[2] = 0.6f;
  lb.controls[0] = 0.8f, lb.controls[1] = 0.2f, lb.controls[2] = 0.4f;
  Stereo outA = silence(in.frames()), outB = silence(in.frames());
  for (size_t at = 0; at < in.frames(); at += 250) {
    la.render(in, outA, at, 250);
    lb.render(in, outB, at, 250);
  }
  EXPECT_EQ(zuvTest::firstDifference(renderVst(a, in), outA), -1);
  EXPECT_EQ(zuvTest::firstDifference(renderVst(b, in), outB), -1);
}

// The audio callback, control changes included, allocates nothing.
TEST(Lv2RealTime, RunAllocatesNothing) {
  const Stereo in = zuvTest::testSignal(4096, 13);
  Stereo out = silence(in.frames());
  Lv2Plugin lv2(ZELVORN_LV2_PATH, kUri, 44100.0);
  lv2.activate();
  const float settings[][3] = {
      {0.2f, 0.7f, 0.5f}, {0.5f, 0.1f, 0.9f}, {0.8f, 1.0f, 0.0f}, {kNaN, 1.5f, -1.0f}};
  size_t at = 0;
  zuvTest::startCountingAllocations();
  for (const auto& s : settings) {
    for (int i = 0; i < 3; ++i) lv2.controls[i] = s[i];
    lv2.render(in, out, at, 1024);
    at += 1024;
  }
  const long allocations = zuvTest::stopCountingAllocations();
  EXPECT_EQ(allocations, 0);
  // The counter does see allocations, here those of instantiation, or the zero above
  // would prove nothing.
  zuvTest::startCountingAllocations();
  { Lv2Plugin another(ZELVORN_LV2_PATH, kUri, 44100.0); }
  EXPECT_GT(zuvTest::stopCountingAllocations(), 0);
}

}  // namespace
