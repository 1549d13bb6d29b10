// Renders a block cut at each parameter change's sample offset, for the formats whose
// hosts send timed changes with the audio (VST 3 queues, CLAP events).
#pragma once

#include <cstdint>

class zuvZelvorn;

struct zuvChange {
  int32_t offset;  // frame in the block; the renderer clamps it into [0, frames]
  int32_t index;   // parameter index; unknown ones are skipped
  double value;    // as the host sent it: checked and clamped by zuvHostValue
};

// The changes of one block in the order they are to apply. A format wraps its host's
// lists in one; each call costs O(1) amortized, so a block is linear in its points.
class zuvChangeSource {
 public:
  // The next change, false when none is left. Offsets may arrive unsorted or out of the
  // block: the renderer never applies one before an earlier-applied one's offset.
  virtual bool next(zuvChange& change) = 0;

 protected:
  ~zuvChangeSource() = default;
};

// Audio thread. Applies the changes in source order, each at its offset (clamped into
// [0, frames] and never before the previous change's), rendering the pieces between;
// a change at frames lands after the block. With frames 0 or out null (no audio) the
// changes still apply, in order, and nothing is rendered. in may be null for a missing
// input (silence is rendered in its place); out, when given, holds two channels.
void zuvRenderWithChanges(zuvZelvorn& effect, float* const* in, float* const* out, int32_t frames,
                          zuvChangeSource& changes);
