/*
 * Turns a string of input bytes into host calls on two instances of the effect and returns the
 * first broken expectation as text, or an empty string. A byte reader picks each action and its
 * arguments, so the same bytes give the same run. The calls meant to change something go to both
 * instances, while audio placement varies on the first only, which makes the second the reference
 * for its output. Beside them runs a small model of the parameter bits and the program name,
 * compared after each action that has not already failed. Closing destroys the instances, so a
 * close in mid-run is followed at once by a fresh pair and a fresh model.
 */
#include "host_actions.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "testHost.h"
#include "zuvZelvorn.h"

namespace zuvFuzz {
namespace {

using zuvTest::GuardedText;
using zuvTest::hostCallback;

// Input bytes, read front to back; past the end every read is 0.
class Bytes {
 public:
  // Keeps the caller's pointer without copying, so the input must outlive the reader.
  Bytes(const uint8_t* data, size_t size) : p_(data), n_(size) {}
  bool empty() const { return n_ == 0; }
  uint8_t u8() {
    // The pointer stays put once the count is 0, so an action cut short by the end of input still
    // gets a full set of arguments, filled with zeros.
    if (n_ == 0) return 0;
    --n_;
    return *p_++;
  }
  uint16_t u16() { return static_cast<uint16_t>(u8() | (u8() << 8)); }
  uint32_t u32() { return static_cast<uint32_t>(u16()) | (static_cast<uint32_t>(u16()) << 16); }
  int32_t i32() { return static_cast<int32_t>(u32()); }
  uint64_t u64() { return static_cast<uint64_t>(u32()) | (static_cast<uint64_t>(u32()) << 32); }

  // Mostly the interesting values, sometimes any bits at all.
  float anyFloat() {
    // Signed zeros, subnormals, infinities, a NaN, sample rates and values just past a limit:
    // 1.00000012 is the next float above 1. Adding or moving an entry changes what existing inputs
    // mean.
    static const float interesting[] = {
        0.0f,
        -0.0f,
        1.0f,
        0.5f,
        0.2f,
        0.7f,
        0.3f,
        -1.0f,
        2.0f,
        1.5f,
        -0.5f,
        1e-40f,
        -1e-40f,
        std::numeric_limits<float>::min(),
        1e6f,
        -1e6f,
        3.4e38f,
        -3.4e38f,
        std::numeric_limits<float>::infinity(),
        -std::numeric_limits<float>::infinity(),
        std::numeric_limits<float>::quiet_NaN(),
        44100.0f,
        48000.0f,
        192000.0f,
        2.5f,
        -44100.0f,
        1e30f,
        1.00000012f,
    };
    const uint8_t pick = u8();
    // There are 28 entries, so pick 45 gives entry 17, which is -3.4e38. Picks from 160 up consume
    // four more bytes and use them as raw float bits.
    if (pick < 160) return interesting[pick % (sizeof interesting / sizeof interesting[0])];
    return floatOf(u32());
  }
  // Mostly a parameter index near the valid ones, sometimes any number.
  int32_t anyIndex() {
    const uint8_t pick = u8();
    // The remainder 0 to 5 becomes -1 to 4, which covers the valid indices and both sides of them:
    // pick 5 gives 4, pick 6 gives -1.
    if (pick < 224) return static_cast<int32_t>(pick % 6) - 1;
    return i32();
  }

 private:
  const uint8_t* p_;
  size_t n_;
};

// Deterministic samples from a seed taken from the input.
class Noise {
 public:
  // The state must not be 0, because shifts and xors would keep it there for good. Doubling and
  // adding one makes it odd for any seed: seed 0 starts at 1.
  explicit Noise(uint64_t seed) : s_(seed * 2 + 1) {}
  uint32_t next() {
    s_ ^= s_ << 13;
    s_ ^= s_ >> 7;
    s_ ^= s_ << 17;
    return static_cast<uint32_t>(s_ >> 16);
  }
  // Keeps 24 bits, which a float holds exactly: 0 gives -1 and 16777215 gives 1 - 2^-23, so the
  // result lies in [-1, 1).
  float unit() { return static_cast<float>(next() >> 8) * 0x1p-23f - 1.0f; }

