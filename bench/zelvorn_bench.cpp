// Side by side, one block at a time: the plug-in's renderer as a host calls it, the same
// renderer forced onto each of its paths, the plain one-sample-at-a-time
// loop, and the sweep alone (the floor). Then the cost of an instance: the process's
// first, every later one, 64 built at once on 8 threads, effClose and heap bytes. The run ends with
// one table of the fastest repetitions (across --processes=N processes); --table=false gives Google
// Benchmark's own output instead.
#include <benchmark/benchmark.h>
#include <dlfcn.h>
#include <malloc.h>
#include <sched.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <random>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "plain_loop.h"
#include "testHost.h"
#include "zuvToneRun.h"
#include "zuvZelvorn.h"

namespace {
constexpr double kRealTimeRate = 44100.0;
constexpr int kModes[] = {ModeTones, ModeRingMod, ModeTonesIn};
constexpr int kBlocks[] = {16, 64, 512, 4096};

const char* modeName(int mode) {
  return mode == ModeTones ? "tones" : mode == ModeRingMod ? "ring" : "tones+in";
}

// The Mode value that selects each mode.
float modeValue(int mode) { return mode == ModeTones ? 0.2f : mode == ModeRingMod ? 0.5f : 1.0f; }

using zuvTest::hostCallback;

VstEntryProc pluginEntry() {
  static const zuvTest::Library plugin(ZELVORN_PLUGIN_PATH);
  static const VstEntryProc entry = plugin.symbol<VstEntryProc>("VSTPluginMain");
  return entry;
}

AEffect* openPlugin() {
  AEffect* effect = pluginEntry()(hostCallback);
  if (effect == nullptr) throw std::runtime_error("the entry returned no descriptor");
  return effect;
}

void closePlugin(AEffect* effect) { effect->dispatcher(effect, effClose, 0, 0, nullptr, 0.0f); }

// A host's buffers: two channels of noise in, two out.
struct Buffers {
  std::vector<float> in0, in1, out0, out1;
  float* ins[2];
  float* outs[2];
  explicit Buffers(int32_t n) : in0(n), in1(n), out0(n), out1(n) {
    std::mt19937 rng(3);
    std::uniform_real_distribution<float> noise(-0.5f, 0.5f);
    for (int32_t k = 0; k < n; ++k) {
      in0[k] = noise(rng);
      in1[k] = noise(rng);
    }
    ins[0] = in0.data();
    ins[1] = in1.data();
    outs[0] = out0.data();
    outs[1] = out1.data();
  }
};

// Called, not inlined into the timing loop, as the plug-in's renderer is: inlined, the
// compiler kept the running state in memory across the loop's clobber.
__attribute__((noinline)) void plainBlock(zuvPlain::Engine& e, float** ins, float** outs,
                                          int32_t n) {
  zuvPlain::render(e, ins, outs, n);
}

// The floor: the sweep alone, one sample after the other as the renderer's first run goes,
// and nothing else. No bit-exact renderer can go below it, because each sample's increment
// and phase wait on the previous sample's. The phases go out so the work stays.
template <zuvRun::Direction D>
void sweepOnly(zuvPlain::Engine& e, float* phaseOut, int32_t n) {
  const zuvRun::Sweep<D> sweep(e.sweepFactor, static_cast<float>(e.period));
  alignas(32) float inc[zuvRun::kRun];
  for (int32_t k = 0; k < n; k += zuvRun::kRun)
    sweep.run(e.phase, e.increment, std::min(zuvRun::kRun, n - k), phaseOut + k, inc);
}

__attribute__((noinline)) void floorBlock(zuvPlain::Engine& e, float* out, int32_t n) {
  if (zuvPlain::boundedSweepFactor(e.sweepFactor) >= 1.0f)
    sweepOnly<zuvRun::Direction::Rising>(e, out, n);
  else
    sweepOnly<zuvRun::Direction::Falling>(e, out, n);
}

void perSample(benchmark::State& state, int32_t block) {
  state.SetItemsProcessed(state.iterations() * block);
}

void Renderer(benchmark::State& state) {
  const int mode = static_cast<int>(state.range(0));
  const int32_t block = static_cast<int32_t>(state.range(1));
  AEffect* effect = openPlugin();
  effect->setParameter(effect, 0, modeValue(mode));
  Buffers b(block);
  for (auto _ : state) {
    effect->processReplacing(effect, b.ins, b.outs, block);
    benchmark::ClobberMemory();
  }
  perSample(state, block);
  closePlugin(effect);
}

// The renderer forced onto one of its paths; a path this CPU lacks is skipped.
void forcedPath(benchmark::State& state, zuvRenderPath path) {
  const int mode = static_cast<int>(state.range(0));
  const int32_t block = static_cast<int32_t>(state.range(1));
  zuvZelvorn fx(hostCallback);
  if (!fx.selectRenderPath(path)) {
    state.SkipWithError("this CPU lacks the path");
    return;
  }
  fx.setParameter(0, modeValue(mode));
  Buffers b(block);
  for (auto _ : state) {
    fx.processReplacing(b.ins, b.outs, block);
    benchmark::ClobberMemory();
  }
  perSample(state, block);
}

void BaselinePath(benchmark::State& state) { forcedPath(state, zuvRenderPath::Baseline); }
void Avx2Path(benchmark::State& state) { forcedPath(state, zuvRenderPath::Avx2); }
void Avx128Path(benchmark::State& state) { forcedPath(state, zuvRenderPath::Avx128); }

zuvPlain::Engine plainEngine(const zuvZelvorn& fx) {
  return zuvPlain::Engine{fx.sineTableData(), fx.octaveTableData(),    fx.tablePeriod(),
                          fx.currentMode(),   fx.currentSweepFactor(), fx.currentOutputGain(),
                          fx.currentPhase(),  fx.currentIncrement()};
}

void PlainLoop(benchmark::State& state) {
  const int mode = static_cast<int>(state.range(0));
  const int32_t block = static_cast<int32_t>(state.range(1));
  zuvZelvorn fx(hostCallback);
  fx.setParameter(0, modeValue(mode));
  zuvPlain::Engine e = plainEngine(fx);
  Buffers b(block);
  for (auto _ : state) {
    plainBlock(e, b.ins, b.outs, block);
    benchmark::ClobberMemory();
  }
  perSample(state, block);
}

void Floor(benchmark::State& state) {
  const int32_t block = static_cast<int32_t>(state.range(0));
  zuvZelvorn fx(hostCallback);
  zuvPlain::Engine e = plainEngine(fx);
  Buffers b(block);
  for (auto _ : state) {
    floorBlock(e, b.out0.data(), block);
    benchmark::ClobberMemory();
  }
  perSample(state, block);
}

using Clock = std::chrono::steady_clock;
double seconds(Clock::time_point a, Clock::time_point b) {
  return std::chrono::duration<double>(b - a).count();
}

// A copy of the plug-in under a name of its own: loading it loads the library afresh,
// whatever the other benchmarks hold open, and unloading it ends that load.
std::string freshCopy;

struct FreshLoad {
  zuvTest::Library library{freshCopy};
  VstEntryProc entry = library.symbol<VstEntryProc>("VSTPluginMain");
  AEffect* open() const {
    AEffect* effect = entry(hostCallback);
    if (effect == nullptr) throw std::runtime_error("the entry returned no descriptor");
    return effect;
  }
};

// The process's first instance: a fresh load of the library each time, so its tables are
// computed again.
void FirstInstance(benchmark::State& state) {
  for (auto _ : state) {
    const FreshLoad load;
    const Clock::time_point t0 = Clock::now();
    AEffect* effect = load.open();
    const Clock::time_point t1 = Clock::now();
    state.SetIterationTime(seconds(t0, t1));
    closePlugin(effect);
  }
}

// Entry call to descriptor once an instance exists, as a scan does it; also the heap an
// instance keeps.
void Construction(benchmark::State& state) {
  closePlugin(openPlugin());  // the library's own first-use allocations are not the instance's
  const size_t before = mallinfo2().uordblks;
  AEffect* held = openPlugin();
  const size_t bytes = mallinfo2().uordblks - before;
  closePlugin(held);
  for (auto _ : state) {
    const Clock::time_point t0 = Clock::now();
    AEffect* effect = openPlugin();
    const Clock::time_point t1 = Clock::now();
    state.SetIterationTime(seconds(t0, t1));
    closePlugin(effect);
  }
  state.counters["heap_bytes"] = static_cast<double>(bytes);
  state.counters["object_bytes"] = static_cast<double>(sizeof(zuvZelvorn));
}

// A session opening: 8 threads, each on a core of its own, started together, build 8
// instances each. The time is the slowest thread's, from its start to its last instance:
// on a fresh load (argument 1) with the first instance's tables and the others' wait for
// them; otherwise an instance has been built before.
constexpr int kSessionThreads = 8, kSessionInstances = 64;

// A host's threads have heap arenas in use already: the pages the instances will take are
// there, and the time is the instances' own.
void warmHeap() {
  void* blocks[3 * kSessionInstances / kSessionThreads];
  for (void*& b : blocks) b = malloc(sizeof(zuvZelvorn));
  for (void* b : blocks) free(b);
}

// Thread t on a core of its own, whatever the benchmark's pinning: counted down from the
// one below the last, so the last core, where scripts/bench pins, stays the main thread's.
void pinSessionThread(int t) {
  const long cores = sysconf(_SC_NPROCESSORS_ONLN);
  cpu_set_t one;
  CPU_ZERO(&one);
  CPU_SET(static_cast<int>((cores - 2 - t + 2 * cores) % cores), &one);
  sched_setaffinity(0, sizeof one, &one);
}

void SessionOpen(benchmark::State& state) {
  const bool fresh = state.range(0) != 0;
  for (auto _ : state) {
    const FreshLoad load;
    if (!fresh) closePlugin(load.open());
    std::vector<AEffect*> built(kSessionInstances);
    std::vector<double> took(kSessionThreads);
    std::atomic<int> waiting{kSessionThreads};
    std::vector<std::thread> threads;
    for (int t = 0; t < kSessionThreads; ++t)
      threads.emplace_back([&, t] {
        pinSessionThread(t);
        warmHeap();
        waiting.fetch_sub(1);
        while (waiting.load() > 0) {
        }
        const Clock::time_point t0 = Clock::now();
        for (int n = t; n < kSessionInstances; n += kSessionThreads) built[n] = load.open();
        took[t] = seconds(t0, Clock::now());
      });
    for (std::thread& t : threads) t.join();
    state.SetIterationTime(*std::max_element(took.begin(), took.end()));
    for (AEffect* effect : built) closePlugin(effect);
  }
}

void Close(benchmark::State& state) {
  for (auto _ : state) {
    AEffect* effect = openPlugin();
    const Clock::time_point t0 = Clock::now();
    closePlugin(effect);
    const Clock::time_point t1 = Clock::now();
    state.SetIterationTime(seconds(t0, t1));
  }
}

// Other work on a shared machine only ever adds time, so the table shows the fastest
// repetition of each.
double fastest(const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); }

