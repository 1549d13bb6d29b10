// The files a render reads and writes: the input through libsndfile, and the output
// WAV, which appears under its name only once it is complete.
#pragma once

#include <sndfile.h>

#include <memory>
#include <string>
#include <utility>

namespace zuvRender {

struct SndFileCloser {
  void operator()(SNDFILE* file) const { sf_close(file); }
};
using SndFile = std::unique_ptr<SNDFILE, SndFileCloser>;

// The folder a path lies in: "." for a bare name.
std::string directoryOf(const std::string& path);

// The output is written under a temporary name in the same directory and renamed into
// place only when complete, so an interrupted or failed render leaves no partial file.
// A symbolic link is followed to the file it names, which is replaced; anything but a
// regular file (FIFO, device) is refused, as a rename would replace the node itself.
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

// The WAV header's sizes are 32-bit: a file longer than this is written as RF64.
constexpr sf_count_t kMostWavBytes = 0xffffffff - 4096;

// Keeps the input watched for signals (renderSignals.h) while its descriptor is open.
struct InputWatch {
  InputWatch() = default;
  explicit InputWatch(int fd);
  ~InputWatch();
  InputWatch(InputWatch&& other) noexcept : watching(other.watching) { other.watching = false; }
  InputWatch& operator=(InputWatch&& other) noexcept {
    std::swap(watching, other.watching);
    return *this;
  }
  bool watching = false;
};

struct Input {
  std::string path;
  SndFile file;
  InputWatch watch;  // after file, so it ends before the file is closed
  SF_INFO info{};
  sf_count_t position = 0;
  bool ended = false;
};

Input openInput(const std::string& path);
// Up to `frames` frames, fewer only at the file's end; throws HostError for a read error
// or a compressed file whose decoding stops before its header's length, and warns on
// standard error when an uncompressed one ends early.
sf_count_t readInput(Input& input, float* interleaved, sf_count_t frames);

}  // namespace zuvRender
