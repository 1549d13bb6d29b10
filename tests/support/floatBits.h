// Floats by their bits: golden values are exact, and -0 or a NaN must not pass for another.
#pragma once

#include <cstdint>
#include <cstring>

inline uint32_t bitsOf(float v) {
  uint32_t b;
  std::memcpy(&b, &v, sizeof b);
  return b;
}

inline float floatOf(uint32_t b) {
  float v;
  std::memcpy(&v, &b, sizeof v);
  return v;
}
