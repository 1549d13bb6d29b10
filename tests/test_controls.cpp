// Parameters and the program name as a host sets, reads and shows them.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "vst_host.h"

using namespace zuvTest;

namespace {
// NaN compares unequal even to itself, so it needs std::isnan or a comparison of bits.
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();
}  // namespace

TEST(Parameters, DefaultsNamesLabelsAndDisplays) {
  struct Case {
    int32_t index;
    float value;
    const char* name;
    const char* label;
    const char* display;
  };
  // The displayed numbers fit 200 * value - 100 for Rate and 40 * value - 20 for Output: 0.7 gives
  // 40 and 0.5 gives 0.
  const Case cases[] = {
      {0, 0.2f, "Mode:", "", "TONES"},
      {1, 0.7f, "Rate", "%", "40"},
      {2, 0.5f, "Output", "dB", "0"},
  };
  Instance p;
  for (const Case& c : cases) {
    // Comparing bits also tells -0.0 from 0.0, which == would not.
    EXPECT_EQ(bitsOf(p.get(c.index)), bitsOf(c.value)) << c.index;
    const auto name = p.text(effGetParamName, c.index);
    const auto label = p.text(effGetParamLabel, c.index);
    const auto display = p.text(effGetParamDisplay, c.index);
    EXPECT_EQ(name.text, c.name);
    EXPECT_EQ(label.text, c.label);
    EXPECT_EQ(display.text, c.display);
    for (const auto& t : {name, label, display}) {
      EXPECT_TRUE(t.written && t.tailIntact) << c.index;
      // The call answers 0 even though it wrote a text, so the result says nothing about success.
      EXPECT_EQ(t.result, 0);
    }
  }
}

TEST(Parameters, UnknownIndicesAnswerZeroAndWriteNothing) {
  Instance p;
  // Just past the last parameter, negative, large and the smallest int32: neither end of the range
  // may slip through a bounds check.
  for (int32_t index : {3, -1, 7, 1 << 30, INT32_MIN}) {
    EXPECT_EQ(bitsOf(p.get(index)), bitsOf(0.0f)) << index;
    for (int32_t op : {effGetParamName, effGetParamLabel, effGetParamDisplay}) {
      const auto t = p.text(op, index);
      EXPECT_FALSE(t.written) << op << " " << index;
      EXPECT_TRUE(t.tailIntact);
    }
  }
}

TEST(Parameters, ValuesAreStoredBitForBit) {
  Instance p;
  // -0.0 shows whether the sign of zero survives, 1e-40 is subnormal and would vanish if flushed
  // to zero, and 1.5, -3 and infinity show that nothing is clamped.
  const float values[] = {-0.0f, 1e-40f, 1.5f, -3.0f, kInf, 0.123456789f};
  for (int32_t index = 0; index < 3; ++index)
    for (float v : values) {
      p.set(index, v);
      EXPECT_EQ(bitsOf(p.get(index)), bitsOf(v)) << index << " " << v;
    }
  p.set(0, kNaN);
  // Only the NaN property is checked here, not the exact bits.
  EXPECT_TRUE(std::isnan(p.get(0)));
}

TEST(Parameters, DisplayTexts) {
  struct Case {
    int32_t index;
    float value;
    const char* display;  // nullptr: nothing written
  };
  // Mode fits value * 2.95 truncated to an integer: the neighbouring floats 0.33898303 and
  // 0.33898306 fall on either side of 1, and -0.3 truncates to 0, while -0.5 gives -1, which has
  // no text. Rate 0.3f lies slightly above 0.3, so the result is just above -40 and truncates to
  // -39. Numbers no int32 can hold, and NaN, show as -2147483648.
  const Case cases[] = {
      {0, 0.0f, "TONES"},
      {0, 0.33898303f, "TONES"},
      {0, 0.33898306f, "RING MOD"},
      {0, 0.5f, "RING MOD"},
      {0, 0.67796612f, "TONES+IN"},
      {0, 1.0f, "TONES+IN"},
      {0, 1.01694918f, nullptr},
      {0, 1.2f, nullptr},
      {0, -0.5f, nullptr},
      {0, -0.3f, "TONES"},
      {0, kNaN, nullptr},
      {1, 0.3f, "-39"},
      {1, 0.0f, "-100"},
      {1, 0.5f, "0"},
      {1, 0.496f, "0"},
      {1, 1.0f, "100"},
      {1, 1.5f, "200"},
      {1, -2.0f, "-500"},
      {1, 1e20f, "-2147483648"},
      {1, kNaN, "-2147483648"},
      {2, 0.0f, "-20"},
      {2, 0.49f, "0"},
      {2, 0.51f, "0"},
      {2, 1.0f, "20"},
      {2, 0.75f, "10"},
      {2, 0.67f, "6"},  // 6.8: truncated toward zero, neither rounded nor floored
      {2, 0.33f, "-6"},
      {1, 0.6675f, "33"},
      {1, 0.3325f, "-33"},
      {2, -kInf, "-2147483648"},
  };
  for (const Case& c : cases) {
    // A fresh instance for each case keeps one value from influencing the next.
    Instance p;
    p.set(c.index, c.value);
    const auto t = p.text(effGetParamDisplay, c.index);
    EXPECT_TRUE(t.tailIntact) << c.index << " " << c.value;
    if (c.display == nullptr) {
      EXPECT_FALSE(t.written) << c.index << " " << c.value << " wrote " << t.text;
    } else {
      EXPECT_TRUE(t.written) << c.index << " " << c.value;
      EXPECT_EQ(t.text, c.display) << c.index << " " << c.value;
    }
  }
}