 private:
  uint64_t s_;
};

// Decides which opcodes dispatchAny expects to answer 0 as unknown. An opcode the effect starts to
// answer has to be listed here as well.
bool isKnownOpcode(int32_t opcode) {
  switch (opcode) {
    case effOpen:
    case effClose:
    case effSetProgram:
    case effGetProgram:
    case effSetProgramName:
    case effGetProgramName:
    case effGetParamLabel:
    case effGetParamDisplay:
    case effGetParamName:
    case effSetSampleRate:
    case effSetBlockSize:
    case effMainsChanged:
    case effGetProgramNameIndexed:
    case effGetEffectName:
    case effGetVendorString:
    case effGetProductString:
    case effGetVendorVersion:
    case effCanDo:
    case effGetVstVersion:
    case effCanBeAutomated:
      return true;
    default:
      return false;
  }
}

// What a host may rely on after any action: the last parameter values bit for bit and
// the program name as the effect keeps it.
struct Model {
  // Bits, not floats: a NaN would not equal itself, and -0 would pass for 0.
  uint32_t params[zuvZelvorn::kNumParams];
  std::string programName;
  // Set by the first block with at least one frame; checkState expects the exact starting state
  // until then and only ranges afterwards.
  bool rendered;
};

// Owns both instances from construction to destruction, which is why it cannot be copied: a copy
// would close the same pair twice.
class Session {
 public:
  Session() { openBoth(); }
  ~Session() { closeBoth(); }
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  // Ends at the end of input or at the first failure. It must end, since each step takes at least
  // the action byte. The reader comes by value, so the caller's own position does not move.
  std::string run(Bytes in) {
    for (action_ = 0; !in.empty() && failure_.empty(); ++action_) {
      step(in);
      if (failure_.empty()) checkModel();
    }
    return failure_;
  }

 private:
  // The action byte is taken modulo kActionCount, so that entry must stay last: with ten actions,
  // byte 23 selects 3, a block. Reordering or adding actions gives existing inputs another
  // meaning.
  enum Action : uint8_t {
    kDispatch,
    kSetParameter,
    kSampleRate,
    kBlock,
    kSetProgramName,
    kProgramNameQuery,
    kParameterText,
    kIdentityText,
    kReopen,
    kOtherProcessCalls,
    kActionCount
  };

  // What only parameter changes and blocks may move: the derived coefficients and the
  // renderer state, bit for bit.
  struct Engine {
    int32_t mode;
    uint32_t sweepFactor, outputGain, phase, increment;
    // Takes a snapshot, so it stays valid for comparison after the instance has moved on or been
    // replaced.
    explicit Engine(const zuvZelvorn* fx)
        : mode(fx->currentMode()),
          sweepFactor(bitsOf(fx->currentSweepFactor())),
          outputGain(bitsOf(fx->currentOutputGain())),
          phase(bitsOf(fx->currentPhase())),
          increment(bitsOf(fx->currentIncrement())) {}
    bool operator==(const Engine& o) const {
      return mode == o.mode && sweepFactor == o.sweepFactor && outputGain == o.outputGain &&
             phase == o.phase && increment == o.increment;
    }
  };

  void step(Bytes& in) {
    const uint8_t action = in.u8() % kActionCount;
    const Engine before(fxA_);
    // An effClose inside kDispatch replaces the instances just as kReopen does, so the action
    // alone does not tell whether the snapshot still belongs to the current fxA_. This count does.
    const uint64_t opened = opened_;
    act(action, in);
    // A sample rate is not exempt: through this interface it may not move the coefficients by
    // itself. Only parameters and blocks may, and new instances are not comparable.
    if (action != kSetParameter && action != kBlock && opened == opened_)
      expect(Engine(fxA_) == before,
             "a host call other than a parameter or a block moved "
             "the coefficients or the renderer state");
  }

