// LV2 glue: a tiny host layer that drives the VST 2 effect class itself, so both builds
// share one engine and give the same bits for the same settings.
//
// Sequence, and the VST 2 sequence that gives identical output:
//   instantiate: construct zuvZelvorn; applySampleRate(host rate), which stores the rate
//                and re-derives the coefficients at it.
//   run:         for the controls 0, 1, 2 in that order, the port's value by the host value
//                rule (not a number: ignored; clamped into [0, 1]), and setParameter(i, it)
//                when its bits differ from getParameter(i); then processReplacing.
// A VST host that sets the sample rate, then each parameter by setParameter, then renders
// in blocks of any size, ends up with the same coefficients and so the same samples: the
// derivation reads only the three stored values and the stored rate.
#include <lv2/core/lv2.h>

#include <cstdint>
#include <cstring>
#include <new>

#include "zuvParameters.h"
#include "zuvTimedChanges.h"
#include "zuvZelvorn.h"

namespace {

constexpr char kUri[] = "urn:zuv:zelvorn";

// Port numbers of the controls are the table's parameter indices; audio follows, in the
// order the generated data gives.
enum Port : uint32_t {
  PortInL = kZuvNumParams,
  PortInR,
  PortOutL,
  PortOutR,
  PortCount,
};

uint32_t bitsOf(float v) {
  uint32_t b;
  std::memcpy(&b, &v, sizeof b);
  return b;
}

struct Instance {
  zuvZelvorn effect;
  const float* controls[zuvZelvorn::kNumParams] = {};
  float* inputs[2] = {};
  float* outputs[2] = {};
};

// LV2 controls arrive with the block, not at offsets inside it.
struct NoChanges final : zuvChangeSource {
  // Audio thread, inside run: there is never a change to hand out.
  bool next(zuvChange& /*change*/) override { return false; }
};

// A rate that is no finite positive float gets no instance; the table allocation may
// throw, and a host's C frames must see null instead.
LV2_Handle instantiate(const LV2_Descriptor* /*descriptor*/, double rate,
                       const char* /*bundlePath*/, const LV2_Feature* const* /*features*/) {
  try {
    Instance* self = new Instance;
    if (self->effect.applySampleRate(rate)) return self;
    delete self;
    return nullptr;
  } catch (...) {
    return nullptr;
  }
}

void connectPort(LV2_Handle handle, uint32_t port, void* data) {
  Instance* self = static_cast<Instance*>(handle);
  float* p = static_cast<float*>(data);
  if (port < PortInL)
    self->controls[port] = p;
  else if (port <= PortInR)
    self->inputs[port - PortInL] = p;
  else if (port < PortCount)
    self->outputs[port - PortOutL] = p;
}

void activate(LV2_Handle handle) { static_cast<Instance*>(handle)->effect.resume(); }

void deactivate(LV2_Handle handle) { static_cast<Instance*>(handle)->effect.suspend(); }

// Audio thread: no allocation, no lock. The renderer reads each run of frames from the
// inputs before it writes that run's outputs, and never reads it again, so in-place
// buffers are fine. An unconnected control keeps its value, a missing input is silence,
// and with an output missing there is nothing to write.
void run(LV2_Handle handle, uint32_t sampleCount) {
  Instance* self = static_cast<Instance*>(handle);
  for (int32_t i = 0; i < zuvZelvorn::kNumParams; ++i) {
    const float* port = self->controls[i];
    float v = 0.0f;
    if (port == nullptr || !zuvHostValue(*port, &v)) continue;
    if (bitsOf(v) != bitsOf(self->effect.getParameter(i))) self->effect.setParameter(i, v);
  }
  if (self->outputs[0] == nullptr || self->outputs[1] == nullptr) return;
  const bool haveIn = self->inputs[0] != nullptr && self->inputs[1] != nullptr;
  float* in[2] = {self->inputs[0], self->inputs[1]};
  float* out[2] = {self->outputs[0], self->outputs[1]};
  constexpr uint32_t kMaxFrames = INT32_MAX;
  while (sampleCount > 0) {
    const uint32_t n = sampleCount < kMaxFrames ? sampleCount : kMaxFrames;
    NoChanges none;
    zuvRenderWithChanges(self->effect, haveIn ? in : nullptr, out, static_cast<int32_t>(n), none);
    if (haveIn) {
      in[0] += n;
      in[1] += n;
    }
    out[0] += n;
    out[1] += n;
    sampleCount -= n;
  }
}

void cleanup(LV2_Handle handle) { delete static_cast<Instance*>(handle); }

const void* extensionData(const char* /*uri*/) { return nullptr; }

const LV2_Descriptor kDescriptor = {kUri, instantiate, connectPort, activate,
                                    run,  deactivate,  cleanup,     extensionData};

}  // namespace

LV2_SYMBOL_EXPORT const LV2_Descriptor* lv2_descriptor(uint32_t index) {
  return index == 0 ? &kDescriptor : nullptr;
}
