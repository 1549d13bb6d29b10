// host-compare: checks a host's capture against a zelvorn-render reference bit for bit.
//   host-compare signal OUT.wav SECONDS      writes the test signal that the Ardour
//                                            session feeds the plug-in
//   host-compare CAPTURE.f32 REFERENCE.wav [MAX_OFFSET]
//                                            compares; the capture is raw interleaved
//                                            stereo floats that start somewhere inside
//                                            the reference, a few blocks in (at most
//                                            MAX_OFFSET frames, default 65536)
#include <sndfile.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

namespace {

constexpr long kDefaultMaxOffset = 64 * 1024;

// The same values as zelvorn-signal.lua, sample k of each 1024.
void signalFrame(long k, float& left, float& right) {
  k %= 1024;
  left = static_cast<float>((k < 512 ? k : 1024 - k) / 1024.0 - 0.25);
  right = static_cast<float>((k % 256) / 512.0 - 0.25);
}

int writeSignal(const char* path, double seconds) {
  SF_INFO info{};
  info.samplerate = 44100;
  info.channels = 2;
  info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
  SNDFILE* f = sf_open(path, SFM_WRITE, &info);
  if (f == nullptr) {
    std::fprintf(stderr, "host-compare: cannot write %s: %s\n", path, sf_strerror(nullptr));
    return 1;
  }
  const long frames = static_cast<long>(seconds * 44100.0);
  std::vector<float> data(static_cast<size_t>(frames) * 2);
  for (long k = 0; k < frames; ++k)
    signalFrame(k, data[static_cast<size_t>(2 * k)], data[static_cast<size_t>(2 * k + 1)]);
  sf_writef_float(f, data.data(), frames);
  sf_close(f);
  return 0;
}

bool sameBits(const float* a, const float* b, size_t n) {
  return std::memcmp(a, b, n * sizeof(float)) == 0;
}

int compare(const char* capturePath, const char* referencePath, long maxOffset) {
  std::ifstream in(capturePath, std::ios::binary);
  std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (bytes.empty() || bytes.size() % (2 * sizeof(float)) != 0) {
    std::fprintf(stderr, "host-compare: capture %s is empty or not whole stereo frames\n",
                 capturePath);
    return 1;
  }
  std::vector<float> capture(bytes.size() / sizeof(float));
  std::memcpy(capture.data(), bytes.data(), bytes.size());
  const size_t frames = capture.size() / 2;

  SF_INFO info{};
  SNDFILE* f = sf_open(referencePath, SFM_READ, &info);
  if (f == nullptr || info.channels != 2 || (info.format & SF_FORMAT_SUBMASK) != SF_FORMAT_FLOAT) {
    std::fprintf(stderr, "host-compare: %s is not a stereo float WAV\n", referencePath);
    return 1;
  }
  std::vector<float> reference(static_cast<size_t>(info.frames) * 2);
  sf_readf_float(f, reference.data(), info.frames);
  sf_close(f);

  bool silent = true;
  for (float x : capture) silent = silent && x == 0.0f;
  if (silent) {
    std::fprintf(stderr, "host-compare: the capture is silent\n");
    return 1;
  }

  // The host ran the plug-in for some blocks before it recorded: the capture's first
  // frames must match at exactly one early frame of the reference. One frame alone can
  // recur over a long search (a repeating input, a slow sweep).
  const size_t probe = frames < 256 ? frames : 256;
  std::vector<long> offsets;
  for (long k = 0; k <= maxOffset && static_cast<size_t>(k) < reference.size() / 2; ++k)
    if (static_cast<size_t>(k) + probe <= reference.size() / 2 &&
        sameBits(&reference[static_cast<size_t>(2 * k)], capture.data(), 2 * probe))
      offsets.push_back(k);
  if (offsets.size() != 1) {
    std::fprintf(
        stderr,
        "host-compare: the capture's first %zu frames match at %zu frames of the first %ld "
        "of the reference, not one\n",
        probe, offsets.size(), maxOffset);
    return 1;
  }
  const auto offset = static_cast<size_t>(offsets[0]);
  if (offset + frames > reference.size() / 2) {
    std::fprintf(stderr, "host-compare: the reference is too short: %zu frames from %zu needed\n",
                 frames, offset);
    return 1;
  }
  for (size_t i = 0; i < 2 * frames; ++i) {
    if (sameBits(&capture[i], &reference[2 * offset + i], 1)) continue;
    std::fprintf(stderr,
                 "host-compare: frame %zu channel %zu differs: host %.9g, reference %.9g "
                 "(offset %zu)\n",
                 i / 2, i % 2, static_cast<double>(capture[i]),
                 static_cast<double>(reference[2 * offset + i]), offset);
    return 1;
  }
  std::printf("host-compare: %zu frames equal bit for bit, from reference frame %zu\n", frames,
              offset);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 4 && std::strcmp(argv[1], "signal") == 0)
    return writeSignal(argv[2], std::atof(argv[3]));
  if (argc == 3) return compare(argv[1], argv[2], kDefaultMaxOffset);
  if (argc == 4) return compare(argv[1], argv[2], std::atol(argv[3]));
  std::fprintf(stderr,
               "usage: host-compare signal OUT.wav SECONDS | host-compare CAPTURE.f32 REF.wav "
               "[MAX_OFFSET]\n");
  return 2;
}