  void act(uint8_t action, Bytes& in) {
    switch (action) {
      case kDispatch:
        dispatchAny(in);
        break;
      case kSetParameter:
        setParameter(in.anyIndex(), in.anyFloat());
        break;
      case kSampleRate: {
        const float rate = in.anyFloat();
        // The rate may be negative, infinite or NaN, and the answer must still be 0; step then
        // checks that nothing moved.
        expect(a_->dispatcher(a_, effSetSampleRate, 0, 0, nullptr, rate) == 0, "set sample rate");
        b_->dispatcher(b_, effSetSampleRate, 0, 0, nullptr, rate);
        break;
      }
      case kBlock:
        block(in);
        break;
      case kSetProgramName:
        setProgramName(in);
        break;
      case kProgramNameQuery: {
        const bool indexed = (in.u8() & 1) != 0;
        textQuery(indexed ? effGetProgramNameIndexed : effGetProgramName, in.anyIndex(),
                  static_cast<intptr_t>(in.i32()));
        break;
      }
      case kParameterText: {
        static const int32_t opcodes[] = {effGetParamName, effGetParamLabel, effGetParamDisplay};
        const int32_t opcode = opcodes[in.u8() % 3];
        textQuery(opcode, in.anyIndex(), 0);
        break;
      }
      case kIdentityText: {
        static const int32_t opcodes[] = {effGetEffectName, effGetVendorString,
                                          effGetProductString};
        textQuery(opcodes[in.u8() % 3], 0, 0);
        break;
      }
      case kReopen:
        closeBoth();
        openBoth();
        break;
      case kOtherProcessCalls:
        // Gives -5 to 58 frames, so negative and zero counts are covered too.
        otherProcessCalls(static_cast<int32_t>(in.u16() % 64) - 5);
        break;
      default:
        break;
    }
  }

  // Keeps the first failure only, as later ones are often its consequences. The action number
  // counts from 0.
  void expect(bool ok, const char* what) {
    if (!ok && failure_.empty()) failure_ = "action " + std::to_string(action_) + ": " + what;
  }

  void openBoth() {
    a_ = VSTPluginMain(hostCallback);
    b_ = VSTPluginMain(hostCallback);
    // The object pointer goes to the base class first and from there down to the effect, so the
    // compiler can adjust the address if the two differ.
    fxA_ = static_cast<zuvZelvorn*>(static_cast<AudioEffect*>(a_->object));
    fxB_ = static_cast<zuvZelvorn*>(static_cast<AudioEffect*>(b_->object));
    // The starting values come from A, so the next checkModel also proves that B opened with the
    // same ones.
    for (int32_t i = 0; i < zuvZelvorn::kNumParams; ++i)
      model_.params[i] = bitsOf(a_->getParameter(a_, i));
    model_.programName = "Zelvorn Tone Generator";
    model_.rendered = false;
    ++opened_;
  }

  // Afterwards all four pointers are dangling; in mid-run openBoth must follow before anything
  // else touches them.
  void closeBoth() {
    expect(a_->dispatcher(a_, effClose, 0, 0, nullptr, 0.0f) == 1, "effClose answers 1");
    b_->dispatcher(b_, effClose, 0, 0, nullptr, 0.0f);
  }

  // Any opcode with any arguments. Text opcodes get the buffer their answer needs; the
  // rest get no pointer or a guarded scratch buffer they must leave alone.
  void dispatchAny(Bytes& in) {
    const uint8_t pick = in.u8();
    // Picks below 200 stay within opcodes 0 to 89, for example 95 gives 5; the rest take any
    // 32-bit number.
    const int32_t opcode = pick < 200 ? pick % 90 : in.i32();
    const int32_t index = in.anyIndex();
    // Either 64 arbitrary bits or a small number from -1 to 2.
    const intptr_t value = (in.u8() & 1) != 0 ? static_cast<intptr_t>(in.u64())
                                              : static_cast<intptr_t>(in.u8() % 4) - 1;
    const float opt = in.anyFloat();
    const bool withScratch = (in.u8() & 1) != 0;
    // These opcodes cannot go through the plain call below: closing leaves dangling pointers,
    // renaming reads a string and must update the model, and the text queries write to their
    // buffer.
    switch (opcode) {
      case effClose:
        closeBoth();
        openBoth();
        return;
      case effSetProgramName:
        setProgramName(in);
        return;
      case effGetProgramName:
      case effGetParamLabel:
      case effGetParamDisplay:
      case effGetParamName:
      case effGetProgramNameIndexed:
      case effGetEffectName:
      case effGetVendorString:
      case effGetProductString:
        textQuery(opcode, index, value);
        return;
      default:
        break;
    }
    GuardedText scratch(64);
    char canDoText[] = "receiveVstMidiEvent";
    void* ptr = opcode == effCanDo ? canDoText : withScratch ? scratch.data() : nullptr;
    const intptr_t answer = a_->dispatcher(a_, opcode, index, value, ptr, opt);
    b_->dispatcher(b_, opcode, index, value, ptr, opt);
    // Checked after both calls, since A and B got the same pointer and either could have written
    // to it.
    expect(scratch.untouched(), "a pointer the opcode does not use was written");
    if (!isKnownOpcode(opcode)) expect(answer == 0, "an unknown opcode answers 0");
    if (opcode == effGetProgram) expect(answer == 0, "the one program is current");
    if (opcode == effGetVendorVersion) expect(answer == 1000, "vendor version");
    if (opcode == effGetVstVersion) expect(answer == 2400, "VST version");
    if (opcode == effCanDo) expect(answer == 0, "canDo answers 0");
    if (opcode == effCanBeAutomated) {
      const bool parameter = index >= 0 && index < zuvZelvorn::kNumParams;
      expect(answer == (parameter ? 1 : 0), "each parameter, and only they, can be automated");
    }
  }

