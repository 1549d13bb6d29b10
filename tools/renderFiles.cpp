#include "renderFiles.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "vstHost.h"

namespace zuvRender {

std::string directoryOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

PendingOutput::PendingOutput(const std::string& finalPath, const SF_INFO& format)
    : final_(finalPath) {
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
  // The PEAK chunk carries the time of writing; without it the same settings give the
  // same file.
  sf_command(file_.get(), SFC_SET_ADD_PEAK_CHUNK, nullptr, SF_FALSE);
  // Without clipping libsndfile wraps samples beyond full scale in PCM formats.
  if ((format.format & SF_FORMAT_SUBMASK) != SF_FORMAT_FLOAT)
    sf_command(file_.get(), SFC_SET_CLIPPING, nullptr, SF_TRUE);
}

PendingOutput::~PendingOutput() {
  if (!temp_.empty()) {
    file_.reset();
    ::unlink(temp_.c_str());
  }
}

void PendingOutput::write(const float* interleaved, sf_count_t frames) {
  if (sf_writef_float(file_.get(), interleaved, frames) != frames)
    throw HostError("cannot write output " + final_ + ": " + sf_strerror(file_.get()));
}

void PendingOutput::commit() {
  const int status = sf_close(file_.release());
  if (status != 0)
    throw HostError("cannot write output " + final_ + ": " + sf_error_number(status));
  if (::rename(temp_.c_str(), final_.c_str()) != 0)
    throw HostError("cannot write output " + final_ + ": " + std::strerror(errno));
  temp_.clear();
}

Input openInput(const std::string& path) {
  Input input;
  input.file.reset(sf_open(path.c_str(), SFM_READ, &input.info));
  if (!input.file) throw HostError("cannot read input " + path + ": " + sf_strerror(nullptr));
  if (input.info.channels < 1) throw HostError("input " + path + " has no channels");
  return input;
}

}  // namespace zuvRender
