// Checks the LV2 build against the VST 2 build through what hosts see of each:
//   input PATH RATE FRAMES SEED [odd]
//                                   writes a stereo 32-bit float WAV test signal; with
//                                   "odd", infinities, NaNs and denormals in it
//   render VST IN LV2OUT M R O BLOCK...
//                                   renders IN through the VST 2 build with Mode M, Rate R,
//                                   Output O ("-" keeps the default, still set by
//                                   setParameter) in each block size and compares every
//                                   bit with LV2OUT, which lv2apply made from IN
//   ports VST LV2INFO TTL           checks the ports lv2info printed, and the version in
//                                   the Turtle data, against the VST 2 build's answers
//   tiny TONE.wav OUT.wav           writes an input for ring modulation whose products with
//                                   the tone TONE (a render in Mode 0) lie just below the
//                                   smallest normal float, where they round up to it
//   same A.wav B.wav IN.wav         checks that two stereo float renders of IN hold the
//                                   same bits in every sample, but where both of IN's
//                                   channels are NaN: the plug-in adds them, and which
//                                   of the two an x86-64 passes on depends on the
//                                   compiled code, so either, quieted, counts there
#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "plugin_hosts.h"

using zuvTest::Stereo;
using zuvTest::VstPlugin;

namespace {

// Failed checks so far. A failed check does not throw, so one run can report several; render,
// ports and writeTiny turn a count above zero into exit status 1.
int failures = 0;

void fail(const std::string& what) {
  std::fprintf(stderr, "FAIL: %s\n", what.c_str());
  ++failures;
}

void expectEqual(const std::string& what, const std::string& got, const std::string& want) {
  if (got != want) fail(what + ": got \"" + got + "\", want \"" + want + "\"");
}

// A stereo file split into its channels. format is libsndfile's combined value, so the sample type
// has to be masked out with SF_FORMAT_SUBMASK before it is compared.
struct Wav {
  Stereo audio;
  int rate = 0;
  int format = 0;
};

// Throws on a file that cannot be opened, is not stereo or ends early. Samples of another type are
// converted to float on the way in, which is why callers that compare bits look at format first.
Wav readWav(const char* path) {
  SF_INFO info{};
  SNDFILE* f = sf_open(path, SFM_READ, &info);
  if (f == nullptr) throw std::runtime_error(std::string("cannot read ") + path);
  if (info.channels != 2) {
    sf_close(f);
    throw std::runtime_error(std::string(path) + " is not stereo");
  }
  std::vector<float> frames(static_cast<size_t>(info.frames) * 2);
  // The readf and writef calls count frames, not samples, so the result compares directly with
  // info.frames although the buffer holds twice as many floats.
  const sf_count_t got = sf_readf_float(f, frames.data(), info.frames);
  sf_close(f);
  if (got != info.frames) throw std::runtime_error(std::string("short read of ") + path);
  Wav w;
  w.rate = info.samplerate;
  w.format = info.format;
  for (size_t k = 0; k < static_cast<size_t>(got); ++k) {
    w.audio.left.push_back(frames[2 * k]);
    w.audio.right.push_back(frames[2 * k + 1]);
  }
  return w;
}

void writeWav(const char* path, int rate, const Stereo& s) {
  SF_INFO info{};
  info.samplerate = rate;
  info.channels = 2;
  // The float subtype stores the samples as they are; an integer one would round them and could
  // not hold infinities, NaNs or denormals.
  info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
  SNDFILE* f = sf_open(path, SFM_WRITE, &info);
  if (f == nullptr) throw std::runtime_error(std::string("cannot write ") + path);
  std::vector<float> interleaved;
  for (size_t k = 0; k < s.frames(); ++k) {
    interleaved.push_back(s.left[k]);
    interleaved.push_back(s.right[k]);
  }
  const auto frames = static_cast<sf_count_t>(s.frames());
  const sf_count_t put = sf_writef_float(f, interleaved.data(), frames);
  sf_close(f);
  if (put != frames) throw std::runtime_error(std::string("short write of ") + path);
}

int writeInput(const char* path, int rate, long frames, uint32_t seed, bool odd) {
  Stereo s = zuvTest::testSignal(static_cast<size_t>(frames), seed);
  if (odd) zuvTest::addOddValues(s);
  writeWav(path, rate, s);
  return 0;
}

int writeTiny(const char* tonePath, const char* path) {
  const Wav tone = readWav(tonePath);
  size_t hits = 0;
  // The input is built from the samples of the finished tone render, so it fits that tone alone;
  // it is written at the tone's sample rate for the same reason.
  const Stereo s = zuvTest::tinyProducts(tone.audio, &hits);
  std::printf("%zu of %zu frames round up to the smallest normal\n", hits, s.frames());
  // Without a single hit the file would not exercise the rounding it is made for. It is still
  // written, but the command ends with status 1.
  if (hits == 0) fail("no product lies just below the smallest normal");
  writeWav(path, tone.rate, s);
  return failures == 0 ? 0 : 1;
}

int same(const char* pathA, const char* pathB, const char* pathIn) {
  const Wav a = readWav(pathA), b = readWav(pathB), in = readWav(pathIn);
  if ((a.format & SF_FORMAT_SUBMASK) != SF_FORMAT_FLOAT ||
      (b.format & SF_FORMAT_SUBMASK) != SF_FORMAT_FLOAT)
    fail("a render is not 32-bit float, so its bits say nothing");
  if (a.rate != b.rate) fail("the renders have different sample rates");
  if (a.audio.frames() == 0) fail("the renders are empty");
  // Returns at once because the loop below indexes both renders and the input by the length of the
  // first render.
  if (a.audio.frames() != b.audio.frames() || a.audio.frames() != in.audio.frames()) {
    fail("the renders and the input differ in length");
    return 1;
  }
  // Every NaN an x86-64 passes on has its quiet bit set.
  const auto quiet = [](float x) { return bitsOf(x) | 0x00400000u; };
  // True when both input channels are NaN in frame k and x carries the bits of one of them with
  // the quiet bit set. A NaN with any other payload or sign does not count.
  const auto eitherNan = [&](float x, size_t k) {
    const float l = in.audio.left[k], r = in.audio.right[k];
    return std::isnan(l) && std::isnan(r) && (bitsOf(x) == quiet(l) || bitsOf(x) == quiet(r));
  };
  // Compares bits, not values: 0.0 and -0.0 differ here although == calls them equal, and a NaN
  // matches itself although == says no. With inputs 7f800001 and ffc00002, a render holding
  // 7fc00001 and another holding ffc00002 pass through the second half.
  const auto same = [&](float x, float y, size_t k) {
    return bitsOf(x) == bitsOf(y) || (eitherNan(x, k) && eitherNan(y, k));
  };
  size_t nans = 0, otherNans = 0;
  for (size_t k = 0; k < a.audio.frames(); ++k) {
    const float al = a.audio.left[k], ar = a.audio.right[k];
    const float bl = b.audio.left[k], br = b.audio.right[k];
    if (!same(al, bl, k) || !same(ar, br, k)) {
      char msg[200];
      std::snprintf(msg, sizeof msg, "frame %zu differs: %08x %08x vs %08x %08x", k, bitsOf(al),
                    bitsOf(ar), bitsOf(bl), bitsOf(br));
      fail(msg);
      return 1;
    }
    nans += std::isnan(al) ? 1 : 0;
    // The pair has passed the comparison above, so differing bits can only be the two permitted
    // NaNs. Both tallies look at the left channel alone.
    otherNans += bitsOf(al) != bitsOf(bl) ? 1 : 0;
  }
  std::printf("all %zu frames the same; %zu NaN, %zu of them the other input's NaN\n",
              a.audio.frames(), nans, otherNans);
  return 0;
}

// main passes the arguments after the command word: the VST path, the input, the LV2 output, the
// three settings, and block sizes from index 6 on.
int render(char** argv, int argc) {
  const std::string vst = argv[0];
  const Wav in = readWav(argv[1]);
  const Wav lv2 = readWav(argv[2]);
  const char* settings[3] = {argv[3], argv[4], argv[5]};
  if ((lv2.format & SF_FORMAT_SUBMASK) != SF_FORMAT_FLOAT)
    fail("lv2apply's output is not 32-bit float, so its bits say nothing");
  if (lv2.rate != in.rate) fail("lv2apply's output has another sample rate");
  if (lv2.audio.frames() != in.audio.frames()) fail("lv2apply's output has another length");

  double peak = 0.0, energy = 0.0;
  for (size_t k = 0; k < lv2.audio.frames(); ++k) {
    // Peak and rms are taken from the left channel. fmax drops a NaN operand, so a NaN sample
    // cannot wipe out the peak found so far.
    peak = std::fmax(peak, std::fabs(lv2.audio.left[k]));
    energy += static_cast<double>(lv2.audio.left[k]) * lv2.audio.left[k];
  }
  const double rms = lv2.audio.frames() ? std::sqrt(energy / lv2.audio.frames()) : 0.0;
  std::printf("lv2apply: %zu frames at %d Hz, peak %.6f, rms %.6f\n", lv2.audio.frames(), lv2.rate,
              peak, rms);
  // Equal silence would prove nothing about the engine.
  if (!(peak > 1e-3)) fail("lv2apply's output is silent");

  for (int b = 6; b < argc; ++b) {
    const long block = std::strtol(argv[b], nullptr, 10);
    // strtol gives 0 for text that is no number. A block of 0 would keep the render loop below
    // from ever advancing.
    if (block <= 0) throw std::runtime_error("bad block size");
    // A new instance for each block size starts from the plug-in's initial state, so nothing
    // carries over from the previous pass and each one can be held against the same LV2 output.
    VstPlugin plugin(vst, static_cast<float>(in.rate), static_cast<int32_t>(block));
    for (int32_t i = 0; i < 3; ++i) {
      const bool keep = std::string(settings[i]) == "-";
      plugin.setParameter(i, keep ? plugin.getParameter(i) : std::strtof(settings[i], nullptr));
    }
    Stereo out;
    out.left.resize(in.audio.frames());
    out.right.resize(in.audio.frames());
    // The last block takes what is left: 1000 frames in blocks of 300 run as 300, 300, 300 and
    // 100.
    for (size_t at = 0; at < in.audio.frames(); at += static_cast<size_t>(block))
      plugin.render(in.audio, out, at,
                    std::min(static_cast<size_t>(block), in.audio.frames() - at));
    const long diff = zuvTest::firstDifference(out, lv2.audio);
    if (diff >= 0) {
      const size_t k = static_cast<size_t>(diff);
      char msg[160];
      // Nine significant digits are enough to tell any two different finite floats apart, so a
      // difference in the last bit shows in the message.
      std::snprintf(msg, sizeof msg, "VST blocks of %ld: frame %ld differs: %.9g %.9g vs %.9g %.9g",
                    block, diff, out.left[k], out.right[k], lv2.audio.left[k], lv2.audio.right[k]);
      fail(msg);
    } else {
      std::printf("VST blocks of %ld: all %zu frames bit-identical\n", block, out.frames());
    }
  }
  return failures == 0 ? 0 : 1;
}

// One port as lv2info prints it.
struct PortInfo {
  // Each key holds a list because lv2info prints several URIs under one heading, such as the
  // direction and the kind of a port under Type.
  std::map<std::string, std::vector<std::string>> fields;
  std::vector<std::pair<std::string, std::string>> scalePoints;  // value text, label
  // The first value, or an empty string when the key is missing or has none. A missing field thus
  // shows up as a mismatch against the wanted text instead of an exception.
  std::string field(const std::string& key) const {
    auto it = fields.find(key);
    return it == fields.end() || it->second.empty() ? std::string() : it->second.front();
  }
  bool has(const std::string& key, const std::string& value) const {
    auto it = fields.find(key);
    if (it == fields.end()) return false;
    for (const auto& v : it->second)
      if (v == value) return true;
    return false;
  }
};

struct PluginInfo {
  // Fields seen before the first port line; ports are keyed by the number lv2info prints, so a gap
  // in the numbering stays visible.
  std::map<std::string, std::string> header;
  std::map<int, PortInfo> ports;
};

std::string trim(const std::string& s) {
  const size_t b = s.find_first_not_of(" \t");
  // The carriage return is cut at the end as well, so a line such as "Name: x" followed by one
  // still compares equal to its plain form.
  const size_t e = s.find_last_not_of(" \t\r");
  return b == std::string::npos ? std::string() : s.substr(b, e - b + 1);
}

// Reads line by line with three pieces of state: the current port, the list that further lines
// extend, and whether scale points are being read. Pointers into the maps stay valid while later
// entries are added, since std::map does not move its elements.
PluginInfo parseLv2info(const char* path) {
  std::ifstream file(path);
  if (!file) throw std::runtime_error(std::string("cannot read ") + path);
  PluginInfo info;
  PortInfo* port = nullptr;
  std::vector<std::string>* last = nullptr;
  bool inScalePoints = false;
  const std::regex portLine(R"(Port (\d+):)");
  // The raw string needs its own delimiter because the pattern contains a closing parenthesis
  // followed by a quote, which would end a plain one.
  const std::regex pointLine(R"re((\S+) = "(.*)")re");
  // The value is optional: "Scale Points:" alone matches with an empty second group. A URI on a
  // line of its own starts with a small letter and does not match, so it falls through to the last
  // branch.
  const std::regex fieldLine(R"(([A-Z][A-Za-z ]*):(?:\s+(.*))?)");
  std::smatch m;
  for (std::string raw; std::getline(file, raw);) {
    const std::string line = trim(raw);
    if (line.empty()) continue;
    if (std::regex_match(line, m, portLine)) {
      port = &info.ports[std::stoi(m[1])];
      // Cleared so that a stray line after the port heading is not added to a field of the
      // previous port.
      last = nullptr;
      inScalePoints = false;
    } else if (port && inScalePoints && std::regex_match(line, m, pointLine)) {
      port->scalePoints.emplace_back(m[1], m[2]);
    } else if (std::regex_match(line, m, fieldLine)) {
      // Any field line settles this flag, so the next ordinary field also ends a list of scale
      // points.
      inScalePoints = m[1] == "Scale Points";
      if (port) {
        last = &port->fields[m[1]];
        // An empty value is not stored, but last still points at the list, so values on the
        // following lines become its first entries.
        if (!std::string(m[2]).empty()) last->push_back(m[2]);
      } else {
        // last stays null until a port is open, so continuation lines in the header are dropped.
        info.header[m[1]] = m[2];
      }
    } else if (last != nullptr) {
      last->push_back(line);  // a further URI of Type or Properties
    }
  }
  return info;
}

constexpr char kCore[] = "http://lv2plug.in/ns/lv2core#";

int ports(char** argv) {
  const std::string vst = argv[0];
  const PluginInfo info = parseLv2info(argv[1]);
  // No parameter is ever set on this instance, so its getParameter answers are the defaults the
  // ports must show.
  VstPlugin fresh(vst, 44100.0f, 64);

  // at throws on a missing key; testing count first reports an absent line as a mismatch and lets
  // the remaining checks run.
  expectEqual("plug-in name", info.header.count("Name") ? info.header.at("Name") : "",
              fresh.text(effGetEffectName, 0));
  expectEqual("class", info.header.count("Class") ? info.header.at("Class") : "",
              "Generator Plugin");
  expectEqual("author", info.header.count("Author") ? info.header.at("Author") : "",
              fresh.text(effGetVendorString, 0));

  struct Expected {
    const char* symbol;
    const char* direction;
    const char* type;
  };
  // The position in the table is the port index. The three controls have to come first and in VST
  // parameter order, because the loop below uses i as the parameter index for i below 3.
  const Expected table[] = {
      {"mode", "InputPort", "ControlPort"},   {"rate", "InputPort", "ControlPort"},
      {"output", "InputPort", "ControlPort"}, {"in_l", "InputPort", "AudioPort"},
      {"in_r", "InputPort", "AudioPort"},     {"out_l", "OutputPort", "AudioPort"},
      {"out_r", "OutputPort", "AudioPort"},
  };
  const int count = static_cast<int>(sizeof table / sizeof table[0]);
  // The loop finds missing ports; a surplus one with a higher number would be noticed only here.
  if (static_cast<int>(info.ports.size()) != count)
    fail("lv2info shows " + std::to_string(info.ports.size()) + " ports");

  for (int i = 0; i < count; ++i) {
    const std::string where = "port " + std::to_string(i);
    if (!info.ports.count(i)) {
      fail(where + " missing");
      continue;
    }
    const PortInfo& p = info.ports.at(i);
    expectEqual(where + " symbol", p.field("Symbol"), table[i].symbol);
    for (const char* type : {table[i].direction, table[i].type})
      if (!p.has("Type", std::string(kCore) + type)) fail(where + " is not " + type);
    if (i >= 3) continue;

    // Controls: the VST parameter of the same index, its name without the colon.
    std::string name = fresh.text(effGetParamName, i);
    if (!name.empty() && name.back() == ':') name.pop_back();
    expectEqual(where + " name", p.field("Name"), name);
    expectEqual(where + " minimum", p.field("Minimum"), "0.000000");
    expectEqual(where + " maximum", p.field("Maximum"), "1.000000");
    char def[32];
    // Printed with six decimals to compare as text with what lv2info shows: 0.7f, stored as about
    // 0.69999999, becomes "0.700000".
    std::snprintf(def, sizeof def, "%f", static_cast<double>(fresh.getParameter(i)));
    expectEqual(where + " default", p.field("Default"), def);

    // Each scale point is named by what the VST build shows for its value.
    std::set<std::string> shown;
    bool defaultIsPoint = false;
    for (const auto& [valueText, label] : p.scalePoints) {
      const float value = std::strtof(valueText.c_str(), nullptr);
      // A new instance for each point, so the text shown depends on this one value and not on the
      // points tried before it.
      VstPlugin probe(vst, 44100.0f, 64);
      probe.setParameter(i, value);
      const std::string unit = probe.text(effGetParamLabel, i);
      // The unit follows after a blank, and without a unit no blank is added, since the label must
      // match exactly.
      const std::string display =
          probe.text(effGetParamDisplay, i) + (unit.empty() ? "" : " " + unit);
      expectEqual(where + " scale point " + valueText, label, display);
      // insert reports false when the text is already there, meaning two points of this control
      // look alike to the user.
      if (!shown.insert(display).second) fail(where + " shows " + display + " twice");
      // Six decimals are enough here for the bits to match: "0.200000" reads back as exactly 0.2f.
      if (bitsOf(value) == bitsOf(fresh.getParameter(i))) defaultIsPoint = true;
    }
    if (i == 0) {
      if (!p.has("Properties", std::string(kCore) + "enumeration")) fail("mode is no enumeration");
      const std::set<std::string> modes = {"TONES", "RING MOD", "TONES+IN"};
      // A set hides repeats, so this proves that each mode is named and the duplicate check above
      // proves that none is named twice.
      if (shown != modes) fail("mode's scale points do not name each mode once");
      if (!defaultIsPoint) fail("mode's default is no scale point");
    } else if (p.scalePoints.size() < 2) {
      fail(where + " has no reference points");
    }
  }

  // The version: vendor version 1000 is 1.0.0, the major being part of the URI.
  std::ifstream ttlFile(argv[2]);
  std::stringstream ttl;
  // A file that cannot be read leaves the text empty; both searches below then find nothing and
  // are reported as failures.
  ttl << ttlFile.rdbuf();
  const std::string text = ttl.str();
  const int vendor = static_cast<int>(fresh.dispatch(effGetVendorVersion));
  std::smatch m;
  const std::regex minor(R"(lv2:minorVersion\s+(\d+))"), micro(R"(lv2:microVersion\s+(\d+))");
  // The last two digits are the micro version and the one before them the minor: 1234 gives 1234 /
  // 100 % 10 = 2 and 1234 % 100 = 34. The match is read only after the search has succeeded.
  if (!std::regex_search(text, m, minor) || std::stoi(m[1]) != vendor / 100 % 10)
    fail("lv2:minorVersion does not follow vendor version " + std::to_string(vendor));
  if (!std::regex_search(text, m, micro) || std::stoi(m[1]) != vendor % 100)
    fail("lv2:microVersion does not follow vendor version " + std::to_string(vendor));
  if (vendor / 1000 != 1) fail("a new major version needs a new plug-in URI");

  std::printf("%d ports checked, %d failures\n", count, failures);
  return failures == 0 ? 0 : 1;
}

}  // namespace

// Status 1 means a check failed; 2 is for wrong arguments and for exceptions such as an unreadable
// file, where the comparison could not be carried out.
int main(int argc, char** argv) {
  try {
    const std::string cmd = argc > 1 ? argv[1] : "";
    // A seventh argument is accepted only if it is the word odd, so argc == 7 alone can serve as
    // the flag in the call.
    if (cmd == "input" && (argc == 6 || (argc == 7 && std::string(argv[6]) == "odd")))
      return writeInput(argv[2], std::atoi(argv[3]), std::atol(argv[4]),
                        static_cast<uint32_t>(std::strtoul(argv[5], nullptr, 10)), argc == 7);
    if (cmd == "tiny" && argc == 4) return writeTiny(argv[2], argv[3]);
    if (cmd == "same" && argc == 5) return same(argv[2], argv[3], argv[4]);
    // The count is reduced along with the shifted pointer, so the block sizes still end at argc
    // inside render.
    if (cmd == "render" && argc >= 10) return render(argv + 2, argc - 2);
    if (cmd == "ports" && argc == 5) return ports(argv + 2);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "error: %s\n", e.what());
    return 2;
  }
  std::fprintf(stderr, "usage: see the head of lv2_compare.cpp\n");
  return 2;
}
