// zelvorn-render: renders a VST 2.4 plug-in offline to a WAV file, or prints what a host
// learns about it. By default it drives the Zelvorn.so built beside it.
#include <sndfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "vstHost.h"

namespace {

constexpr const char* kUsage = R"(usage: zelvorn-render [options] OUT.wav
       zelvorn-render --info [options] [PLUGIN.so]

Renders a VST 2.4 plug-in offline into a WAV file, the way a DAW plays it: the plug-in
is opened, given the sample rate and block size, switched on, run block by block with
processReplacing, switched off and closed. Without --plugin it loads the Zelvorn.so
built beside this program.

options:
  -p, --plugin PLUGIN.so   the plug-in library to load
  -d, --duration TIME      length of the render (default 20s), rounded to the nearest
                           whole frame and at least one
  -r, --sample-rate HZ     sample rate (default 44100, or the input file's rate)
  -b, --block-size N       frames per processReplacing call (default 512)
      --bits 16|24|32      WAV sample format: 16- or 24-bit PCM, or 32-bit float (default)
      --set NAME=VALUE     set a parameter before the render; NAME is the parameter's
                           name (any case, without its colon) or its index, VALUE the
                           normalized value in [0, 1]; may be repeated
      --at TIME NAME=VALUE set a parameter at the first block boundary at or after TIME
                           into the render, TIME rounded to the nearest frame; a TIME
                           after the last block's start is an error; may be repeated
      --input FILE         feed an audio file in any format libsndfile reads (mono goes to
                           every input); without it the input is silence
      --info               print the plug-in's identity and parameters instead of rendering
                           (after applying any --set)
  -h, --help               print this help

TIME is a number of seconds, optionally followed by "s", or of milliseconds followed by
"ms"; a time between two frames goes to the nearer one, a time halfway to the later.
The finished file gets the mode the umask gives a new file (0644 under umask 022), also
when it replaces one. A progress bar is drawn on standard error when it is a terminal.

exit status: 0 done, 1 the plug-in, a file or the render failed, 2 wrong usage, 130
interrupted.

examples:
  zelvorn-render --duration 30 out/rise.wav
  zelvorn-render --set Rate=0.9 --at 5s Rate=0.5 --at 10s Rate=0.1 out/rise-stand-fall.wav
  zelvorn-render --set Mode=0.9 --input voice.wav out/mix.wav
  zelvorn-render --info
)";

// Wrong use of the command line: reported like a host error, with another exit status.
class UsageError : public HostError {
 public:
  using HostError::HostError;
};

struct Assignment {
  std::string name;
  std::string valueText;
  std::string origin;  // the option as given, for messages
};

struct TimedAssignment {
  double seconds = 0.0;
  Assignment assignment;
};

struct Options {
  std::string plugin;
  std::string output;
  std::string input;
  double duration = 20.0;
  long sampleRate = 44100;
  bool sampleRateGiven = false;
  long blockSize = 512;
  int bits = 32;
  bool info = false;
  bool help = false;
  std::vector<Assignment> sets;
  std::vector<TimedAssignment> timed;
};

// A parameter change resolved against the loaded plug-in.
struct Change {
  int64_t frame = 0;
  int32_t index = 0;
  float value = 0.0f;
};

// The frame a time falls on: the nearer one, halfway to the later.
int64_t frameAt(double seconds, long sampleRate) {
  return std::llround(seconds * static_cast<double>(sampleRate));
}

volatile std::sig_atomic_t interrupted = 0;
extern "C" void onInterrupt(int) { interrupted = 1; }

bool parseWhole(const std::string& text, long& out) {
  if (text.empty() || !(std::isdigit(static_cast<unsigned char>(text[0])) || text[0] == '-'))
    return false;
  errno = 0;
  char* end = nullptr;
  const long value = std::strtol(text.c_str(), &end, 10);
  if (errno != 0 || *end != '\0') return false;
  out = value;
  return true;
}

bool parseNumber(const std::string& text, double& out) {
  if (text.empty() || std::isspace(static_cast<unsigned char>(text[0]))) return false;
  char* end = nullptr;
  const double value = std::strtod(text.c_str(), &end);
  if (*end != '\0' || !std::isfinite(value)) return false;
  out = value;
  return true;
}

// Seconds from "12", "12s", "12.5s" or "250ms".
bool parseTime(const std::string& text, double& seconds) {
  std::string number = text;
  double scale = 1.0;
  auto endsWith = [&](const char* suffix) {
    const size_t n = std::strlen(suffix);
    return number.size() > n && number.compare(number.size() - n, n, suffix) == 0;
  };
  if (endsWith("ms")) {
    number.resize(number.size() - 2);
    scale = 0.001;
  } else if (endsWith("s")) {
    number.resize(number.size() - 1);
  }
  double value = 0.0;
  if (!parseNumber(number, value)) return false;
  seconds = value * scale;
  return true;
}

long positiveWhole(const std::string& text, const std::string& what, const std::string& unit,
                   long most) {
  long value = 0;
  if (!parseWhole(text, value))
    throw UsageError(what + " '" + text + "' is not a whole number of " + unit);
  if (value <= 0) throw UsageError(what + " " + text + " is not positive");
  if (value > most)
    throw UsageError(what + " " + text + " is above " + std::to_string(most) + " " + unit);
  return value;
}

Assignment parseAssignment(const std::string& text, const std::string& option) {
  const size_t eq = text.find('=');
  if (eq == std::string::npos || eq == 0 || eq + 1 == text.size())
    throw UsageError(option + " " + text + ": expected NAME=VALUE, e.g. Rate=0.7");
  return Assignment{text.substr(0, eq), text.substr(eq + 1), option + " " + text};
}

Options parseArguments(int argc, char** argv) {
  Options options;
  std::vector<std::string> positional;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    std::string inlineValue;
    bool hasInline = false;
    if (arg.rfind("--", 0) == 0) {
      const size_t eq = arg.find('=');
      if (eq != std::string::npos) {
        inlineValue = arg.substr(eq + 1);
        arg.resize(eq);
        hasInline = true;
      }
    }
    auto value = [&]() -> std::string {
      if (hasInline) return inlineValue;
      if (i + 1 >= argc) throw UsageError("option " + arg + " needs a value");
      return argv[++i];
    };
    if (arg == "-h" || arg == "--help") {
      options.help = true;
    } else if (arg == "--info") {
      options.info = true;
    } else if (arg == "-p" || arg == "--plugin") {
      options.plugin = value();
    } else if (arg == "-d" || arg == "--duration") {
      const std::string text = value();
      if (!parseTime(text, options.duration))
        throw UsageError("duration '" + text + "' is not a number of seconds");
      if (options.duration <= 0.0) throw UsageError("duration " + text + " is not positive");
      if (options.duration > 86400.0)
        throw UsageError("duration " + text + " is longer than a day");
    } else if (arg == "-r" || arg == "--sample-rate") {
      options.sampleRate = positiveWhole(value(), "sample rate", "Hz", 1536000);
      options.sampleRateGiven = true;
    } else if (arg == "-b" || arg == "--block-size") {
      options.blockSize = positiveWhole(value(), "block size", "frames", 65536);
    } else if (arg == "--bits") {
      const std::string text = value();
      long bits = 0;
      if (!parseWhole(text, bits) || (bits != 16 && bits != 24 && bits != 32))
        throw UsageError("--bits " + text + ": choose 16, 24 or 32 (float)");
      options.bits = static_cast<int>(bits);
    } else if (arg == "--set") {
      options.sets.push_back(parseAssignment(value(), "--set"));
    } else if (arg == "--at") {
      const std::string when = value();
      TimedAssignment timed;
      if (!parseTime(when, timed.seconds))
        throw UsageError("--at " + when + ": '" + when + "' is not a time such as 5s or 250ms");
      if (timed.seconds < 0.0) throw UsageError("--at " + when + ": the time is negative");
      if (hasInline || i + 1 >= argc)
        throw UsageError("--at " + when + " needs NAME=VALUE after the time");
      timed.assignment = parseAssignment(argv[++i], "--at " + when);
      options.timed.push_back(timed);
    } else if (arg == "--input") {
      options.input = value();
    } else if (arg.size() > 1 && arg[0] == '-') {
      throw UsageError("unknown option " + arg + " (see --help)");
    } else {
      positional.push_back(arg);
    }
  }
  if (options.help) return options;
  if (options.info) {
    if (positional.size() > 1) throw UsageError("--info takes at most one plug-in path");
    if (positional.size() == 1) {
      if (!options.plugin.empty())
        throw UsageError("give the plug-in either with --plugin or after --info, not both");
      options.plugin = positional[0];
    }
  } else {
    if (positional.empty()) throw UsageError("no output file given (see --help)");
    if (positional.size() > 1) throw UsageError("more than one output file given");
    options.output = positional[0];
  }
  return options;
}