void modesAndBlocks(benchmark::internal::Benchmark* b) {
  b->ComputeStatistics("min", fastest);
  b->ArgNames({"mode", "block"});
  for (int mode : kModes)
    for (int block : kBlocks) b->Args({mode, block});
}

BENCHMARK(Renderer)->Apply(modesAndBlocks);
BENCHMARK(BaselinePath)->Apply(modesAndBlocks);
BENCHMARK(Avx2Path)->Apply(modesAndBlocks);
BENCHMARK(Avx128Path)->Apply(modesAndBlocks);
BENCHMARK(PlainLoop)->Apply(modesAndBlocks);
BENCHMARK(Floor)
    ->ComputeStatistics("min", fastest)
    ->ArgName("block")
    ->Arg(16)
    ->Arg(64)
    ->Arg(512)
    ->Arg(4096);
BENCHMARK(FirstInstance)
    ->ComputeStatistics("min", fastest)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond)
    ->Iterations(200);
BENCHMARK(Construction)
    ->ComputeStatistics("min", fastest)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond)
    ->Iterations(2000);
// Each repetition is one session, and the fastest of many is kept: a thread that another
// job holds off its core only waits.
BENCHMARK(SessionOpen)
    ->ComputeStatistics("min", fastest)
    ->ArgName("fresh")
    ->Arg(1)
    ->Arg(0)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond)
    ->Iterations(1)
    ->Repetitions(40);
