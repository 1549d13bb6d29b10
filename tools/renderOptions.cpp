/*
 * Turns the command line into an Options and its times into frames. parseArguments() walks the
 * arguments once, taking an option's value from behind its "=" or from the next argument, and
 * throws UsageError at the first thing it refuses. The number parsers accept less than strtod and
 * strtol do and return false on failure, which leaves the wording of the error to their callers.
 * Times stay in seconds while parsing, because the sample rate may come later; the frame functions
 * are for when it is settled.
 */
#include "renderOptions.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace zuvRender {

// The defaults and limits in this text are written by hand. They have to be kept equal to the
// initial values in Options, to kMostSampleRate and to the bounds in parseArguments().
const char* const kUsage = R"(Usage: zelvorn-render [options] OUT.wav
       zelvorn-render --info [options] [PLUGIN.so]

Renders a VST 2.4 plug-in offline into a WAV file, the way a DAW plays it: the plug-in
is opened, given the sample rate and block size, switched on, run block by block with
processReplacing, switched off and closed. Without --plugin it loads the Zelvorn.so
built beside this program, or else the one installed with it (../lib/vst/ or ../vst/).

Options:
  -p, --plugin PLUGIN.so   the plug-in library to load
  -d, --duration TIME      length of the render (default 20s, at most a day), rounded to
                           the nearest whole frame and at least one
  -r, --sample-rate HZ     sample rate, 1 to 1536000 (default 44100, or the input file's
                           rate, which must lie in the same range)
  -b, --block-size N       frames per processReplacing call, 1 to 65536 (default 512)
      --bits 16|24|32      WAV sample format: 16- or 24-bit PCM, or 32-bit float (default)
      --set NAME=VALUE     set a parameter before the render; NAME is the parameter's
                           name (any case, without its colon) or its index, VALUE the
                           normalized value in [0, 1]; may be repeated
      --at TIME NAME=VALUE set a parameter at the first block boundary at or after TIME
                           into the render, TIME rounded to the nearest frame; a TIME
                           after the last block's start is an error; may be repeated
      --input FILE         feed an audio file in any format libsndfile reads (mono goes to
                           every input); without it, or after its end, the input is silence
      --flush-to-zero      call the plug-in with flush-to-zero set (on x86-64 with
                           denormals-are-zero too), as many DAWs do on their audio threads
      --info               print the plug-in's identity and parameters instead of rendering
                           (after applying any --set)
  -h, --help               print this help
      --version            print the version

Numbers are decimal: TIME is a number of seconds, optionally followed by "s", or of
milliseconds followed by "ms"; a time between two frames goes to the nearer one, a time
halfway to the later. VALUE is a decimal number too.

Output:
OUT.wav is written under a hidden name beside it and renamed into place when the render
is complete, so a failed or interrupted render leaves no file behind. If OUT.wav is a
symbolic link, the file it points to is replaced, not the link; a path that names no
regular file (a FIFO or a device such as /dev/null) is refused. A render whose file would
pass 4 GiB, the limit of the WAV header, is written as RF64 (the broadcast WAV's 64-bit
form; libsndfile, sox and most audio editors read it). The finished file gets the mode
the umask gives a new file (0644 under umask 022), also when it replaces one. A progress
bar is drawn on standard error when it is a terminal.

Input:
A read error in the input ends the render with an error naming the file and the frame;
so does a compressed file (FLAC, Ogg, ...) whose decoding stops before the length its
header gives. An uncompressed file shorter than its header says is rendered as far as it
goes, with a warning.

Exit status:
0 done; 1 the plug-in, a file or the render failed; 2 wrong usage; 128 plus the signal's
number when a signal ended it: 129 hang-up (SIGHUP), 130 interrupt (SIGINT, Ctrl-C), 141
broken pipe (SIGPIPE), 143 terminate (SIGTERM). A signal also ends a wait for an input
FIFO's writer or data.

Examples:
  zelvorn-render --duration 30 rise.wav
  zelvorn-render --set Rate=0.9 --at 5s Rate=0.5 --at 10s Rate=0.1 rise-stand-fall.wav
  zelvorn-render --set Mode=0.9 --input voice.wav mix.wav
  zelvorn-render --info
)";

// Looks at the characters only: "1-2" and "e" pass here, and parseNumber() refuses them once
// strtod stops early.
bool isDecimal(const std::string& text) {
  return !text.empty() && text.find_first_not_of("0123456789+-.eE") == std::string::npos;
}

namespace {
// strtod alone would also take hex floats ("0x10" is 16) and blanks in front.
bool parseNumber(const std::string& text, double& out) {
  if (!isDecimal(text)) return false;
  char* end = nullptr;
  const double value = std::strtod(text.c_str(), &end);
  // "1-2" leaves end at the "-", and "1e999" overflows to infinity. Both are refused with out
  // untouched.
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
    // The text must be longer than the suffix, so a bare "s" is not stripped to nothing; it fails
    // as a number instead.
    return number.size() > n && number.compare(number.size() - n, n, suffix) == 0;
  };
  // "ms" has to be tried before "s", or "250ms" would lose only its "s" and fail as "250m". As it
  // is, 250 times 0.001 gives 0.25 seconds.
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

// Returns a value from 1 to most. A number too large for a long already fails in parseWhole(), so
// it is reported as not a whole number and not as above the limit.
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
  // The first "=" divides the text, so a value may hold more of them: "A=b=c" is the name "A" and
  // the value "b=c". Neither half is interpreted here, only required not to be empty.
  const size_t eq = text.find('=');
  if (eq == std::string::npos || eq == 0 || eq + 1 == text.size())
    throw UsageError(option + " " + text + ": expected NAME=VALUE, e.g. Rate=0.7");
  return Assignment{text.substr(0, eq), text.substr(eq + 1), option + " " + text};
}
}  // namespace

