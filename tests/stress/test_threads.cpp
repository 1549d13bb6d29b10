// One thread renders without pause while others set parameters and read the texts and
// the program name, as a host's GUI and automation threads do. Run under ThreadSanitizer
// this is the race check; in every build it checks what the renderer gives meanwhile.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "testHost.h"
#include "zuvZelvorn.h"

namespace {

using zuvTest::GuardedText;
using zuvTest::hostCallback;

// Names the host threads give the program; a concurrent read may mix them byte by byte,
// but every byte must come from one of them at its own position.
const std::vector<std::string>& programNames() {
  // The first call builds the list, and the language makes other threads wait for that, after
  // which it is read without a lock. The lengths 0, 5, 31, 40 and 200 lie below, at and above the
  // 31 characters that isMixOfNames accepts.
  static const std::vector<std::string> names = {"Zelvorn Tone Generator", "",
                                                 std::string(5, 'a'),      std::string(31, 'b'),
                                                 std::string(40, 'c'),     std::string(200, 'd')};
  return names;
}

// Each position is judged alone. "aaaaabbb" passes: five characters from the 'a' name, then
// positions 5 to 7 from the 'b' names. "bbbbba" fails, because no name has an 'a' at position 5.
// An empty text passes, as one of the names is empty.
bool isMixOfNames(const std::string& text) {
  if (text.size() > 31) return false;
  for (size_t p = 0; p < text.size(); ++p) {
    bool found = false;
    for (const std::string& name : programNames())
      found |= p < name.size() && p < 31 && name[p] == text[p];
    if (!found) return false;
  }
  return true;
}

// Collects what went wrong on any thread; the test thread asserts on it.
class Failures {
 public:
  // Keeps the first 20 texts but counts every failure, so a fault repeated in each block can't
  // fill memory and still shows its full number.
  void add(const std::string& what) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (list_.size() < 20) list_.push_back(what);
    count_.fetch_add(1, std::memory_order_relaxed);
  }
  // Gives ok back so that a caller can leave its loop at the first fault. The string is built and
  // the lock taken on failure alone; locking on every passing check would order the threads among
  // themselves and could hide a race from ThreadSanitizer.
  bool check(bool ok, const char* what) {
    if (!ok) add(what);
    return ok;
  }
  int count() const { return count_.load(); }
  std::string summary() {
    std::lock_guard<std::mutex> lock(mutex_);
    std::string s;
    for (const std::string& f : list_) s += f + "\n";
    return s;
  }

 private:
  std::mutex mutex_;
  std::vector<std::string> list_;
  std::atomic<int> count_{0};
};

// The kind of values the host threads send. The renderer demands finite output under kWithinUnit
// alone, as arbitrary bits include NaN and infinity.
enum Stage : int { kWithinUnit = 1, kAnyBits = 2 };

struct Rig {
  AEffect* effect = VSTPluginMain(hostCallback);
  // The void pointer is turned into the base class first and then into the derived one, since a
  // direct cast would skip any adjustment between the two. It reads effect, which therefore has to
  // be declared before it.
  zuvZelvorn* fx = static_cast<zuvZelvorn*>(static_cast<AudioEffect*>(effect->object));
  std::atomic<int> stage{kWithinUnit};
  // Two stop flags, because the host threads end and start anew between the stages while the
  // renderer runs on.
  std::atomic<bool> stopRenderer{false};
  std::atomic<bool> stopHosts{false};
  std::atomic<uint64_t> blocks{0};
  Failures failures;

  // Closes the instance, so every thread that uses the rig has to be joined before it goes out of
  // scope.
  ~Rig() { effect->dispatcher(effect, effClose, 0, 0, nullptr, 0.0f); }

  // Waits until n more blocks are complete. The block that is under way at the call counts as the
  // first, so with n = 2 at least one block has both begun and ended during the wait.
  void waitForBlocks(uint64_t n) {
    const uint64_t target = blocks.load() + n;
    while (blocks.load(std::memory_order_acquire) < target) std::this_thread::yield();
  }
};

