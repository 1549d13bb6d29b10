// A render host small enough to build for every system the plug-ins are built for: it
// feeds a generated input through the VST 2, VST 3 or CLAP build, block by block as a
// host does, and writes the raw float output, so that two systems' renders compare by
// bytes.
//
// usage: zelvorn_render_host vst2|vst3|clap PLUGIN OUT HZ SECONDS BLOCK INPUT [options]
//   PLUGIN  the VST 2 binary, the VST 3 bundle, or the CLAP file
//   INPUT   noise; odd, noise with infinities, NaNs and denormals; tiny, values whose
//           products with the tone of the same settings round up to the smallest normal
//   options --flush-to-zero; INDEX=VALUE set before the first block; SECONDS:INDEX=VALUE
//           at that time
// OUT holds the left channel's floats, then the right's, in the machine's byte order.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "../../tools/flushToZero.h"
#include "clapHost.h"
#include "vst2Host.h"
#include "vst3Host.h"
#include "zuvParameters.h"

namespace {

using zuvTest::Stereo;

struct Change {
  size_t frame;
  int32_t index;
  float value;
};

struct Job {
  std::string format, plugin, out, input;
  double rate = 0;
  size_t frames = 0;
  int32_t block = 0;
  bool flushToZero = false;
  std::vector<Change> changes;  // in time order; frame 0 for the settings
};

// Parameter values may be anything a host can send, NaN and infinities included, spelt
// here as every C library reads them.
double number(const std::string& text, bool finite = true) {
  if (!finite) {
    const bool minus = !text.empty() && text[0] == '-';
    const std::string bare = text.substr(minus ? 1 : 0);
    if (bare == "nan" || bare == "inf")
      return std::copysign(bare == "nan" ? std::numeric_limits<double>::quiet_NaN()
                                         : std::numeric_limits<double>::infinity(),
                           minus ? -1.0 : 1.0);
  }
  char* end = nullptr;
  const double v = std::strtod(text.c_str(), &end);
  if (text.empty() || *end != '\0' || (finite && !std::isfinite(v)))
    throw std::runtime_error("not a number: " + text);
  return v;
}

Change change(const std::string& text, double rate) {
  size_t frame = 0;
  std::string rest = text;
  const size_t colon = text.find(':');
  if (colon != std::string::npos) {
    frame = static_cast<size_t>(std::llround(number(text.substr(0, colon)) * rate));
    rest = text.substr(colon + 1);
  }
  const size_t eq = rest.find('=');
  if (eq == std::string::npos) throw std::runtime_error("expected INDEX=VALUE: " + text);
  return {frame, static_cast<int32_t>(number(rest.substr(0, eq))),
          static_cast<float>(number(rest.substr(eq + 1), false))};
}

Job parse(int argc, char** argv) {
  if (argc < 8) throw std::runtime_error("usage: see the head of renderHost.cpp");
  Job j;
  j.format = argv[1];
  j.plugin = argv[2];
  j.out = argv[3];
  j.rate = number(argv[4]);
  j.frames = static_cast<size_t>(std::llround(number(argv[5]) * j.rate));
  j.block = static_cast<int32_t>(number(argv[6]));
  j.input = argv[7];
  if (j.format != "vst2" && j.format != "vst3" && j.format != "clap")
    throw std::runtime_error("format: vst2, vst3 or clap");
  if (j.block < 1 || j.frames == 0) throw std::runtime_error("no block or no frames");
  for (int a = 8; a < argc; ++a) {
    const std::string arg = argv[a];
    if (arg == "--flush-to-zero")
      j.flushToZero = true;
    else
      j.changes.push_back(change(arg, j.rate));
  }
  std::stable_sort(j.changes.begin(), j.changes.end(),
                   [](const Change& a, const Change& b) { return a.frame < b.frame; });
  return j;
}

// The same changes at the same frames through each format: VST 2 blocks end where a
// change falls, VST 3 changes are points and CLAP changes events at their offsets in the
// block (a choice as its number, what is not finite as it is).
Stereo render(const Job& j, const Stereo& in, const std::vector<Change>& changes) {
  Stereo out;
  out.left.assign(in.frames(), 0.0f);
  out.right.assign(in.frames(), 0.0f);
  std::optional<FlushToZero> ftz;
  if (j.flushToZero) ftz.emplace();
  size_t next = 0;
  if (j.format == "vst2") {
    zuvTest::VstPlugin p(j.plugin, static_cast<float>(j.rate), j.block);
    for (size_t at = 0; at < in.frames();) {
      for (; next < changes.size() && changes[next].frame <= at; ++next)
        p.setParameter(changes[next].index, changes[next].value);
      size_t end = std::min(in.frames(), at + static_cast<size_t>(j.block));
      if (next < changes.size()) end = std::min(end, changes[next].frame);
      p.render(in, out, at, end - at);
      at = end;
    }
  } else if (j.format == "clap") {
    claphost::Module module(j.plugin);
    claphost::Plugin p(module, j.rate, static_cast<uint32_t>(j.block));
    for (size_t at = 0; at < in.frames(); at += static_cast<size_t>(j.block)) {
      const size_t frames = std::min(in.frames() - at, static_cast<size_t>(j.block));
      claphost::EventList events;
      for (; next < changes.size() && changes[next].frame < at + frames; ++next) {
        const Change& c = changes[next];
        const bool choice = c.index >= 0 && c.index < kZuvNumParams &&
                            kZuvParams[c.index].kind == zuvParamKind::Choice;
        const double plain =
            choice && std::isfinite(c.value) ? zuvChoiceOf(c.index, c.value) : c.value;
        events.value(static_cast<uint32_t>(c.frame - at), static_cast<uint32_t>(c.index), plain);
      }
      float* const ins[2] = {const_cast<float*>(in.left.data() + at),
                             const_cast<float*>(in.right.data() + at)};
      float* const outs[2] = {out.left.data() + at, out.right.data() + at};
      if (p.process(ins, outs, static_cast<uint32_t>(frames), events) != clap::kProcessContinue)
        throw std::runtime_error("process failed");
    }
  } else {
    vst3host::Module module(j.plugin);
    vst3host::Plugin p(module, j.rate, j.block);
    for (size_t at = 0; at < in.frames(); at += static_cast<size_t>(j.block)) {
      const size_t frames = std::min(in.frames() - at, static_cast<size_t>(j.block));
      std::vector<vst3host::Point> points;
      for (; next < changes.size() && changes[next].frame < at + frames; ++next)
        points.push_back({static_cast<vst3::ParamID>(changes[next].index),
                          static_cast<int32_t>(changes[next].frame - at), changes[next].value});
      float* const ins[2] = {const_cast<float*>(in.left.data() + at),
                             const_cast<float*>(in.right.data() + at)};
      float* const outs[2] = {out.left.data() + at, out.right.data() + at};
      if (p.process(ins, outs, static_cast<int32_t>(frames), points) != vst3::kResultOk)
        throw std::runtime_error("process failed");
    }
  }
  return out;
}

Stereo input(const Job& j) {
  Stereo s = zuvTest::testSignal(j.frames, 7);
  if (j.input == "noise") return s;
  if (j.input == "odd") {
    zuvTest::addOddValues(s);
    return s;
  }
  if (j.input == "tiny") {
    // The tone alone (Mode TONES) with the same rate and changes.
    std::vector<Change> toneOnly = j.changes;
    toneOnly.insert(toneOnly.begin(), {0, 0, 0.0f});
    for (Change& c : toneOnly)
      if (c.index == 0) c.value = 0.0f;
    Job plain = j;
    plain.flushToZero = false;
    return zuvTest::tinyProducts(render(plain, s, toneOnly));
  }
  throw std::runtime_error("unknown input " + j.input);
}

}  // namespace

int main(int argc, char** argv) {
  try {
    const Job j = parse(argc, argv);
    const Stereo out = render(j, input(j), j.changes);
    std::unique_ptr<FILE, int (*)(FILE*)> f(std::fopen(j.out.c_str(), "wb"), std::fclose);
    if (!f) throw std::runtime_error("cannot write " + j.out);
    if (std::fwrite(out.left.data(), sizeof(float), out.frames(), f.get()) != out.frames() ||
        std::fwrite(out.right.data(), sizeof(float), out.frames(), f.get()) != out.frames())
      throw std::runtime_error("cannot write " + j.out);
    size_t nans = 0, sounding = 0;
    for (float x : out.left) {
      nans += std::isnan(x) ? 1 : 0;
      sounding += x != 0.0f ? 1 : 0;
    }
    std::printf("%zu frames, %zu sounding, %zu NaN on the left\n", out.frames(), sounding, nans);
    // Equal silence would prove nothing.
    return sounding > 0 ? 0 : 1;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "zelvorn_render_host: %s\n", e.what());
    return 1;
  }
}
