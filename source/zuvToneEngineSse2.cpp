// The renderer's baseline table stage on x86-64.
#include "zuvToneEngineSse.h"

namespace zuvRun {
void renderBaseline(Block& b, int32_t sampleFrames) { render<Sse2>(b, sampleFrames); }
}  // namespace zuvRun
