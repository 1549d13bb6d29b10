// What the VST 3 glue adds to a block: the same settings and input through the VST 2
// build's processReplacing and through the VST 3 bundle's process, without changes, with
// the three values at offset 0, and with them spread over the block (four pieces); and a
// block whose three queues hold many points each, which must cost linear time.
#include <benchmark/benchmark.h>

#include <vector>

#include "vst2Host.h"
#include "vst3Host.h"

namespace {

void Vst2(benchmark::State& state) {
  const auto block = static_cast<int32_t>(state.range(0));
  zuvTest::VstPlugin plugin(ZELVORN_VST2_PATH, 44100.0f, block);
  const zuvTest::Stereo in = zuvTest::testSignal(static_cast<size_t>(block), 1);
  zuvTest::Stereo out = in;
  for (auto _ : state) {
    if (state.range(1) != 0)
      for (int32_t i = 0; i < 3; ++i) plugin.setParameter(i, 0.5f);
    plugin.render(in, out, 0, static_cast<size_t>(block));
    benchmark::DoNotOptimize(out.left.data());
  }
  state.SetItemsProcessed(state.iterations() * block);
}

// One block through the bundle's process, with the host's side built once, as a host
// keeps its own between calls.
void processBlocks(benchmark::State& state, int32_t block,
                   const std::vector<vst3host::Point>& points) {
  static vst3host::Module module(ZELVORN_VST3_BUNDLE);
  vst3host::Plugin plugin(module, 44100.0, block);
  const zuvTest::Stereo in = zuvTest::testSignal(static_cast<size_t>(block), 1);
  zuvTest::Stereo out = in;
  float* const ins[2] = {const_cast<float*>(in.left.data()), const_cast<float*>(in.right.data())};
  float* const outs[2] = {out.left.data(), out.right.data()};
  vst3host::ParameterChanges changes(points), none({});
  float* inputs[2] = {ins[0], ins[1]};
  float* outputs[2] = {outs[0], outs[1]};
  vst3::AudioBusBuffers inBus{}, outBus{};
  inBus.numChannels = outBus.numChannels = 2;
  inBus.channelBuffers32 = inputs;
  outBus.channelBuffers32 = outputs;
  vst3::ProcessData data{};
  data.symbolicSampleSize = vst3::kSample32;
  data.numSamples = block;
  data.numInputs = data.numOutputs = 1;
  data.inputs = &inBus;
  data.outputs = &outBus;
  data.inputParameterChanges = &changes;
  data.outputParameterChanges = &none;
  for (auto _ : state) {
    plugin.processor()->process(&data);
    benchmark::DoNotOptimize(out.left.data());
  }
  state.SetItemsProcessed(state.iterations() * block);
}

void Vst3(benchmark::State& state) {
  const auto block = static_cast<int32_t>(state.range(0));
  std::vector<vst3host::Point> points;
  for (vst3::ParamID i = 0; i < 3; ++i) {
    if (state.range(1) == 1) points.push_back({i, 0, 0.5});
    if (state.range(1) == 2) points.push_back({i, static_cast<int32_t>((i + 1) * block / 4), 0.5});
  }
  processBlocks(state, block, points);
}

// A 1024-frame block whose three queues hold this many points each, spread evenly.
void Vst3Queues(benchmark::State& state) {
  constexpr int32_t kBlock = 1024;
  const auto count = static_cast<int32_t>(state.range(0));
  std::vector<vst3host::Point> points;
  for (vst3::ParamID i = 0; i < 3; ++i)
    for (int32_t k = 0; k < count; ++k)
      points.push_back({i, k * kBlock / count, k % 2 == 0 ? 0.25 : 0.75});
  processBlocks(state, kBlock, points);
}

// Block size; 0 no changes, 1 three at offset 0, 2 three inside the block (VST 2: three
// setParameter calls before the block).
BENCHMARK(Vst2)->ArgsProduct({{64, 512}, {0, 1}});
BENCHMARK(Vst3)->ArgsProduct({{64, 512}, {0, 1, 2}});
// Points per queue.
BENCHMARK(Vst3Queues)->Arg(8)->Arg(128)->Arg(1024)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