std::string directoryOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

// The Zelvorn.so next to this executable: the one the same build produced.
std::string defaultPlugin() {
  std::vector<char> self(4096, '\0');
  const ssize_t n = ::readlink("/proc/self/exe", self.data(), self.size() - 1);
  if (n <= 0) throw HostError("cannot find this program's own path; give --plugin");
  return directoryOf(std::string(self.data(), static_cast<size_t>(n))) + "/Zelvorn.so";
}

std::string lower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

// How a name is matched: any case, without surrounding blanks or a trailing colon.
std::string nameKey(const std::string& name) {
  size_t begin = name.find_first_not_of(" \t");
  if (begin == std::string::npos) return "";
  size_t end = name.find_last_not_of(" \t") + 1;
  if (end > begin && name[end - 1] == ':') --end;
  while (end > begin && (name[end - 1] == ' ' || name[end - 1] == '\t')) --end;
  return lower(name.substr(begin, end - begin));
}

std::string parameterList(VstHost& host) {
  std::string list;
  for (int32_t i = 0; i < host.numParams(); ++i) {
    if (i > 0) list += ", ";
    list += std::to_string(i) + " " + host.paramName(i);
  }
  return list.empty() ? "none" : list;
}

Change resolve(VstHost& host, const Assignment& assignment) {
  Change change;
  long index = -1;
  if (parseWhole(assignment.name, index)) {
    if (index < 0 || index >= host.numParams())
      throw UsageError(assignment.origin + ": no parameter index " + assignment.name +
                       " (the plug-in has " + parameterList(host) + ")");
  } else {
    const std::string key = nameKey(assignment.name);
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
  if (text.empty() || std::isspace(static_cast<unsigned char>(text[0])) || *end != '\0' ||
      !std::isfinite(value))
    throw UsageError(assignment.origin + ": value '" + text + "' is not a number");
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
  for (int32_t p = 0; p < e->numPrograms && p < 128; ++p)
    std::printf("  %3d  \"%s\"\n", p, host.programNameIndexed(p).c_str());
  if (e->numPrograms > 0) std::printf("Current program \"%s\"\n", host.programName().c_str());
  std::printf("Parameters      %d\n", e->numParams);

  struct Row {
    std::string index, name, value, display, label;
  };
  std::vector<Row> rows{{"#", "Name", "Value", "Display", "Label"}};
  for (int32_t i = 0; i < e->numParams; ++i) {
    char value[32];
    std::snprintf(value, sizeof value, "%.9g", static_cast<double>(host.getParameter(i)));
    rows.push_back(
        {std::to_string(i), host.paramName(i), value, host.paramDisplay(i), host.paramLabel(i)});
  }
  if (e->numParams == 0) return;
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
    text.erase(text.find_last_not_of(' ') + 1);
    std::printf("%s\n", text.c_str());
  }
}

