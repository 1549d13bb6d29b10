/*
 * Draws a progress bar in place on standard error, redrawn only when the whole percentage changes.
 */
#include "progressBar.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>

namespace zuvRender {

Progress::Progress(const std::string& label, int64_t total)
    : label_(label), total_(total), enabled_(::isatty(STDERR_FILENO) == 1) {}

void Progress::update(int64_t done) {
  if (!enabled_) return;
  const int percent = static_cast<int>(done * 100 / std::max<int64_t>(total_, 1));
  if (percent == shown_) return;
  shown_ = percent;
  constexpr int kWidth = 40;
  // At 37 percent this gives 14 marks and 26 dots.
  const int filled = percent * kWidth / 100;
  std::fprintf(stderr, "\r%s [%s%s] %3d%%", label_.c_str(), std::string(filled, '#').c_str(),
               std::string(kWidth - filled, '.').c_str(), percent);
  std::fflush(stderr);
}

void Progress::finish() {
  // shown_ below zero means nothing is drawn, so a second finish() prints nothing.
  if (enabled_ && shown_ >= 0) std::fprintf(stderr, "\r\033[K");
  shown_ = -1;
}

}  // namespace zuvRender
