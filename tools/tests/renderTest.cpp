// zelvorn-render driven as a user runs it: as a separate process, reading the WAV files
// it writes back with libsndfile.
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sndfile.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "floatBits.h"
#include "vst2Host.h"

namespace {

const std::string kRender = ZELVORN_RENDER;
// Empty where the tool runs natively; qemu-aarch64 where it was built for aarch64.
const std::string kEmulator = ZELVORN_EMULATOR;
const std::string kZelvorn = ZELVORN_PLUGIN;
const std::string kProbe = FIXTURE_PROBE;
const std::string kNullEntry = FIXTURE_NULL_ENTRY;
const std::string kBadMagic = FIXTURE_BAD_MAGIC;
const std::string kNoEntry = FIXTURE_NO_ENTRY;
const std::string kCompare = ZELVORN_COMPARE;

std::string slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

void spit(const std::string& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

std::set<std::string> listDir(const std::string& dir) {
  std::set<std::string> names;
  if (DIR* d = ::opendir(dir.c_str())) {
    while (dirent* e = ::readdir(d))
      if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0)
        names.insert(e->d_name);
    ::closedir(d);
  }
  return names;
}

class TempDir {
 public:
  TempDir() {
    const char* base = std::getenv("TMPDIR");
    std::string pattern = std::string(base != nullptr ? base : "/tmp") + "/zelvorn-render-XXXXXX";
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    if (::mkdtemp(name.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    path_ = name.data();
  }
  ~TempDir() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

struct Result {
  int status = -1;  // exit status, or 128 + signal
  std::string out, err;
};

pid_t spawn(const std::vector<std::string>& args, const std::string& outFile,
            const std::string& errFile, const std::string& probeLog,
            const std::string& program = kRender) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    const int out = ::open(outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int err = ::open(errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int nul = ::open("/dev/null", O_RDONLY);
    ::dup2(nul, 0);
    ::dup2(out, 1);
    ::dup2(err, 2);
    if (!probeLog.empty()) ::setenv("ZELVORN_PROBE_LOG", probeLog.c_str(), 1);
    std::vector<char*> argv;
    if (!kEmulator.empty()) argv.push_back(const_cast<char*>(kEmulator.c_str()));
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }
  return pid;
}

int waitFor(pid_t pid) {
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// Output and error streams go to files outside the directory under test.
Result run(const std::vector<std::string>& args, const std::string& probeLog = "",
           const std::string& program = kRender) {
  static TempDir streams;
  Result r;
  r.status = waitFor(spawn(args, streams / "out", streams / "err", probeLog, program));
  r.out = slurp(streams / "out");
  r.err = slurp(streams / "err");
  return r;
}

struct Wav {
  SF_INFO info{};
  std::vector<float> samples;  // interleaved
  float at(sf_count_t frame, int ch) const {
    return samples[static_cast<size_t>(frame * info.channels + ch)];
  }
};

Wav readWav(const std::string& path) {
  Wav wav;
  SNDFILE* f = sf_open(path.c_str(), SFM_READ, &wav.info);
  if (f == nullptr) throw std::runtime_error("cannot read " + path);
  wav.samples.resize(static_cast<size_t>(wav.info.frames * wav.info.channels));
  sf_readf_float(f, wav.samples.data(), wav.info.frames);
  sf_close(f);
  return wav;
}

void writeWav(const std::string& path, int channels, int rate, const std::vector<float>& data) {
  SF_INFO info{};
  info.channels = channels;
  info.samplerate = rate;
  info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
  SNDFILE* f = sf_open(path.c_str(), SFM_WRITE, &info);
  if (f == nullptr) throw std::runtime_error("cannot write " + path);
  sf_writef_float(f, data.data(), static_cast<sf_count_t>(data.size()) / channels);
  sf_close(f);
}

// A quiet, non-periodic test signal; floats that libsndfile stores exactly.
std::vector<float> testSignal(size_t n, float scale) {
  std::vector<float> s(n);
  for (size_t i = 0; i < n; ++i)
    s[i] = scale * static_cast<float>(std::sin(0.001 * static_cast<double>(i * i % 100003)));
  return s;
}

void writeCompressed(const std::string& path, int format, const std::vector<float>& stereo) {
  SF_INFO info{};
  info.channels = 2;
  info.samplerate = 48000;
  info.format = format;
  SNDFILE* f = sf_open(path.c_str(), SFM_WRITE, &info);
  if (f == nullptr) throw std::runtime_error("cannot write " + path);
  sf_writef_float(f, stereo.data(), static_cast<sf_count_t>(stereo.size() / 2));
  sf_close(f);
}

std::string le32(uint32_t v) {
  return {static_cast<char>(v), static_cast<char>(v >> 8), static_cast<char>(v >> 16),
          static_cast<char>(v >> 24)};
}

// A mono 16-bit WAV of silence whose header gives RATE and DATA bytes; BYTES follow it.
std::string pcmWav(uint32_t rate, uint32_t data, uint32_t bytes) {
  return "RIFF" + le32(36 + data) + "WAVEfmt " + le32(16) + std::string("\x01\x00\x01\x00", 4) +
         le32(rate) + le32(rate * 2) + std::string("\x02\x00\x10\x00", 4) + "data" + le32(data) +
         std::string(bytes, '\0');
}

// Inputs that are broken in the ways files break, made once: a FLAC with 200 bytes
// damaged a third of the way in, an Ogg cut in half, a WAV at a rate no render may have.
const TempDir& brokenInputs() {
  static const TempDir dir = [] {
    TempDir d;
    std::vector<float> stereo = testSignal(2 * 48000 * 3, 0.5f);
    writeCompressed(d / "whole.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_16, stereo);
    std::string flac = slurp(d / "whole.flac");
    for (size_t k = 0; k < 200; ++k) flac[flac.size() / 3 + k] ^= 0x5a;
    spit(d / "damaged.flac", flac);
    writeCompressed(d / "whole.ogg", SF_FORMAT_OGG | SF_FORMAT_VORBIS, stereo);
    const std::string ogg = slurp(d / "whole.ogg");
    spit(d / "half.ogg", ogg.substr(0, ogg.size() / 2));
    spit(d / "fast.wav", pcmWav(2147483647u, 200, 200));
    spit(d / "too-fast.wav", pcmWav(1536001, 200, 200));
    return d;
  }();
  return dir;
}

struct ErrorCase {
  const char* what;
  std::vector<std::string> args;  // "@" stands for the test directory, "%" for brokenInputs
  int status;
  const char* message;
};

TEST(RenderErrors, OneLineNonZeroExitAndNoOutputLeft) {
  const ErrorCase cases[] = {
      {"plug-in missing", {"--plugin", "@/missing.so", "@/out.wav"}, 1, "No such file"},
      {"plug-in is a directory", {"--plugin", "@", "@/out.wav"}, 1, "is not a file"},
      {"not a shared library",
       {"--plugin", "@/text.so", "@/out.wav"},
       1,
       "not a loadable shared library"},
      {"no entry point", {"--plugin", kNoEntry, "@/out.wav"}, 1, "no entry point"},
      {"entry returns null", {"--plugin", kNullEntry, "@/out.wav"}, 1, "returned no effect"},
      {"wrong magic", {"--plugin", kBadMagic, "@/out.wav"}, 1, "wrong magic number 0x4e6f7065"},
      {"info on wrong magic", {"--info", kBadMagic}, 1, "wrong magic"},
      {"unknown parameter name",
       {"--set", "Volume=0.5", "@/out.wav"},
       2,
       "unknown parameter Volume"},
      {"unknown parameter index", {"--set", "3=0.5", "@/out.wav"}, 2, "no parameter index 3"},
      {"negative parameter index", {"--set", "-1=0.5", "@/out.wav"}, 2, "no parameter index -1"},
      {"timed unknown name",
       {"--at", "1s", "Speed=0.5", "@/out.wav"},
       2,
       "unknown parameter Speed"},
      {"value not a number", {"--set", "Rate=fast", "@/out.wav"}, 2, "'fast' is not a number"},
      {"value NaN", {"--set", "Rate=nan", "@/out.wav"}, 2, "'nan' is not a number"},
      {"value with junk", {"--set", "Rate=0.5x", "@/out.wav"}, 2, "is not a number"},
      {"value above range",
       {"--set", "Output=1.5", "@/out.wav"},
       2,
       "outside the normalized range"},
      {"assignment without value", {"--set", "Rate", "@/out.wav"}, 2, "expected NAME=VALUE"},
      {"duration zero", {"-d", "0", "@/out.wav"}, 2, "duration 0 is not positive"},
      {"duration negative", {"--duration", "-3s", "@/out.wav"}, 2, "not positive"},
      {"duration not a number", {"-d", "long", "@/out.wav"}, 2, "not a number of seconds"},
      {"duration NaN", {"-d", "nan", "@/out.wav"}, 2, "'nan' is not a number of seconds"},
      {"duration infinite", {"-d", "inf", "@/out.wav"}, 2, "not a number of seconds"},
      {"duration hex float", {"-d", "0x10", "@/out.wav"}, 2, "'0x10' is not a number"},
      {"duration above a day", {"-d", "86401", "@/out.wav"}, 2, "longer than a day"},
      {"value hex float", {"--set", "Rate=0x1p-1", "@/out.wav"}, 2, "is not a number"},
      {"sample rate zero", {"-r", "0", "@/out.wav"}, 2, "sample rate 0 is not positive"},
      {"sample rate negative", {"--sample-rate=-44100", "@/out.wav"}, 2, "not positive"},
      {"sample rate fractional", {"-r", "44100.5", "@/out.wav"}, 2, "not a whole number"},
      {"block size zero", {"-b", "0", "@/out.wav"}, 2, "block size 0 is not positive"},
      {"bits unsupported", {"--bits", "8", "@/out.wav"}, 2, "choose 16, 24 or 32"},
      {"timed change past the end",
       {"-d", "1", "--at", "2s", "Rate=0.5", "@/out.wav"},
       2,
       "beyond the end"},
      {"timed change after the last block's start",
       {"-r", "8000", "-b", "300", "-d", "0.125", "--at", "0.1126", "Rate=0.5", "@/out.wav"},
       2,
       "beyond the end"},
      {"timed change after the last block's start, whole blocks",
       {"-r", "8000", "-b", "100", "-d", "0.1", "--at", "0.09375", "Rate=0.5", "@/out.wav"},
       2,
       "beyond the end"},
      {"timed change far beyond the end",
       {"--at", "1e20", "Rate=0.1", "@/out.wav"},
       2,
       "beyond the end"},
      {"timed change beyond any frame count",
       {"--at", "1e15s", "Rate=0.1", "@/out.wav"},
       2,
       "beyond the end"},
      {"timed change negative", {"--at", "-1ms", "Rate=0.5", "@/out.wav"}, 2, "is negative"},
      {"timed change NaN", {"--at", "nan", "Rate=0.5", "@/out.wav"}, 2, "'nan' is not a time"},
      {"timed change hex", {"--at", "0x1", "Rate=0.5", "@/out.wav"}, 2, "'0x1' is not a time"},
      {"timed change bad time",
       {"--at", "soon", "Rate=0.5", "@/out.wav"},
       2,
       "'soon' is not a time"},
      {"input missing", {"--input", "@/none.wav", "@/out.wav"}, 1, "cannot read input"},
      {"input not audio", {"--input", "@/text.so", "@/out.wav"}, 1, "cannot read input"},
      {"input at another rate",
       {"-r", "44100", "--input", "@/in22k.wav", "@/out.wav"},
       1,
       "22050 Hz"},
      {"input at an impossible rate",
       {"--input", "%/fast.wav", "@/out.wav"},
       1,
       "is at 2147483647 Hz, outside 1 to 1536000 Hz"},
      {"input just above the highest rate",
       {"--input", "%/too-fast.wav", "@/out.wav"},
       1,
       "is at 1536001 Hz"},
      {"input FLAC damaged",
       {"--input", "%/damaged.flac", "-d", "3", "@/out.wav"},
       1,
       "damaged.flac at frame "},
      {"input Ogg cut in half",
       {"--input", "%/half.ogg", "-d", "3", "@/out.wav"},
       1,
       "half.ogg at frame "},
      {"output is a FIFO", {"-d", "0.1", "@/fifo"}, 1, "output @/fifo is a FIFO"},
      {"output is a device", {"-d", "0.1", "/dev/null"}, 1, "/dev/null is a character device"},
      {"output links to a device",
       {"-d", "0.1", "@/null-link"},
       1,
       "null-link is a character device"},
      {"output directory missing", {"-d", "0.1", "@/nodir/out.wav"}, 1, "cannot write output"},
      {"output is a directory", {"-d", "0.1", "@/adir"}, 1, "is a directory"},
      {"no output given", {"-d", "1"}, 2, "no output file"},
      {"unknown option", {"--colour", "@/out.wav"}, 2, "unknown option --colour"},
      {"option without value", {"@/out.wav", "--plugin"}, 2, "needs a value"},
  };
  for (const bool outputExisted : {false, true}) {
    for (const ErrorCase& c : cases) {
      SCOPED_TRACE(std::string(c.what) + (outputExisted ? ", output existed" : ""));
      TempDir dir;
      spit(dir / "text.so", "this is text, not a library\n");
      ::mkdir((dir / "adir").c_str(), 0755);
      ::mkfifo((dir / "fifo").c_str(), 0644);
      ::symlink("/dev/null", (dir / "null-link").c_str());
      writeWav(dir / "in22k.wav", 1, 22050, std::vector<float>(100, 0.0f));
      if (outputExisted) spit(dir / "out.wav", "an earlier render");
      const std::set<std::string> before = listDir(dir.path());

      const auto expand = [&](std::string a) {
        for (size_t at; (at = a.find('@')) != std::string::npos;) a.replace(at, 1, dir.path());
        if (!a.empty() && a[0] == '%') a = brokenInputs().path() + a.substr(1);
        return a;
      };
      std::vector<std::string> args;
      for (const std::string& a : c.args) args.push_back(expand(a));
      const Result r = run(args);
      EXPECT_EQ(r.status, c.status);
      EXPECT_EQ(r.err.rfind("zelvorn-render: ", 0), 0u) << r.err;
      EXPECT_NE(r.err.find(expand(c.message)), std::string::npos) << r.err;
      ASSERT_FALSE(r.err.empty());
      EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << "not one line: " << r.err;
      EXPECT_EQ(listDir(dir.path()), before) << "files appeared or vanished";
      if (outputExisted) {
        EXPECT_EQ(slurp(dir / "out.wav"), "an earlier render");
      }
      struct stat st {};
      ASSERT_EQ(::stat("/dev/null", &st), 0);
      ASSERT_TRUE(S_ISCHR(st.st_mode)) << "/dev/null was replaced";
    }
  }
}

// Whether the process has ended, without waiting for it; its status goes to `status`.
bool ended(pid_t pid, int& status) {
  int raw = 0;
  if (::waitpid(pid, &raw, WNOHANG) != pid) return false;
  status = WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
  return true;
}

struct SignalCase {
  int number;
  int status;
  const char* message;
};
const SignalCase kEndingSignals[] = {
    {SIGINT, 130, "zelvorn-render: interrupted; no output written\n"},
    {SIGTERM, 143, "zelvorn-render: terminated (SIGTERM); no output written\n"},
    {SIGHUP, 129, "zelvorn-render: hung up (SIGHUP); no output written\n"},
    {SIGPIPE, 141, "zelvorn-render: broken pipe (SIGPIPE); no output written\n"},
};

// Every signal that ends a render mid-way removes the hidden output and says why. The
// signal goes once the hidden file exists, however long a loaded machine takes to get
// there (ctest's timeout bounds the wait).
TEST(RenderErrors, InterruptedRenderLeavesNothing) {
  for (const SignalCase& c : kEndingSignals) {
    SCOPED_TRACE(c.message);
    TempDir dir;
    const pid_t pid = spawn({"-d", "3600", dir / "long.wav"}, dir / "..out", dir / "..err", "");
    bool writing = false;
    int status = -1;
    while (!writing && !ended(pid, status)) {
      for (const std::string& name : listDir(dir.path()))
        if (name.rfind(".long.wav.", 0) == 0) writing = true;
      if (!writing) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_TRUE(writing) << "ended with " << status << ": " << slurp(dir / "..err");
    ::kill(pid, c.number);
    EXPECT_EQ(waitFor(pid), c.status);
    EXPECT_EQ(slurp(dir / "..err"), c.message);
    EXPECT_EQ(listDir(dir.path()), (std::set<std::string>{"..err", "..out"}));
  }
}

// Where in the kernel the process waits: for a FIFO with no writer the open waits for a
// partner; a read of an empty pipe waits in pipe_read (anon_pipe_read, pipe_wait on other
// kernels).
bool waitsIn(pid_t pid, bool read) {
  const std::string wchan = slurp("/proc/" + std::to_string(pid) + "/wchan");
  if (!read) return wchan == "wait_for_partner";
  return wchan.find("pipe_read") != std::string::npos || wchan == "pipe_wait";
}

// A signal also ends a wait inside an open or a read: an input FIFO with no writer, and
// one whose writer has sent nothing yet. The signal goes once the kernel shows the
// process waiting there (under an emulator too, which makes the same calls).
TEST(RenderErrors, SignalEndsAWaitForTheInput) {
  for (const bool writer : {false, true}) {
    for (const SignalCase& c : kEndingSignals) {
      SCOPED_TRACE(std::string(writer ? "in read, " : "in open, ") + c.message);
      TempDir dir;
      ASSERT_EQ(::mkfifo((dir / "in").c_str(), 0644), 0);
      const pid_t pid = spawn({"--input", dir / "in", "-d", "1", dir / "out.wav"}, dir / "..out",
                              dir / "..err", "");
      int status = -1, fd = -1;
      // With no writer, the open waits for a partner; a non-blocking writer succeeds only
      // once that reader is there, and then the reader waits for data instead.
      while (!waitsIn(pid, writer) && !ended(pid, status)) {
        if (writer && fd < 0) fd = ::open((dir / "in").c_str(), O_WRONLY | O_NONBLOCK);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
      }
      ASSERT_EQ(status, -1) << slurp(dir / "..err");
      ::kill(pid, c.number);
      EXPECT_EQ(waitFor(pid), c.status);
      if (fd >= 0) ::close(fd);
      EXPECT_EQ(slurp(dir / "..err"), c.message);
      EXPECT_EQ(listDir(dir.path()), (std::set<std::string>{"..err", "..out", "in"}));
    }
  }
}

TEST(Render, DefaultSettingsStartWithTheKnownSamples) {
  TempDir dir;
  const Result r = run({"-d", "0.5", dir / "default.wav"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "") << "no progress bar when standard error is not a terminal";
  EXPECT_NE(r.out.find("wrote " + (dir / "default.wav")), std::string::npos);
  const Wav wav = readWav(dir / "default.wav");
  EXPECT_EQ(wav.info.format, SF_FORMAT_WAV | SF_FORMAT_FLOAT);
  EXPECT_EQ(wav.info.channels, 2);
  EXPECT_EQ(wav.info.samplerate, 44100);
  EXPECT_EQ(wav.info.frames, 22050);
  const char* expected[] = {"0.0387056246", "0.0654818043", "0.0856207684", "0.107205003",
                            "0.125287846",  "0.135481834",  "0.147124618",  "0.166950539"};
  for (int i = 0; i < 8; ++i) {
    const uint32_t want = bitsOf(std::strtof(expected[i], nullptr));
    EXPECT_EQ(bitsOf(wav.at(i, 0)), want) << "frame " << i;
    EXPECT_EQ(bitsOf(wav.at(i, 1)), want) << "frame " << i;
  }
}

TEST(Render, SameSettingsGiveTheSameBitsWhateverTheBlockSize) {
  TempDir dir;
  const std::vector<std::string> settings = {"-d",        "2",     "--set",
                                             "Rate=0.95", "--set", "Output=0.8"};
  std::vector<Wav> renders;
  for (const char* block : {"512", "512", "1024", "37", "4096"}) {
    std::vector<std::string> args = settings;
    args.insert(args.end(), {"-b", block, dir / "r.wav"});
    const Result r = run(args);
    ASSERT_EQ(r.status, 0) << r.err;
    renders.push_back(readWav(dir / "r.wav"));
  }
  ASSERT_EQ(renders[0].info.frames, 88200);
  for (size_t k = 1; k < renders.size(); ++k) {
    ASSERT_EQ(renders[k].samples.size(), renders[0].samples.size());
    EXPECT_EQ(std::memcmp(renders[k].samples.data(), renders[0].samples.data(),
                          renders[0].samples.size() * sizeof(float)),
              0)
        << "render " << k;
  }
}

// The float format is the one with a PEAK chunk, whose time stamp used to differ.
TEST(Render, SameSettingsWriteTheSameBytes) {
  TempDir dir;
  std::string bytes[2];
  for (std::string& b : bytes) {
    const std::time_t start = std::time(nullptr);
    ASSERT_EQ(run({"-d", "0.2", "--set", "Mode=0.8", dir / "same.wav"}).status, 0);
    b = slurp(dir / "same.wav");
    // The next render starts in another second, so a time stamp written anywhere shows.
    while (std::time(nullptr) == start) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  EXPECT_GT(bytes[0].size(), 8820u * 2 * sizeof(float));
  EXPECT_TRUE(bytes[0] == bytes[1]);
}

TEST(Render, PcmFormatsHoldTheFloatRenderWithinOneStep) {
  TempDir dir;
  ASSERT_EQ(run({"-d", "1", "--set", "Output=0.9", dir / "f.wav"}).status, 0);
  const Wav reference = readWav(dir / "f.wav");
  struct {
    const char* bits;
    int subtype;
    double step;
  } formats[] = {{"16", SF_FORMAT_PCM_16, 1.0 / 32768}, {"24", SF_FORMAT_PCM_24, 1.0 / 8388608}};
  for (const auto& f : formats) {
    SCOPED_TRACE(f.bits);
    const Result r = run({"-d", "1", "--set", "Output=0.9", "--bits", f.bits, dir / "p.wav"});
    ASSERT_EQ(r.status, 0) << r.err;
    const Wav pcm = readWav(dir / "p.wav");
    EXPECT_EQ(pcm.info.format, SF_FORMAT_WAV | f.subtype);
    ASSERT_EQ(pcm.samples.size(), reference.samples.size());
    double worst = 0.0;
    for (size_t i = 0; i < pcm.samples.size(); ++i) {
      const double want = std::min(1.0, std::max(-1.0, static_cast<double>(reference.samples[i])));
      worst = std::max(worst, std::fabs(static_cast<double>(pcm.samples[i]) - want));
    }
    EXPECT_LE(worst, f.step);
  }
}

TEST(Host, CallsThePlugInInADawsOrderAndChangesParametersAtBlockBoundaries) {
  TempDir dir;
  // 1000 frames in blocks of 300: a change at frame 400 waits for the boundary at 600, one
  // at frame 900 lies on a boundary and applies there.
  const Result r =
      run({"--plugin", kProbe, "-r", "8000", "-b", "300", "-d", "0.125", "--set", "level=0.25",
           "--at", "50ms", "Level=0.75", "--at", "0.1125", "0=1", dir / "p.wav"},
          dir / "log");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(slurp(dir / "log"),
            "open rate=8000\nsamplerate 8000\nblocksize 300\nset 0 0.25\nmains 1\n"
            "process 300\nprocess 300\nset 0 0.75\nprocess 300\nset 0 1\nprocess 100\n"
            "mains 0\nclose\n");
  const Wav wav = readWav(dir / "p.wav");
  ASSERT_EQ(wav.info.frames, 1000);
  for (sf_count_t i = 0; i < 1000; ++i)
    for (int ch = 0; ch < 2; ++ch)
      ASSERT_EQ(wav.at(i, ch), i < 600 ? 0.25f : i < 900 ? 0.75f : 1.0f) << i;
}

// Times between frames go to the nearer frame, a half to the later one; a duration
// likewise, and never below one frame. Blocks of one frame put a boundary on every frame.
TEST(Host, TimesRoundToTheNearestFrame) {
  struct Case {
    const char* what;
    const char* duration;
    const char* at;  // Level=1 from then on
    sf_count_t frames, firstChanged;
  };
  const Case cases[] = {
      {"at 3.4 frames", "8", "0.425ms", 8, 3},       {"at 3.5 frames", "8", "0.4375ms", 8, 4},
      {"at 3.6 frames", "8", "0.45ms", 8, 4},        {"at the last frame", "8", "0.875ms", 8, 7},
      {"8.4 frames long", "8.4", "0", 8, 0},         {"8.5 frames long", "8.5", "0", 9, 0},
      {"a tenth of a frame long", "0.1", "0", 1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    const std::string duration = std::to_string(std::strtod(c.duration, nullptr) / 8.0) + "ms";
    const Result r = run({"--plugin", kProbe, "-r", "8000", "-b", "1", "-d", duration, "--set",
                          "level=0.25", "--at", c.at, "Level=1", dir / "p.wav"});
    ASSERT_EQ(r.status, 0) << r.err;
    const Wav wav = readWav(dir / "p.wav");
    ASSERT_EQ(wav.info.frames, c.frames);
    for (sf_count_t i = 0; i < wav.info.frames; ++i)
      EXPECT_EQ(wav.at(i, 0), i < c.firstChanged ? 0.25f : 1.0f) << i;
  }
}

// The finished file has the mode a new file gets under the umask, not the temporary
// file's private one, whether it is new or replaces a private file.
TEST(Render, FinishedFileHasTheModeTheUmaskGives) {
  for (const mode_t mask : {mode_t{022}, mode_t{027}, mode_t{077}}) {
    for (const bool replaces : {false, true}) {
      SCOPED_TRACE(std::to_string(mask) + (replaces ? " replacing" : " new"));
      TempDir dir;
      if (replaces) {
        spit(dir / "out.wav", "an earlier render");
        ::chmod((dir / "out.wav").c_str(), 0600);
      }
      const mode_t saved = ::umask(mask);
      const Result r = run({"-d", "10ms", dir / "out.wav"});
      ::umask(saved);
      ASSERT_EQ(r.status, 0) << r.err;
      struct stat st {};
      ASSERT_EQ(::stat((dir / "out.wav").c_str(), &st), 0);
      EXPECT_EQ(st.st_mode & 07777, 0666 & ~mask);
    }
  }
}

TEST(Host, InputChannelsReachThePlugIn) {
  TempDir dir;
  const size_t n = 3000;  // shorter than the render: silence follows
  const std::vector<float> left = testSignal(n, 0.5f), right = testSignal(n + 7, 0.25f);
  std::vector<float> stereo;
  for (size_t i = 0; i < n; ++i) stereo.insert(stereo.end(), {left[i], right[i + 7]});
  writeWav(dir / "mono.wav", 1, 48000, left);
  writeWav(dir / "stereo.wav", 2, 48000, stereo);
  for (const char* file : {"mono.wav", "stereo.wav"}) {
    SCOPED_TRACE(file);
    const Result r = run({"--plugin", kProbe, "--input", dir / file, "-d", "0.1", "--set",
                          "0=0.125", dir / "p.wav"});
    ASSERT_EQ(r.status, 0) << r.err;
    const Wav wav = readWav(dir / "p.wav");
    EXPECT_EQ(wav.info.samplerate, 48000) << "the input's rate is the default";
    ASSERT_EQ(wav.info.frames, 4800);
    const bool mono = std::string(file) == "mono.wav";
    for (sf_count_t i = 0; i < wav.info.frames; ++i) {
      const size_t k = static_cast<size_t>(i);
      const float l = k < n ? left[k] : 0.0f;
      const float rr = k < n ? (mono ? left[k] : right[k + 7]) : 0.0f;
      ASSERT_EQ(wav.at(i, 0), l + 0.125f) << i;
      ASSERT_EQ(wav.at(i, 1), rr + 0.125f) << i;
    }
  }
}

TEST(Render, ZelvornCombinesItsToneWithTheInputByMode) {
  TempDir dir;
  const std::vector<float> x = testSignal(44100, 0.3f);
  writeWav(dir / "in.wav", 1, 44100, x);
  auto render = [&](const char* mode, const char* name) {
    const Result r = run({"--input", dir / "in.wav", "-d", "1", "--set",
                          std::string("Mode=") + mode, "--set", "Rate=0.9", dir / name});
    EXPECT_EQ(r.status, 0) << r.err;
    return readWav(dir / name);
  };
  const Wav tone = render("0.2", "tone.wav"), ring = render("0.5", "ring.wav"),
            mix = render("0.9", "mix.wav");
  ASSERT_EQ(tone.info.frames, 44100);
  for (sf_count_t i = 0; i < tone.info.frames; ++i) {
    const float t = tone.at(i, 0), in = x[static_cast<size_t>(i)];
    ASSERT_EQ(bitsOf(ring.at(i, 0)), bitsOf(t * (in + in))) << i;
    ASSERT_EQ(bitsOf(mix.at(i, 1)), bitsOf(t + 0.5f * (in + in))) << i;
  }
}

// Past 4 GiB the WAV header's 32-bit sizes would wrap: such a render is RF64, and reads
// back whole. 16-bit stereo at the highest rate crosses the limit in 700 s; the probe
// costs nothing, so the time goes into writing the 4.3 GB.
TEST(Render, FileBeyondFourGibIsRf64) {
  if (!kEmulator.empty()) GTEST_SKIP() << "4.3 GB through the emulator takes minutes";
#if defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "single-threaded, and two minutes under ThreadSanitizer";
#endif
  TempDir dir;
  const Result r = run({"--plugin", kProbe, "-r", "1536000", "-b", "65536", "--bits", "16", "-d",
                        "700", "--set", "Level=0.25", dir / "big.wav"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find(", RF64"), std::string::npos) << r.out;
  SF_INFO info{};
  SNDFILE* f = sf_open((dir / "big.wav").c_str(), SFM_READ, &info);
  ASSERT_NE(f, nullptr) << sf_strerror(nullptr);
  EXPECT_EQ(info.format, SF_FORMAT_RF64 | SF_FORMAT_PCM_16);
  EXPECT_EQ(info.frames, sf_count_t{1536000} * 700);
  short last[8] = {};
  ASSERT_EQ(sf_seek(f, info.frames - 4, SEEK_SET), info.frames - 4);
  EXPECT_EQ(sf_readf_short(f, last, 4), 4);
  sf_close(f);
  for (short v : last) EXPECT_EQ(v, 8192);
  struct stat st {};
  ASSERT_EQ(::stat((dir / "big.wav").c_str(), &st), 0);
  EXPECT_GT(st.st_size, int64_t{4} << 30);
}

// A plug-in that writes nothing into its outputs gives silence, not what the host's
// buffers held from the block before: the probe with Shift at 0 writes nothing.
TEST(Host, OutputsAreSilenceWhereThePlugInWritesNothing) {
  TempDir dir;
  const Result r = run({"--plugin", kProbe, "-r", "8000", "-b", "100", "-d", "0.1", "--set",
                        "Level=0.5", "--at", "0.05", "Shift=0", dir / "p.wav"});
  ASSERT_EQ(r.status, 0) << r.err;
  const Wav wav = readWav(dir / "p.wav");
  ASSERT_EQ(wav.info.frames, 800);
  for (sf_count_t i = 0; i < wav.info.frames; ++i)
    for (int ch = 0; ch < 2; ++ch)
      ASSERT_EQ(bitsOf(wav.at(i, ch)), bitsOf(i < 400 ? 0.5f : 0.0f)) << i;
}

// --flush-to-zero sets the host's flags around the plug-in's calls, as a DAW's audio
// thread has them: results below the smallest normal become zero, and (denormals-are-
// zero on x86-64, FZ on aarch64) so do such inputs. The probe adds Level to its input.
TEST(Host, FlushToZeroReachesThePlugIn) {
  const float smallest = floatOf(0x00800000u);  // 2^-126
  struct Case {
    const char* what;
    float input;
    uint32_t plain, flushed;
  } cases[] = {
      // -1.5 x 2^-126 + 2^-126: an exact result below the smallest normal
      {"result below the smallest normal", -1.5f * smallest, 0x80400000u, 0x80000000u},
      // 2^-130 + 2^-126: the denormal input counts only without denormals-are-zero
      {"denormal input", floatOf(0x00080000u), 0x00880000u, 0x00800000u},
      // 2 x 2^-126 + 2^-126: normal throughout, the same either way
      {"normal input and result", 2.0f * smallest, 0x01400000u, 0x01400000u},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    writeWav(dir / "in.wav", 1, 8000, std::vector<float>(64, c.input));
    for (const bool flush : {false, true}) {
      std::vector<std::string> args = {"--plugin", kProbe, "--input", dir / "in.wav",
                                       "-d",       "8ms",  "--set",   "Level=1.17549435e-38",
                                       "-b",       "16"};
      if (flush) args.push_back("--flush-to-zero");
      args.push_back(dir / "p.wav");
      const Result r = run(args);
      ASSERT_EQ(r.status, 0) << r.err;
      const Wav wav = readWav(dir / "p.wav");
      ASSERT_EQ(wav.info.frames, 64);
      for (sf_count_t i = 0; i < 64; ++i)
        ASSERT_EQ(bitsOf(wav.at(i, 1)), flush ? c.flushed : c.plain)
            << (flush ? "flushed " : "") << i;
    }
  }
}

// Renders through a symbolic link replace the file it names and leave the link; a link
// that names no file yet gets one.
TEST(Render, SymbolicLinkedOutputReplacesTheFileItNames) {
  for (const bool targetExists : {true, false}) {
    SCOPED_TRACE(targetExists ? "target exists" : "target new");
    TempDir dir;
    ::mkdir((dir / "store").c_str(), 0755);
    if (targetExists) spit(dir / "store/real.wav", "an earlier render");
    ASSERT_EQ(::symlink("store/real.wav", (dir / "link.wav").c_str()), 0);
    ASSERT_EQ(::symlink("link.wav", (dir / "link2.wav").c_str()), 0);
    const Result r = run({"-d", "10ms", dir / "link2.wav"});
    ASSERT_EQ(r.status, 0) << r.err;
    struct stat st {};
    ASSERT_EQ(::lstat((dir / "link2.wav").c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    ASSERT_EQ(::lstat((dir / "link.wav").c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    EXPECT_EQ(readWav(dir / "store/real.wav").info.frames, 441);
    EXPECT_EQ(listDir(dir / "store"), std::set<std::string>{"real.wav"});
    EXPECT_EQ(listDir(dir.path()), (std::set<std::string>{"link.wav", "link2.wav", "store"}));
  }
}

// An uncompressed input that ends before its header says is rendered as far as it goes,
// with one warning; the rest is silence.
TEST(Render, InputShorterThanItsHeaderWarns) {
  TempDir dir;
  spit(dir / "cut.wav", pcmWav(8000, 2000, 1000));  // 500 of 1000 frames
  const Result r = run({"--plugin", kProbe, "--input", dir / "cut.wav", "-d", "0.2", "--set",
                        "Level=0.25", dir / "p.wav"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err.rfind("zelvorn-render: warning: input " + (dir / "cut.wav") +
                            " is shorter than its header says",
                        0),
            0u)
      << r.err;
  EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << r.err;
  const Wav wav = readWav(dir / "p.wav");
  ASSERT_EQ(wav.info.frames, 1600);
  for (sf_count_t i = 0; i < wav.info.frames; ++i) ASSERT_EQ(wav.at(i, 0), 0.25f) << i;
}

TEST(Help, VersionIsTheProjects) {
  const Result r = run({"--version"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, std::string("zelvorn-render ") + ZELVORN_VERSION + "\n");
}

// The cross-architecture comparison forgives only the NaN the compiled code chooses: where
// both input channels are NaN, their sum is either one, quieted. A NaN made from numbers
// (+inf + -inf) and a NaN operand's payload carried through are x86-64's own and must
// match. Edits of a real ring-modulation render over the odd input show it.
TEST(CrossArchCompare, ForgivesOnlyWhereTwoNansMeet) {
  if (kCompare.empty()) GTEST_SKIP() << "the comparer is built only without sanitizers";
  TempDir dir;
  zuvTest::Stereo in = zuvTest::testSignal(37 * 15, 7);
  zuvTest::addOddValues(in);
  std::vector<float> stereo;
  for (size_t k = 0; k < in.frames(); ++k) stereo.insert(stereo.end(), {in.left[k], in.right[k]});
  writeWav(dir / "in.wav", 2, 48000, stereo);
  const Result r =
      run({"--input", dir / "in.wav", "-d", "11.5625ms", "--set", "Mode=0.5", dir / "ring.wav"});
  ASSERT_EQ(r.status, 0) << r.err;
  const Wav ring = readWav(dir / "ring.wav");
  ASSERT_EQ(static_cast<size_t>(ring.info.frames), in.frames());
  const auto at = [](size_t pair) { return static_cast<sf_count_t>(37 * pair); };
  // The pairs of addOddValues: 0 +inf and -inf, 3 a quiet and a signalling NaN, 5 a
  // negative NaN and 1, 6 0.5 and a negative signalling NaN.
  ASSERT_EQ(bitsOf(ring.at(at(0), 0)), 0xffc00000u) << "x86-64's NaN for inf - inf";
  ASSERT_EQ(bitsOf(ring.at(at(5), 0)), 0xffd00001u) << "the NaN operand's payload";
  ASSERT_EQ(bitsOf(ring.at(at(6), 0)), 0xffc12345u) << "the operand's payload, quieted";
  const uint32_t chosen = bitsOf(ring.at(at(3), 0));
  ASSERT_TRUE(chosen == 0x7fc00000u || chosen == 0x7fc00001u) << std::hex << chosen;
  struct Case {
    const char* what;
    sf_count_t frame;
    uint32_t bits;
    int status;
  } cases[] = {
      {"unchanged", 0, bitsOf(ring.at(0, 0)), 0},
      {"both NaN, the other one", at(3), chosen ^ 1u, 0},
      {"both NaN, a third NaN", at(3), 0x7fc12345u, 1},
      {"inf - inf as aarch64 makes it", at(0), 0x7fc00000u, 1},
      {"payload lost", at(5), 0xffc00000u, 1},
      {"payload not quieted", at(6), 0xff812345u, 1},
      {"a number for a NaN", at(0), 0x3f800000u, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<float> edited = ring.samples;
    edited[static_cast<size_t>(c.frame) * 2 + 1] = floatOf(c.bits);
    writeWav(dir / "edited.wav", 2, 48000, edited);
    const Result same =
        run({"same", dir / "ring.wav", dir / "edited.wav", dir / "in.wav"}, "", kCompare);
    EXPECT_EQ(same.status, c.status) << same.out << same.err;
  }
}

std::string paramRow(const std::string& info, const std::string& index) {
  std::istringstream lines(info);
  for (std::string line; std::getline(lines, line);)
    if (line.rfind("  " + index + "  ", 0) == 0) return line;
  return "";
}

// The README's usage block is the --help text, so the rules it states are the tested ones
// (and the manual page made from --help says the same).
TEST(Help, IsTheReadmesUsageBlock) {
  const Result r = run({"--help"});
  ASSERT_EQ(r.status, 0);
  ASSERT_EQ(r.out.rfind("Usage: zelvorn-render", 0), 0u);
  EXPECT_NE(slurp(ZELVORN_README).find("```\n" + r.out + "```\n"), std::string::npos)
      << "README.md's usage block differs from zelvorn-render --help";
}

TEST(Info, ShowsWhatAHostLearns) {
  const Result r = run({"--info", kZelvorn});
  ASSERT_EQ(r.status, 0) << r.err;
  for (const char* line :
       {"Effect name     Zelvorn\n", "Vendor          zuv\n", "Product         zuv Zelvorn\n",
        "Vendor version  1000\n", "Unique ID       'zuvh' 0x7a757668 (2054518376)\n",
        "Inputs          2\n", "Outputs         2\n",
        "Flags           0x0018 (CanMono, CanReplacing)\n", "Programs        1\n",
        "Parameters      3\n"})
    EXPECT_NE(r.out.find(line), std::string::npos) << line << "in\n" << r.out;
  EXPECT_EQ(paramRow(r.out, "0"), "  0  Mode:   0.200000003  TONES");
  EXPECT_EQ(paramRow(r.out, "1"), "  1  Rate    0.699999988  40       %");
  EXPECT_EQ(paramRow(r.out, "2"), "  2  Output  0.5          0        dB");
}

// Installed from the .deb (bin/ beside lib/vst/) or unpacked from the archive (bin/
// beside vst/), the program finds the plug-in of its own package without --plugin.
TEST(Info, FindsThePlugInInstalledBesideIt) {
  for (const char* folder : {"lib/vst", "vst"}) {
    TempDir root;
    std::filesystem::create_directories(root / "bin");
    std::filesystem::create_directories(root / folder);
    std::filesystem::copy_file(kRender, root / "bin/zelvorn-render");
    std::filesystem::copy_file(kZelvorn, root / (std::string(folder) + "/Zelvorn.so"));
    const Result r = run({"--info"}, "", root / "bin/zelvorn-render");
    ASSERT_EQ(r.status, 0) << folder << ": " << r.err;
    EXPECT_NE(r.out.find("Effect name     Zelvorn\n"), std::string::npos) << folder;
  }
  TempDir alone;
  std::filesystem::copy_file(kRender, alone / "zelvorn-render");
  const Result r = run({"--info"}, "", alone / "zelvorn-render");
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.err.find("no Zelvorn.so beside this program"), std::string::npos) << r.err;
}

TEST(Info, ParametersAreFoundByNameInAnyCaseOrByIndex) {
  struct {
    std::string set, row, display;
  } cases[] = {
      {"Mode=0.9", "0", "TONES+IN"}, {"mode:=0.5", "0", "RING MOD"}, {"MODE=1", "0", "TONES+IN"},
      {"0=0.5", "0", "RING MOD"},    {"rate=0.3", "1", "-39"},       {"2=1", "2", "20"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.set);
    const Result r = run({"--info", "--set", c.set});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(paramRow(r.out, c.row).find("  " + c.display), std::string::npos)
        << paramRow(r.out, c.row);
  }
}

}  // namespace
