// wav-same A.wav B.wav: exits 0 when both files hold the same sample rate, channels and
// float samples, bit for bit; otherwise names the first difference. Headers may differ
// (libsndfile's PEAK chunk carries a time stamp).
#include <sndfile.h>

#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {

struct Audio {
  SF_INFO info{};
  // Interleaved: frame f, channel c sits at f * channels + c, so 100 stereo frames fill 200
  // floats.
  std::vector<float> samples;
};

bool read(const char* path, Audio& audio) {
  SNDFILE* f = sf_open(path, SFM_READ, &audio.info);
  if (f == nullptr) {
    // No handle exists after a failed open, so the null argument asks libsndfile for the error of
    // that open.
    std::fprintf(stderr, "wav-same: cannot read %s: %s\n", path, sf_strerror(nullptr));
    return false;
  }
  audio.samples.resize(static_cast<size_t>(audio.info.frames) * audio.info.channels);
  const sf_count_t got = sf_readf_float(f, audio.samples.data(), audio.info.frames);
  sf_close(f);
  // A short read would leave the tail at the zeros resize put there, and those would be compared
  // as if they were samples.
  if (got != audio.info.frames) {
    std::fprintf(stderr, "wav-same: %s: read %" PRId64 " of %" PRId64 " frames\n", path,
                 static_cast<int64_t>(got), static_cast<int64_t>(audio.info.frames));
    return false;
  }
  return true;
}

// Integers make the comparison exact: 0.0f and -0.0f are equal as floats but differ here (00000000
// and 80000000), while a NaN matches a NaN of the same bits.
uint32_t bits(float x) {
  uint32_t b;
  std::memcpy(&b, &x, sizeof b);
  return b;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: wav-same A.wav B.wav\n");
    return 2;
  }
  Audio a, b;
  // Exit code 2 means no comparison was made, 1 that the files differ.
  if (!read(argv[1], a) || !read(argv[2], b)) return 2;
  // Only float data keeps every bit through sf_readf_float.
  for (const Audio* x : {&a, &b}) {
    if ((x->info.format & SF_FORMAT_SUBMASK) != SF_FORMAT_FLOAT) {
      std::fprintf(stderr, "wav-same: %s is not 32-bit float\n", x == &a ? argv[1] : argv[2]);
      return 2;
    }
  }
  // Must come before the sample loop, which indexes both vectors by the size of the first.
  if (a.info.samplerate != b.info.samplerate || a.info.channels != b.info.channels ||
      a.info.frames != b.info.frames) {
    std::fprintf(stderr,
                 "wav-same: %s is %d Hz x %d x %" PRId64 ", %s is %d Hz x %d x %" PRId64 "\n",
                 argv[1], a.info.samplerate, a.info.channels, static_cast<int64_t>(a.info.frames),
                 argv[2], b.info.samplerate, b.info.channels, static_cast<int64_t>(b.info.frames));
    return 1;
  }
  for (size_t i = 0; i < a.samples.size(); ++i) {
    if (bits(a.samples[i]) != bits(b.samples[i])) {
      // Index 7 of a stereo file is reported as frame 3, channel 1.
      std::fprintf(
          stderr, "wav-same: frame %zu channel %zu: %08" PRIx32 " (%.9g) vs %08" PRIx32 " (%.9g)\n",
          i / a.info.channels, i % a.info.channels, bits(a.samples[i]),
          static_cast<double>(a.samples[i]), bits(b.samples[i]), static_cast<double>(b.samples[i]));
      return 1;
    }
  }
  std::printf("same: %s %s (%" PRId64 " frames)\n", argv[1], argv[2],
              static_cast<int64_t>(a.info.frames));
  return 0;
}