TEST(Parameters, ModeDisplayFollowsTheDecodedModeOnly) {
  Instance p;
  p.set(0, 0.9f);
  EXPECT_EQ(p.text(effGetParamDisplay, 0).text, "TONES+IN");
  p.set(1, 0.1f);  // another index re-derives from the stored Mode
  EXPECT_EQ(p.text(effGetParamDisplay, 0).text, "TONES+IN");
}

TEST(Parameters, ModesRenderAsDecoded) {
  // Mode values outside [0, 1]: below zero the tone alone, above two ring modulation.
  struct Case {
    float mode;
    float expectedFactor;  // 0: tone alone; otherwise ring modulation by the input sum
    bool mix;
  };
  // By the same decoding -0.5 gives -1 and NaN the smallest int32, both below zero; 1.2 gives 3,
  // which is above two.
  const Case cases[] = {
      {0.2f, 0.0f, false},  {-0.5f, 0.0f, false}, {kNaN, 0.0f, false},
      {0.5f, 0.75f, false}, {1.2f, 0.75f, false}, {0.9f, 0.0f, true},
  };
  Instance tone;
  // Reference tone at the default Mode. Each instance starts from the same state, so samples can
  // be compared index by index.
  const std::vector<float> t = tone.render(256);
  for (const Case& c : cases) {
    Instance p;
    p.set(0, c.mode);
    const std::vector<float> out = p.render(256, 0.5f, 0.25f);
    for (size_t k = 0; k < out.size(); ++k) {
      // The inputs are 0.5 and 0.25, so ring modulation multiplies the tone by their sum 0.75, and
      // the mix adds half that sum, 0.375, to the tone.
      const float expected = c.mix ? t[k] + 0.375f : c.expectedFactor != 0.0f ? t[k] * 0.75f : t[k];
      ASSERT_EQ(bitsOf(out[k]), bitsOf(expected)) << c.mode << " at " << k;
    }
  }
}

TEST(Parameters, SampleRateTakesEffectAtTheNextSetParameter) {
  Instance moved, stay;
  moved.sampleRate(48000.0f);
  // The new rate alone has no audible effect yet: both instances still sweep alike.
  EXPECT_EQ(moved.render(2000), stay.render(2000));
  // Index 7 is no parameter. Both instances get the same call, so the only difference left between
  // them is the sample rate.
  moved.set(7, 0.9f);  // no parameter changes, but the derivation runs at 48 kHz
  stay.set(7, 0.9f);
  EXPECT_NE(moved.render(2000), stay.render(2000));
  EXPECT_EQ(bitsOf(moved.get(1)), bitsOf(0.7f));
}

TEST(ProgramName, DefaultSetAndIndexed) {
  struct Case {
    const char* set;  // nullptr: fresh
    const char* expected;
  };
  const std::string thirtyOne(31, 'a');
  // Names are kept up to 31 characters; this one must come back as its first 31.
  const std::string longer = std::string(31, 'b') + "overflowing the name storage";
  const std::string longerKept(31, 'b');
  const Case cases[] = {
      {nullptr, "Zelvorn Tone Generator"},
      {"Bright", "Bright"},
      {"", ""},
      {thirtyOne.c_str(), thirtyOne.c_str()},
      {longer.c_str(), longerKept.c_str()},
  };
  for (const Case& c : cases) {
    Instance p;
    if (c.set != nullptr) {
      // A writable copy, because the dispatcher takes a non-const pointer.
      std::string name = c.set;
      EXPECT_EQ(p.dispatch(effSetProgramName, 0, 0, name.data()), 0);
    }
    const auto got = p.text(effGetProgramName);
    EXPECT_EQ(got.result, 0);
    EXPECT_EQ(got.text, c.expected);
    EXPECT_TRUE(got.tailIntact);
    // The category is ignored: whatever its value, index 0 returns the current name.
    for (intptr_t category : {intptr_t{0}, intptr_t{-1}, intptr_t{5}}) {
      const auto indexed = p.text(effGetProgramNameIndexed, 0, category);
      EXPECT_EQ(indexed.result, 1);
      EXPECT_EQ(indexed.text, c.expected);
      EXPECT_TRUE(indexed.tailIntact);
    }
    // There is one program, so any index but 0 answers 0 and leaves the buffer untouched.
    for (int32_t index : {1, -1, 2}) {
      const auto other = p.text(effGetProgramNameIndexed, index);
      EXPECT_EQ(other.result, 0);
      EXPECT_FALSE(other.written);
      EXPECT_TRUE(other.tailIntact);
    }
  }
}

TEST(ProgramName, LongNameCorruptsNoOtherState) {
  // An untouched instance serves as reference. A name running past its storage would show up as a
  // difference in the parameters, the sound or the effect name.
  Instance renamed, reference;
  std::string name(200, 'z');
  renamed.dispatch(effSetProgramName, 0, 0, name.data());
  for (int32_t index = 0; index < 3; ++index)
    EXPECT_EQ(bitsOf(renamed.get(index)), bitsOf(reference.get(index)));
  EXPECT_EQ(renamed.render(1024), reference.render(1024));
  EXPECT_EQ(renamed.text(effGetEffectName).text, "Zelvorn");
}

TEST(ProgramName, IndependentOfProgramNumberAndParameters) {
  Instance p;
  std::string name = "Slow fall";
  p.dispatch(effSetProgramName, 0, 0, name.data());
  // Selecting the program again must not bring back its default name.
  p.dispatch(effSetProgram, 0, 0);
  EXPECT_EQ(p.text(effGetProgramName).text, "Slow fall");
  // Each value is compared with that of a newly built instance, so renaming must not have moved a
  // parameter.
  for (int32_t index = 0; index < 3; ++index) EXPECT_EQ(p.get(index), Instance().get(index));
}