void renderLoop(Rig& rig, uint32_t seed) {
  std::mt19937 rng(seed);
  constexpr int32_t kMax = 4096;
  std::vector<float> in0(kMax), in1(kMax), out0(kMax), out1(kMax);
  std::uniform_real_distribution<float> sample(-1.0f, 1.0f);
  for (int32_t k = 0; k < kMax; ++k) {
    in0[k] = sample(rng);
    in1[k] = sample(rng);
  }
  float* ins[2] = {in0.data(), in1.data()};
  float* outs[2] = {out0.data(), out1.data()};
  // 4096 equals kMax, the length of the buffers, so a larger size needs a larger kMax. For 0 and
  // -1 the sample loop below doesn't run, but the phase and increment are checked all the same.
  const int32_t sizes[] = {1, 2, 3, 7, 32, 64, 100, 128, 255, 256, 511, 512, 1000, 4096, 0, -1};
  while (!rig.stopRenderer.load()) {
    const int32_t frames = sizes[rng() % (sizeof sizes / sizeof sizes[0])];
    // Read before rendering, so a block is held to the stage it began in even if the stage changes
    // meanwhile. That holds because the test starts the wild hosts only after waiting for such
    // blocks to end.
    const bool finiteExpected = rig.stage.load() == kWithinUnit;
    rig.effect->processReplacing(rig.effect, ins, outs, frames);
    const float ph = rig.fx->currentPhase(), inc = rig.fx->currentIncrement();
    // A NaN fails every one of these comparisons and so is reported like any value out of range.
    rig.failures.check(ph > 0.0f && ph <= 511.0f && inc >= 1.0f && inc <= 2.0f,
                       "renderer state out of range");
    for (int32_t k = 0; k < frames; ++k) {
      // Bits are compared because a NaN never equals itself, and identical NaNs on both channels
      // are no difference. Leaving at the first bad sample keeps one bad block from adding
      // thousands of failures.
      if (!rig.failures.check(bitsOf(out0[k]) == bitsOf(out1[k]), "channels differ")) break;
      if (finiteExpected &&
          !rig.failures.check(std::isfinite(out0[k]), "output not finite within [0, 1]"))
        break;
    }
    // Counted after the checks. The release pairs with the acquire in waitForBlocks, so whoever
    // sees the new count also sees what the block did.
    rig.blocks.fetch_add(1, std::memory_order_release);
  }
}

// In the second stage all 32 bits are random, which brings NaN, infinities, subnormals and huge
// values of either sign.
float hostValue(std::mt19937& rng, int stage) {
  if (stage == kWithinUnit) return std::uniform_real_distribution<float>(0.0f, 1.0f)(rng);
  return floatOf(static_cast<uint32_t>(rng()));
}

// Twelve of sixteen draws give -1 to 3, on the parameters and just beside them: a pick of 7 gives
// 7 % 5 - 1 = 1. The other four give any 32-bit number, negative ones included.
int32_t hostIndex(std::mt19937& rng) {
  const uint32_t pick = rng() % 16;
  return pick < 12 ? static_cast<int32_t>(pick % 5) - 1 : static_cast<int32_t>(rng());
}

// Other threads may change the parameter while its text is made, so no exact number can be
// expected, only the range. strtol stops at the first character that isn't part of an integer:
// "-12.3" reads as -12, and a text without a leading number reads as 0 and passes.
void checkDisplayNumber(Rig& rig, GuardedText& buf, int32_t index, int stage) {
  if (!rig.failures.check(buf.terminated() && buf.guardIntact(), "display text overran")) return;
  if (stage != kWithinUnit) return;
  const long shown = std::strtol(buf.text().c_str(), nullptr, 10);
  const long limit = index == 1 ? 100 : 20;
  rig.failures.check(shown >= -limit && shown <= limit, "display outside its range");
}

