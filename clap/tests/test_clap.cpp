// Zelvorn.clap driven as CLAP hosts and the third-party validator drive it, against the
// VST 2 build: what a scanner reads, what careless hosts send, what it must refuse, and
// that every value lands on its frame with the VST 2 bits.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "clapHost.h"
#include "formatCases.h"
#include "zuvParameters.h"
#include "zuvState.h"

using claphost::EventList;
using claphost::Host;
using claphost::Module;
using claphost::Plugin;
using zuvTest::At;
using zuvTest::Stereo;
using zuvTest::VstPlugin;

namespace {

// Runs the same signal and parameter events through the CLAP plug-in and the VST 2 build and
// compares the rendered samples, next to direct checks of the entry, factory, extensions, events,
// state and threading. A test usually makes a Plugin from the one shared module, feeds it blocks
// with play, and holds the output against reference, where a firstDifference of -1 means the two
// agree. Events carry plain values on frames counted from the start of the signal; play turns
// these into block times, and effectValue turns the values into what the VST 2 side takes. The
// module is loaded on first use and stays loaded across tests, so a test that calls init must
// balance it with deinit.
Module& module() {
  static Module m(ZELVORN_CLAP_PATH);
  return m;
}

// The effect value a plain value stands for: Mode's choice number as its representative.
double effectValue(uint32_t param, double plain) {
  // The table entry is used without a null check, so callers must pass a known id; those in these
  // tests pass 0 to 2.
  const zuvParamInfo* p = zuvParam(static_cast<int32_t>(param));
  if (p->kind == zuvParamKind::Choice)
    return zuvChoiceValue(p->index, static_cast<int32_t>(std::lround(plain)));
  // Clamping comes before narrowing, so 5.0 becomes 1.0f. The float is then widened again for the
  // return: 0.85 comes back as the double nearest to 0.85f, not as 0.85, and exact comparisons
  // must expect that.
  return static_cast<float>(std::clamp(plain, 0.0, 1.0));
}

// Plays in through the plug-in in these blocks, each event (plain values) at its frame.
Stereo play(Plugin& p, const Stereo& in, const std::vector<uint32_t>& blocks,
            const std::vector<At>& events = {}) {
  // The block lengths must not add up to more than the signal's frames, because the channel
  // pointers advance by them unchecked. Frames that no block covers stay silent in the result.
  Stereo out = zuvTest::silence(in.frames());
  size_t next = 0;
  uint32_t begin = 0;
  for (uint32_t n : blocks) {
    EventList list;
    // Events must be sorted by frame, since the scan stops at the first one past the block and
    // never goes back. With blocks of 1000 and 3096, an event on frame 1200 is left by the first
    // block and sent by the second at time 200. One listed too late would make the unsigned
    // subtraction wrap.
    for (; next < events.size() && static_cast<uint32_t>(events[next].frame) < begin + n; ++next)
      list.value(static_cast<uint32_t>(events[next].frame) - begin,
                 static_cast<uint32_t>(events[next].param), events[next].value);
    float* const ins[2] = {const_cast<float*>(in.left.data()) + begin,
                           const_cast<float*>(in.right.data()) + begin};
    float* const outs[2] = {out.left.data() + begin, out.right.data() + begin};
    // EXPECT and not ASSERT, because GoogleTest's fatal checks return without a value and so
    // cannot stand in a function that returns one.
    EXPECT_EQ(p.process(ins, outs, n, list), clap::kProcessContinue);
    begin += n;
  }
  return out;
}

// Cuts the frames into equal blocks with the remainder last: 8192 frames by 100 give 81 blocks of
// 100 and one of 92. No frames give no blocks. The block length must not be zero, or the loop
// would not advance.
std::vector<uint32_t> blocksOf(size_t frames, uint32_t block) {
  std::vector<uint32_t> b;
  for (size_t at = 0; at < frames; at += block)
    b.push_back(static_cast<uint32_t>(std::min<size_t>(block, frames - at)));
  return b;
}

// The VST 2 side of the same events, after a host's first setting of every parameter
// (its own value), which makes the VST 2 build derive at the rate it was given.
Stereo reference(double rate, const Stereo& in, const std::vector<At>& events) {
  std::vector<At> all;
  // The defaults are effect values already and go in unconverted, while the caller's plain values
  // pass through effectValue. They are listed first so that a caller's setting on frame 0 comes
  // after the default it replaces.
  for (int32_t i = 0; i < kZuvNumParams; ++i) all.push_back({0, i, kZuvParams[i].defaultValue});
  for (const At& e : events)
    all.push_back({e.frame, e.param, effectValue(static_cast<uint32_t>(e.param), e.value)});
  return zuvTest::renderVst2(ZELVORN_VST2_PATH, rate, 1024, in, all);
}

// Plain values on frame 0: choice 2 for Mode, 0.85 for Rate and 0.3 for Output. With them the
// effect sounds even on silent input, which the missing-input test relies on for a comparison that
// is not silence against silence.
const std::vector<At> kSettings = {{0, 0, 2}, {0, 1, 0.85}, {0, 2, 0.3}};

// Entry and factory ---------------------------------------------------------------------

TEST(ClapEntry, EntryAndFactoryAnswerAsTheyMust) {
  const clap::PluginEntry& e = module().entry();
  EXPECT_EQ(e.clapVersion.major, 1u);
  EXPECT_EQ(e.clapVersion.minor, 2u);
  EXPECT_EQ(e.clapVersion.revision, 10u);
  // A second init before deinit, as a host that also loads a wrapper of the file does.
  EXPECT_TRUE(e.init(ZELVORN_CLAP_PATH));
  {
    // The inner scope destroys the instance and then the nested module before the extra init is
    // undone. The factory checks further down then show that the shared module still answers after
    // all of that.
    Module nested(ZELVORN_CLAP_PATH);
    Plugin p(nested, 44100, 256);
  }
  e.deinit();
  EXPECT_EQ(e.getFactory(nullptr), nullptr);
  EXPECT_EQ(e.getFactory("clap.preset-discovery-factory/2"), nullptr);
  // The trailing space catches an id comparison that stops at the known id's length.
  EXPECT_EQ(e.getFactory("clap.plugin-factory "), nullptr);
  const clap::PluginFactory* f = module().factory();
  EXPECT_EQ(f->getPluginCount(f), 1u);
  EXPECT_NE(f->getPluginDescriptor(f, 0), nullptr);
  EXPECT_EQ(f->getPluginDescriptor(f, 1), nullptr);
  EXPECT_EQ(f->getPluginDescriptor(f, 0xFFFFFFFFu), nullptr);
}

// Non-empty words of these characters joined by one separator; count 0: any number.
bool wordsOf(const char* text, const char* letters, char separator, size_t count) {
  size_t words = 0;
  for (const char* w = text;; ++w) {
    // w stands at the start of a word here, so an empty span means an empty text, a leading or
    // doubled separator, or one at the end. "1.2.10" counts three words; "1..2" and "1.2." both
    // fail at this point.
    const size_t n = std::strspn(w, letters);
    if (n == 0) return false;
    ++words;
    w += n;
    if (*w == '\0') return count == 0 || words == count;
    if (*w != separator) return false;
  }
}

TEST(ClapEntry, DescriptorIsConsistent) {
  const clap::PluginDescriptor* d = module().descriptor();
  ASSERT_NE(d, nullptr);
  EXPECT_TRUE(clap::compatible(d->clapVersion));
  EXPECT_STREQ(d->id, "zuv.zelvorn");
  EXPECT_STREQ(d->name, "Zelvorn");
  EXPECT_STREQ(d->vendor, "zuv");
  EXPECT_STREQ(d->version, ZELVORN_VERSION);
  EXPECT_TRUE(wordsOf(d->version, "0123456789", '.', 3)) << d->version;
  for (const char* s : {d->url, d->manualUrl, d->supportUrl, d->description}) EXPECT_NE(s, nullptr);
  ASSERT_NE(d->features, nullptr);
  std::set<std::string> features;
  int mainCategories = 0;
  for (const char* const* f = d->features; *f != nullptr; ++f) {
    // A feature may carry a namespace before a colon; only what follows the first colon is held to
    // lower-case words joined by hyphens.
    EXPECT_TRUE(wordsOf(std::strchr(*f, ':') != nullptr ? std::strchr(*f, ':') + 1 : *f,
                        "abcdefghijklmnopqrstuvwxyz0123456789", '-', 0))
        << *f;
    EXPECT_TRUE(features.insert(*f).second) << "twice: " << *f;
    // The five names are the main categories, and the comparison adds 1 for a match, so the total
    // shows whether the plug-in claims exactly one of them.
    for (const char* m : {"instrument", "audio-effect", "note-effect", "note-detector", "analyzer"})
      mainCategories += std::strcmp(*f, m) == 0;
  }
  EXPECT_EQ(mainCategories, 1);
  EXPECT_EQ(features.count("audio-effect"), 1u);
  EXPECT_EQ(features.count("stereo"), 1u);
  EXPECT_EQ(features.count("mono"), 0u);
  // The instance carries the factory's descriptor.
  Plugin p(module(), 44100, 256, false);
  // Compares the pointers, not the contents: the instance must hand out the very descriptor the
  // factory gave.
  EXPECT_EQ(p.plugin()->desc, d);
}

TEST(ClapEntry, CreateRefusesWhatItCannotServeAndCallsNoHost) {
  const clap::PluginFactory* f = module().factory();
  Host host;
  EXPECT_EQ(f->createPlugin(f, host.host(), "zuv.zelvorn2"), nullptr);
  EXPECT_EQ(f->createPlugin(f, host.host(), ""), nullptr);
  EXPECT_EQ(f->createPlugin(f, host.host(), nullptr), nullptr);
  EXPECT_EQ(f->createPlugin(f, nullptr, "zuv.zelvorn"), nullptr);
  // A copy of the accepted host with only the version changed, so the refusal can come from
  // nothing else. CLAP counts versions below 1.0 as incompatible.
  clap::Host draft = *host.host();
  draft.clapVersion = {0, 26, 0};
  EXPECT_EQ(f->createPlugin(f, &draft, "zuv.zelvorn"), nullptr);

  const clap::Plugin* p = f->createPlugin(f, host.host(), "zuv.zelvorn");
  ASSERT_NE(p, nullptr);
  // The counters are read between createPlugin and init because CLAP forbids calling the host
  // while the plug-in is being created. Asking for extensions may begin in init, and the check
  // after it requires that it did.
  EXPECT_EQ(host.extensionQueries.load(), 0);
  EXPECT_EQ(host.otherCalls.load(), 0);
  EXPECT_TRUE(p->init(p));
  EXPECT_GT(host.extensionQueries.load(), 0);
  p->destroy(p);
  EXPECT_EQ(host.otherCalls.load(), 0);
}

// Qtractor's scan: a host that offers nothing, the extensions it asks, no activation.
TEST(ClapEntry, ScanAsQtractorDoes) {
  // The host is declared before the plug-in so that it outlives it: locals are destroyed in
  // reverse order, and the plug-in may still use its host pointer until it is gone.
  Host bare(false);
  Plugin p(module(), 0, 0, false, &bare);
  EXPECT_EQ(p.extension<void>("clap.note-ports"), nullptr);
  EXPECT_EQ(p.extension<void>("clap.gui"), nullptr);
  const auto* ports = p.extension<clap::PluginAudioPorts>(clap::kExtAudioPorts);
  ASSERT_NE(ports, nullptr);
  EXPECT_EQ(ports->count(p.plugin(), true), 1u);
  EXPECT_EQ(ports->count(p.plugin(), false), 1u);
  EXPECT_EQ(p.params().count(p.plugin()), 3u);
  const auto* state = p.extension<clap::PluginState>(clap::kExtState);
  ASSERT_NE(state, nullptr);
  EXPECT_NE(state->save, nullptr);
  EXPECT_NE(state->load, nullptr);
}

// Extensions ----------------------------------------------------------------------------

TEST(ClapExtensions, OffersWhatItImplementsAndNothingElse) {
  Plugin p(module(), 44100, 256);
  const auto* latency = p.extension<clap::PluginLatency>(clap::kExtLatency);
  ASSERT_NE(latency, nullptr);
  EXPECT_EQ(latency->get(p.plugin()), 0u);
  const auto* render = p.extension<clap::PluginRender>(clap::kExtRender);
  ASSERT_NE(render, nullptr);
  EXPECT_FALSE(render->hasHardRealtimeRequirement(p.plugin()));
  EXPECT_TRUE(render->set(p.plugin(), clap::kRenderOffline));
  EXPECT_TRUE(render->set(p.plugin(), clap::kRenderRealtime));
  EXPECT_FALSE(render->set(p.plugin(), 2));
  // Beside extensions the plug-in does not offer, the list has near misses: a known id with a
  // trailing space, the empty string and null. Each must give null and not a partial match.
  for (const char* none : {clap::kExtTail, clap::kExtAudioPortsConfig, clap::kExtThreadCheck,
                           clap::kExtLog, "clap.gui", "clap.note-ports", "clap.state-context/2",
                           "clap.params ", "", static_cast<const char*>(nullptr)})
    EXPECT_EQ(p.extension<void>(none), nullptr) << (none != nullptr ? none : "null");
}

TEST(ClapExtensions, OneStereoPairEachWayInPlace) {
  Plugin p(module(), 44100, 256, false);
  const auto* ports = p.extension<clap::PluginAudioPorts>(clap::kExtAudioPorts);
  for (bool input : {true, false}) {
    clap::AudioPortInfo info;
    // The struct is filled with a non-zero pattern first. Several expected fields are 0, and a
    // field left unwritten would otherwise pass by chance.
    std::memset(&info, 0x5A, sizeof info);
    ASSERT_TRUE(ports->get(p.plugin(), 0, input, &info));
    EXPECT_EQ(info.id, 0u);
    EXPECT_STREQ(info.name, input ? "Input" : "Output");
    EXPECT_EQ(info.flags, clap::kAudioPortIsMain);
    EXPECT_EQ(info.channelCount, 2u);
    EXPECT_STREQ(info.portType, clap::kPortStereo);
    // Port 0 of each direction names port 0 of the other as its pair, which lets a host pass one
    // buffer as both input and output. The event tests process in place in that way.
    EXPECT_EQ(info.inPlacePair, 0u);
    EXPECT_FALSE(ports->get(p.plugin(), 1, input, &info));
    EXPECT_FALSE(ports->get(p.plugin(), 0, input, nullptr));
  }
}

// Parameters ----------------------------------------------------------------------------

TEST(ClapParams, InfoAndDefaultsFromTheTable) {
  Plugin p(module(), 44100, 256, false);
  VstPlugin vst2(ZELVORN_VST2_PATH, 44100.0f, 256);
  ASSERT_EQ(p.params().count(p.plugin()), 3u);
  const uint32_t stepped = clap::kParamIsStepped | clap::kParamIsEnum;
  const struct {
    const char* name;
    uint32_t flags;
    // These are compared exactly, so Rate's default has to be written as 0.7f widened to double,
    // about 0.69999999, and not as 0.7. Output's 0.5 is the same number in both types.
    double max, def;
  } want[] = {{"Mode", clap::kParamIsAutomatable | stepped, 2.0, 0.0},
              {"Rate", clap::kParamIsAutomatable, 1.0, static_cast<double>(0.7f)},
              {"Output", clap::kParamIsAutomatable, 1.0, 0.5}};
  for (uint32_t i = 0; i < 3; ++i) {
    clap::ParamInfo info;
    std::memset(&info, 0x5A, sizeof info);
    ASSERT_TRUE(p.params().getInfo(p.plugin(), i, &info));
    EXPECT_EQ(info.id, i);
    EXPECT_STREQ(info.name, want[i].name);
    EXPECT_STREQ(info.module, "");
    EXPECT_EQ(info.flags, want[i].flags);
    EXPECT_EQ(info.minValue, 0.0);
    EXPECT_EQ(info.maxValue, want[i].max);
    EXPECT_EQ(info.defaultValue, want[i].def);
    EXPECT_EQ(p.value(i), info.defaultValue);
    // The VST 2 name is the same word, with the effect's colon.
    std::string vst2Name = vst2.text(effGetParamName, static_cast<int32_t>(i));
    if (!vst2Name.empty() && vst2Name.back() == ':') vst2Name.pop_back();
    EXPECT_EQ(vst2Name, info.name);
    // A fresh VST 2 instance has had no parameter set, so this ties the CLAP default, once
    // converted, to the value that build starts with.
    EXPECT_EQ(effectValue(i, info.defaultValue), vst2.getParameter(static_cast<int32_t>(i)));
  }
  clap::ParamInfo info;
  EXPECT_FALSE(p.params().getInfo(p.plugin(), 3, &info));
  EXPECT_FALSE(p.params().getInfo(p.plugin(), 0, nullptr));
  // A marker outside the range: refused calls must leave the caller's variable alone, which the
  // last check of the test confirms.
  double v = -1.0;
  EXPECT_FALSE(p.params().getValue(p.plugin(), 3, &v));
  EXPECT_FALSE(p.params().getValue(p.plugin(), 0xFFFFFFFFu, &v));
  EXPECT_FALSE(p.params().getValue(p.plugin(), 0, nullptr));
  EXPECT_EQ(v, -1.0);
}

// Turns the outcomes of valueToText into one string that tests can compare. Sixteen guard
// characters follow the stated capacity; a changed one reports an overrun, and a missing
// terminator is found before the buffer is read as a C string. The bracketed markers differ from
// the texts expected of the plug-in, so a failure shows which rule was broken.
std::string text(const Plugin& p, uint32_t id, double v, uint32_t capacity = 256) {
  std::vector<char> buffer(capacity + 16, '#');
  if (!p.params().valueToText(p.plugin(), id, v, buffer.data(), capacity)) return "(refused)";
  for (size_t k = capacity; k < buffer.size(); ++k)
    if (buffer[k] != '#') return "(overrun)";
  if (std::memchr(buffer.data(), '\0', capacity) == nullptr) return "(unterminated)";
  return buffer.data();
}

// Plain values a host may show: a fine grid, the steps and between them, Mode's bands.
std::vector<double> plainValues(uint32_t id) {
  std::vector<double> v;
  // The fractions lie on both sides of the rounding points: 0.4 goes to choice 0, 0.6 and 1.49 to
  // 1, and 1.51 to 2.
  if (id == 0) return {0.0, 1.0, 2.0, 0.4, 0.6, 1.49, 1.51};
  for (int k = 0; k <= 2000; ++k) v.push_back(k / 2000.0);
  // Each edge is sampled 1e-7 below, on and above it, so a text that changes there is compared on
  // both sides. The distance survives narrowing to float, whose spacing just below 1 is about
  // 6e-8.
  for (double edge : {0.0125, 0.9875, 0.495, 0.505})
    for (double d : {-1e-7, 0.0, 1e-7}) v.push_back(edge + d);
  return v;
}

// The VST 2 display of the same value with the unit after it; read back, a text gives a
// value that shows it again.
TEST(ClapParams, TextsAreTheVst2DisplayBothWays) {
  Plugin p(module(), 44100, 256, false);
  VstPlugin vst2(ZELVORN_VST2_PATH, 44100.0f, 256);
  for (uint32_t i = 0; i < 3; ++i) {
    const std::string unit = vst2.text(effGetParamLabel, static_cast<int32_t>(i));
    std::set<std::string> shown;
    for (double v : plainValues(i)) {
      vst2.setParameter(static_cast<int32_t>(i), static_cast<float>(effectValue(i, v)));
      std::string want = vst2.text(effGetParamDisplay, static_cast<int32_t>(i));
      // The VST 2 build gives number and unit apart. For Rate at 0.7 the display "40" and the
      // label "%" make "40 %"; a parameter without a label gets no trailing space.
      if (!unit.empty()) want += " " + unit;
      ASSERT_EQ(text(p, i, v), want) << "param " << i << " value " << v;
      shown.insert(want);
    }
    // Pins how many different texts the sampled values reach. Without it, a display stuck on a few
    // texts in both builds would still compare equal above.
    EXPECT_EQ(shown.size(), i == 0 ? 3u : (i == 1 ? 201u : 41u));
    for (const std::string& t : shown) {
      double v = -1.0;
      ASSERT_TRUE(p.params().textToValue(p.plugin(), i, t.c_str(), &v)) << t;
      EXPECT_EQ(text(p, i, v), t);
      // Reading back a Mode text must give a whole choice number, not some fraction that merely
      // rounds to it.
      if (i == 0) {
        EXPECT_EQ(v, std::round(v));
      }
    }
  }
  // Parsing is stricter than setting. The unit and the space before it may be left out, but a
  // wrong unit, another letter case, a choice number in place of its name, or 101 for Rate is
  // refused and not clamped.
  const struct {
    uint32_t id;
    const char* text;
    const char* shows;  // null: refused
  } parse[] = {
      {0, "TONES", "TONES"},
      {0, "RING MOD", "RING MOD"},
      {0, "TONES+IN", "TONES+IN"},
      {0, "tones", nullptr},
      {0, "1", nullptr},
      {1, "40", "40 %"},
      {1, "-7%", "-7 %"},
      {1, "101", nullptr},
      {2, "-3 dB", "-3 dB"},
      {2, "3 %", nullptr},
      {2, "", nullptr},
      {3, "1", nullptr},
  };
  for (const auto& c : parse) {
    double v = -1.0;
    const bool ok = p.params().textToValue(p.plugin(), c.id, c.text, &v);
    EXPECT_EQ(ok, c.shows != nullptr) << c.text;
    if (ok) {
      EXPECT_EQ(text(p, c.id, v), c.shows);
    }
  }
  double v;
  EXPECT_FALSE(p.params().textToValue(p.plugin(), 1, nullptr, &v));
  EXPECT_FALSE(p.params().textToValue(p.plugin(), 1, "40", nullptr));
  // Refused without a write past the capacity; an unknown id or a non-number has none.
  EXPECT_EQ(text(p, 1, 0.7, 5), "40 %");
  // The capacity counts the terminator. "40 %" has four characters and needs 5, and "RING MOD" has
  // eight and needs 9; one byte less must be refused and not cut short.
  EXPECT_EQ(text(p, 1, 0.7, 4), "(refused)");
  EXPECT_EQ(text(p, 0, 1, 8), "(refused)");
  EXPECT_EQ(text(p, 0, 1, 9), "RING MOD");
  EXPECT_EQ(text(p, 3, 0.5), "(refused)");
  EXPECT_EQ(text(p, 1, std::nan("")), "(refused)");
  EXPECT_EQ(text(p, 2, INFINITY), "(refused)");
  // A finite value out of range is shown as the nearest bound, unlike the infinity and NaN above,
  // which have no text.
  EXPECT_EQ(text(p, 1, 7.0), text(p, 1, 1.0));
}

// Events --------------------------------------------------------------------------------

// Everything but a core parameter value of a known id and finite value is skipped, and
// note ids, ports, channels, keys and cookies do not matter.
TEST(ClapEvents, OnlyCoreParameterValuesApply) {
  const Stereo in = zuvTest::testSignal(2048, 5);
  Plugin clean(module(), 44100, 1024), noisy(module(), 44100, 1024);
  // Fetched only for its cookie, so that one event below can carry the plug-in's own while others
  // carry null or a made-up one.
  clap::ParamInfo rateInfo;
  ASSERT_TRUE(noisy.params().getInfo(noisy.plugin(), 1, &rateInfo));

  EventList want;
  // The four values that must survive from the noisy list, with the same times. Anything else in
  // that list that took effect would show in the final values or in the samples.
  want.value(0, 0, 1).value(10, 1, 0.95).value(500, 2, 0.8).value(900, 1, 0.2);

  EventList got;
  clap::EventNote note{};
  note.header = {sizeof note, 0, clap::kCoreEventSpaceId, clap::kEventNoteOn, 0};
  note.key = 60;
  note.velocity = 1.0;
  clap::EventMidi midi{};
  midi.header = {sizeof midi, 0, clap::kCoreEventSpaceId, clap::kEventMidi, 0};
  midi.data[0] = 0xB0;
  clap::EventTransport transport{};
  transport.header = {sizeof transport, 0, clap::kCoreEventSpaceId, clap::kEventTransport, 0};
  clap::EventParamMod mod{};
  // The modulation aims at a real parameter at a valid time, so only its event type can be the
  // reason to skip it.
  mod.header = {sizeof mod, 5, clap::kCoreEventSpaceId, clap::kEventParamMod, 0};
  mod.paramId = 1;
  mod.amount = 0.5;
  clap::EventParamGesture gesture{};
  gesture.header = {sizeof gesture, 5, clap::kCoreEventSpaceId, clap::kEventParamGestureBegin, 0};
  gesture.paramId = 1;
  // A parameter value cut short: its value lies outside what the host says it sent.
  clap::EventParamValue cut{};
  // Only the size in the header is short; the struct itself is whole in memory. A reader that
  // ignored the size would take 0.0 for Output on frame 20, and the samples would then differ.
  cut.header = {sizeof(clap::EventParamGesture), 20, clap::kCoreEventSpaceId,
                clap::kEventParamValue, 0};
  cut.paramId = 2;
  cut.value = 0.0;
  got.add(note.header).add(midi.header).add(transport.header);
  got.value(0, 0, 1, nullptr);
  got.value(0, 2, 0.0, nullptr, 1);  // a foreign space: the same layout, not ours
  got.add(mod.header).add(gesture.header);
  got.value(10, 1, 0.95, rateInfo.cookie);
  got.add(cut.header);
  got.value(30, 3, 1.0).value(30, 0xFFFFFFFFu, 1.0).value(30, 2, std::nan(""));
  // Infinities are skipped, not clamped to a bound. That sets them apart from a huge finite value
  // such as 1e300, which the next test expects to land on 1.0.
  got.value(40, 1, INFINITY).value(40, 1, -INFINITY);
  got.value(400, 2, 0.1, nullptr, 0x7FFF);
  // This pointer leads nowhere usable, so the plug-in must not follow a cookie it has not
  // recognised.
  got.value(500, 2, 0.8, reinterpret_cast<void*>(0x1234));  // a cookie not ours: id decides
  clap::EventParamValue wild{};
  wild.header = {sizeof wild, 900, clap::kCoreEventSpaceId, clap::kEventParamValue,
                 clap::kEventIsLive | clap::kEventDontRecord};
  wild.paramId = 1;
  wild.noteId = 17;
  wild.portIndex = 3;
  wild.channel = 9;
  wild.key = 64;
  wild.value = 0.2;
  got.add(wild.header);

  // Both instances work in place on their own copy of the signal. Only the first 1024 frames are
  // processed; the rest stay equal as copies of the same input.
  Stereo a = in, b = in;
  float* const ca[2] = {a.left.data(), a.right.data()};
  float* const cb[2] = {b.left.data(), b.right.data()};
  ASSERT_EQ(clean.process(ca, ca, 1024, want), clap::kProcessContinue);
  ASSERT_EQ(noisy.process(cb, cb, 1024, got), clap::kProcessContinue);
  for (uint32_t i = 0; i < 3; ++i) EXPECT_EQ(noisy.value(i), clean.value(i));
  EXPECT_EQ(zuvTest::firstDifference(a, b), -1);
  // Shows that the matching outputs are not both silent.
  EXPECT_GT(zuvTest::peak(a), 1e-3f);
}

// Out of range is clamped (a step between two choices goes to the nearer); a time at or
// past the block's end lands after its last frame.
TEST(ClapEvents, OutOfRangeIsClampedAndLateTimesLandAtTheEnd) {
  const Stereo in = zuvTest::testSignal(4096, 3);
  // Halves go up: 0.5 means choice 1, as rounding half away from zero gives in effectValue. 1e300
  // is finite as a double but beyond float, so it has to be clamped before it is narrowed, or it
  // could turn into an infinity and be skipped.
  const struct {
    uint32_t id;
    double sent, means;
  } table[] = {{1, 5.0, 1.0},  {1, -3.0, 0.0}, {2, 1e300, 1.0}, {0, 7.0, 2.0},
               {0, -1.0, 0.0}, {0, 1.4, 1.0},  {0, 1.6, 2.0},   {0, 0.5, 1.0}};
  for (const auto& c : table) {
    SCOPED_TRACE(testing::Message() << c.id << " " << c.sent);
    // One instance gets the raw value and the other the value it should mean, on the same frame of
    // the same signal. Equal samples then prove the clamp in the sound and not only in the value
    // read back.
    Plugin sent(module(), 44100, 1024), meant(module(), 44100, 1024);
    const std::vector<uint32_t> blocks = blocksOf(in.frames(), 1024);
    const Stereo a = play(sent, in, blocks, {{100, static_cast<int32_t>(c.id), c.sent}});
    const Stereo b = play(meant, in, blocks, {{100, static_cast<int32_t>(c.id), c.means}});
    EXPECT_EQ(sent.value(c.id), c.means);
    EXPECT_EQ(zuvTest::firstDifference(a, b), -1);
  }
  // One instance gets the values in its first block at times 1024 and beyond, the other gets them
  // at time 0 of its second block. Equal output means that late values leave the first block
  // untouched and hold from the very next frame.
  Plugin late(module(), 44100, 1024), next(module(), 44100, 1024);
  Stereo a = zuvTest::silence(2048), b = zuvTest::silence(2048);
  float* const ins[2] = {const_cast<float*>(in.left.data()), const_cast<float*>(in.right.data())};
  float* const ins2[2] = {ins[0] + 1024, ins[1] + 1024};
  float *const oa[2] = {a.left.data(), a.right.data()}, *const oa2[2] = {oa[0] + 1024,
                                                                         oa[1] + 1024};
  float *const ob[2] = {b.left.data(), b.right.data()}, *const ob2[2] = {ob[0] + 1024,
                                                                         ob[1] + 1024};
  late.process(ins, oa, 1024, EventList().value(1024, 1, 0.05).value(0xFFFFFFFFu, 2, 0.9));
  late.process(ins2, oa2, 1024);
  next.process(ins, ob, 1024);
  next.process(ins2, ob2, 1024, EventList().value(0, 1, 0.05).value(0, 2, 0.9));
  EXPECT_EQ(zuvTest::firstDifference(a, b), -1);
}

// Random blocks of 1 to 1024 frames, random values within bounds at random frames, and a
// transport that is sometimes null: every value lands on its frame, as in the VST 2 build.
TEST(ClapEvents, FuzzedValuesAndBlocksLandOnTheirFrames) {
  for (uint32_t seed : {1u, 2u, 3u}) {
    SCOPED_TRACE(seed);
    std::mt19937 random(seed);
    const double rate = seed == 2 ? 96000.0 : 48000.0;
    const Stereo in = zuvTest::testSignal(60000, seed);
    std::vector<uint32_t> blocks;
    for (size_t at = 0; at < in.frames();) {
      // Limiting the length to the frames left makes the blocks add up to exactly 60000, so no
      // event falls behind the last block.
      const uint32_t n =
          std::min<uint32_t>(1 + random() % 1024, static_cast<uint32_t>(in.frames() - at));
      blocks.push_back(n);
      at += n;
    }
    std::vector<At> events;
    for (int k = 0; k < 400; ++k) {
      const int32_t param = static_cast<int32_t>(random() % 3);
      const double v = param == 0 ? static_cast<double>(random() % 3)
                                  : std::uniform_real_distribution<double>(0.0, 1.0)(random);
      events.push_back({static_cast<int32_t>(random() % in.frames()), param, v});
    }
    // The sort must be stable. Two events for one parameter can share a frame, the later one in
    // the list wins, and both builds have to see them in the same order.
    std::stable_sort(events.begin(), events.end(),
                     [](const At& a, const At& b) { return a.frame < b.frame; });
    Plugin p(module(), rate, 1024);
    clap::EventTransport transport{};
    transport.header = {sizeof transport, 0, clap::kCoreEventSpaceId, clap::kEventTransport, 0};
    transport.flags = clap::kTransportHasTempo | clap::kTransportIsPlaying;
    transport.tempo = 120.0 + seed;
    Stereo out = zuvTest::silence(in.frames());
    size_t next = 0;
    uint32_t begin = 0;
    for (size_t b = 0; b < blocks.size(); ++b) {
      EventList list;
      // The same slicing as in play, written out here because the Process has to be built by hand
      // to vary its transport.
      for (; next < events.size() && static_cast<uint32_t>(events[next].frame) < begin + blocks[b];
           ++next)
        list.value(static_cast<uint32_t>(events[next].frame) - begin,
                   static_cast<uint32_t>(events[next].param), events[next].value);
      float* ins[2] = {const_cast<float*>(in.left.data()) + begin,
                       const_cast<float*>(in.right.data()) + begin};
      float* outs[2] = {out.left.data() + begin, out.right.data() + begin};
      clap::AudioBuffer inBus{ins, nullptr, 2, 0, 0}, outBus{outs, nullptr, 2, 0, 0};
      clap::Process pr{};
      pr.framesCount = blocks[b];
      pr.transport = b % 2 == 0 ? nullptr : &transport;
      pr.audioInputs = &inBus;
      pr.audioOutputs = &outBus;
      pr.audioInputsCount = pr.audioOutputsCount = 1;
      pr.inEvents = list.list();
      ASSERT_EQ(p.process(pr), clap::kProcessContinue);
      begin += blocks[b];
    }
    // The VST 2 side renders with a block setting of 1024 while the plug-in got random blocks, so
    // a match also shows that block borders leave no trace.
    EXPECT_EQ(zuvTest::firstDifference(out, reference(rate, in, events)), -1);
    for (uint32_t i = 0; i < 3; ++i) {
      // Starts from the default in case no event touched the parameter. The loop then keeps the
      // last event for it in sorted order, and both sides are compared as effect values, with
      // Mode's choice as its representative.
      double last = i == 0 ? 0.0 : (i == 1 ? static_cast<double>(0.7f) : 0.5);
      for (const At& e : events)
        if (e.param == static_cast<int32_t>(i)) last = effectValue(i, e.value);
      EXPECT_EQ(effectValue(i, p.value(i)), last);
    }
  }
}

// Audio --------------------------------------------------------------------------------

// Denormals, infinities and NaNs in the input; an input the host marks constant; no input
// port at all: each as the VST 2 build plays the same samples.
TEST(ClapProcess, OddAndConstantAndMissingInput) {
  Stereo odd = zuvTest::testSignal(8192, 9);
  // The smallest normal float is about 1.18e-38, so a sample of magnitude 1 or less times 1e-39
  // becomes a denormal or zero. Every third sample of the left channel is treated this way.
  for (size_t k = 0; k < odd.frames(); k += 3) odd.left[k] *= 1e-39f;
  zuvTest::addOddValues(odd);
  for (uint32_t block : {1024u, 100u}) {
    Plugin p(module(), 44100, 1024);
    EXPECT_EQ(zuvTest::firstDifference(play(p, odd, blocksOf(odd.frames(), block), kSettings),
                                       reference(44100, odd, kSettings)),
              -1);
  }

  const Stereo quiet = zuvTest::silence(4096);
  const Stereo want = reference(44100, quiet, kSettings);
  EXPECT_GT(zuvTest::peak(want), 1e-3f);
  enum Kind { ConstantMask, NoPort, NullChannels, OneChannel };
  for (Kind kind : {ConstantMask, NoPort, NullChannels, OneChannel}) {
    SCOPED_TRACE(kind);
    Plugin p(module(), 44100, 1024);
    Stereo out = zuvTest::silence(4096);
    std::vector<float> zeros(1024);
    for (uint32_t b = 0; b < 4; ++b) {
      // Only the right channel pointer is null in NullChannels; the left one stays valid. The
      // plug-in therefore has to check the channels one by one.
      float* ins[2] = {zeros.data(), kind == NullChannels ? nullptr : zeros.data()};
      float* outs[2] = {out.left.data() + 1024 * b, out.right.data() + 1024 * b};
      clap::AudioBuffer inBus{ins, nullptr, kind == OneChannel ? 1u : 2u, 0, 3};
      // The output's constant mask starts with both channel bits set, as if left over from an
      // earlier block. The plug-in has to clear it itself, which the check after process requires.
      clap::AudioBuffer outBus{outs, nullptr, 2, 0, 3};
      clap::Process pr{};
      pr.framesCount = 1024;
      pr.audioInputs = kind == NoPort ? nullptr : &inBus;
      pr.audioInputsCount = kind == NoPort ? 0 : 1;
      pr.audioOutputs = &outBus;
      pr.audioOutputsCount = 1;
      // Only the first block gets the list; later ones keep the null inEvents of an empty Process.
      // The list is declared outside the condition because it must live until process has
      // returned.
      EventList settings;
      for (const At& e : kSettings) settings.value(0, static_cast<uint32_t>(e.param), e.value);
      if (b == 0) pr.inEvents = settings.list();
      ASSERT_EQ(p.process(pr), clap::kProcessContinue);
      EXPECT_EQ(outBus.constantMask, 0u);  // what it wrote varies
    }
    // The shared input buffer must come through unwritten. Bits are compared because -0.0 equals
    // 0.0 by value.
    EXPECT_TRUE(std::all_of(zeros.begin(), zeros.end(), [](float v) { return bitsOf(v) == 0; }));
    EXPECT_EQ(zuvTest::firstDifference(out, want), -1);
  }
}

// Output it cannot write is an error, the buffers stay as they were, and the block's
// events still apply.
TEST(ClapProcess, UnwritableOutputIsAnErrorAndKeepsTheEvents) {
  enum Kind { Only64, NoPort, NullChannel, OneChannel, NullProcess };
  for (Kind kind : {Only64, NoPort, NullChannel, OneChannel, NullProcess}) {
    SCOPED_TRACE(kind);
    Plugin p(module(), 44100, 64), twin(module(), 44100, 64);
    // 7.0 is a marker the checks below look for: a block that is refused must not touch even the
    // channels that could be written.
    std::vector<float> l(64, 7.0f), r(64, 7.0f);
    std::vector<double> l64(64, 7.0), r64(64, 7.0);
    float* chans[2] = {l.data(), kind == NullChannel ? nullptr : r.data()};
    double* chans64[2] = {l64.data(), r64.data()};
    clap::AudioBuffer bus{kind == Only64 ? nullptr : chans, kind == Only64 ? chans64 : nullptr,
                          kind == OneChannel ? 1u : 2u, 0, 0};
    clap::Process pr{};
    pr.framesCount = 64;
    pr.audioInputs = &bus;
    pr.audioOutputs = kind == NoPort ? nullptr : &bus;
    pr.audioInputsCount = 1;
    pr.audioOutputsCount = kind == NoPort ? 0 : 1;
    const EventList events = EventList().value(10, 1, 0.1).value(20, 0, 2);
    pr.inEvents = events.list();
    // With no Process there are neither buffers nor events, so the error code is all there is to
    // check and the rest is passed over.
    if (kind == NullProcess) {
      EXPECT_EQ(p.plugin()->process(p.plugin(), nullptr), clap::kProcessError);
      continue;
    }
    EXPECT_EQ(p.process(pr), clap::kProcessError);
    EXPECT_TRUE(std::all_of(l.begin(), l.end(), [](float v) { return v == 7.0f; }));
    EXPECT_TRUE(std::all_of(l64.begin(), l64.end(), [](double v) { return v == 7.0; }));
    EXPECT_EQ(p.value(1), static_cast<double>(0.1f));
    EXPECT_EQ(p.value(0), 2.0);
    // The twin gets the same values without a failed block. Playing alike afterwards shows that
    // the refused block applied its events but did not move the sound forward.
    twin.flush(events);
    const Stereo in = zuvTest::testSignal(1024, 1);
    EXPECT_EQ(zuvTest::firstDifference(play(p, in, {1024}), play(twin, in, {1024})), -1);
  }
}

// Deactivated and activated again at another rate, the sweep goes on at the new rate at
// once, as the VST 2 build does after a rate change and a parameter set; rates that are
// no float are refused, and the next good one works.
TEST(ClapProcess, ReactivationAtOtherRates) {
  const Stereo in = zuvTest::testSignal(3 * 4096, 4);
  Plugin p(module(), 44100, 1024);
  VstPlugin vst2(ZELVORN_VST2_PATH, 44100.0f, 1024);
  Stereo got = zuvTest::silence(in.frames()), want = zuvTest::silence(in.frames());
  const double rates[] = {44100, 96000, 22050};
  for (int part = 0; part < 3; ++part) {
    if (part > 0) {
      // The last two are positive and finite as doubles but not usable once narrowed: 1e300
      // exceeds float's range and 1e-300 becomes 0.
      for (double bad : {0.0, -48000.0, std::nan(""), HUGE_VAL, 1e300, 1e-300})
        EXPECT_FALSE(p.plugin()->activate(p.plugin(), bad, 1, 1024)) << bad;
      ASSERT_TRUE(p.activate(rates[part], 1024));
      vst2.dispatch(effSetSampleRate, 0, 0, nullptr, static_cast<float>(rates[part]));
      // Each parameter is set to the value it already has. Nothing audible is chosen here; the
      // calls make the VST 2 build derive its inner values at the new rate.
      for (int32_t i = 0; i < 3; ++i) vst2.setParameter(i, vst2.getParameter(i));
    }
    const size_t begin = static_cast<size_t>(part) * 4096;
    for (size_t b = begin; b < begin + 4096; b += 1024) {
      EventList events;
      // b counts from the start of the whole signal, so this holds once, in the first block of the
      // first part. The settings are not sent again at the other rates and have to survive the
      // reactivations.
      if (b == 0)
        for (const At& e : kSettings) events.value(0, static_cast<uint32_t>(e.param), e.value);
      if (b == 0)
        for (const At& e : kSettings)
          vst2.setParameter(e.param, static_cast<float>(effectValue(e.param, e.value)));
      float* const ins[2] = {const_cast<float*>(in.left.data()) + b,
                             const_cast<float*>(in.right.data()) + b};
      float* const outs[2] = {got.left.data() + b, got.right.data() + b};
      ASSERT_EQ(p.process(ins, outs, 1024, events), clap::kProcessContinue);
      vst2.render(in, want, b, 1024);
    }
  }
  EXPECT_EQ(zuvTest::firstDifference(got, want), -1);
}

// reset and the processing pair keep values and sweep; offline renders as realtime.
TEST(ClapProcess, ResetAndRenderModesChangeNoBit) {
  const Stereo in = zuvTest::testSignal(8192, 6);
  Plugin p(module(), 48000, 1024);
  const auto* render = p.extension<clap::PluginRender>(clap::kExtRender);
  ASSERT_TRUE(render->set(p.plugin(), clap::kRenderOffline));
  // Copies 4096 frames from the given position, so the two halves can be played as separate runs
  // with the reset between them.
  const auto half = [&](size_t from) {
    return Stereo{std::vector<float>(in.left.begin() + from, in.left.begin() + from + 4096),
                  std::vector<float>(in.right.begin() + from, in.right.begin() + from + 4096)};
  };
  Stereo first = play(p, half(0), {4096}, kSettings);
  p.plugin()->stopProcessing(p.plugin());
  p.plugin()->reset(p.plugin());
  ASSERT_TRUE(p.plugin()->startProcessing(p.plugin()));
  // The second half gets no settings and a different block split. Joined to the first, it must
  // equal an uninterrupted reference, which fails if the reset restarts the sweep or restores a
  // default.
  const Stereo second = play(p, half(4096), {1000, 3096});
  first.left.insert(first.left.end(), second.left.begin(), second.left.end());
  first.right.insert(first.right.end(), second.right.begin(), second.right.end());
  EXPECT_EQ(zuvTest::firstDifference(first, reference(48000, in, kSettings)), -1);
}

// flush ---------------------------------------------------------------------------------

// Before the first activation (main thread) and between processing (audio thread): the
// values apply as process would apply them, foreign events are skipped as there.
TEST(ClapFlush, AppliesValuesWhileNotProcessing) {
  const Stereo in = zuvTest::testSignal(4096, 8);
  const Stereo want = reference(44100, in, kSettings);
  EventList settings;
  // Mode is first set to 1 and then to 2 by the settings, so the later value in a list must win.
  // The Output value in between belongs to a foreign event space and must have no effect.
  settings.value(0, 0, 1).value(0, 2, 0.0, nullptr, 7);
  for (const At& e : kSettings) settings.value(0, static_cast<uint32_t>(e.param), e.value);

  Plugin inactive(module(), 44100, 1024, false);
  inactive.flush(settings);
  EXPECT_EQ(inactive.value(0), 2.0);
  // A stored value reads back as its float, widened: 0.85f as a double is not 0.85.
  EXPECT_EQ(inactive.value(1), static_cast<double>(0.85f));
  EXPECT_EQ(inactive.value(2), static_cast<double>(0.3f));
  ASSERT_TRUE(inactive.activate(44100, 1024));
  EXPECT_EQ(zuvTest::firstDifference(play(inactive, in, blocksOf(4096, 1024)), want), -1);

  Plugin active(module(), 44100, 1024);
  active.plugin()->stopProcessing(active.plugin());
  active.flush(settings);
  // Missing event lists on both sides must be accepted and leave the values just flushed as they
  // are.
  active.params().flush(active.plugin(), nullptr, nullptr);
  ASSERT_TRUE(active.plugin()->startProcessing(active.plugin()));
  EXPECT_EQ(zuvTest::firstDifference(play(active, in, blocksOf(4096, 1024)), want), -1);
}

// State ---------------------------------------------------------------------------------

class ClapState : public ::testing::Test {
 protected:
  // Makes an active instance holding the values of kSettings, set by flush so that no audio has
  // been rendered yet. A host passed in must outlive the returned plug-in.
  static std::unique_ptr<Plugin> configured(Host* host = nullptr) {
    auto p = std::make_unique<Plugin>(module(), 48000, 1024, true, host);
    p->flush(EventList().value(0, 0, 2).value(0, 1, 0.85).value(0, 2, 0.3));
    return p;
  }
  // Plays a fixed test block, so two instances can be compared by their sound. It also moves the
  // instance on, so each side of a comparison has to have rendered equally much before.
  static Stereo next(Plugin& p) { return play(p, zuvTest::testSignal(1024, 11), {1024}); }
};

// Saved and loaded a byte per call, into a fresh instance: the same values, the same
// next block, the same bytes saved again, and the host told to read the values again.
TEST_F(ClapState, RoundTripByteByByte) {
  std::unique_ptr<Plugin> source = configured();
  bool ok = false;
  const std::vector<uint8_t> saved = source->save(1, &ok);
  ASSERT_TRUE(ok);
  EXPECT_EQ(saved, source->save());
  EXPECT_EQ(saved.size(), zuvStateSize());
  for (size_t chunk : {1u, 0u, 5u}) {
    SCOPED_TRACE(chunk);
    Host host;
    Plugin restored(module(), 48000, 1024, true, &host);
    ASSERT_TRUE(restored.load(saved, chunk));
    EXPECT_EQ(host.rescans.load(), 1);
    EXPECT_EQ(host.rescanFlags.load(), clap::kParamRescanValues);
    for (uint32_t i = 0; i < 3; ++i) EXPECT_EQ(restored.value(i), source->value(i));
    EXPECT_EQ(restored.save(), saved);
    EXPECT_EQ(restored.save(3), saved);
    // A new twin for each round, because playing a block moves an instance on: a twin from the
    // round before would be a block ahead of the freshly restored one.
    std::unique_ptr<Plugin> twin = configured();
    EXPECT_EQ(zuvTest::firstDifference(next(restored), next(*twin)), -1);
  }
  // A host without clap.params is not asked to rescan, and the load still holds.
  Host bare(false);
  Plugin plain(module(), 48000, 1024, true, &bare);
  EXPECT_TRUE(plain.load(saved));
  EXPECT_EQ(plain.value(0), 2.0);
}

// Empty, cut short, foreign, out of range, NaN, random, or a stream that fails: refused,
// and the instance is as before, its values, its saved bytes and its sound.
TEST_F(ClapState, DamagedStateIsRefusedAndChangesNothing) {
  const std::vector<uint8_t> saved = configured()->save();
  std::vector<std::vector<uint8_t>> bad;
  // Takes every proper prefix, from the empty blob to the one a single byte short.
  for (size_t n = 0; n < saved.size(); ++n) bad.emplace_back(saved.begin(), saved.begin() + n);
  for (size_t byte : {0, 1, 3, 4, 8})
    for (uint8_t flip : {0x01, 0x40, 0x80}) {
      bad.push_back(saved);
      bad.back()[byte] ^= flip;
    }
  for (float w : {std::nanf(""), -std::nanf(""), INFINITY, 1.5f, -0.25f}) {
    // The three values lie in four bytes each at offsets 12, 16 and 20.
    for (size_t at = 12; at < 24; at += 4) {
      bad.push_back(saved);
      uint32_t bits;
      std::memcpy(&bits, &w, sizeof bits);
      // Writes the float lowest byte first, whatever the byte order of the machine running the
      // test.
      for (int b = 0; b < 4; ++b) bad.back()[at + b] = static_cast<uint8_t>(bits >> (8 * b));
    }
  }
  std::mt19937 random(5);
  for (int k = 0; k < 200; ++k) {
    std::vector<uint8_t> noise(random() % 128);
    for (uint8_t& b : noise) b = static_cast<uint8_t>(random());
    bad.push_back(noise);
  }

  Host host;
  std::unique_ptr<Plugin> target = configured(&host), twin = configured();
  const std::vector<uint8_t> before = target->save();
  int refused = 0;
  for (const std::vector<uint8_t>& b : bad) {
    if (b == saved) continue;
    const bool loaded = target->load(b, 1);
    refused += !loaded;
    // The random bytes cannot pass for a whole blob; flips of padding or of a value into
    // another in-range value could, and then must be whole.
    if (loaded) {
      // Puts the original back after an accepted blob, so that the later ones and the final
      // comparisons still start from the same values.
      ASSERT_TRUE(target->load(before));
    }
  }
  // The cuts number saved.size() and the noise 200. If all of those are refused, passing this
  // still takes at least one refusal among the 30 blobs with flipped bits or replaced values.
  EXPECT_GT(refused, static_cast<int>(saved.size()) + 200);
  // Counted only now because an accepted load asks for a rescan. From here on each load is
  // refused, and a refusal must not tell the host to read anything again.
  const int rescansBefore = host.rescans.load();
  for (const std::vector<uint8_t>& b : {std::vector<uint8_t>{}, std::vector<uint8_t>(3, 0)})
    EXPECT_FALSE(target->load(b));
  // A stream that fails outright.
  const clap::IStream failing{nullptr,
                              [](const clap::IStream*, void*, uint64_t) -> int64_t { return -1; }};
  const auto* state = target->extension<clap::PluginState>(clap::kExtState);
  EXPECT_FALSE(state->load(target->plugin(), &failing));
  EXPECT_FALSE(state->load(target->plugin(), nullptr));
  EXPECT_EQ(host.rescans.load(), rescansBefore);
  EXPECT_EQ(target->save(), before);
  for (uint32_t i = 0; i < 3; ++i) EXPECT_EQ(target->value(i), twin->value(i));
  EXPECT_EQ(zuvTest::firstDifference(next(*target), next(*twin)), -1);

  // And a save into a stream that fails says so.
  const clap::OStream full{
      nullptr, [](const clap::OStream*, const void*, uint64_t) -> int64_t { return -1; }};
  // Reports zero bytes written and no error. The save has to take that as a failure, since trying
  // again until the stream accepts something would never end.
  const clap::OStream stuck{
      nullptr, [](const clap::OStream*, const void*, uint64_t) -> int64_t { return 0; }};
  EXPECT_FALSE(state->save(target->plugin(), &full));
  EXPECT_FALSE(state->save(target->plugin(), &stuck));
  EXPECT_FALSE(state->save(target->plugin(), nullptr));
}

// Threads -------------------------------------------------------------------------------

// The main thread asks for values and texts, saves, loads and flushes, while the audio
// thread processes with events: every value seen is one that was set, never a torn one.
TEST(ClapThreads, MainThreadCallsWhileProcessing) {
  Plugin p(module(), 44100, 256);
  const std::vector<double> values = {0.1, 0.25, 0.5, 0.75, 0.9};
  std::set<double> allowed[3];
  // Collects the values either thread may set. Mode's come from rounding v * 2, so 0.1 gives 0,
  // 0.25 gives 1 and 0.75 gives 2; the others are stored as floats. The values loaded and flushed
  // by the main thread must be in these sets too, or a correct read would count as torn.
  for (uint32_t i = 0; i < 3; ++i) {
    allowed[i].insert(p.value(i));
    for (double v : values) allowed[i].insert(i == 0 ? std::round(v * 2) : static_cast<float>(v));
  }
  Plugin source(module(), 44100, 256, false);
  source.flush(EventList().value(0, 0, 1).value(0, 1, 0.75).value(0, 2, 0.75));
  const std::vector<uint8_t> blob = source.save();

  // The thread uses p and values by reference, so it has to be joined before they go out of scope.
  // Its audio buffers are its own.
  std::thread audio([&] {
    const Stereo in = zuvTest::testSignal(256, 5);
    Stereo out = zuvTest::silence(256);
    float* const ins[2] = {const_cast<float*>(in.left.data()), const_cast<float*>(in.right.data())};
    float* const outs[2] = {out.left.data(), out.right.data()};
    for (int n = 0; n < 2000; ++n) {
      const double v = values[static_cast<size_t>(n) % values.size()];
      // The id repeats after 3 blocks and the value after 5, so 15 blocks in a row go through all
      // pairs of the two.
      const uint32_t id = static_cast<uint32_t>(n % 3);
      p.process(
          ins, outs, 256,
          EventList()
              .value(static_cast<uint32_t>((n * 37) % 256), id, id == 0 ? std::round(v * 2) : v)
              .value(128, 1, v));
    }
  });
  // Counts the reads that gave an allowed value. The total is checked once after the join and must
  // be 1500, from 500 rounds of three parameters.
  int whole = 0;
  for (int n = 0; n < 500; ++n) {
    for (uint32_t i = 0; i < 3; ++i) whole += allowed[i].count(p.value(i)) == 1;
    char t[64];
    p.params().valueToText(p.plugin(), static_cast<uint32_t>(n % 3), 0.5, t, sizeof t);
    double v;
    p.params().textToValue(p.plugin(), 1, "40 %", &v);
    // The chunk size varies from 0 to 6 between rounds. The size check requires a complete blob
    // even when the audio thread changes values during the save.
    const std::vector<uint8_t> st = p.save(static_cast<size_t>(n % 7));
    EXPECT_EQ(st.size(), zuvStateSize());
    if (n % 7 == 0) {
      EXPECT_TRUE(p.load(blob, 2));
    }
    // As a REAPER pre-release did: flush from another thread during processing.
    if (n % 11 == 0) p.flush(EventList().value(0, 2, 0.25).value(0, 0, 0));
  }
  audio.join();
  EXPECT_EQ(whole, 500 * 3);
}

}  // namespace
