// For the tests that build the effect object itself: a host that answers only the
// version question.
#pragma once

#include <cstdint>
#include <cstring>

#include "aeffect.h"
#include "float_bits.h"

namespace direct {

inline intptr_t host(AEffect*, int32_t opcode, int32_t, intptr_t, void*, float) {
  return opcode == audioMasterVersion ? 2400 : 0;
}

}  // namespace direct
