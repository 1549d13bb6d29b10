// libFuzzer entry: every input is a sequence of host actions; a failed check aborts so
// that the fuzzer keeps the input.
#include <cstdio>
#include <cstdlib>

#include "host_actions.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string failure = zuvFuzz::runHostActions(data, size);
  if (!failure.empty()) {
    std::fprintf(stderr, "zelvorn check failed: %s\n", failure.c_str());
    std::abort();
  }
  return 0;
}