struct SndFileCloser {
  void operator()(SNDFILE* file) const { sf_close(file); }
};
using SndFile = std::unique_ptr<SNDFILE, SndFileCloser>;

// The output is written under a temporary name in the same directory and renamed into
// place only when complete, so an interrupted or failed render leaves no partial file.
class PendingOutput {
 public:
  PendingOutput(const std::string& finalPath, const SF_INFO& format) : final_(finalPath) {
    struct stat st {};
    if (::stat(finalPath.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
      throw HostError("output " + finalPath + " is a directory");
    const std::string dir = directoryOf(finalPath);
    const size_t slash = finalPath.rfind('/');
    const std::string base = slash == std::string::npos ? finalPath : finalPath.substr(slash + 1);
    std::string pattern = dir + "/." + base + ".XXXXXX";
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    const int fd = ::mkstemp(name.data());
    if (fd < 0) throw HostError("cannot write output " + finalPath + ": " + std::strerror(errno));
    temp_.assign(name.data());
    // mkstemp's 0600 would make the finished file private; give it the usual mode.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    ::fchmod(fd, 0666 & ~mask);
    SF_INFO info = format;
    file_.reset(sf_open_fd(fd, SFM_WRITE, &info, SF_TRUE));
    if (!file_) {
      const std::string why = sf_strerror(nullptr);
      ::close(fd);
      ::unlink(temp_.c_str());
      throw HostError("cannot write output " + finalPath + ": " + why);
    }
    // Without clipping libsndfile wraps samples beyond full scale in PCM formats.
    if ((format.format & SF_FORMAT_SUBMASK) != SF_FORMAT_FLOAT)
      sf_command(file_.get(), SFC_SET_CLIPPING, nullptr, SF_TRUE);
  }

  ~PendingOutput() {
    if (!temp_.empty()) {
      file_.reset();
      ::unlink(temp_.c_str());
    }
  }

  PendingOutput(const PendingOutput&) = delete;
  PendingOutput& operator=(const PendingOutput&) = delete;

  void write(const float* interleaved, sf_count_t frames) {
    if (sf_writef_float(file_.get(), interleaved, frames) != frames)
      throw HostError("cannot write output " + final_ + ": " + sf_strerror(file_.get()));
  }

  void commit() {
    const int status = sf_close(file_.release());
    if (status != 0)
      throw HostError("cannot write output " + final_ + ": " + sf_error_number(status));
    if (::rename(temp_.c_str(), final_.c_str()) != 0)
      throw HostError("cannot write output " + final_ + ": " + std::strerror(errno));
    temp_.clear();
  }

 private:
  std::string final_;
  std::string temp_;
  SndFile file_;
};

class Progress {
 public:
  Progress(const std::string& label, int64_t total)
      : label_(label), total_(total), enabled_(::isatty(STDERR_FILENO) == 1) {}

  void update(int64_t done) {
    if (!enabled_) return;
    const int percent = static_cast<int>(done * 100 / std::max<int64_t>(total_, 1));
    if (percent == shown_) return;
    shown_ = percent;
    constexpr int kWidth = 40;
    const int filled = percent * kWidth / 100;
    std::fprintf(stderr, "\r%s [%s%s] %3d%%", label_.c_str(), std::string(filled, '#').c_str(),
                 std::string(kWidth - filled, '.').c_str(), percent);
    std::fflush(stderr);
  }

  // Clears the bar so that what follows starts on a clean line.
  void finish() {
    if (enabled_ && shown_ >= 0) std::fprintf(stderr, "\r\033[K");
    shown_ = -1;
  }

  ~Progress() { finish(); }

 private:
  std::string label_;
  int64_t total_;
  bool enabled_;
  int shown_ = -1;
};

struct Input {
  SndFile file;
  SF_INFO info{};
};

Input openInput(const std::string& path) {
  Input input;
  input.file.reset(sf_open(path.c_str(), SFM_READ, &input.info));
  if (!input.file) throw HostError("cannot read input " + path + ": " + sf_strerror(nullptr));
  if (input.info.channels < 1) throw HostError("input " + path + " has no channels");
  return input;
}

int64_t totalFrames(const Options& options) {
  return std::max<int64_t>(1, frameAt(options.duration, options.sampleRate));
}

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
  format.format = SF_FORMAT_WAV | (options.bits == 16   ? SF_FORMAT_PCM_16
                                   : options.bits == 24 ? SF_FORMAT_PCM_24
                                                        : SF_FORMAT_FLOAT);
  PendingOutput output(options.output, format);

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

  std::stable_sort(changes.begin(), changes.end(),
                   [](const Change& a, const Change& b) { return a.frame < b.frame; });
  size_t nextChange = 0;

  for (const Change& c : initial) host.setParameter(c.index, c.value);
  host.resume();
  Progress progress("rendering " + options.output, total);
  for (int64_t done = 0; done < total;) {
    if (interrupted) throw HostError("interrupted; no output written");
    while (nextChange < changes.size() && changes[nextChange].frame <= done) {
      host.setParameter(changes[nextChange].index, changes[nextChange].value);
      ++nextChange;
    }
    const auto frames = static_cast<int32_t>(std::min<int64_t>(block, total - done));
    if (input != nullptr) {
      const sf_count_t got = sf_readf_float(input->file.get(), fileFrames.data(), frames);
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
    for (auto& b : outBuffers) std::fill(b.begin(), b.end(), 0.0f);
    host.processReplacing(inPointers.data(), outPointers.data(), frames);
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
  output.commit();
  std::printf("wrote %s: %.3f s, %ld Hz, %d channel%s, %s\n", options.output.c_str(),
              static_cast<double>(total) / static_cast<double>(options.sampleRate),
              options.sampleRate, outs, outs == 1 ? "" : "s",
              options.bits == 32 ? "32-bit float" : (options.bits == 24 ? "24-bit" : "16-bit"));
  return 0;
}

int run(int argc, char** argv) {
  Options options = parseArguments(argc, argv);
  if (options.help) {
    std::fputs(kUsage, stdout);
    return 0;
  }
  if (options.plugin.empty()) {
    options.plugin = defaultPlugin();
    if (::access(options.plugin.c_str(), F_OK) != 0)
      throw UsageError("no plug-in given, and no Zelvorn.so beside this program (" +
                       options.plugin + "); give --plugin PLUGIN.so");
  }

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
  // A change is made at the block that starts at or after its frame; past the last
  // block's start no block is left to make it.
  const int64_t lastBlockStart = (totalFrames(options) - 1) / options.blockSize * options.blockSize;
  for (const TimedAssignment& t : options.timed) {
    if (options.info) throw UsageError(t.assignment.origin + " has no use with --info");
    if (frameAt(t.seconds, options.sampleRate) > lastBlockStart)
      throw UsageError(t.assignment.origin +
                       " lies beyond the end of the render (its last block starts at " +
                       std::to_string(static_cast<double>(lastBlockStart) /
                                      static_cast<double>(options.sampleRate)) +
                       " s)");
  }

  VstHost host(options.plugin);
  host.open(static_cast<double>(options.sampleRate), static_cast<int32_t>(options.blockSize));
  std::vector<Change> initial;
  for (const Assignment& a : options.sets) initial.push_back(resolve(host, a));
  std::vector<Change> changes;
  for (const TimedAssignment& t : options.timed) {
    Change c = resolve(host, t.assignment);
    c.frame = frameAt(t.seconds, options.sampleRate);
    changes.push_back(c);
  }
  if (options.info) {
    for (const Change& c : initial) host.setParameter(c.index, c.value);
    printInfo(host);
    return 0;
  }
  return render(options, host, initial, changes, input.get());
}

}  // namespace

int main(int argc, char** argv) {
  std::signal(SIGINT, onInterrupt);
  std::signal(SIGTERM, onInterrupt);
  try {
    return run(argc, argv);
  } catch (const UsageError& e) {
    std::fprintf(stderr, "zelvorn-render: %s\n", e.what());
    return 2;
  } catch (const HostError& e) {
    std::fprintf(stderr, "zelvorn-render: %s\n", e.what());
    return interrupted ? 130 : 1;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "zelvorn-render: %s\n", e.what());
    return 1;
  }
}