BENCHMARK(Close)
    ->ComputeStatistics("min", fastest)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond)
    ->Iterations(2000);

// The CPU as /proc/cpuinfo names it: model name, and family and model where it has them.
std::string cpuName() {
  std::ifstream info("/proc/cpuinfo");
  std::string line, name = "unknown CPU", family, model;
  auto value = [&line] { return line.substr(line.find(':') + 2); };
  while (std::getline(info, line) && !line.empty()) {
    if (line.rfind("model name", 0) == 0)
      name = value();
    else if (line.rfind("cpu family", 0) == 0)
      family = value();
    else if (line.rfind("model", 0) == 0 && line.find(':') != std::string::npos &&
             line.find_first_not_of("model \t") == line.find(':'))
      model = value();
  }
  if (family.empty()) return name;
  return name + ", family " + family + " model " + model;
}

const char* pathName(zuvRenderPath path) {
  switch (path) {
    case zuvRenderPath::Avx2:
      return "AVX2";
    case zuvRenderPath::Avx128:
      return "128-bit AVX2";
    case zuvRenderPath::Baseline:
      break;
  }
  return "baseline";
}

// Keeps the fastest repetition of each benchmark (or its only run) and prints the table at the end.
class TableReporter : public benchmark::BenchmarkReporter {
 public:
  struct Result {
    double nsPerSample = 0;  // 0: not run
    double microseconds = 0;
    double heapBytes = 0;
    double objectBytes = 0;
  };

