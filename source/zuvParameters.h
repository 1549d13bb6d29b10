// Every fact about a parameter, written once: the VST 2 answers, the VST 3 and CLAP
// parameter info, the generated LV2 data and the test hosts all read this table.
#pragma once

#include <cstddef>
#include <cstdint>

enum class zuvParamKind : int32_t {
  Choice,  // named choices, each a band of values
  Linear,  // a number shown as value x scale - offset, truncated toward zero
};

// One of Mode's choices: the smallest value that gives it (its band reaches up to the
// next choice's), and the one value every format sends for it.
struct zuvChoice {
  const char* text;
  float lowest;
  float representative;
};

struct zuvParamInfo {
  int32_t index;
  const char* name;       // as the effect reports it, colon included
  const char* plainName;  // for formats that want a bare name
  const char* symbol;     // LV2 port symbol and CLAP module-free key
  const char* label;      // unit, "" for none
  float defaultValue;     // the effect's own
  zuvParamKind kind;
  float scale;   // Linear: the display's factor; Choice: the decoding's (value x scale, truncated)
  float offset;  // Linear only
  const zuvChoice* choices;
  int32_t choiceCount;  // Choice only
};

// Mode decodes to value x 2.95 truncated toward zero; each lowest is the smallest float
// whose float product with 2.95 reaches the choice's number.
inline constexpr zuvChoice kZuvModeChoices[] = {
    {"TONES", 0.0f, 0.2f},
    {"RING MOD", 0.33898306f, 0.5f},
    {"TONES+IN", 0.67796612f, 0.8f},
};

inline constexpr int32_t kZuvModeChoiceCount =
    static_cast<int32_t>(sizeof kZuvModeChoices / sizeof kZuvModeChoices[0]);

inline constexpr zuvParamInfo kZuvParams[] = {
    {0, "Mode:", "Mode", "mode", "", 0.2f, zuvParamKind::Choice, 2.95f, 0.0f, kZuvModeChoices,
     kZuvModeChoiceCount},
    {1, "Rate", "Rate", "rate", "%", 0.7f, zuvParamKind::Linear, 200.0f, 100.0f, nullptr, 0},
    {2, "Output", "Output", "output", "dB", 0.5f, zuvParamKind::Linear, 40.0f, 20.0f, nullptr, 0},
};
inline constexpr int32_t kZuvNumParams =
    static_cast<int32_t>(sizeof kZuvParams / sizeof kZuvParams[0]);

// Null for an index outside the table.
const zuvParamInfo* zuvParam(int32_t index);

// Truncation toward zero, with the machine's answer (INT32_MIN) for NaN and values out of
// range instead of the language's undefined behaviour.
int32_t zuvTruncate(float v);
// A Choice parameter's decoding as the effect derives it: value x scale, truncated; any
// number, also those no choice has (the renderer decides what they sound as).
int32_t zuvDecodeChoice(int32_t index, float value);

// The text getParameterDisplay shows once the parameter holds value, computed from the
// value alone; false (and nothing written) where the display writes nothing or the text
// and its terminator do not fit into size bytes.
bool zuvParamToText(int32_t index, float value, char* text, size_t size);
// The inverse: accepts what zuvParamToText prints, with or without the unit after it,
// and plain numbers in the display's scale; gives the value in [0, 1] that shows the
// text again (a choice's representative value). False for anything else.
bool zuvParamFromText(int32_t index, const char* text, double* value);

// A value from a host, which may be anything: false for one that is not finite (the
// parameter keeps its value), otherwise clamped into [0, 1].
bool zuvHostValue(double value, float* out);

// Mode's choice for an effect value (as the effect decodes it, clamped to the choices),
// and back.
int32_t zuvChoiceOf(int32_t index, float value);
float zuvChoiceValue(int32_t index, int32_t choice);