// The stage comes as an argument and isn't read from the rig, so a thread sends one kind of value
// for its whole life. The seed fixes its sequence of calls, but not how they interleave with the
// other threads.
void hostLoop(Rig& rig, uint32_t seed, int stage) {
  std::mt19937 rng(seed);
  const float rates[] = {22050.0f, 44100.0f, 48000.0f, 96000.0f, 192000.0f};
  const float oddRates[] = {0.0f, -44100.0f, NAN, INFINITY, 1.0f, 1e30f};
  while (!rig.stopHosts.load()) {
    AEffect* e = rig.effect;
    const int32_t index = hostIndex(rng);
    const bool known = index >= 0 && index < zuvZelvorn::kNumParams;
    switch (rng() % 9) {
      case 0:
      case 1:
        e->setParameter(e, index, hostValue(rng, stage));
        break;
      case 2: {
        const float v = e->getParameter(e, index);
        if (!known)
          rig.failures.check(bitsOf(v) == 0, "unknown parameter read other than 0");
        else if (stage == kWithinUnit)
          rig.failures.check(v >= 0.0f && v <= 1.0f, "parameter read outside what was set");
        break;
      }
      case 3:
      case 4: {
        const int32_t opcode = rng() % 2 == 0 ? effGetParamName : effGetParamLabel;
        GuardedText buf(9);
        e->dispatcher(e, opcode, index, 0, buf.data(), 0.0f);
        rig.failures.check(known ? buf.terminated() && buf.guardIntact() : buf.untouched(),
                           "name or label text");
        break;
      }
      case 5: {
        GuardedText buf(index == 1 || index == 2 ? 12 : 9);
        e->dispatcher(e, effGetParamDisplay, index, 0, buf.data(), 0.0f);
        if (!known) {
          rig.failures.check(buf.untouched(), "unknown parameter displayed");
        } else if (index == 0) {
          const std::string t = buf.text();
          // No text at all is accepted here, but a text that was written must be one of the three
          // in full, so one pieced together from two modes fails.
          rig.failures.check(
              buf.untouched() || (buf.guardIntact() && buf.terminated() &&
                                  (t == "TONES" || t == "RING MOD" || t == "TONES+IN")),
              "mode display");
        } else {
          checkDisplayNumber(rig, buf, index, stage);
        }
        break;
      }
      case 6: {
        // A copy of its own, because the dispatcher takes a writable pointer and the list of names
        // is shared between the threads.
        std::string name = programNames()[rng() % programNames().size()];
        e->dispatcher(e, effSetProgramName, 0, 0, name.data(), 0.0f);
        // The one program stays current whatever number a host asks for.
        e->dispatcher(e, effSetProgram, 0, static_cast<intptr_t>(rng() % 3) - 1, nullptr, 0.0f);
        rig.failures.check(e->dispatcher(e, effGetProgram, 0, 0, nullptr, 0.0f) == 0,
                           "program number");
        break;
      }
      case 7: {
        const bool indexed = rng() % 2 == 0;
        const int32_t program = indexed ? static_cast<int32_t>(rng() % 3) - 1 : 0;
        // Room for 31 characters and the terminator, the same limit as in isMixOfNames.
        GuardedText buf(32);
        const intptr_t answer =
            e->dispatcher(e, indexed ? effGetProgramNameIndexed : effGetProgramName, program,
                          static_cast<intptr_t>(rng()), buf.data(), 0.0f);
        // An indexed request for program -1 or 1 must answer 0 and write nothing; index 0 is
        // checked like the plain request, by its text.
        if (indexed && program != 0) {
          rig.failures.check(answer == 0 && buf.untouched(), "unknown program answered");
        } else {
          rig.failures.check(buf.guardIntact() && buf.terminated() && isMixOfNames(buf.text()),
                             "program name");
        }
        break;
      }
      default: {
        const float rate = stage == kWithinUnit
                               ? rates[rng() % (sizeof rates / sizeof rates[0])]
                               : oddRates[rng() % (sizeof oddRates / sizeof oddRates[0])];
        e->dispatcher(e, effSetSampleRate, 0, 0, nullptr, rate);
        break;
      }
    }
  }
}

