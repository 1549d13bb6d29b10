/*
 * Converts a parameter between the float the effect holds, the text shown for it and, for a
 * Choice, its number. Both directions take scale, offset and choices from the constant table, so
 * nothing here keeps state. Text going out truncates, and text coming in picks a value that
 * truncates back to the same text, so a change to one direction needs the matching change in the
 * other.
 */
#include "zuvParameters.h"

#include <cmath>
#include <cstdio>
#include <cstring>

namespace {
// Null for a Linear parameter too, so callers never index its null choices.
const zuvParamInfo* choiceParam(int32_t index) {
  const zuvParamInfo* p = zuvParam(index);
  return p != nullptr && p->kind == zuvParamKind::Choice ? p : nullptr;
}

bool fits(const char* text, size_t size) { return std::strlen(text) < size; }

// Accepts "n", "n unit" and "nunit", with spaces around: what a user may type back. The
// number is plain decimal ([-+]digits[.digits]), read without the C locale's help, so a
// host's locale changes nothing and hex, inf or nan are no numbers.
bool readNumber(const zuvParamInfo& p, const char* text, double* number) {
  while (*text == ' ') ++text;
  const bool negative = *text == '-';
  if (*text == '+' || *text == '-') ++text;
  double whole = 0.0, fraction = 0.0, place = 1.0;
  int digits = 0;
  // Twelve digits stay exact in a double; a thirteenth stays unread and makes the end check below
  // refuse the text.
  for (; *text >= '0' && *text <= '9' && digits < 12; ++text, ++digits)
    whole = whole * 10.0 + (*text - '0');
  if (*text == '.') {
    ++text;
    for (int n = 0; *text >= '0' && *text <= '9' && n < 9; ++text, ++n, ++digits) {
      place /= 10.0;
      fraction += (*text - '0') * place;
    }
  }
  // Refuses a lone sign or point, while ".5" and "5." pass.
  if (digits == 0) return false;
  while (*text == ' ') ++text;
  const size_t unit = std::strlen(p.label);
  if (unit > 0 && std::strncmp(text, p.label, unit) == 0) text += unit;
  while (*text == ' ') ++text;
  if (*text != '\0') return false;
  *number = negative ? -(whole + fraction) : whole + fraction;
  return true;
}
}  // namespace

int32_t zuvTruncate(float v) {
  // Both bounds are exact floats, and NaN fails the comparisons.
  if (v >= -2147483648.0f && v < 2147483648.0f) return static_cast<int32_t>(v);
  return INT32_MIN;
}

int32_t zuvDecodeChoice(int32_t index, float value) {
  const zuvParamInfo* p = choiceParam(index);
  return p != nullptr ? zuvTruncate(value * p->scale) : 0;
}

const zuvParamInfo* zuvParam(int32_t index) {
  return index >= 0 && index < kZuvNumParams ? &kZuvParams[index] : nullptr;
}

bool zuvParamToText(int32_t index, float value, char* text, size_t size) {
  const zuvParamInfo* p = zuvParam(index);
  if (p == nullptr || text == nullptr) return false;
  if (p->kind == zuvParamKind::Choice) {
    const int32_t k = zuvDecodeChoice(index, value);
    // A value of 1.5 decodes to 4 (4.425 truncated), which no choice has, so nothing is written.
    if (k < 0 || k >= p->choiceCount || !fits(p->choices[k].text, size)) return false;
    std::memcpy(text, p->choices[k].text, std::strlen(p->choices[k].text) + 1);
    return true;
  }
  // The float steps matter: 0.7f lies just below 0.7, but its product with 200 rounds to 140, so
  // Rate shows 40 where exact arithmetic would truncate to 39.
  float v = value * p->scale;
  v = v - p->offset;
  // Room for "-2147483648" and its terminator.
  char digits[12];
  std::snprintf(digits, sizeof digits, "%d", static_cast<int>(zuvTruncate(v)));
  if (!fits(digits, size)) return false;
  std::memcpy(text, digits, std::strlen(digits) + 1);
  return true;
}

bool zuvParamFromText(int32_t index, const char* text, double* value) {
  const zuvParamInfo* p = zuvParam(index);
  if (p == nullptr || text == nullptr || value == nullptr) return false;
  if (p->kind == zuvParamKind::Choice) {
    for (int32_t k = 0; k < p->choiceCount; ++k)
      if (std::strcmp(text, p->choices[k].text) == 0) {
        *value = p->choices[k].representative;
        return true;
      }
    return false;
  }
  double shown = 0.0;
  if (!readNumber(*p, text, &shown)) return false;
  const double low = -static_cast<double>(p->offset);
  const double high = static_cast<double>(p->scale) - p->offset;
  if (shown < low || shown > high) return false;
  // The display truncates toward zero: a whole n stands for [n, n + 1) above zero,
  // (n - 1, n] below it and (-1, 1) at zero; its middle shows n again.
  double middle = shown;
  // Rate "40" becomes 40.5, then 140.5 / 200 = 0.7025, which shows 40 again. At the end of the
  // range, "100" gives 1.0025 and the clamp below brings it to 1.
  if (shown == std::trunc(shown))
    middle = shown > 0 ? shown + 0.5 : (shown < 0 ? shown - 0.5 : 0.0);
  const double v = (middle + p->offset) / p->scale;
  *value = v < 0.0 ? 0.0 : (v > 1.0 ? 1.0 : v);
  return true;
}

bool zuvHostValue(double value, float* out) {
  // NaN would slip through both comparisons of the clamp, so it is refused first.
  if (!std::isfinite(value) || out == nullptr) return false;
  *out = static_cast<float>(value < 0.0 ? 0.0 : (value > 1.0 ? 1.0 : value));
  return true;
}

int32_t zuvChoiceOf(int32_t index, float value) {
  const zuvParamInfo* p = choiceParam(index);
  if (p == nullptr) return 0;
  const int32_t k = zuvDecodeChoice(index, value);
  // NaN decodes to INT32_MIN and so lands on choice 0.
  return k < 0 ? 0 : (k >= p->choiceCount ? p->choiceCount - 1 : k);
}

float zuvChoiceValue(int32_t index, int32_t choice) {
  const zuvParamInfo* p = choiceParam(index);
  if (p == nullptr) return 0.0f;
  if (choice < 0) choice = 0;
  if (choice >= p->choiceCount) choice = p->choiceCount - 1;
  return p->choices[choice].representative;
}
