// The LV2 build under a host that changes controls between run() calls, against the VST 2
// build given the same changes by setParameter at the same block starts.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <limits>
#include <ostream>
#include <regex>
#include <sstream>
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

// A rate that is no finite positive float gets no instance.
TEST(Lv2Instantiate, MeaninglessSampleRatesGetNoInstance) {
  zuvTest::Library lib(ZELVORN_LV2_PATH);
  const LV2_Descriptor* d = lib.symbol<LV2_Descriptor_Function>("lv2_descriptor")(0);
  const LV2_Feature* const features[] = {nullptr};
  const double inf = std::numeric_limits<double>::infinity();
  for (double rate :
       {0.0, -0.0, -44100.0, static_cast<double>(kNaN), inf, -inf, 1e300, 4e38, 1e-300}) {
    LV2_Handle h = d->instantiate(d, rate, "", features);
    EXPECT_EQ(h, nullptr) << rate;
    if (h != nullptr) d->cleanup(h);
  }
  LV2_Handle h = d->instantiate(d, 1.0, "", features);
  EXPECT_NE(h, nullptr);
  if (h != nullptr) d->cleanup(h);
}

// A port value that is no number is ignored (the control keeps its value), one beyond
// [0, 1] is clamped, an unconnected control keeps its value: each block sounds as the VST 2
// build given the values that hold.
TEST(Lv2Controls, HostValuesThatAreNoNumberOrOutOfRange) {
  const float inf = std::numeric_limits<float>::infinity();
  struct Block {
    float port[3];
    bool rateConnected;
    float holds[3];
  };
  const Block blocks[] = {
      {{0.8f, 0.9f, 0.6f}, true, {0.8f, 0.9f, 0.6f}},
      {{0.8f, 0.9f, kNaN}, true, {0.8f, 0.9f, 0.6f}},
      {{kNaN, inf, 1e30f}, true, {0.8f, 0.9f, 1.0f}},
      {{-1e30f, -inf, -inf}, true, {0.0f, 0.9f, 1.0f}},
      {{0.5f, 0.1f, 0.3f}, false, {0.5f, 0.9f, 0.3f}},
      {{0.5f, kNaN, 0.3f}, false, {0.5f, 0.9f, 0.3f}},
      {{0.5f, 0.2f, 0.3f}, true, {0.5f, 0.2f, 0.3f}},
  };
  constexpr size_t kBlock = 700;
  const size_t frames = kBlock * (sizeof blocks / sizeof blocks[0]);
  const Stereo in = zuvTest::testSignal(frames, 9);
  Stereo lv2Out = silence(frames), vstOut = silence(frames);
  Lv2Plugin lv2(ZELVORN_LV2_PATH, kUri, 48000.0);
  VstPlugin vst(ZELVORN_VST_PATH, 48000.0f, 4096);
  lv2.activate();
  size_t at = 0;
  for (const Block& b : blocks) {
    for (int i = 0; i < 3; ++i) lv2.controls[i] = b.port[i];
    lv2.connect(Lv2Plugin::kRate, b.rateConnected ? &lv2.controls[1] : nullptr);
    lv2.render(in, lv2Out, at, kBlock);
    for (int i = 0; i < 3; ++i) vst.setParameter(i, b.holds[i]);
    vst.render(in, vstOut, at, kBlock);
    at += kBlock;
  }
  for (size_t k = 0; k < frames; ++k)
    ASSERT_TRUE(std::isfinite(lv2Out.left[k]) && std::isfinite(lv2Out.right[k])) << k;
  EXPECT_EQ(zuvTest::firstDifference(lv2Out, vstOut), -1);
}

// An input the host did not connect is silence: the tone still sounds.
TEST(Lv2Buffers, MissingInputIsSilence) {
  const Scenario sc{"tones_in", 44100.0, {{3000, 0.8f, 0.9f, 0.6f}}};
  const Stereo want = renderVst(sc, silence(3000));
  Lv2Plugin lv2(ZELVORN_LV2_PATH, kUri, 44100.0);
  lv2.controls[0] = 0.8f, lv2.controls[1] = 0.9f, lv2.controls[2] = 0.6f;
  Stereo out = silence(3000);
  lv2.connect(Lv2Plugin::kInL, nullptr);
  lv2.connect(Lv2Plugin::kInR, nullptr);
  lv2.connect(Lv2Plugin::kOutL, out.left.data());
  lv2.connect(Lv2Plugin::kOutR, out.right.data());
  lv2.run(3000);
  EXPECT_EQ(zuvTest::firstDifference(out, want), -1);
}

// The generated data types its numbers as Turtle reads them: indices as integers, every
// value of a control (default, bounds, scale points) as a decimal.
TEST(Lv2Data, NumbersAreTypedLiterals) {
  std::ifstream file(ZELVORN_LV2_TTL);
  std::stringstream text;
  text << file.rdbuf();
  const std::string ttl = text.str();
  ASSERT_FALSE(ttl.empty());
  const std::regex value(R"((lv2:default|lv2:minimum|lv2:maximum|rdf:value) (\S+))");
  const std::regex decimal(R"(-?[0-9]+\.[0-9]+)");
  int values = 0;
  for (auto m = std::sregex_iterator(ttl.begin(), ttl.end(), value); m != std::sregex_iterator();
       ++m, ++values)
    EXPECT_TRUE(std::regex_match((*m)[2].str(), decimal)) << (*m)[0];
  EXPECT_GE(values, 3 * 3 + 3 + 6 + 5);
  const std::regex index(R"(lv2:index (\S+) ;)");
  int indices = 0;
  for (auto m = std::sregex_iterator(ttl.begin(), ttl.end(), index); m != std::sregex_iterator();
       ++m, ++indices)
    EXPECT_TRUE(std::regex_match((*m)[1].str(), std::regex("[0-9]+"))) << (*m)[0];
  EXPECT_EQ(indices, 7);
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
