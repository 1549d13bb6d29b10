// Every input the fuzzer was seeded with, and every fault it found, replayed on each
// build of the suite, sanitizers included.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "host_actions.h"

namespace fs = std::filesystem;

TEST(FuzzCases, SeedsAndRegressionsPassEveryCheck) {
  size_t replayed = 0;
  for (const char* dir : {"corpus", "regressions"}) {
    const fs::path path = fs::path(ZELVORN_FUZZ_DIR) / dir;
    if (!fs::is_directory(path)) continue;
    for (const fs::directory_entry& entry : fs::directory_iterator(path)) {
      std::ifstream file(entry.path(), std::ios::binary);
      const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(file)),
                                       std::istreambuf_iterator<char>());
      EXPECT_EQ(zuvFuzz::runHostActions(bytes.data(), bytes.size()), "") << entry.path();
      ++replayed;
    }
  }
  // An empty or misplaced directory would otherwise pass without replaying anything.
  EXPECT_GT(replayed, 0u);
}