// Returns only when its threads are joined, so hosts of two stages never overlap. The flag is
// cleared first because the run before left it set. Seeds are 1000 to 1002 for three threads in
// the first stage and 2000 to 2002 in the second, so no two threads share a sequence.
void runHosts(Rig& rig, int stage, int threads, std::chrono::milliseconds duration) {
  rig.stopHosts = false;
  std::vector<std::thread> hosts;
  for (int t = 0; t < threads; ++t)
    hosts.emplace_back(hostLoop, std::ref(rig), 1000u * static_cast<uint32_t>(stage) + t, stage);
  std::this_thread::sleep_for(duration);
  rig.stopHosts = true;
  for (std::thread& h : hosts) h.join();
}

}  // namespace

// Values within [0, 1] first, then any bits; in between, the renderer finishes the blocks
// that began under the first stage before any wild value arrives.
TEST(Threads, RendererAgainstParameterAndTextTraffic) {
  Rig rig;
  // One sample first, so that the state is in range before any block of 0 comes.
  std::vector<float> one(1);
  float* single[2] = {one.data(), one.data()};
  rig.effect->processReplacing(rig.effect, single, single, 1);
  std::thread renderer(renderLoop, std::ref(rig), 7u);
  rig.waitForBlocks(2);
  runHosts(rig, kWithinUnit, 3, std::chrono::milliseconds(1500));
  rig.stage = kAnyBits;
  rig.waitForBlocks(2);
  runHosts(rig, kAnyBits, 3, std::chrono::milliseconds(1500));
  rig.stopRenderer = true;
  renderer.join();
  // Without this, a renderer that hardly ran would pass for want of anything to check.
  EXPECT_GT(rig.blocks.load(), 10u);
  EXPECT_EQ(rig.failures.count(), 0) << rig.failures.summary();

  // After the storm, sane values make a sane sound again.
  AEffect* e = rig.effect;
  e->dispatcher(e, effSetSampleRate, 0, 0, nullptr, 44100.0f);
  // The second stage may have left any bits in any parameter, and an odd sample rate, so all of
  // them are set anew before the sound is judged.
  for (int32_t i = 0; i < zuvZelvorn::kNumParams; ++i) e->setParameter(e, i, 0.5f);
  std::vector<float> in(2048, 0.25f), out0(2048), out1(2048);
  float* ins[2] = {in.data(), in.data()};
  float* outs[2] = {out0.data(), out1.data()};
  e->processReplacing(e, ins, outs, 2048);
  for (float y : out0) ASSERT_TRUE(std::isfinite(y));
  EXPECT_GT(rig.fx->currentPhase(), 0.0f);
  EXPECT_LE(rig.fx->currentPhase(), 511.0f);
  EXPECT_GE(rig.fx->currentIncrement(), 1.0f);
  EXPECT_LE(rig.fx->currentIncrement(), 2.0f);
}

