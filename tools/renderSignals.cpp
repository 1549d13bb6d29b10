/*
 * The handler leaves the signal's number in an atomic, and the render polls it and turns it into a
 * HostError in ordinary code, where throwing is allowed. catchEndingSignals has to run before
 * watchInput can have any effect, since it opens the descriptor that the handler copies.
 */
#include "renderSignals.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <string>

#include "vstHost.h"

namespace zuvRender {

namespace {
std::atomic<int> received{0};
std::atomic<int> watched{-1};
// Opened ahead of any signal; if that fails it stays -1 and the handler only records the number.
int nullFd = -1;
static_assert(std::atomic<int>::is_always_lock_free, "a signal handler may only touch this");

extern "C" void onEndingSignal(int number) {
  // The interrupted code may be about to read errno, which dup2 can change.
  const int savedErrno = errno;
  int none = 0;
  // The first signal wins: after SIGINT stores 2, a later SIGTERM finds 2 instead of 0 and changes
  // nothing.
  received.compare_exchange_strong(none, number, std::memory_order_relaxed);
  const int fd = watched.load(std::memory_order_relaxed);
  // The descriptor keeps its number, so a retried read on it meets end of file.
  if (fd >= 0 && nullFd >= 0) ::dup2(nullFd, fd);
  errno = savedErrno;
}

constexpr struct {
  int number;
  const char* what;
} kSignals[] = {{SIGINT, "interrupted"},
                {SIGTERM, "terminated (SIGTERM)"},
                {SIGHUP, "hung up (SIGHUP)"},
                {SIGPIPE, "broken pipe (SIGPIPE)"}};
}  // namespace

void catchEndingSignals() {
  nullFd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  struct sigaction action {};
  action.sa_handler = onEndingSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = 0;
  for (const auto& s : kSignals) ::sigaction(s.number, &action, nullptr);
}

void watchInput(int fd) { watched.store(fd, std::memory_order_relaxed); }
void unwatchInput() { watched.store(-1, std::memory_order_relaxed); }

int endingSignal() { return received.load(std::memory_order_relaxed); }

void stopIfSignalled() {
  const int number = endingSignal();
  if (number == 0) return;
  for (const auto& s : kSignals)
    if (s.number == number) throw HostError(std::string(s.what) + "; no output written");
  throw HostError("stopped by signal " + std::to_string(number) + "; no output written");
}

}  // namespace zuvRender
