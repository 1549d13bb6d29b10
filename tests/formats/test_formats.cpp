// One table of cases through every format's build, each driven by its own test host the
// way its hosts drive it, against the VST 2 build: the same input and the same changes at
// the same frames give the same bits. A format is one column below.
#include <gtest/gtest.h>

#include <cfloat>
#include <functional>
#include <string>
#include <tuple>

#include "clapHost.h"
#include "formatCases.h"
#include "vst3Host.h"
#include "zuvParameters.h"
#if defined(ZELVORN_LV2_PATH)
#include "plugin_hosts.h"
#endif

using zuvTest::At;
using zuvTest::RenderCase;
using zuvTest::Stereo;

namespace {

// Where each column writes: its own buffer, or over a copy of the input in place.
struct Buffers {
  Buffers(const RenderCase& c, const Stereo& in)
      : result(c.inPlace ? in : zuvTest::silence(in.frames())), source(c.inPlace ? &result : &in) {}
  float* in(int ch, int32_t at) {
    return const_cast<float*>((ch == 0 ? source->left : source->right).data()) + at;
  }
  float* out(int ch, int32_t at) { return (ch == 0 ? result.left : result.right).data() + at; }
  Stereo result;
  const Stereo* source;
};

bool isChoice(int32_t param) { return kZuvParams[param].kind == zuvParamKind::Choice; }

// VST 3: each block's changes as queue points at the case's own offsets; a choice as its
// list point, k / (choices - 1).
Stereo renderVst3(const RenderCase& c, const Stereo& input) {
  static vst3host::Module module(ZELVORN_VST3_BUNDLE);
  vst3host::Plugin plugin(module, c.rate, c.block);
  Buffers io(c, input);
  const std::vector<zuvTest::Change> changes = zuvTest::changesOf(c);
  for (int32_t b = 0; b * c.block < c.frames; ++b) {
    const int32_t begin = b * c.block, n = std::min(c.block, c.frames - begin);
    std::vector<vst3host::Point> points;
    for (const zuvTest::Change& ch : changes) {
      if (ch.block != b) continue;
      const double v = isChoice(ch.param) ? zuvChoiceOf(ch.param, static_cast<float>(ch.value)) /
                                                (kZuvParams[ch.param].choiceCount - 1.0)
                                          : ch.value;
      points.push_back({static_cast<vst3::ParamID>(ch.param), ch.offset, v});
    }
    float* const ins[2] = {io.in(0, begin), io.in(1, begin)};
    float* const outs[2] = {io.out(0, begin), io.out(1, begin)};
    EXPECT_EQ(plugin.process(ins, outs, n, points), vst3::kResultOk);
  }
  return io.result;
}

#if defined(ZELVORN_LV2_PATH)
// LV2: control ports set between run calls, the host's blocks cut at each change; the
// ports hold the effect's own values, as the host sends them (as floats: a port holds no
// more than the largest float).
Stereo renderLv2(const RenderCase& c, const Stereo& input) {
  zuvTest::Lv2Plugin plugin(ZELVORN_LV2_PATH, ZELVORN_LV2_URI, c.rate);
  Buffers io(c, input);
  const std::vector<At> events = zuvTest::timeline(c);
  size_t next = 0;
  plugin.activate();
  for (int32_t pos = 0; pos < c.frames;) {
    for (; next < events.size() && events[next].frame <= pos; ++next)
      plugin.controls[events[next].param] =
          static_cast<float>(std::clamp(events[next].value, -double{FLT_MAX}, double{FLT_MAX}));
    int32_t end = std::min((pos / c.block + 1) * c.block, c.frames);
    if (next < events.size()) end = std::min(end, events[next].frame);
    plugin.connect(zuvTest::Lv2Plugin::kInL, io.in(0, pos));
    plugin.connect(zuvTest::Lv2Plugin::kInR, io.in(1, pos));
    plugin.connect(zuvTest::Lv2Plugin::kOutL, io.out(0, pos));
    plugin.connect(zuvTest::Lv2Plugin::kOutR, io.out(1, pos));
    plugin.run(static_cast<uint32_t>(end - pos));
    pos = end;
  }
  plugin.deactivate();
  return io.result;
}
#endif

// CLAP: each change an event at its frame in the block that holds it (a change at a
// block's end is at the start of the next); Mode as the number of its choice.
Stereo renderClap(const RenderCase& c, const Stereo& input) {
  static claphost::Module module(ZELVORN_CLAP_PATH);
  claphost::Plugin plugin(module, c.rate, static_cast<uint32_t>(c.block));
  Buffers io(c, input);
  const std::vector<At> events = zuvTest::timeline(c);
  size_t next = 0;
  for (int32_t begin = 0; begin < c.frames; begin += c.block) {
    const int32_t n = std::min(c.block, c.frames - begin);
    claphost::EventList list;
    for (; next < events.size() && events[next].frame < begin + n; ++next) {
      const At& e = events[next];
      const double plain =
          isChoice(e.param) ? zuvChoiceOf(e.param, static_cast<float>(e.value)) : e.value;
      list.value(static_cast<uint32_t>(e.frame - begin), static_cast<uint32_t>(e.param), plain);
    }
    float* const ins[2] = {io.in(0, begin), io.in(1, begin)};
    float* const outs[2] = {io.out(0, begin), io.out(1, begin)};
    EXPECT_EQ(plugin.process(ins, outs, static_cast<uint32_t>(n), list), clap::kProcessContinue);
  }
  return io.result;
}

struct Format {
  const char* name;
  std::function<Stereo(const RenderCase&, const Stereo&)> render;
};

void PrintTo(const Format& f, std::ostream* os) { *os << f.name; }

const Format kFormats[] = {
    {"vst3", renderVst3},
#if defined(ZELVORN_LV2_PATH)
    {"lv2", renderLv2},
#endif
    {"clap", renderClap},
};

class EveryFormat : public ::testing::TestWithParam<std::tuple<RenderCase, Format>> {};

TEST_P(EveryFormat, PlaysTheVst2Bits) {
  const RenderCase& c = std::get<0>(GetParam());
  const Stereo in = zuvTest::inputOf(c);
  const Stereo want = zuvTest::renderVst2(ZELVORN_VST2_PATH, c, in);
  // Equal silence would say nothing about the engine.
  EXPECT_GT(zuvTest::peak(want), 1e-3f);
  EXPECT_EQ(zuvTest::firstDifference(std::get<1>(GetParam()).render(c, in), want), -1);
}

INSTANTIATE_TEST_SUITE_P(Table, EveryFormat,
                         ::testing::Combine(::testing::ValuesIn(zuvTest::renderCases()),
                                            ::testing::ValuesIn(kFormats)),
                         [](const ::testing::TestParamInfo<EveryFormat::ParamType>& info) {
                           return std::string(std::get<0>(info.param).name) + "_" +
                                  std::get<1>(info.param).name;
                         });

}  // namespace
