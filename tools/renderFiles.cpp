/*
 * Reads a render's input through libsndfile and writes its output under a temporary name that a
 * rename puts in place. An output is constructed, written and then committed; destroyed before a
 * commit has succeeded, it deletes its temporary file. An input is opened with its descriptor
 * watched for signals, then read in order until a short read marks it ended. Where opening the
 * input, a read or a write fails, stopIfSignalled() runs before a HostError is thrown.
 */
#include "renderFiles.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "renderOptions.h"
#include "renderSignals.h"
#include "vstHost.h"

namespace zuvRender {

std::string directoryOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  // For "/out.wav" the slash is at 0 and substr would give an empty folder, so the root is
  // returned by itself.
  return slash == 0 ? "/" : path.substr(0, slash);
}

namespace {
// The path a chain of symbolic links ends at, which need not exist yet.
std::string linkTarget(const std::string& path) {
  std::string at = path;
  for (int hops = 0;; ++hops) {
    struct stat st {};
    // A failed lstat also ends the chain, so a name that does not exist yet comes back as it
    // stands.
    if (::lstat(at.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return at;
    // Forty links are followed; one more throws, which is what ends a loop of links.
    if (hops == 40) throw HostError("output " + path + ": too many levels of symbolic links");
    // One byte more than the link needs: a read that fills the buffer means the target may be cut,
    // and is refused below.
    std::vector<char> target(static_cast<size_t>(st.st_size > 0 ? st.st_size : 4095) + 1);
    const ssize_t n = ::readlink(at.c_str(), target.data(), target.size());
    if (n < 0 || static_cast<size_t>(n) >= target.size())
      throw HostError("cannot write output " + path + ": cannot read its link");
    const std::string to(target.data(), static_cast<size_t>(n));
    // A relative target counts from the link's own folder: "out/a.wav" pointing to "b.wav" gives
    // "out/b.wav".
    at = to[0] == '/' ? to : directoryOf(at) + "/" + to;
  }
}

const char* nodeKind(mode_t mode) {
  if (S_ISDIR(mode)) return "a directory";
  if (S_ISFIFO(mode)) return "a FIFO";
  if (S_ISCHR(mode)) return "a character device";
  if (S_ISBLK(mode)) return "a block device";
  if (S_ISSOCK(mode)) return "a socket";
  return "not a regular file";
}
}  // namespace

PendingOutput::PendingOutput(const std::string& finalPath, const SF_INFO& format)
    : final_(linkTarget(finalPath)) {
  struct stat st {};
  // A failed stat passes, since the output need not exist yet.
  if (::stat(final_.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
    std::string what = nodeKind(st.st_mode);
    if (!S_ISDIR(st.st_mode)) what += ", not a regular file; give the path of a file";
    throw HostError("output " + finalPath + " is " + what);
  }
  const std::string dir = directoryOf(final_);
  const size_t slash = final_.rfind('/');
  const std::string base = slash == std::string::npos ? final_ : final_.substr(slash + 1);
  // For "mix/out.wav" this is "mix/.out.wav.XXXXXX". mkstemp overwrites the X's in place, hence
  // the writable, terminated copy below.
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
  // sf_open_fd takes a pointer it may write through, so it gets a copy and the caller's format
  // stays as it was.
  SF_INFO info = format;
  file_.reset(sf_open_fd(fd, SFM_WRITE, &info, SF_TRUE));
  if (!file_) {
    // A constructor that throws gets no destructor call, so the temporary file has to be removed
    // here.
    const std::string why = sf_strerror(nullptr);
    ::close(fd);
    ::unlink(temp_.c_str());
    throw HostError("cannot write output " + finalPath + ": " + why);
  }
  // The PEAK chunk carries the time of writing; without it the same settings give the
  // same file.
  sf_command(file_.get(), SFC_SET_ADD_PEAK_CHUNK, nullptr, SF_FALSE);
  // Without clipping libsndfile wraps samples beyond full scale in PCM formats.
  if ((format.format & SF_FORMAT_SUBMASK) != SF_FORMAT_FLOAT)
    sf_command(file_.get(), SFC_SET_CLIPPING, nullptr, SF_TRUE);
}

// temp_ is emptied only by a commit that succeeded. After a failed close or rename it is still
// set, and the temporary file goes.
PendingOutput::~PendingOutput() {
  if (!temp_.empty()) {
    file_.reset();
    ::unlink(temp_.c_str());
  }
}

void PendingOutput::write(const float* interleaved, sf_count_t frames) {
  if (sf_writef_float(file_.get(), interleaved, frames) == frames) return;
  stopIfSignalled();
  throw HostError("cannot write output " + final_ + ": " + sf_strerror(file_.get()));
}

void PendingOutput::commit() {
  // Released first, so that the status of closing can be checked and the deleter does not close
  // again. Closing completes the file, so it must succeed before the rename; write() has no file
  // to use afterwards.
  const int status = sf_close(file_.release());
  if (status != 0)
    throw HostError("cannot write output " + final_ + ": " + sf_error_number(status));
  if (::rename(temp_.c_str(), final_.c_str()) != 0)
    throw HostError("cannot write output " + final_ + ": " + std::strerror(errno));
  temp_.clear();
}

namespace {
// FLAC and Ogg are told by their container, as FLAC carries PCM subtypes that would pass for
// uncompressed below. A subtype not listed counts as compressed, which makes an early end an error
// in readInput() instead of a warning.
bool compressed(int format) {
  const int major = format & SF_FORMAT_TYPEMASK;
  if (major == SF_FORMAT_FLAC || major == SF_FORMAT_OGG) return true;
  switch (format & SF_FORMAT_SUBMASK) {
    case SF_FORMAT_PCM_S8:
    case SF_FORMAT_PCM_U8:
    case SF_FORMAT_PCM_16:
    case SF_FORMAT_PCM_24:
    case SF_FORMAT_PCM_32:
    case SF_FORMAT_FLOAT:
    case SF_FORMAT_DOUBLE:
    case SF_FORMAT_ULAW:
    case SF_FORMAT_ALAW:
      return false;
    default:
      return true;
  }
}

// libsndfile opens a file whose chunk sizes exceed it, and notes the sizes in its log.
std::string sizeComplaint(SNDFILE* file) {
  std::vector<char> log(16384, '\0');
  sf_command(file, SFC_GET_LOG_INFO, log.data(), static_cast<int>(log.size() - 1));
  std::string text(log.data());
  const size_t at = text.find("(should be");
  if (at == std::string::npos) return "";
  // With no newline before the match, rfind gives npos and adding one wraps to 0, the start of the
  // log.
  const size_t begin = text.rfind('\n', at) + 1;
  return text.substr(begin, text.find('\n', at) - begin);
}
}  // namespace

InputWatch::InputWatch(int fd) : watching(true) { watchInput(fd); }
InputWatch::~InputWatch() {
  if (watching) unwatchInput();
}

Input openInput(const std::string& path) {
  Input input;
  input.path = path;
  // Opened here, where a signal ends an open that waits for a FIFO's writer.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    stopIfSignalled();
    throw HostError("cannot read input " + path + ": " + std::strerror(errno));
  }
  // The move assignment swaps, so the temporary dies with watching false and the watch stays on.
  input.watch = InputWatch(fd);
  input.file.reset(sf_open_fd(fd, SFM_READ, &input.info, SF_TRUE));
  if (!input.file) {
    const std::string why = sf_strerror(nullptr);
    // Swaps the live watch into a temporary, whose destructor ends it here and not later, when
    // input is destroyed.
    input.watch = InputWatch();
    ::close(fd);
    stopIfSignalled();
    throw HostError("cannot read input " + path + ": " + why);
  }
  if (input.info.channels < 1) throw HostError("input " + path + " has no channels");
  if (input.info.samplerate < 1 || input.info.samplerate > kMostSampleRate)
    throw HostError("input " + path + " is at " + std::to_string(input.info.samplerate) +
                    " Hz, outside 1 to " + std::to_string(kMostSampleRate) + " Hz");
  const std::string complaint = sizeComplaint(input.file.get());
  if (!complaint.empty())
    std::fprintf(stderr,
                 "zelvorn-render: warning: input %s is shorter than its header says (%s); "
                 "silence follows its end\n",
                 path.c_str(), complaint.c_str());
  return input;
}

sf_count_t readInput(Input& input, float* interleaved, sf_count_t frames) {
  if (input.ended) return 0;
  const sf_count_t got = sf_readf_float(input.file.get(), interleaved, frames);
  input.position += got > 0 ? got : 0;
  if (got == frames) return got;
  stopIfSignalled();
  // Set before the checks below, so a later call returns 0 at once and the warning is printed only
  // once.
  input.ended = true;
  const std::string at = std::to_string(input.position);
  if (sf_error(input.file.get()) != SF_ERR_NO_ERROR)
    throw HostError("cannot read input " + input.path + " at frame " + at + ": " +
                    sf_strerror(input.file.get()));
  const sf_count_t length = input.info.frames;
  // A file read from a pipe may not know its length; one that can seek should.
  const bool unknown = length == SF_COUNT_MAX;
  if (unknown && !input.info.seekable) return got;
  // With 1000 frames in the header and reads of 512, the second read gives 488 and position 1000,
  // a normal end. Stopping at 900 goes on to the error or warning. An unknown length is
  // SF_COUNT_MAX, so a seekable file goes on too.
  if (input.position >= length) return got;
  const std::string expected =
      unknown ? "its length cannot be found" : "its header gives " + std::to_string(length);
  if (compressed(input.info.format))
    throw HostError("cannot read input " + input.path + " at frame " + at +
                    ": decoding stops there (" + expected + "); the file is damaged or cut short");
  std::fprintf(stderr, "zelvorn-render: warning: input %s ends at frame %s (%s); silence follows\n",
               input.path.c_str(), at.c_str(), expected.c_str());
  return got;
}

}  // namespace zuvRender