  void setParameter(int32_t index, float value) {
    a_->setParameter(a_, index, value);
    b_->setParameter(b_, index, value);
    // The value is recorded unclamped, NaN included, because the effect must hand back exactly
    // what it was given. An unknown index leaves the model alone, so checkModel shows that no
    // parameter changed.
    if (index >= 0 && index < zuvZelvorn::kNumParams) model_.params[index] = bitsOf(value);
  }

  // A name of any length, possibly with a zero inside, in a buffer that ends exactly at
  // its terminator.
  void setProgramName(Bytes& in) {
    const size_t length = in.u16() % 600;
    Noise noise(in.u32());
    const bool anyBytes = (in.u8() & 1) != 0;
    // Allocated to the exact size, so reading past the terminator leaves the allocation, where a
    // memory checker can notice it.
    std::unique_ptr<char[]> name(new char[length + 1]);
    for (size_t n = 0; n < length; ++n)
      name[n] =
          anyBytes ? static_cast<char>(noise.next()) : static_cast<char>(' ' + noise.next() % 95);
    name[length] = '\0';
    expect(a_->dispatcher(a_, effSetProgramName, 0, 0, name.get(), 0.0f) == 0, "rename answers 0");
    b_->dispatcher(b_, effSetProgramName, 0, 0, name.get(), 0.0f);
    // Stops at an embedded zero or at the longest name the effect keeps, whichever comes first, so
    // the model is cut exactly where the effect must cut.
    model_.programName.assign(name.get(), strnlen(name.get(), zuvZelvorn::kProgramNameSize - 1));
  }

  // The buffer is only as large as the longest answer the opcode can give.
  static size_t bufferSize(int32_t opcode, int32_t index) {
    switch (opcode) {
      case effGetProgramName:
      case effGetProgramNameIndexed:
        return 32;
      case effGetParamDisplay:
        // Index 0 is the mode, whose longest name, "TONES+IN", has 8 characters and so needs 9
        // bytes with its terminator. Indices 1 and 2 get 12.
        return index == 1 || index == 2 ? 12 : 9;
      case effGetParamLabel:
      case effGetParamName:
        return 9;
      default:
        return 12;
    }
  }