// Two host threads setting different parameters at once, say automation and the GUI:
// once both calls have returned, the coefficients must be those of the values now
// stored, not of a derivation that read a value the other thread was replacing.
TEST(Threads, SimultaneousParameterChangesLeaveNoStaleCoefficient) {
  // The reference is touched by the test thread alone, so its coefficients come from one orderly
  // derivation after another.
  zuvZelvorn fx(hostCallback);
  zuvZelvorn reference(hostCallback);
  constexpr int kRounds = 3000;
  constexpr int kSetters = zuvZelvorn::kNumParams;
  std::atomic<int> round{-1};
  std::atomic<int> done{0};
  std::vector<std::thread> setters;
  for (int t = 0; t < kSetters; ++t)
    setters.emplace_back([&, t] {
      std::mt19937 rng(static_cast<uint32_t>(t) + 1);
      std::uniform_real_distribution<float> value(0.0f, 1.0f);
      for (int r = 0; r < kRounds; ++r) {
        // Spin first, so that the setters start each round together.
        for (int spin = 0; round.load() < r; ++spin)
          if (spin > 20000) std::this_thread::yield();
        // Each setter has a parameter of its own, so every round changes each parameter once and
        // the calls collide only in what they derive together.
        fx.setParameter(t, value(rng));
        done.fetch_add(1);
      }
    });
  int stale = 0;
  for (int r = 0; r < kRounds; ++r) {
    // The count has to be cleared before the round is published. The other way round, a quick
    // setter's increment could be wiped out and the wait below would never end.
    done = 0;
    round = r;
    while (done.load() < kSetters) std::this_thread::yield();
    // All setters now spin for the next round, so nothing changes while the stored values are
    // copied and the coefficients compared.
    for (int32_t i = 0; i < zuvZelvorn::kNumParams; ++i)
      reference.setParameter(i, fx.getParameter(i));
    const bool same = fx.currentMode() == reference.currentMode() &&
                      bitsOf(fx.currentSweepFactor()) == bitsOf(reference.currentSweepFactor()) &&
                      bitsOf(fx.currentOutputGain()) == bitsOf(reference.currentOutputGain());
    stale += same ? 0 : 1;
  }
  // The setters stop by themselves after kRounds rounds, so they need no flag.
  for (std::thread& t : setters) t.join();
  EXPECT_EQ(stale, 0) << "rounds whose coefficients did not match the stored values";
}

// Output flipped by another thread while blocks render: each block must sound wholly at
// one of the two levels, as two instances held at each give it, never partly at both.
TEST(Threads, EachBlockRendersAtOneGain) {
  constexpr float kLow = 0.1f, kHigh = 0.9f;
  zuvZelvorn fx(hostCallback), low(hostCallback), high(hostCallback);
  fx.setParameter(2, kLow);
  low.setParameter(2, kLow);
  high.setParameter(2, kHigh);
  std::atomic<bool> stop{false};
  std::thread flipper([&] {
    for (bool up = true; !stop.load(std::memory_order_relaxed); up = !up)
      fx.setParameter(2, up ? kHigh : kLow);
  });

  constexpr int32_t kFrames = 2048;
  std::vector<float> in(kFrames), out[3][2];
  for (auto& channels : out)
    for (auto& channel : channels) channel.resize(kFrames);
  int lowBlocks = 0, highBlocks = 0, mixed = 0;
  // All three render every block, whichever one matches, so that their phase and sweep move on
  // together and the gain stays the only difference.
  for (int block = 0; block < 3000; ++block) {
    zuvZelvorn* effects[3] = {&fx, &low, &high};
    for (int e = 0; e < 3; ++e) {
      float* ins[2] = {in.data(), in.data()};
      float* outs[2] = {out[e][0].data(), out[e][1].data()};
      effects[e]->processReplacing(ins, outs, kFrames);
    }
    const size_t bytes = sizeof(float) * kFrames;
    // If both levels gave the same samples, such as silence, every match would be counted as low
    // and the check on highBlocks at the end would fail.
    if (std::memcmp(out[0][0].data(), out[1][0].data(), bytes) == 0)
      ++lowBlocks;
    else if (std::memcmp(out[0][0].data(), out[2][0].data(), bytes) == 0)
      ++highBlocks;
    else
      ++mixed;
  }
  stop = true;
  flipper.join();
  EXPECT_EQ(mixed, 0) << "blocks at both levels, of " << lowBlocks + highBlocks + mixed;
  // Both levels must have been heard, or the flipper never took effect and the absence of mixed
  // blocks proves nothing.
  EXPECT_GT(lowBlocks, 0);
  EXPECT_GT(highBlocks, 0);
}
