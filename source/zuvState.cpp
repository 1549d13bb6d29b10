/*
 * Turns settings into a blob and back, and also reads one older layout. The header alone decides
 * the layout and the whole size, which must match the bytes given before the body is touched. Both
 * layouts then share one body reader, which differs only in where the values start and how many
 * there are. The writer produces the current layout only.
 */
#include "zuvState.h"

#include <cstring>

namespace {
constexpr uint8_t kMagic[4] = {'Z', 'L', 'V', 'S'};
constexpr uint32_t kVersion = 1;
// 1.0.0's VST 3 state: its own magic, version 1, three float bits, the name.
constexpr uint8_t kMagic100[4] = {'Z', 'L', 'V', '3'};
constexpr int32_t kParams100 = 3;
// 8 + 12 + 32 = 52 bytes; this layout has no count field.
constexpr size_t kSize100 = 8 + 4 * kParams100 + kZuvProgramNameSize;

void putU32(uint8_t* p, uint32_t v) {
  // Shifts put the low byte first whatever the machine's own byte order.
  for (int b = 0; b < 4; ++b) p[b] = static_cast<uint8_t>(v >> (8 * b));
}

uint32_t getU32(const uint8_t* p) {
  uint32_t v = 0;
  for (int b = 0; b < 4; ++b) v |= static_cast<uint32_t>(p[b]) << (8 * b);
  return v;
}

// Three parameters give 12 + 12 + 32 = 56 bytes.
size_t sizeFor(uint32_t count) { return kZuvStateHeaderSize + 4 * count + kZuvProgramNameSize; }

bool is100(const uint8_t* header) {
  return std::memcmp(header, kMagic100, 4) == 0 && getU32(header + 4) == 1;
}

// Values, then the name, into out only once all of them are good.
bool readBody(const uint8_t* values, int32_t count, const uint8_t* name, zuvSettings& out) {
  zuvSettings s{};
  // A blob from a build with fewer parameters leaves the newer ones at their defaults.
  for (int32_t i = 0; i < kZuvNumParams; ++i) s.values[i] = kZuvParams[i].defaultValue;
  // The count must not exceed kZuvNumParams, or this writes past the values; the header check
  // ensures it for the current layout.
  for (int32_t i = 0; i < count; ++i) {
    const uint32_t bits = getU32(values + 4 * i);
    std::memcpy(&s.values[i], &bits, sizeof bits);
    // Written as a negated range so that NaN, which fails both comparisons, is refused too.
    if (!(s.values[i] >= 0.0f && s.values[i] <= 1.0f)) return false;
  }
  std::memcpy(s.programName, name, kZuvProgramNameSize);
  if (std::memchr(s.programName, '\0', kZuvProgramNameSize) == nullptr) return false;
  out = s;
  return true;
}
}  // namespace

size_t zuvStateSize() { return sizeFor(kZuvNumParams); }

size_t zuvStateSizeFrom(const uint8_t* header) {
  // The caller must supply kZuvStateHeaderSize readable bytes, since no length is passed.
  if (header == nullptr) return 0;
  if (is100(header)) return kSize100;
  if (std::memcmp(header, kMagic, 4) != 0 || getU32(header + 4) != kVersion) return 0;
  const uint32_t count = getU32(header + 8);
  // Bounding the count before sizing keeps a huge one from overflowing the multiplication.
  return count >= 1 && count <= static_cast<uint32_t>(kZuvNumParams) ? sizeFor(count) : 0;
}

void zuvWriteState(const zuvSettings& settings, uint8_t* out) {
  std::memcpy(out, kMagic, 4);
  putU32(out + 4, kVersion);
  putU32(out + 8, static_cast<uint32_t>(kZuvNumParams));
  for (int32_t i = 0; i < kZuvNumParams; ++i) {
    uint32_t bits;
    std::memcpy(&bits, &settings.values[i], sizeof bits);
    putU32(out + kZuvStateHeaderSize + 4 * i, bits);
  }
  // The name's bytes after its terminator are written as zeros, so equal settings give
  // equal blobs.
  uint8_t* name = out + kZuvStateHeaderSize + 4 * kZuvNumParams;
  std::memset(name, 0, kZuvProgramNameSize);
  const void* end = std::memchr(settings.programName, '\0', kZuvProgramNameSize);
  const size_t n = end != nullptr
                       ? static_cast<size_t>(static_cast<const char*>(end) - settings.programName)
                       : kZuvProgramNameSize - 1;
  // An unterminated name keeps its first 31 bytes, and the zero fill supplies the terminator.
  std::memcpy(name, settings.programName, n);
}

bool zuvReadState(const uint8_t* data, size_t size, zuvSettings& out) {
  if (data == nullptr || size < kZuvStateHeaderSize) return false;
  const size_t whole = zuvStateSizeFrom(data);
  // The match is exact, so trailing bytes are refused as well as a short blob.
  if (whole == 0 || size != whole) return false;
  if (is100(data)) return readBody(data + 8, kParams100, data + 8 + 4 * kParams100, out);
  const int32_t count = static_cast<int32_t>(getU32(data + 8));
  return readBody(data + kZuvStateHeaderSize, count, data + kZuvStateHeaderSize + 4 * count, out);
}