  void textQuery(int32_t opcode, int32_t index, intptr_t value) {
    // Sized to the longest allowed answer, so even one byte too many damages the guard.
    GuardedText buf(bufferSize(opcode, index));
    const intptr_t answer = a_->dispatcher(a_, opcode, index, value, buf.data(), 0.0f);
    expect(buf.guardIntact(), "a text ran past its buffer");
    const bool paramText =
        opcode == effGetParamLabel || opcode == effGetParamDisplay || opcode == effGetParamName;
    const bool knownParam = index >= 0 && index < zuvZelvorn::kNumParams;
    if (paramText) {
      expect(answer == 0, "parameter texts answer 0");
      if (!knownParam) expect(buf.untouched(), "an unknown parameter's text was written");
      if (!knownParam) return;
      // Mode's display exists only for the three modes; every other text always.
      const int32_t mode = fxA_->currentMode();
      if (opcode == effGetParamDisplay && index == 0 && (mode < 0 || mode > 2)) {
        expect(buf.untouched(), "a mode without a name was shown");
        return;
      }
      expect(buf.terminated(), "a parameter text without terminator");
      if (opcode == effGetParamDisplay && index == 0) {
        const std::string t = buf.text();
        expect(t == "TONES" || t == "RING MOD" || t == "TONES+IN", "mode display");
      }
      return;
    }
    // There is one program, so only index 0 has a name; any other must answer 0 and leave the
    // buffer alone.
    if (opcode == effGetProgramNameIndexed && index != 0) {
      expect(answer == 0 && buf.untouched(), "an unknown program index was answered");
      return;
    }
    if (opcode == effGetProgramName || opcode == effGetProgramNameIndexed) {
      // The two queries differ in their answer: the current name comes with 0, the indexed one
      // with 1.
      expect(answer == (opcode == effGetProgramName ? 0 : 1), "program name answer");
      expect(buf.terminated() && buf.text() == model_.programName, "program name kept");
      return;
    }
    expect(answer == 1 && buf.terminated(), "identity text");
  }

  // A block of any length (also empty or negative) in place, crossed in place or in
  // separate buffers on A; always separate on B, whose output A's must equal.
  void block(Bytes& in) {
    // Gives -5 to 5000 frames: a raw 3 becomes -2, a raw 5005 becomes 5000.
    const int32_t frames = static_cast<int32_t>(in.u16() % 5006) - 5;
    const uint8_t placement = in.u8() % 3;
    const uint8_t kind = in.u8() % 4;
    Noise noise(in.u32());
    const size_t n = frames > 0 ? static_cast<size_t>(frames) : 0;
    std::vector<float> in0(n), in1(n);
    for (size_t k = 0; k < n; ++k) {
      for (float* x : {&in0[k], &in1[k]}) {
        switch (kind) {
          case 0:
            *x = 0.0f;
            break;
          case 1:
            *x = noise.unit();
            break;
          case 2:
            *x = noise.unit() * 1e6f;
            break;
          default:
            *x = floatOf(noise.next() ^ (noise.next() << 16));
            break;
        }
      }
    }
    // A NaN fails both comparisons and so clears the flag, as an infinity does. Noise scaled by
    // 1e6 still counts as moderate.
    bool moderateInput = true;
    for (size_t k = 0; k < n; ++k)
      moderateInput &= std::fabs(in0[k]) <= 1e6f && std::fabs(in1[k]) <= 1e6f;

    // Empty blocks get outputs that must stay as they are.
    const float sentinel = -7.0f;
    // At least four samples even for an empty block, so there is something to find untouched. A's
    // inputs are copies because in-place rendering overwrites them.
    std::vector<float> a0(in0), a1(in1), out0(std::max<size_t>(n, 4), sentinel),
        out1(out0.size(), sentinel), b0(out0), b1(out0);
    std::vector<float> bIn0(in0), bIn1(in1);
    float* aIns[2] = {a0.data(), a1.data()};
    float* aOuts[2] = {out0.data(), out1.data()};
    // Placement 1 writes each channel over its own input, 2 over the other channel's. The crossed
    // case fails if one output is written before both inputs of that frame have been read.
    if (placement == 1) {
      aOuts[0] = a0.data();
      aOuts[1] = a1.data();
    } else if (placement == 2) {
      aOuts[0] = a1.data();
      aOuts[1] = a0.data();
    }
    // The input vectors are empty here, so in-place outputs would leave nothing to check; the
    // sentinel buffers take their place.
    if (n == 0) {
      aOuts[0] = out0.data();
      aOuts[1] = out1.data();
    }
    float* bIns[2] = {bIn0.data(), bIn1.data()};
    float* bOuts[2] = {b0.data(), b1.data()};
    const float phase = fxA_->currentPhase(), increment = fxA_->currentIncrement();
    a_->processReplacing(a_, aIns, aOuts, frames);
    b_->processReplacing(b_, bIns, bOuts, frames);

    if (n == 0) {
      for (size_t k = 0; k < out0.size(); ++k)
        expect(out0[k] == sentinel && out1[k] == sentinel, "an empty block wrote output");
      expect(bitsOf(fxA_->currentPhase()) == bitsOf(phase) &&
                 bitsOf(fxA_->currentIncrement()) == bitsOf(increment),
             "an empty block moved the state");
    } else {
      // Must come before checkState, which would otherwise still demand the untouched starting
      // state.
      model_.rendered = true;
    }
    checkState(fxA_);
    checkState(fxB_);

    const float level = floatOf(model_.params[2]);
    // A NaN level fails both comparisons, so it too lifts the demand for finite output.
    const bool finiteExpected = moderateInput && level >= 0.0f && level <= 1.0f;
    for (size_t k = 0; k < n && failure_.empty(); ++k) {
      // Both channels must carry the same signal. Comparing bits lets equal NaNs match and tells
      // -0 from 0.
      expect(bitsOf(aOuts[0][k]) == bitsOf(aOuts[1][k]), "outputs differ between channels");
      expect(bitsOf(aOuts[0][k]) == bitsOf(b0[k]), "in-place output differs from separate");
      if (finiteExpected) expect(std::isfinite(aOuts[0][k]), "output not finite");
    }
  }