int64_t frameAt(double seconds, long sampleRate) {
  // Far beyond any render, where llround would overflow (to a negative frame).
  double frames = seconds * static_cast<double>(sampleRate);
  // Written as a negated "less than" so that a NaN would be replaced too.
  if (!(frames < 0x1p62)) frames = 0x1p62;
  // llround sends a half away from zero, which is the later frame for times from zero up: 0.25 s
  // at 10 Hz is 2.5 and becomes frame 3.
  return std::llround(frames);
}

int64_t totalFrames(const Options& options) {
  // A short duration can round to no frames: 1 ms at 100 Hz is 0.1, so 0, which is raised to 1.
  return std::max<int64_t>(1, frameAt(options.duration, options.sampleRate));
}

int64_t lastBlockStart(const Options& options) {
  // Whole division drops the part block. 1000 frames in blocks of 512 give 999 / 512 = 1, so 512.
  // Without the "- 1", 1024 frames would give 1024, where no block starts.
  return (totalFrames(options) - 1) / options.blockSize * options.blockSize;
}

bool parseWhole(const std::string& text, long& out) {
  // strtol would skip blanks and take a "+" in front; this refuses both. A minus passes, so that
  // positiveWhole() can call "-5" not positive.
  if (text.empty() || !(std::isdigit(static_cast<unsigned char>(text[0])) || text[0] == '-'))
    return false;
  // strtol sets errno on overflow but does not clear it on success, so an old value would look
  // like a failure.
  errno = 0;
  char* end = nullptr;
  const long value = std::strtol(text.c_str(), &end, 10);
  if (errno != 0 || *end != '\0') return false;
  out = value;
  return true;
}

Options parseArguments(int argc, char** argv) {
  Options options;
  std::vector<std::string> positional;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    std::string inlineValue;
    bool hasInline = false;
    if (arg.rfind("--", 0) == 0) {
      // Only "--" options are split, at the first "=": "--set=Rate=0.7" becomes "--set" with the
      // value "Rate=0.7".
      const size_t eq = arg.find('=');
      if (eq != std::string::npos) {
        inlineValue = arg.substr(eq + 1);
        arg.resize(eq);
        hasInline = true;
      }
    }
    // Taking the next argument moves i past it, so a branch calls this once for each value it
    // wants. That argument is taken as it is, even with a dash in front.
    auto value = [&]() -> std::string {
      if (hasInline) return inlineValue;
      if (i + 1 >= argc) throw UsageError("option " + arg + " needs a value");
      return argv[++i];
    };
    if (arg == "-h" || arg == "--help") {
      // Only noted: the loop goes on, and a wrong argument after it still throws.
      options.help = true;
    } else if (arg == "--version") {
      options.version = true;
    } else if (arg == "--info") {
      options.info = true;
    } else if (arg == "-p" || arg == "--plugin") {
      options.plugin = value();
    } else if (arg == "-d" || arg == "--duration") {
      const std::string text = value();
      if (!parseTime(text, options.duration))
        throw UsageError("duration '" + text + "' is not a number of seconds");
      // parseTime() accepts a sign and any finite size, so the range is checked by its callers.
      if (options.duration <= 0.0) throw UsageError("duration " + text + " is not positive");
      if (options.duration > 86400.0)
        throw UsageError("duration " + text + " is longer than a day");
    } else if (arg == "-r" || arg == "--sample-rate") {
      options.sampleRate = positiveWhole(value(), "sample rate", "Hz", kMostSampleRate);
      // Tells a rate of 44100 that was asked for from the same number as the default.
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
      // This option takes two arguments, the time through value() and then the assignment. The
      // "--at=5s" form is refused, even with an assignment after it.
      if (hasInline || i + 1 >= argc)
        throw UsageError("--at " + when + " needs NAME=VALUE after the time");
      timed.assignment = parseAssignment(argv[++i], "--at " + when);
      // Not checked against the render's end, as a duration, rate or block size may still follow.
      // lastBlockStart() gives that bound.
      options.timed.push_back(timed);
    } else if (arg == "--input") {
      options.input = value();
    } else if (arg == "--flush-to-zero") {
      options.flushToZero = true;
    } else if (arg.size() > 1 && arg[0] == '-') {
      throw UsageError("unknown option " + arg + " (see --help)");
    } else {
      positional.push_back(arg);
    }
  }
  // Returns before the positional arguments are checked, so help and version need no output file.
  if (options.help || options.version) return options;
  if (options.info) {
    if (positional.size() > 1) throw UsageError("--info takes at most one plug-in path");
    if (positional.size() == 1) {
      if (!options.plugin.empty())
        throw UsageError("give the plug-in either with --plugin or after --info, not both");
      // With --info the one positional argument is the plug-in; in a render it is the output.
      options.plugin = positional[0];
    }
  } else {
    if (positional.empty()) throw UsageError("no output file given (see --help)");
    if (positional.size() > 1) throw UsageError("more than one output file given");
    options.output = positional[0];
  }
  return options;
}

}  // namespace zuvRender
