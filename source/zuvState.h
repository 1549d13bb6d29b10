// The effect's settings as one versioned, little-endian blob: what the VST 3 and CLAP
// builds save and load, read by one reader that refuses anything it cannot load whole.
#pragma once

#include <cstddef>
#include <cstdint>

#include "zuvParameters.h"

inline constexpr int32_t kZuvProgramNameSize = 32;

struct zuvSettings {
  float values[kZuvNumParams];
  char programName[kZuvProgramNameSize];  // zero-terminated
};

// Magic, version, parameter count: enough to know the blob's whole size.
inline constexpr size_t kZuvStateHeaderSize = 12;
// The size the writer produces, and no blob the reader loads is larger.
size_t zuvStateSize();
inline constexpr size_t kZuvStateMaxSize =
    kZuvStateHeaderSize + 4 * kZuvNumParams + kZuvProgramNameSize;
// The whole size a blob with this header has (the writer's, or an older version's that
// the reader still loads), or 0 when the header is not one.
size_t zuvStateSizeFrom(const uint8_t* header);

// Writes zuvStateSize() bytes.
void zuvWriteState(const zuvSettings& settings, uint8_t* out);
// Checks everything before it gives anything: bad magic, version or count, a size that
// is not the header's, a value that is not finite or outside [0, 1], a name without its
// terminator: false, and out untouched.
bool zuvReadState(const uint8_t* data, size_t size, zuvSettings& out);
