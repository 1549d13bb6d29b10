// zelvorn-render: renders a VST 2.4 plug-in offline to a WAV file, or prints what a host
// learns about it. By default it drives the Zelvorn.so built beside it.
#include <sndfile.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "flushToZero.h"
#include "progressBar.h"
#include "renderFiles.h"
#include "renderOptions.h"
#include "renderSignals.h"
#include "vstHost.h"

namespace {

using namespace zuvRender;

// A parameter change resolved against the loaded plug-in.
struct Change {
  // Position in the render, counted in sample frames. It stays 0 for the changes made before
  // rendering starts, where it is not read.
  int64_t frame = 0;
  int32_t index = 0;
  float value = 0.0f;
};

// The Zelvorn.so the same build or package put beside this executable: in the build
// tree next to it, installed from the .deb in ../lib/vst, unpacked from the archive in
// ../vst. The first that exists; the build tree's when none does, for the message.
std::string defaultPlugin() {
  std::vector<char> self(4096, '\0');
  // readlink writes no terminating NUL, so the path is built from the returned length. A result of
  // 0 or less gives no usable path.
  const ssize_t n = ::readlink("/proc/self/exe", self.data(), self.size() - 1);
  if (n <= 0) throw HostError("cannot find this program's own path; give --plugin");
  const std::string here = directoryOf(std::string(self.data(), static_cast<size_t>(n)));
  for (const char* place : {"/Zelvorn.so", "/../lib/vst/Zelvorn.so", "/../vst/Zelvorn.so"})
    if (::access((here + place).c_str(), F_OK) == 0) return here + place;
  return here + "/Zelvorn.so";
}

std::string lower(std::string text) {
  // The cast to unsigned char is needed because tolower is undefined for negative values other
  // than EOF, which a plain char can hold for bytes above 0x7f.
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

// How a name is matched: any case, without surrounding blanks or a trailing colon.
std::string nameKey(const std::string& name) {
  size_t begin = name.find_first_not_of(" \t");
  // A name of blanks alone gives an empty key, which resolve refuses to match with anything.
  if (begin == std::string::npos) return "";
  size_t end = name.find_last_not_of(" \t") + 1;
  // One colon is removed, then the blanks that stood before it: " Gain : " becomes "gain", while
  // "Gain::" keeps a colon and becomes "gain:".
  if (end > begin && name[end - 1] == ':') --end;
  while (end > begin && (name[end - 1] == ' ' || name[end - 1] == '\t')) --end;
  return lower(name.substr(begin, end - begin));
}

// Builds the text for error messages, such as "0 Gain, 1 Mix". Each name is asked from the
// plug-in, so the host must already be open.
std::string parameterList(VstHost& host) {
  std::string list;
  for (int32_t i = 0; i < host.numParams(); ++i) {
    if (i > 0) list += ", ";
    list += std::to_string(i) + " " + host.paramName(i);
  }
  return list.empty() ? "none" : list;
}

// Turns a name or index and a value text into a checked Change, or throws a UsageError that starts
// with the assignment's origin. The frame is left at 0 for the caller to fill in.
Change resolve(VstHost& host, const Assignment& assignment) {
  Change change;
  long index = -1;
  // A whole number is taken as an index before any name is tried, so a parameter actually named
  // "3" can be reached only by its index. When parsing fails, index must still be -1, since the
  // search below reads that as "nothing found yet".
  if (parseWhole(assignment.name, index)) {
    if (index < 0 || index >= host.numParams())
      throw UsageError(assignment.origin + ": no parameter index " + assignment.name +
                       " (the plug-in has " + parameterList(host) + ")");
  } else {
    const std::string key = nameKey(assignment.name);
    // The search goes on after a match so that a second parameter with the same key is noticed.
    // "Mix" and "mix:" share a key, and choosing between them silently could set the wrong one.
    for (int32_t i = 0; i < host.numParams() && !key.empty(); ++i) {
      if (nameKey(host.paramName(i)) != key) continue;
      if (index >= 0)
        throw UsageError(assignment.origin + ": parameter name " + assignment.name +
                         " is ambiguous; give its index");
      index = i;
    }
    if (index < 0)
      throw UsageError(assignment.origin + ": unknown parameter " + assignment.name +
                       " (the plug-in has " + parameterList(host) + ")");
  }
  change.index = static_cast<int32_t>(index);
  const std::string& text = assignment.valueText;
  char* end = nullptr;
  const float value = std::strtof(text.c_str(), &end);
  // strtof alone would also take hexadecimal, "inf" and "nan", stop quietly at trailing text such
  // as the "x" in "0.5x", and turn an overflowing number into infinity.
  if (!isDecimal(text) || *end != '\0' || !std::isfinite(value))
    throw UsageError(assignment.origin + ": value '" + text + "' is not a number");
  // Both ends are allowed, so 0 and 1 are valid values.
  if (value < 0.0f || value > 1.0f)
    throw UsageError(assignment.origin + ": value " + text +
                     " lies outside the normalized range [0, 1]");
  change.value = value;
  return change;
}

std::string flagNames(int32_t flags) {
  static const struct {
    int32_t bit;
    const char* name;
  } kFlags[] = {{effFlagsHasEditor, "HasEditor"},
                {effFlagsCanMono, "CanMono"},
                {effFlagsCanReplacing, "CanReplacing"},
                {effFlagsProgramChunks, "ProgramChunks"},
                {effFlagsIsSynth, "IsSynth"},
                {effFlagsNoSoundInStop, "NoSoundInStop"},
                {effFlagsCanDoubleReplacing, "CanDoubleReplacing"}};
  std::string names;
  // Starts with all the bits and loses each one that has a name; what is left is printed in
  // hexadecimal as unknown, so no set bit goes unreported.
  int32_t rest = flags;
  for (const auto& flag : kFlags) {
    if ((flags & flag.bit) == 0) continue;
    names += names.empty() ? "" : ", ";
    names += flag.name;
    rest &= ~flag.bit;
  }
  if (rest != 0) {
    char hex[16];
    std::snprintf(hex, sizeof hex, "0x%x", static_cast<unsigned>(rest));
    names += (names.empty() ? "unknown " : ", unknown ") + std::string(hex);
  }
  return names.empty() ? "none" : names;
}

// Prints the descriptor's fields and the plug-in's texts, then a table of parameters. The texts
// and values are asked live, so any settings made beforehand show up in it.
void printInfo(VstHost& host) {
  const AEffect* e = host.effect();
  std::printf("Plug-in         %s\n", host.path().c_str());
  std::printf("Effect name     %s\n", host.effectName().c_str());
  std::printf("Vendor          %s\n", host.vendorString().c_str());
  std::printf("Product         %s\n", host.productString().c_str());
  std::printf("Vendor version  %ld\n", static_cast<long>(host.vendorVersion()));
  std::printf("VST version     %ld\n", static_cast<long>(host.vstVersion()));
  std::printf("Unique ID       '%s' 0x%08x (%d)\n", fourCharText(e->uniqueID).c_str(),
              static_cast<uint32_t>(e->uniqueID), e->uniqueID);
  std::printf("Effect version  %d\n", e->version);
  std::printf("Inputs          %d\n", e->numInputs);
  std::printf("Outputs         %d\n", e->numOutputs);
  std::printf("Flags           0x%04x (%s)\n", static_cast<uint32_t>(e->flags),
              flagNames(e->flags).c_str());
  std::printf("Latency         %d samples\n", e->initialDelay);
  std::printf("Programs        %d\n", e->numPrograms);
  // The listing stops after 128 names, though the line above gives the full count.
  for (int32_t p = 0; p < e->numPrograms && p < 128; ++p)
    std::printf("  %3d  \"%s\"\n", p, host.programNameIndexed(p).c_str());
  if (e->numPrograms > 0) std::printf("Current program \"%s\"\n", host.programName().c_str());
  std::printf("Parameters      %d\n", e->numParams);

  struct Row {
    std::string index, name, value, display, label;
  };
  // The headings are an ordinary first row, so they take part in the column widths as well.
  std::vector<Row> rows{{"#", "Name", "Value", "Display", "Label"}};
  for (int32_t i = 0; i < e->numParams; ++i) {
    char value[32];
    // Nine significant digits are enough to tell any two floats apart; 0.1f prints as 0.100000001.
    std::snprintf(value, sizeof value, "%.9g", static_cast<double>(host.getParameter(i)));
    rows.push_back(
        {std::to_string(i), host.paramName(i), value, host.paramDisplay(i), host.paramLabel(i)});
  }
  if (e->numParams == 0) return;
  // There are four widths for five columns because the label comes last and needs no padding.
  size_t w[4] = {0, 0, 0, 0};
  for (const Row& r : rows) {
    w[0] = std::max(w[0], r.index.size());
    w[1] = std::max(w[1], r.name.size());
    w[2] = std::max(w[2], r.value.size());
    w[3] = std::max(w[3], r.display.size());
  }
  for (const Row& r : rows) {
    char line[2048];
    std::snprintf(line, sizeof line, "  %*s  %-*s  %-*s  %-*s  %s", static_cast<int>(w[0]),
                  r.index.c_str(), static_cast<int>(w[1]), r.name.c_str(), static_cast<int>(w[2]),
                  r.value.c_str(), static_cast<int>(w[3]), r.display.c_str(), r.label.c_str());
    std::string text = line;
    // Padding before an empty label would leave blanks at the end of the line. If the line were
    // all blanks, npos + 1 wraps to 0 and the whole text is erased.
    text.erase(text.find_last_not_of(' ') + 1);
    std::printf("%s\n", text.c_str());
  }
}

// Runs the plug-in block by block and writes the result to a sound file. The changes come by value
// because they are sorted here. Each is applied at the first block start at or after its frame:
// with blocks of 512, a change for frame 600 takes effect at frame 1024.
int render(const Options& options, VstHost& host, const std::vector<Change>& initial,
           std::vector<Change> changes, Input* input) {
  const AEffect* e = host.effect();
  if ((e->flags & effFlagsCanReplacing) == 0 || e->processReplacing == nullptr)
    throw HostError("plug-in " + host.path() + " cannot processReplacing, which hosts require");
  if (e->numOutputs < 1) throw HostError("plug-in " + host.path() + " has no outputs");

  const int32_t block = static_cast<int32_t>(options.blockSize);
  const int64_t total = totalFrames(options);
  const int32_t ins = e->numInputs;
  const int32_t outs = e->numOutputs;

  SF_INFO format{};
  format.samplerate = static_cast<int>(options.sampleRate);
  format.channels = outs;
  // The size of the sample data decides the container. A million stereo frames at 24 bits make
  // 1000000 * 2 * 3 = 6000000 bytes. The product is formed in double, so a long render cannot
  // overflow an integer.
  const bool rf64 =
      static_cast<double>(total) * outs * (options.bits / 8) > static_cast<double>(kMostWavBytes);
  format.format =
      (rf64 ? SF_FORMAT_RF64 : SF_FORMAT_WAV) | (options.bits == 16   ? SF_FORMAT_PCM_16
                                                 : options.bits == 24 ? SF_FORMAT_PCM_24
                                                                      : SF_FORMAT_FLOAT);
  PendingOutput output(options.output, format);

  // At least one buffer is made even for a plug-in without inputs, so the pointer array it
  // receives is not empty. With no input file, nothing here overwrites the initial zeros.
  std::vector<std::vector<float>> inBuffers(static_cast<size_t>(std::max(ins, 1)),
                                            std::vector<float>(static_cast<size_t>(block), 0.0f));
  std::vector<std::vector<float>> outBuffers(static_cast<size_t>(outs),
                                             std::vector<float>(static_cast<size_t>(block)));
  std::vector<float*> inPointers, outPointers;
  for (auto& b : inBuffers) inPointers.push_back(b.data());
  for (auto& b : outBuffers) outPointers.push_back(b.data());
  const int fileChannels = input != nullptr ? input->info.channels : 0;
  std::vector<float> fileFrames(static_cast<size_t>(block) *
                                static_cast<size_t>(std::max(fileChannels, 1)));
  std::vector<float> interleaved(static_cast<size_t>(block) * static_cast<size_t>(outs));

  // A stable sort keeps changes for the same frame in the order they were given, so the last one
  // given for a parameter wins.
  std::stable_sort(changes.begin(), changes.end(),
                   [](const Change& a, const Change& b) { return a.frame < b.frame; });
  size_t nextChange = 0;

  // Only the plug-in's calls run flushed: the file library's conversions stay exact.
  const auto call = [&](auto&& f) {
    // Without the option the call runs in the normal floating-point mode. Otherwise the guard
    // object lives just as long as this one call.
    if (!options.flushToZero) return f();
    const FlushToZero ftz;
    f();
  };
  // Starting values are set before resume, so the plug-in already has them when it is switched on.
  for (const Change& c : initial) call([&] { host.setParameter(c.index, c.value); });
  host.resume();
  Progress progress("rendering " + options.output, total);
  for (int64_t done = 0; done < total;) {
    // Checked once per block, between calls into the plug-in, and once more before the output is
    // committed.
    stopIfSignalled();
    // Applies every change that has come due, not just one, since several may fall within the
    // block that has just passed.
    while (nextChange < changes.size() && changes[nextChange].frame <= done) {
      call([&] { host.setParameter(changes[nextChange].index, changes[nextChange].value); });
      ++nextChange;
    }
    // The last block may be short: 1000 frames in blocks of 512 are rendered as 512 and 488. The
    // minimum is taken in 64 bits and is at most block, so it fits the narrower type.
    const auto frames = static_cast<int32_t>(std::min<int64_t>(block, total - done));
    if (input != nullptr) {
      // The file may end before the render does. Frames from got onwards are filled with silence
      // below, so samples left in fileFrames from an earlier block are not heard again.
      const sf_count_t got = readInput(*input, fileFrames.data(), frames);
      for (int32_t ch = 0; ch < ins; ++ch) {
        // Mono feeds every input; otherwise channel for channel, silence beyond the file's.
        const int source = fileChannels == 1 ? 0 : ch;
        float* dst = inBuffers[static_cast<size_t>(ch)].data();
        for (int32_t i = 0; i < frames; ++i)
          dst[i] = (i < got && source < fileChannels)
                       ? fileFrames[static_cast<size_t>(i) * static_cast<size_t>(fileChannels) +
                                    static_cast<size_t>(source)]
                       : 0.0f;
      }
    }
    // Cleared each time, so a channel the plug-in leaves unwritten comes out silent instead of
    // repeating the previous block.
    for (auto& b : outBuffers) std::fill(b.begin(), b.end(), 0.0f);
    call([&] { host.processReplacing(inPointers.data(), outPointers.data(), frames); });
    // The file takes samples frame by frame: with two channels, channel 1 of frame 3 lands at 3 *
    // 2 + 1 = 7.
    for (int32_t i = 0; i < frames; ++i)
      for (int32_t ch = 0; ch < outs; ++ch)
        interleaved[static_cast<size_t>(i) * static_cast<size_t>(outs) + static_cast<size_t>(ch)] =
            outBuffers[static_cast<size_t>(ch)][static_cast<size_t>(i)];
    output.write(interleaved.data(), frames);
    done += frames;
    progress.update(done);
  }
  progress.finish();
  host.suspend();
  stopIfSignalled();
  // Reached only when every block has been written and the plug-in suspended; an exception on the
  // way leaves render without a commit.
  output.commit();
  std::printf("wrote %s: %.3f s, %ld Hz, %d channel%s, %s%s\n", options.output.c_str(),
              static_cast<double>(total) / static_cast<double>(options.sampleRate),
              options.sampleRate, outs, outs == 1 ? "" : "s",
              options.bits == 32 ? "32-bit float" : (options.bits == 24 ? "24-bit" : "16-bit"),
              rf64 ? ", RF64" : "");
  return 0;
}

// Checks options, input file and change times before loading the plug-in, so mistakes there are
// reported without running any of its code. Parameter names have to wait until the plug-in is open
// and can be asked for them.
int run(int argc, char** argv) {
  Options options = parseArguments(argc, argv);
  if (options.help) {
    std::fputs(kUsage, stdout);
    return 0;
  }
  if (options.version) {
    std::printf("zelvorn-render %s\n", ZELVORN_VERSION_TEXT);
    return 0;
  }
  if (options.plugin.empty()) {
    options.plugin = defaultPlugin();
    if (::access(options.plugin.c_str(), F_OK) != 0)
      throw UsageError("no plug-in given, and no Zelvorn.so beside this program (" +
                       options.plugin + "); give --plugin PLUGIN.so");
  }

  // Opened before any time is turned into frames, because without an explicit sample rate the
  // file's own rate becomes the rate of the render.
  std::unique_ptr<Input> input;
  if (!options.input.empty()) {
    if (options.info) throw UsageError("--input has no use with --info");
    input = std::make_unique<Input>(openInput(options.input));
    const long fileRate = input->info.samplerate;
    if (!options.sampleRateGiven) {
      options.sampleRate = fileRate;
    } else if (fileRate != options.sampleRate) {
      throw HostError("input " + options.input + " is at " + std::to_string(fileRate) +
                      " Hz but the render is at " + std::to_string(options.sampleRate) +
                      " Hz; resample it first or leave out --sample-rate");
    }
  }
  // Changes are applied only at block starts, so one after the last start would never be reached.
  // With 1000 frames in blocks of 512 the last block starts at 512, and a change for frame 513 is
  // refused.
  const int64_t lastBlock = lastBlockStart(options);
  for (const TimedAssignment& t : options.timed) {
    if (options.info) throw UsageError(t.assignment.origin + " has no use with --info");
    if (frameAt(t.seconds, options.sampleRate) > lastBlock)
      throw UsageError(
          t.assignment.origin + " lies beyond the end of the render (its last block starts at " +
          std::to_string(static_cast<double>(lastBlock) / static_cast<double>(options.sampleRate)) +
          " s)");
  }

  VstHost host(options.plugin);
  host.open(static_cast<double>(options.sampleRate), static_cast<int32_t>(options.blockSize));
  // Resolving every assignment before rendering means that a bad name or value ends the run before
  // an output file is set up.
  std::vector<Change> initial;
  for (const Assignment& a : options.sets) initial.push_back(resolve(host, a));
  std::vector<Change> changes;
  for (const TimedAssignment& t : options.timed) {
    Change c = resolve(host, t.assignment);
    c.frame = frameAt(t.seconds, options.sampleRate);
    changes.push_back(c);
  }
  if (options.info) {
    // Applied first so that the table shows the values and display texts these settings lead to.
    // The plug-in is not resumed for this.
    for (const Change& c : initial) host.setParameter(c.index, c.value);
    printInfo(host);
    return 0;
  }
  return render(options, host, initial, changes, input.get());
}

}  // namespace

// Exit status is 2 for a usage error and 1 for other failures, or 128 plus the signal number when
// a HostError arrives after an ending signal, such as 130 for SIGINT. HostError is itself a
// std::exception, so its handler must stay ahead of the general one.
int main(int argc, char** argv) {
  catchEndingSignals();
  try {
    return run(argc, argv);
  } catch (const UsageError& e) {
    std::fprintf(stderr, "zelvorn-render: %s\n", e.what());
    return 2;
  } catch (const HostError& e) {
    std::fprintf(stderr, "zelvorn-render: %s\n", e.what());
    return endingSignal() != 0 ? 128 + endingSignal() : 1;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "zelvorn-render: %s\n", e.what());
    return 1;
  }
}
