// Reads a byte string as a sequence of host actions on the effect and checks, after
// every action, what no host may break: buffers, answers, the renderer's state and the
// finiteness of its output. Shared by the fuzzer and by the suite that replays its cases.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace zuvFuzz {

// Empty when every check held; otherwise what failed, and at which action.
std::string runHostActions(const uint8_t* data, size_t size);

}  // namespace zuvFuzz