  bool ReportContext(const Context& /*context*/) override { return true; }

  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      if (run.error_occurred) {
        std::fprintf(stderr, "%s: %s\n", run.benchmark_name().c_str(), run.error_message.c_str());
        continue;
      }
      const bool min = run.run_type == Run::RT_Aggregate && run.aggregate_name == "min";
      const bool single = run.run_type == Run::RT_Iteration && run.repetitions <= 1;
      if (!min && !single) continue;
      const std::string& args = run.run_name.args;
      Result r;
      const auto items = run.counters.find("items_per_second");
      if (items != run.counters.end()) r.nsPerSample = 1e9 / items->second.value;
      r.microseconds = run.GetAdjustedRealTime();
      r.heapBytes = counter(run.counters, "heap_bytes");
      r.objectBytes = counter(run.counters, "object_bytes");
      merge(run.run_name.function_name + (args.empty() ? "" : "/" + args), r);
      std::fprintf(stderr, ".");
    }
  }

  // Keeps the faster of two figures for one benchmark: noise only ever adds time.
  void merge(const std::string& name, const Result& r) {
    const auto found = results.find(name);
    if (found == results.end()) {
      results[name] = r;
      return;
    }
    Result& kept = found->second;
    if (r.nsPerSample > 0 && (kept.nsPerSample <= 0 || r.nsPerSample < kept.nsPerSample))
      kept.nsPerSample = r.nsPerSample;
    kept.microseconds = std::min(kept.microseconds, r.microseconds);
    kept.heapBytes = std::max(kept.heapBytes, r.heapBytes);
    kept.objectBytes = std::max(kept.objectBytes, r.objectBytes);
  }

  // One line per benchmark, for a parent process that merges several runs.
  void write(FILE* to) const {
    for (const auto& [name, r] : results)
      std::fprintf(to, "%s %.17g %.17g %.17g %.17g\n", name.c_str(), r.nsPerSample, r.microseconds,
                   r.heapBytes, r.objectBytes);
  }
  void read(FILE* from) {
    char name[256];
    Result r;
    while (std::fscanf(from, "%255s %lg %lg %lg %lg", name, &r.nsPerSample, &r.microseconds,
                       &r.heapBytes, &r.objectBytes) == 5)
      merge(name, r);
  }

  void Finalize() override {}

  void print() const {
    std::fprintf(stderr, "\n");
    const zuvZelvorn probe(hostCallback);
    const benchmark::CPUInfo& cpu = benchmark::CPUInfo::Get();
    std::printf("CPU: %s (%d cores, %.0f MHz); renderer path: %s\n", cpuName().c_str(),
                cpu.num_cpus, cpu.cycles_per_second / 1e6, pathName(probe.renderPath()));
    std::printf(
        "ns/smp: nanoseconds per sample; Ms/s: million samples per second; xRT: multiples of "
        "real time at 44.1 kHz\n\n");
    std::printf("%-8s %5s | %-23s | %-23s | %-23s | %-26s | %10s %10s\n", "", "",
                "renderer (host call)", "plain loop", "floor (sweep only)",
                "each path forced, ns/smp", "renderer", "plain");
    std::printf("%-8s %5s | %7s %7s %7s | %7s %7s %7s | %7s %7s %7s | %8s %8s %8s | %10s %10s\n",
                "mode", "block", "ns/smp", "Ms/s", "xRT", "ns/smp", "Ms/s", "xRT", "ns/smp", "Ms/s",
                "xRT", "baseline", "AVX2", "128-bit", "/ floor", "/ renderer");
    for (int mode : kModes)
      for (int block : kBlocks) {
        const std::string args =
            "/mode:" + std::to_string(mode) + "/block:" + std::to_string(block);
        const double ren = find("Renderer" + args).nsPerSample;
        const double plain = find("PlainLoop" + args).nsPerSample;
        const double floor = find("Floor/block:" + std::to_string(block)).nsPerSample;
        std::printf("%-8s %5d | %s | %s | %s | %s %s %s | %10.2f %10.2f\n", modeName(mode), block,
                    rates(ren).c_str(), rates(plain).c_str(), rates(floor).c_str(),
                    nsOnly(find("BaselinePath" + args).nsPerSample).c_str(),
                    nsOnly(find("Avx2Path" + args).nsPerSample).c_str(),
                    nsOnly(find("Avx128Path" + args).nsPerSample).c_str(), ratio(ren, floor),
                    ratio(plain, ren));
      }
    const Result make = find("Construction");
    const double fresh = find("SessionOpen/fresh:1").microseconds;
    const double filled = find("SessionOpen/fresh:0").microseconds;
    std::printf(
        "\nconstruction (entry call to descriptor): first instance %.1f us, next instances "
        "%.2f us; effClose: %.1f us\n",
        find("FirstInstance").microseconds, make.microseconds, find("Close").microseconds);
    std::printf(
        "%d instances on %d threads at once, the slowest thread's %d: %.1f us from a fresh "
        "load; %.1f us once an instance exists, %.2f us each\n",
        kSessionInstances, kSessionThreads, kSessionInstances / kSessionThreads, fresh, filled,
        filled * kSessionThreads / kSessionInstances);
    std::printf("one instance: %.0f heap bytes (object %.0f bytes, of which the quad table %zu)\n",
                make.heapBytes, make.objectBytes, sizeof(zuvQuad) * zuvZelvorn::kTableSize);
  }

 private:
  static std::string rates(double ns) {
    char text[64];
    if (ns <= 0) return "      -       -       -";
    const double perSecond = 1e9 / ns;
    std::snprintf(text, sizeof text, "%7.3f %7.1f %7.0f", ns, perSecond / 1e6,
                  perSecond / kRealTimeRate);
    return text;
  }
  static std::string nsOnly(double ns) {
    char text[16];
    if (ns <= 0) return "       -";
    std::snprintf(text, sizeof text, "%8.3f", ns);
    return text;
  }
  static double ratio(double a, double b) { return a > 0 && b > 0 ? a / b : 0.0; }
  static double counter(const benchmark::UserCounters& counters, const char* name) {
    const auto c = counters.find(name);
    return c == counters.end() ? 0.0 : c->second.value;
  }
  Result find(const std::string& name) const {
    const auto found = results.find(name);
    return found == results.end() ? Result{} : found->second;
  }

  std::map<std::string, Result> results;
};
}  // namespace

