// The one table of render cases every format's build must play as the VST 2 build does,
// and the VST 2 rendering they are held against. A case's values are the effect's (Mode
// as a choice's representative value), each column sends them as its format has them;
// its changes are given as a VST 3 host sends them (block, offset, maybe outside the
// block); formats without offsets take them at the frame the VST 2 side applies them.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "vst2Host.h"

namespace zuvTest {

// A change as a VST 3 host sends it: block, offset in it (maybe outside it), value.
struct Change {
  int32_t param;
  int32_t block;
  int32_t offset;
  double value;
};

struct RenderCase {
  const char* name;
  double rate;
  int32_t frames;
  int32_t block;
  bool input;
  float mode, speed, output;
  std::vector<Change> changes;
  bool inPlace = false;     // the output written over the input's own channels
  bool noSettings = false;  // only the VST 2 side gets the settings, the defaults
};

inline std::ostream& operator<<(std::ostream& os, const RenderCase& c) { return os << c.name; }

inline Stereo silence(size_t frames) {
  return Stereo{std::vector<float>(frames), std::vector<float>(frames)};
}

inline Stereo inputOf(const RenderCase& c) {
  return c.input ? testSignal(static_cast<size_t>(c.frames), 7) : silence(c.frames);
}

// What a format's host sends: the case's settings as changes at offset 0 of its first
// block (unless it sends none), then its changes. The VST 2 side always gets the
// settings, which make it derive at the rate it was given.
inline std::vector<Change> changesOf(const RenderCase& c, bool vst2 = false) {
  std::vector<Change> all;
  if (vst2 || !c.noSettings) all = {{0, 0, 0, c.mode}, {1, 0, 0, c.speed}, {2, 0, 0, c.output}};
  for (const Change& ch : c.changes) all.push_back(ch);
  return all;
}

// A change at the frame of the whole render where it applies: its offset clamped into its
// block (the end of the block included), in frame order, ties in the case's order.
struct At {
  int32_t frame, param;
  double value;
};

inline std::vector<At> timeline(const RenderCase& c, bool vst2 = false) {
  std::vector<At> events;
  for (const Change& ch : changesOf(c, vst2)) {
    const int32_t n = std::min(c.block, c.frames - ch.block * c.block);
    events.push_back({ch.block * c.block + std::clamp(ch.offset, 0, n), ch.param, ch.value});
  }
  std::stable_sort(events.begin(), events.end(),
                   [](const At& a, const At& b) { return a.frame < b.frame; });
  return events;
}

// The VST 2 build with setParameter at each change's frame (events in frame order),
// rendered in the pieces between them.
inline Stereo renderVst2(const std::string& path, double rate, int32_t block, const Stereo& in,
                         const std::vector<At>& events) {
  VstPlugin plugin(path, static_cast<float>(rate), block);
  Stereo out = silence(in.frames());
  const int32_t frames = static_cast<int32_t>(in.frames());
  int32_t pos = 0;
  for (const At& e : events) {
    if (e.frame > pos) plugin.render(in, out, static_cast<size_t>(pos), e.frame - pos);
    pos = std::max(pos, e.frame);
    plugin.setParameter(e.param, static_cast<float>(e.value));
  }
  if (pos < frames) plugin.render(in, out, static_cast<size_t>(pos), frames - pos);
  return out;
}

// Values out of [0, 1] as a VST 2 host would clamp them first.
inline Stereo renderVst2(const std::string& path, const RenderCase& c, const Stereo& in) {
  std::vector<At> events = timeline(c, true);
  for (At& e : events) e.value = std::clamp(e.value, 0.0, 1.0);
  return renderVst2(path, c.rate, c.block, in, events);
}

inline float peak(const Stereo& s) {
  float p = 0.0f;
  for (size_t k = 0; k < s.frames(); ++k)
    p = std::max({p, std::fabs(s.left[k]), std::fabs(s.right[k])});
  return p;
}

constexpr int32_t kSecond = 44100;

// Modes over an input, the ends and middle of Rate and Output, other rates, no settings,
// values out of range, changes at a block's start, middle, last frame and end, several
// and simultaneous ones, a run through the first fold, a short last block, odd and large
// blocks, and in place.
inline const std::vector<RenderCase>& renderCases() {
  static const std::vector<RenderCase> cases = {
      {"tones_with_input", 44100, kSecond, 1024, true, 0.2f, 0.7f, 0.5f, {}},
      {"ring_mod_with_input", 44100, kSecond, 1024, true, 0.5f, 0.9f, 0.5f, {}},
      {"tones_in_with_input", 44100, kSecond, 1024, true, 0.8f, 0.2f, 0.5f, {}},
      {"rate_0", 44100, kSecond, 1024, false, 0.2f, 0.0f, 0.5f, {}},
      {"rate_half", 44100, kSecond, 1024, true, 0.5f, 0.5f, 0.5f, {}},
      {"rate_1", 44100, kSecond, 1024, false, 0.2f, 1.0f, 0.5f, {}},
      {"output_0", 44100, kSecond, 1024, true, 0.8f, 0.8f, 0.0f, {}},
      {"output_1", 44100, kSecond, 1024, true, 0.5f, 0.3f, 1.0f, {}},
      {"rate_48000", 48000, 48000, 1024, true, 0.8f, 0.95f, 0.6f, {}},
      {"rate_96000", 96000, 96000, 512, true, 0.5f, 0.1f, 0.4f, {}},
      {"defaults_96000", 96000, 96000, 1024, false, 0.2f, 0.7f, 0.5f, {}},
      // No settings sent: the rate must reach the coefficients by itself.
      {"defaults_48000_no_settings", 48000, 48000, 1024, false, 0.2f, 0.7f, 0.5f, {}, false, true},
      {"values_out_of_range_clamped",
       44100,
       8192,
       1024,
       true,
       0.5f,
       0.7f,
       0.5f,
       {{2, 1, 10, 1.5}, {1, 1, 20, -0.5}, {1, 3, 0, 7.5}, {2, 4, 512, -1e300}}},
      {"change_at_block_start",
       44100,
       8192,
       1024,
       true,
       0.2f,
       0.7f,
       0.5f,
       {{0, 3, 0, 0.5}, {1, 3, 0, 0.1}, {2, 5, 0, 0.9}}},
      {"change_mid_block",
       44100,
       8192,
       1024,
       true,
       0.2f,
       0.7f,
       0.5f,
       {{1, 2, 517, 0.95}, {0, 2, 700, 0.8}, {2, 4, 1, 0.3}}},
      {"change_at_num_samples",
       44100,
       8192,
       1024,
       true,
       0.5f,
       0.7f,
       0.5f,
       {{1, 3, 1024, 0.05}, {0, 3, 1024, 0.8}, {2, 6, 1024, 0.7}}},
      {"change_at_last_frame",
       48000,
       8192,
       1024,
       true,
       0.2f,
       0.9f,
       0.5f,
       {{1, 2, 1023, 0.1}, {0, 4, 1023, 0.5}, {2, 7, 1023, 0.8}}},
      {"several_points_one_block",
       44100,
       8192,
       1024,
       true,
       0.5f,
       0.7f,
       0.5f,
       {{1, 1, 100, 0.9},
        {1, 1, 300, 0.2},
        {1, 1, 300, 0.6},
        {2, 1, 200, 0.1},
        {2, 1, 1024, 0.8},
        {0, 1, 50, 0.8}}},
      {"offsets_outside_block",
       44100,
       8192,
       1024,
       true,
       0.2f,
       0.7f,
       0.5f,
       {{1, 2, -5, 0.9}, {2, 2, 4000, 0.2}, {0, 5, 1025, 0.5}}},
      {"short_last_block",
       44100,
       5000,
       1024,
       true,
       0.5f,
       0.8f,
       0.5f,
       {{0, 3, 1024, 0.8}, {1, 4, 300, 0.3}, {2, 4, 2000, 0.7}}},
      {"small_odd_blocks",
       44100,
       20000,
       333,
       true,
       0.8f,
       0.65f,
       0.5f,
       {{1, 10, 100, 0.2}, {0, 20, 333, 0.5}}},
      {"large_blocks", 48000, 48000, 4096, true, 0.5f, 0.85f, 0.55f, {{1, 3, 2048, 0.15}}},
      {"ten_seconds_through_first_fold", 44100, 10 * kSecond, 1024, false, 0.2f, 0.7f, 0.5f, {}},
      {"in_place",
       44100,
       8192,
       1024,
       true,
       0.5f,
       0.9f,
       0.5f,
       {{0, 2, 300, 0.8}, {1, 4, 0, 0.2}, {2, 6, 700, 0.8}},
       true},
  };
  return cases;
}

}  // namespace zuvTest
