#include "zuvTimedChanges.h"

#include "zuvParameters.h"
#include "zuvZelvorn.h"

namespace {
// What a missing input reads: never written, so any number of instances share it.
constexpr int32_t kSilenceFrames = 256;
alignas(16) float silence[kSilenceFrames] = {};

// The renderer reads each run of frames before it writes that run, so out may be in.
void render(zuvZelvorn& effect, float* const* in, float* const* out, int32_t from, int32_t to) {
  if (in != nullptr) {
    float* pieceIn[2] = {in[0] + from, in[1] + from};
    float* pieceOut[2] = {out[0] + from, out[1] + from};
    if (to > from) effect.processReplacing(pieceIn, pieceOut, to - from);
    return;
  }
  for (int32_t pos = from; pos < to;) {
    const int32_t n = to - pos < kSilenceFrames ? to - pos : kSilenceFrames;
    float* pieceIn[2] = {silence, silence};
    float* pieceOut[2] = {out[0] + pos, out[1] + pos};
    effect.processReplacing(pieceIn, pieceOut, n);
    pos += n;
  }
}
}  // namespace

void zuvRenderWithChanges(zuvZelvorn& effect, float* const* in, float* const* out, int32_t frames,
                          zuvChangeSource& changes) {
  const bool audio = out != nullptr && frames > 0;
  if (frames < 0) frames = 0;
  int32_t pos = 0;
  zuvChange change{};
  while (changes.next(change)) {
    int32_t at = change.offset < pos ? pos : change.offset;
    if (at > frames) at = frames;
    if (audio && at > pos) render(effect, in, out, pos, at);
    pos = at;
    float value;
    if (zuvParam(change.index) != nullptr && zuvHostValue(change.value, &value))
      effect.setParameter(change.index, value);
  }
  if (audio) render(effect, in, out, pos, frames);
}
