// Host text buffers: a fixed text and its terminator, and not one byte more.
#pragma once

#include <cstring>

inline void zuvCopyText(char* dst, const char* text) {
  std::memcpy(dst, text, std::strlen(text) + 1);
}
