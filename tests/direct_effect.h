// For the tests that build the effect object itself: the bits of a float, and a host
// that answers only the version question.
#pragma once

#include <cstdint>
#include <cstring>

#include "aeffect.h"

namespace direct {

inline uint32_t bits(float v) {
  uint32_t b;
  std::memcpy(&b, &v, sizeof b);
  return b;
}

inline intptr_t host(AEffect*, int32_t opcode, int32_t, intptr_t, void*, float) {
  return opcode == audioMasterVersion ? 2400 : 0;
}

}  // namespace direct
