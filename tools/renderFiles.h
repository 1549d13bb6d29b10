// The files a render reads and writes: the input through libsndfile, and the output
// WAV, which appears under its name only once it is complete.
#pragma once

#include <sndfile.h>

#include <memory>
#include <string>

namespace zuvRender {

struct SndFileCloser {
  void operator()(SNDFILE* file) const { sf_close(file); }
};
using SndFile = std::unique_ptr<SNDFILE, SndFileCloser>;

// The folder a path lies in: "." for a bare name.
std::string directoryOf(const std::string& path);

// The output is written under a temporary name in the same directory and renamed into
// place only when complete, so an interrupted or failed render leaves no partial file.
class PendingOutput {
 public:
  PendingOutput(const std::string& finalPath, const SF_INFO& format);
  ~PendingOutput();

  PendingOutput(const PendingOutput&) = delete;
  PendingOutput& operator=(const PendingOutput&) = delete;

  void write(const float* interleaved, sf_count_t frames);
  // Closes the file and renames it into place; until then nothing is under the name.
  void commit();

 private:
  std::string final_;
  std::string temp_;
  SndFile file_;
};

struct Input {
  SndFile file;
  SF_INFO info{};
};

Input openInput(const std::string& path);

}  // namespace zuvRender
