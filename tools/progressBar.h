// The render's progress on standard error, drawn only when that is a terminal.
#pragma once

#include <cstdint>
#include <string>

namespace zuvRender {

class Progress {
 public:
  Progress(const std::string& label, int64_t total);
  ~Progress() { finish(); }

  void update(int64_t done);
  // Clears the bar so that what follows starts on a clean line.
  void finish();

 private:
  std::string label_;
  int64_t total_;
  bool enabled_;
  int shown_ = -1;
};

}  // namespace zuvRender