// With --processes=N the benchmarks run in N processes one after the other and the table
// keeps each figure's fastest: on a shared machine a whole process can run slow.
int main(int argc, char** argv) {
  bool table = true;
  int processes = 1;
  std::vector<char*> args;
  for (int n = 0; n < argc; ++n) {
    if (std::strcmp(argv[n], "--table=false") == 0)
      table = false;
    else if (std::strncmp(argv[n], "--processes=", 12) == 0)
      processes = std::max(1, std::atoi(argv[n] + 12));
    else
      args.push_back(argv[n]);
  }
  int count = static_cast<int>(args.size());
  benchmark::Initialize(&count, args.data());
  if (benchmark::ReportUnrecognizedArguments(count, args.data())) return 1;
  // The copy lives in the temporary directory for the run and goes at its end.
  char copyPath[] = "/tmp/zelvorn-bench-XXXXXX.so";
  const int copyFd = mkstemps(copyPath, 3);
  if (copyFd < 0) return 1;
  {
    std::ifstream from(ZELVORN_PLUGIN_PATH, std::ios::binary);
    std::ofstream to(copyPath, std::ios::binary);
    to << from.rdbuf();
  }
  close(copyFd);
  freshCopy = copyPath;
  struct Remove {
    const char* path;
    ~Remove() { unlink(path); }
  } remove{copyPath};
  if (!table) {
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
  }
  TableReporter merged;
  for (int p = 0; p < processes; ++p) {
    int fds[2];
    if (pipe(fds) != 0) return 1;
    std::fflush(nullptr);
    const pid_t child = fork();
    if (child < 0) return 1;
    if (child == 0) {
      close(fds[0]);
      TableReporter reporter;
      benchmark::RunSpecifiedBenchmarks(&reporter);
      FILE* to = fdopen(fds[1], "w");
      reporter.write(to);
      std::fclose(to);
      _exit(0);
    }
    close(fds[1]);
    FILE* from = fdopen(fds[0], "r");
    merged.read(from);
    std::fclose(from);
    int status = 0;
    if (waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
      return 1;
  }
  merged.print();
  benchmark::Shutdown();
  return 0;
}