  void checkState(const zuvZelvorn* fx) {
    const float ph = fx->currentPhase(), inc = fx->currentIncrement();
    if (!model_.rendered) {
      // Exact values, so parameter changes and other calls before the first rendered frame must
      // leave phase and increment at their start.
      expect(ph == 0.0f && inc == 1.0f, "state changed before the first sample");
      return;
    }
    expect(ph > 0.0f && ph <= 511.0f, "phase left (0, 511]");
    expect(inc >= 1.0f && inc <= 2.0f, "increment left [1, 2]");
  }

  // The accumulating and the double-precision block calls have nothing behind them.
  void otherProcessCalls(int32_t frames) {
    // At least 4 even for negative counts, which keeps the conversion to an unsigned size in range
    // and leaves samples to inspect.
    const size_t n = static_cast<size_t>(std::max(frames, 4));
    // The input is not zero, so a call that added it to the output would show: -3 would become
    // -2.75.
    std::vector<float> f(n, 0.25f), g(n, -3.0f), h(n, -3.0f);
    std::vector<double> d(n, 0.25), e(n, -3.0), q(n, -3.0);
    float* fi[2] = {f.data(), f.data()};
    float* fo[2] = {g.data(), h.data()};
    double* di[2] = {d.data(), d.data()};
    double* dout[2] = {e.data(), q.data()};
    a_->process(a_, fi, fo, frames);
    a_->processDoubleReplacing(a_, di, dout, frames);
    for (size_t k = 0; k < n; ++k)
      expect(g[k] == -3.0f && h[k] == -3.0f && e[k] == -3.0 && q[k] == -3.0,
             "process or processDoubleReplacing wrote output");
  }

  void checkModel() {
    for (AEffect* e : {a_, b_}) {
      for (int32_t i = 0; i < zuvZelvorn::kNumParams; ++i)
        expect(bitsOf(e->getParameter(e, i)) == model_.params[i], "parameter value not kept");
    }
    // The nearest index on either side of the valid range must read as positive zero; -0 has other
    // bits and fails.
    for (int32_t i : {-1, zuvZelvorn::kNumParams})
      expect(bitsOf(a_->getParameter(a_, i)) == 0, "an unknown parameter reads other than 0");
    GuardedText name(32);
    // Read from B, since textQuery asks only A; a rename that reached one instance alone would
    // show up here.
    b_->dispatcher(b_, effGetProgramName, 0, 0, name.data(), 0.0f);
    expect(name.guardIntact() && name.terminated() && name.text() == model_.programName,
           "program name not kept");
  }

  AEffect* a_ = nullptr;
  AEffect* b_ = nullptr;
  zuvZelvorn* fxA_ = nullptr;
  zuvZelvorn* fxB_ = nullptr;
  Model model_{};
  size_t action_ = 0;
  // Counts how often a pair was opened; step compares it before and after an action to see whether
  // the instances were replaced.
  uint64_t opened_ = 0;
  std::string failure_;
};

}  // namespace

// An empty result means that all expectations held. Each call starts with a new pair of instances,
// so nothing in the session carries over from one input to the next.
std::string runHostActions(const uint8_t* data, size_t size) {
  Session session;
  return session.run(Bytes(data, size));
}

}  // namespace zuvFuzz
