// The format-neutral pieces every adapter shares: the parameter table's texts, the host
// value rule, the state blob and the block cut at timed changes.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "floatBits.h"
#include "zuvParameters.h"
#include "zuvState.h"
#include "zuvTimedChanges.h"
#include "zuvZelvorn.h"

namespace {
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

std::string textOf(int32_t index, float value) {
  char text[64];
  return zuvParamToText(index, value, text, sizeof text) ? std::string(text) : "<none>";
}

// Each choice's band starts exactly at its lowest value, by the effect's own decoding,
// and its representative lies inside the band.
TEST(ParameterTable, ChoiceBandsStartWhereTheDecodingSaysAndHoldTheirRepresentative) {
  for (int32_t i = 0; i < kZuvNumParams; ++i) {
    const zuvParamInfo& p = kZuvParams[i];
    EXPECT_EQ(p.index, i);
    if (p.kind != zuvParamKind::Choice) continue;
    for (int32_t k = 0; k < p.choiceCount; ++k) {
      const zuvChoice& c = p.choices[k];
      EXPECT_EQ(zuvDecodeChoice(i, c.lowest), k) << c.text;
      if (k > 0) {
        EXPECT_EQ(zuvDecodeChoice(i, std::nextafter(c.lowest, 0.0f)), k - 1) << c.text;
      }
      EXPECT_EQ(zuvChoiceOf(i, c.representative), k);
      EXPECT_EQ(bitsOf(zuvChoiceValue(i, k)), bitsOf(c.representative));
      EXPECT_EQ(textOf(i, c.representative), c.text);
    }
    EXPECT_EQ(zuvChoiceOf(i, 1.0f), p.choiceCount - 1);
    EXPECT_EQ(zuvChoiceOf(i, static_cast<float>(kNaN)), 0);
  }
}

TEST(ParameterTable, TextsAreTheEffectsDisplay) {
  struct Case {
    int32_t index;
    float value;
    const char* text;
  } cases[] = {
      {0, 0.0f, "TONES"},
      {0, 0.33898306f, "RING MOD"},
      {0, 0.67796612f, "TONES+IN"},
      {0, 1.0f, "TONES+IN"},
      {0, 1.1f, "<none>"},
      {0, -0.5f, "<none>"},
      {1, 0.7f, "40"},
      {1, 0.0f, "-100"},
      {1, 1.0f, "100"},
      {1, 0.499f, "0"},
      {1, 0.399f, "-20"},
      {2, 0.5f, "0"},
      {2, 0.0f, "-20"},
      {2, 1.0f, "20"},
      {2, 0.76f, "10"},
      {2, static_cast<float>(kNaN), "-2147483648"},
      {3, 0.5f, "<none>"},
      {-1, 0.5f, "<none>"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(textOf(c.index, c.value), c.text) << c.index << " " << c.value;
    // The VST 2 effect answers the same for the value it holds.
    if (c.index == 1 || c.index == 2) {
      zuvZelvorn fx;
      fx.setParameter(c.index, c.value);
      char shown[64] = {};
      fx.getParameterDisplay(c.index, shown);
      EXPECT_STREQ(shown, c.text);
    }
  }
  char small[3];
  EXPECT_FALSE(zuvParamToText(1, 0.0f, small, sizeof small));  // "-100" needs 5
  EXPECT_TRUE(zuvParamToText(1, 0.75f, small, sizeof small));  // "50" needs 3
}

// Every text the display can show reads back to a value that shows it again, with or
// without the unit; plain numbers in the display's scale are accepted.
TEST(ParameterTable, EveryShownTextReadsBackToAValueThatShowsIt) {
  for (int32_t i = 0; i < kZuvNumParams; ++i) {
    const zuvParamInfo& p = kZuvParams[i];
    std::vector<std::string> texts;
    if (p.kind == zuvParamKind::Choice) {
      for (int32_t k = 0; k < p.choiceCount; ++k) texts.push_back(p.choices[k].text);
    } else {
      for (int32_t n = static_cast<int32_t>(-p.offset); n <= p.scale - p.offset; ++n) {
        texts.push_back(std::to_string(n));
        texts.push_back(std::to_string(n) + " " + p.label);
        texts.push_back(std::to_string(n) + p.label);
      }
    }
    for (const std::string& t : texts) {
      double v = -1.0;
      ASSERT_TRUE(zuvParamFromText(i, t.c_str(), &v)) << t;
      EXPECT_GE(v, 0.0);
      EXPECT_LE(v, 1.0);
      const std::string shown = textOf(i, static_cast<float>(v));
      EXPECT_EQ(shown, t.substr(0, shown.size())) << t;
    }
  }
  double v = 0.0;
  ASSERT_TRUE(zuvParamFromText(1, "12.5", &v));
  EXPECT_DOUBLE_EQ(v, 112.5 / 200.0);
  ASSERT_TRUE(zuvParamFromText(0, "RING MOD", &v));
  EXPECT_EQ(v, 0.5);
}

TEST(ParameterTable, TextsThatNameNoValueAreRefused) {
  const struct {
    int32_t index;
    const char* text;
  } cases[] = {{0, "ring mod"}, {0, "1"},     {0, ""},    {1, ""},    {1, "abc"},  {1, "101"},
               {1, "-100.5"},   {1, "0x10"},  {1, "nan"}, {1, "inf"}, {1, "5 dB"}, {2, "5 %"},
               {2, "21"},       {2, "1e400"}, {3, "0"},   {-1, "0"}};
  for (const auto& c : cases) {
    double v = 42.0;
    EXPECT_FALSE(zuvParamFromText(c.index, c.text, &v)) << c.index << " '" << c.text << "'";
    EXPECT_EQ(v, 42.0);
  }
}

TEST(HostValue, NonFiniteIsIgnoredAndTheRestClamped) {
  const struct {
    double in;
    bool taken;
    float out;
  } cases[] = {{kNaN, false, 0.0f}, {kInf, false, 0.0f}, {-kInf, false, 0.0f},
               {-1.0, true, 0.0f},  {7.5, true, 1.0f},   {1e300, true, 1.0f},
               {0.25, true, 0.25f}, {-0.0, true, -0.0f}, {1.0, true, 1.0f}};
  for (const auto& c : cases) {
    float out = 123.0f;
    EXPECT_EQ(zuvHostValue(c.in, &out), c.taken) << c.in;
    EXPECT_EQ(bitsOf(out), bitsOf(c.taken ? c.out : 123.0f)) << c.in;
  }
}

zuvSettings someSettings() {
  zuvSettings s{};
  s.values[0] = 0.5f;
  s.values[1] = 0.125f;
  s.values[2] = 1.0f;
  std::strcpy(s.programName, "My sweep");
  return s;
}

bool same(const zuvSettings& a, const zuvSettings& b) {
  for (int32_t i = 0; i < kZuvNumParams; ++i)
    if (bitsOf(a.values[i]) != bitsOf(b.values[i])) return false;
  return std::strcmp(a.programName, b.programName) == 0;
}

TEST(StateBlob, RoundTripGivesTheSameSettingsAndTheSameBytes) {
  const zuvSettings s = someSettings();
  std::vector<uint8_t> blob(zuvStateSize(), 0xEE);
  zuvWriteState(s, blob.data());
  EXPECT_EQ(zuvStateSizeFrom(blob.data()), blob.size());
  zuvSettings back{};
  ASSERT_TRUE(zuvReadState(blob.data(), blob.size(), back));
  EXPECT_TRUE(same(s, back));
  // Garbage after the name's terminator is not carried into the blob.
  zuvSettings dirty = s;
  std::memset(dirty.programName + 9, 'x', sizeof dirty.programName - 10);
  std::vector<uint8_t> again(zuvStateSize());
  zuvWriteState(dirty, again.data());
  EXPECT_EQ(again, blob);
  // Little-endian layout: magic, version, count, values, name.
  EXPECT_EQ(std::memcmp(blob.data(), "ZLVS\x01\0\0\0\x03\0\0\0", 12), 0);
  EXPECT_EQ(std::memcmp(blob.data() + 12, "\0\0\0\x3f\0\0\0\x3e\0\0\x80\x3f", 12), 0);
}

// A session saved by 1.0.0's VST 3 build: "ZLV3", version 1, three float bits, the name.
std::vector<uint8_t> blob100(uint32_t mode, uint32_t rate, uint32_t output, const char* name) {
  std::vector<uint8_t> b = {'Z', 'L', 'V', '3', 1, 0, 0, 0};
  for (uint32_t v : {mode, rate, output})
    for (int k = 0; k < 4; ++k) b.push_back(static_cast<uint8_t>(v >> (8 * k)));
  for (int k = 0; k < kZuvProgramNameSize; ++k)
    b.push_back(static_cast<uint8_t>(k < static_cast<int>(std::strlen(name)) ? name[k] : 0));
  return b;
}

TEST(StateBlob, ReadsWhat100Saved) {
  // 0.169491529 is what 1.0.0 chose for "TONES" typed in; it decodes as it did.
  const std::vector<uint8_t> b = blob100(0x3e2d8ec3u, 0x3f333333u, 0x3f000000u, "Old one");
  ASSERT_EQ(b.size(), 52u);
  EXPECT_EQ(zuvStateSizeFrom(b.data()), 52u);
  zuvSettings s{};
  ASSERT_TRUE(zuvReadState(b.data(), b.size(), s));
  EXPECT_EQ(bitsOf(s.values[0]), 0x3e2d8ec3u);
  EXPECT_EQ(bitsOf(s.values[1]), 0x3f333333u);
  EXPECT_EQ(bitsOf(s.values[2]), 0x3f000000u);
  EXPECT_STREQ(s.programName, "Old one");
}

TEST(StateBlob, RefusesWhatItCannotLoadWholeAndLeavesTheSettings) {
  std::vector<uint8_t> good(zuvStateSize());
  zuvWriteState(someSettings(), good.data());
  auto with = [&](size_t at, uint8_t byte) {
    std::vector<uint8_t> b = good;
    b[at] = byte;
    return b;
  };
  auto valueBits = [&](uint32_t bits) {
    std::vector<uint8_t> b = good;
    for (int k = 0; k < 4; ++k) b[16 + k] = static_cast<uint8_t>(bits >> (8 * k));
    return b;
  };
  std::vector<uint8_t> noTerminator = good;
  std::memset(noTerminator.data() + 24, 'a', kZuvProgramNameSize);
  std::vector<uint8_t> longer = good;
  longer.push_back(0);
  std::vector<uint8_t> old = blob100(0x3e4ccccdu, 0x3f333333u, 0x3f000000u, "x");
  std::vector<uint8_t> oldNaN = blob100(0x7fc00000u, 0x3f333333u, 0x3f000000u, "x");
  const std::vector<std::vector<uint8_t>> bad = {
      {},
      std::vector<uint8_t>(good.begin(), good.begin() + 11),
      std::vector<uint8_t>(good.begin(), good.end() - 1),
      longer,
      with(0, 'X'),
      with(4, 2),
      with(8, 0),
      with(8, static_cast<uint8_t>(kZuvNumParams + 1)),
      valueBits(0x7fc00000u),  // NaN
      valueBits(0x7f800000u),  // inf
      valueBits(0x3f800001u),  // just above 1
      valueBits(0xbf800000u),  // -1
      noTerminator,
      std::vector<uint8_t>(old.begin(), old.end() - 1),
      oldNaN,
      with(4, 0),
  };
  for (size_t n = 0; n < bad.size(); ++n) {
    zuvSettings out = someSettings();
    out.values[1] = 0.75f;
    const zuvSettings before = out;
    EXPECT_FALSE(zuvReadState(bad[n].data(), bad[n].size(), out)) << "case " << n;
    EXPECT_TRUE(same(out, before)) << "case " << n;
  }
  zuvSettings out{};
  EXPECT_FALSE(zuvReadState(nullptr, 52, out));
}

// A blob from a build with fewer parameters loads, the missing ones at their defaults.
TEST(StateBlob, FewerParametersLoadWithDefaults) {
  std::vector<uint8_t> b = {'Z', 'L', 'V', 'S', 1, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0x40, 0x3f};
  b.resize(b.size() + kZuvProgramNameSize, 0);
  ASSERT_EQ(zuvStateSizeFrom(b.data()), b.size());
  zuvSettings s{};
  ASSERT_TRUE(zuvReadState(b.data(), b.size(), s));
  EXPECT_EQ(s.values[0], 0.75f);
  for (int32_t i = 1; i < kZuvNumParams; ++i)
    EXPECT_EQ(bitsOf(s.values[i]), bitsOf(kZuvParams[i].defaultValue));
}

TEST(EffectFace, SettingsAndApplySettingsCarryValuesAndName) {
  zuvZelvorn a;
  a.applySettings(someSettings());
  EXPECT_TRUE(same(a.settings(), someSettings()));
  EXPECT_EQ(a.currentMode(), ModeRingMod);
  zuvZelvorn fresh;
  const zuvSettings d = fresh.settings();
  for (int32_t i = 0; i < kZuvNumParams; ++i)
    EXPECT_EQ(bitsOf(d.values[i]), bitsOf(kZuvParams[i].defaultValue));
  EXPECT_STREQ(d.programName, "Zelvorn Tone Generator");
}

// The one rule for every format: a finite positive rate as a float, or nothing changes.
TEST(EffectFace, ApplySampleRateRederivesOrRefuses) {
  zuvZelvorn vst2;
  vst2.setSampleRate(48000.0f);
  vst2.setParameter(1, vst2.getParameter(1));
  zuvZelvorn fx;
  ASSERT_TRUE(fx.applySampleRate(48000.0));
  EXPECT_EQ(fx.getSampleRate(), 48000.0f);
  EXPECT_EQ(bitsOf(fx.currentSweepFactor()), bitsOf(vst2.currentSweepFactor()));
  const float factor = fx.currentSweepFactor();
  for (double bad : {0.0, -0.0, -48000.0, kNaN, kInf, -kInf, 1e300, 4e38, 1e-300, -1e-300}) {
    EXPECT_FALSE(fx.applySampleRate(bad)) << bad;
    EXPECT_EQ(fx.getSampleRate(), 48000.0f) << bad;
    EXPECT_EQ(bitsOf(fx.currentSweepFactor()), bitsOf(factor)) << bad;
  }
  EXPECT_TRUE(fx.applySampleRate(3.4e38));
  EXPECT_TRUE(fx.applySampleRate(1.0));
}

// Changes from a list, handed out in order.
struct ListSource final : zuvChangeSource {
  std::vector<zuvChange> list;
  size_t at = 0;
  bool next(zuvChange& c) override {
    if (at == list.size()) return false;
    c = list[at++];
    return true;
  }
};

struct Block {
  std::vector<float> in0, in1, out0, out1;
  explicit Block(int32_t frames)
      : in0(frames), in1(frames), out0(frames, 9.0f), out1(frames, 9.0f) {
    for (int32_t k = 0; k < frames; ++k) {
      in0[k] = std::sin(0.01f * k);
      in1[k] = std::cos(0.013f * k);
    }
  }
  float* ins[2] = {};
  float* outs[2] = {};
  float** in() { return ins[0] = in0.data(), ins[1] = in1.data(), ins; }
  float** out() { return outs[0] = out0.data(), outs[1] = out1.data(), outs; }
};

bool sameBits(const std::vector<float>& a, const std::vector<float>& b) {
  if (a.size() != b.size()) return false;
  for (size_t k = 0; k < a.size(); ++k)
    if (bitsOf(a[k]) != bitsOf(b[k])) return false;
  return true;
}

// Against the VST 2 sequence by hand: setParameter at each cut, processReplacing between.
TEST(TimedChanges, CutsAtEachOffsetInOrderClampedIntoTheBlock) {
  constexpr int32_t kFrames = 600;
  ListSource src;
  src.list = {{-5, 0, 0.5},  {0, 2, 0.9},    {100, 1, 0.1}, {100, 1, 0.95}, {50, 2, 0.3},
              {300, 7, 0.4}, {301, 1, kNaN}, {302, 2, 7.0}, {599, 0, 0.8},  {4000, 1, 0.2}};
  zuvZelvorn fx;
  fx.applySampleRate(48000.0);
  Block got(kFrames);
  zuvRenderWithChanges(fx, got.in(), got.out(), kFrames, src);

  zuvZelvorn ref;
  ref.applySampleRate(48000.0);
  Block want(kFrames);
  auto piece = [&](int32_t from, int32_t to) {
    float* i[2] = {want.in0.data() + from, want.in1.data() + from};
    float* o[2] = {want.out0.data() + from, want.out1.data() + from};
    ref.processReplacing(i, o, to - from);
  };
  ref.setParameter(0, 0.5f);
  ref.setParameter(2, 0.9f);
  piece(0, 100);
  ref.setParameter(1, 0.1f);
  ref.setParameter(1, 0.95f);
  ref.setParameter(2, 0.3f);  // offset 50 arrived after 100: never before an applied one
  piece(100, 302);
  ref.setParameter(2, 1.0f);
  piece(302, 599);
  ref.setParameter(0, 0.8f);
  piece(599, 600);
  ref.setParameter(1, 0.2f);
  EXPECT_TRUE(sameBits(got.out0, want.out0));
  EXPECT_TRUE(sameBits(got.out1, want.out1));
  EXPECT_TRUE(same(fx.settings(), ref.settings()));
  EXPECT_EQ(bitsOf(fx.currentPhase()), bitsOf(ref.currentPhase()));
}

TEST(TimedChanges, MissingInputIsSilenceAndNoOutputOnlyApplies) {
  constexpr int32_t kFrames = 1000;  // several chunks of the silent input
  ListSource a;
  a.list = {{400, 2, 0.8}};
  ListSource b = a;
  zuvZelvorn fx, ref;
  Block got(kFrames), want(kFrames);
  std::fill(want.in0.begin(), want.in0.end(), 0.0f);
  std::fill(want.in1.begin(), want.in1.end(), 0.0f);
  zuvRenderWithChanges(fx, nullptr, got.out(), kFrames, a);
  zuvRenderWithChanges(ref, want.in(), want.out(), kFrames, b);
  EXPECT_TRUE(sameBits(got.out0, want.out0));
  EXPECT_TRUE(sameBits(got.out1, want.out1));

  ListSource c;
  c.list = {{0, 1, 0.2}, {0, 1, 0.3}, {-1, 2, 0.1}};
  zuvZelvorn quiet;
  const float phase = quiet.currentPhase();
  zuvRenderWithChanges(quiet, nullptr, nullptr, 512, c);
  EXPECT_EQ(quiet.getParameter(1), 0.3f);
  EXPECT_EQ(quiet.getParameter(2), 0.1f);
  EXPECT_EQ(bitsOf(quiet.currentPhase()), bitsOf(phase));
}
}  // namespace
