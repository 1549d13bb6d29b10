// zelvorn-render's command line: what may be asked, how it is read, and the rules for
// times and lengths.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "vstHost.h"

namespace zuvRender {

extern const char* const kUsage;
// The highest sample rate a render or an input file may have.
constexpr long kMostSampleRate = 1536000;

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
  bool flushToZero = false;
  double duration = 20.0;
  long sampleRate = 44100;
  bool sampleRateGiven = false;
  long blockSize = 512;
  int bits = 32;
  bool info = false;
  bool help = false;
  bool version = false;
  std::vector<Assignment> sets;
  std::vector<TimedAssignment> timed;
};

// The frame a time falls on: the nearer one, halfway to the later.
int64_t frameAt(double seconds, long sampleRate);
// The render's length in frames: the duration's nearest frame, at least one.
int64_t totalFrames(const Options& options);
// A timed change is made at the first block that starts at or after its frame; one
// after the last block's start would never be made.
int64_t lastBlockStart(const Options& options);

// Only digits, signs, a point and an exponent: no hex float, blank, inf or nan.
bool isDecimal(const std::string& text);
// A whole number in decimal, the whole text of it.
bool parseWhole(const std::string& text, long& out);
// Throws UsageError for anything the options do not allow.
Options parseArguments(int argc, char** argv);

}  // namespace zuvRender
