// The entry, the descriptor and the dispatcher as a host meets them.
#include <gtest/gtest.h>

#include "vst_host.h"

using namespace zuvTest;

// Both entry names must turn away a host that reports version 0, after asking for that version and
// nothing else. The counters are zeroed first because they outlive a single test and Instances
// elsewhere add to them.
TEST(Entry, VersionZeroGetsNullAndNoCallBeyondTheQuestion) {
  hostVersion = 0;
  versionCalls = 0;
  otherCalls = 0;
  for (const char* name : {"VSTPluginMain", "main"})
    EXPECT_EQ(entry(name)(hostCallback), nullptr) << name;
  // Put back before the checks because the value is shared with later tests, whose Instances need
  // a nonzero version to get an effect.
  hostVersion = 2400;
  // Two names, one version question each, make 2.
  EXPECT_EQ(versionCalls.load(), 2);
  EXPECT_EQ(otherCalls.load(), 0);
}

TEST(Entry, NoCallbackGetsNull) {
  for (const char* name : {"VSTPluginMain", "main"})
    EXPECT_EQ(entry(name)(nullptr), nullptr) << name;
}

TEST(Entry, AnyNonZeroVersionGetsADescriptor) {
  // -1 shows that the entry tests for nonzero, not for positive.
  for (intptr_t version : {intptr_t{1}, intptr_t{2}, intptr_t{2400}, intptr_t{-1}}) {
    hostVersion = version;
    AEffect* e = entry("VSTPluginMain")(hostCallback);
    ASSERT_NE(e, nullptr) << version;
    // No Instance owns this descriptor, so the test closes it itself; e must not be used after
    // effClose.
    EXPECT_EQ(e->dispatcher(e, effClose, 0, 0, nullptr, 0.0f), 1);
  }
  hostVersion = 2400;
}

TEST(Entry, MainIsTheSameFunction) {
  // Checked first because two failed lookups would also compare equal, as null.
  ASSERT_NE(entry("VSTPluginMain"), nullptr);
  EXPECT_EQ(entry("main"), entry("VSTPluginMain"));
  Instance viaMain("main");
  EXPECT_EQ(viaMain.effect->magic, kEffectMagic);
}

// dlsym on the handle also searches the plug-in's dependencies (libstdc++ and the
// sanitizer runtimes in sanitizer builds), so a hit counts only if the plug-in defines it.
TEST(Entry, NothingElseIsExported) {
  // Proves that owns() can say yes; without it, a lookup that found nothing would let the loop
  // below pass.
  ASSERT_TRUE(plugin().owns(plugin().find("VSTPluginMain")));
  // In the Itanium C++ ABI the mangled names are the type info of zuvZelvorn, operator new and
  // operator delete.
  for (const char* name : {"createEffectInstance", "_ZTI10zuvZelvorn", "_Znwm", "_ZdlPv"})
    EXPECT_FALSE(plugin().owns(plugin().find(name))) << name;
}

TEST(Entry, EachCallGivesItsOwnObject) {
  // Both are alive at once, so different addresses mean different objects; after a close the
  // allocator could hand out the same address again.
  Instance a, b;
  EXPECT_NE(a.effect, b.effect);
  EXPECT_NE(a.effect->object, b.effect->object);
  EXPECT_NE(a.effect->object, nullptr);
}

TEST(Descriptor, FreshFieldsAsAHostReadsThem) {
  Instance p;
  const AEffect& e = *p.effect;
  // A literal instead of kEffectMagic, so a change to that constant cannot hide a changed
  // descriptor.
  EXPECT_EQ(e.magic, 0x56737450);
  EXPECT_EQ(e.numPrograms, 1);
  EXPECT_EQ(e.numParams, 3);
  EXPECT_EQ(e.numInputs, 2);
  EXPECT_EQ(e.numOutputs, 2);
  EXPECT_EQ(e.flags, 0x18);
  EXPECT_EQ(e.initialDelay, 0);
  EXPECT_EQ(bitsOf(e.ioRatio), bitsOf(1.0f));
  EXPECT_EQ(e.uniqueID, 0x7a757668);
  EXPECT_EQ(e.version, 1);
  EXPECT_EQ(e.resvd1, 0);
  EXPECT_EQ(e.resvd2, 0);
  EXPECT_EQ(e.realQualities, 0);
  EXPECT_EQ(e.offQualities, 0);
  EXPECT_EQ(e.user, nullptr);
  for (char c : e.future) EXPECT_EQ(c, 0);
  // The callbacks must be callable even where they produce no sound, as process and
  // processDoubleReplacing do.
  EXPECT_NE(e.dispatcher, nullptr);
  EXPECT_NE(e.process, nullptr);
  EXPECT_NE(e.setParameter, nullptr);
  EXPECT_NE(e.getParameter, nullptr);
  EXPECT_NE(e.processReplacing, nullptr);
  EXPECT_NE(e.processDoubleReplacing, nullptr);
}

TEST(Identity, TextsLeaveTheRestOfTheBufferAlone) {
  struct Case {
    int32_t opcode;
    const char* text;
  };
  const Case cases[] = {
      {effGetEffectName, "Zelvorn"},
      {effGetVendorString, "zuv"},
      {effGetProductString, "zuv Zelvorn"},
  };
  Instance p;
  for (const Case& c : cases) {
    const auto t = p.text(c.opcode);
    EXPECT_EQ(t.result, 1) << c.text;
    EXPECT_EQ(t.text, c.text);
    EXPECT_TRUE(t.tailIntact) << c.text;
  }
}

TEST(Dispatcher, FixedAnswers) {
  struct Case {
    int32_t opcode;
    intptr_t answer;
  };
  const Case cases[] = {
      {effGetVendorVersion, 1000}, {effGetVstVersion, 2400}, {effOpen, 0},
      {effGetProgram, 0},          {effSetBlockSize, 0},     {effMainsChanged, 0},
  };
  Instance p;
  for (const Case& c : cases) EXPECT_EQ(p.dispatch(c.opcode), c.answer) << c.opcode;
  // The descriptor's version is 1 while effGetVendorVersion answers 1000; the two are separate
  // values and must not be merged.
  EXPECT_EQ(p.effect->version, 1);
  char midi[] = "receiveVstMidiEvent";
  EXPECT_EQ(p.dispatch(effCanDo, 0, 0, midi), 0);
}

// The parameter is in index; value is what Audacity fills instead, with 0 in index.
TEST(Dispatcher, CanBeAutomatedForEachParameterOnly) {
  struct Case {
    int32_t index;
    intptr_t value;
    intptr_t answer;
  };
  // Index alone decides: {0, 3} answers 1 because index 0 exists, though 3 is no parameter, and
  // {3, 1} answers 0 because a good value does not rescue a bad index.
  const Case cases[] = {{0, 0, 1}, {1, 0, 1}, {2, 0, 1}, {3, 0, 0},         {-1, 0, 0},
                        {0, 2, 1}, {0, 3, 1}, {3, 1, 0}, {INT32_MAX, 0, 0}, {INT32_MIN, 0, 0}};
  Instance p;
  for (const Case& c : cases)
    EXPECT_EQ(p.dispatch(effCanBeAutomated, c.index, c.value), c.answer)
        << c.index << ", " << c.value;
}

TEST(Dispatcher, UnknownOpcodesAnswerZeroAndChangeNothing) {
  // The reference receives no opcodes, so the final render shows whether the sweep over p
  // disturbed its sound.
  Instance p, reference;
  char buf[256];
  for (int32_t op = -3; op < 130; ++op) {
    // effClose would end p in mid-loop, and the others set state or switch processing; the sweep
    // is about opcodes that should leave the effect as it was.
    switch (op) {
      case effClose:
      case effSetProgramName:
      case effSetProgram:
      case effSetSampleRate:
      case effSetBlockSize:
      case effMainsChanged:
        continue;
      default:
        break;
    }
    // Refilled for each opcode because the known ones may write text here, which would be blamed
    // on the next unknown one.
    std::memset(buf, 'X', sizeof buf);
    const intptr_t answer = p.dispatch(op, 0, 0, buf, 0.0f);
    // Known opcodes are still sent, but their answer and text are not judged here; their effect on
    // the sound is, by the render at the end.
    const bool known = op == effOpen || op == effGetProgram || op == effGetProgramName ||
                       op == effGetParamLabel || op == effGetParamDisplay ||
                       op == effGetParamName || op == effGetProgramNameIndexed ||
                       op == effGetEffectName || op == effGetVendorString ||
                       op == effGetProductString || op == effGetVendorVersion || op == effCanDo ||
                       op == effGetVstVersion || op == effCanBeAutomated;
    if (!known) {
      EXPECT_EQ(answer, 0) << op;
      for (char c : buf) ASSERT_EQ(c, 'X') << op;
    }
  }
  EXPECT_EQ(p.render(64), reference.render(64));
}

TEST(Dispatcher, SetProgramAcceptsOnlyTheOneProgram) {
  Instance p;
  for (intptr_t value : {intptr_t{1}, intptr_t{-1}, intptr_t{7}, intptr_t{0}}) {
    EXPECT_EQ(p.dispatch(effSetProgram, 0, value), 0);
    EXPECT_EQ(p.dispatch(effGetProgram), 0) << value;
  }
}

TEST(Dispatcher, AccumulatingAndDoubleCallbacksLeaveOutputsAlone) {
  Instance p;
  // A default tone starts near 0.0387, so adding it would turn 7 into about 7.0387 and replacing
  // would lose the 7; only an untouched buffer passes.
  float in[4] = {1, 1, 1, 1}, out0[4] = {7, 7, 7, 7}, out1[4] = {7, 7, 7, 7};
  float* ins[2] = {in, in};
  float* outs[2] = {out0, out1};
  p.effect->process(p.effect, ins, outs, 4);
  double din[4] = {1, 1, 1, 1}, dout0[4] = {7, 7, 7, 7}, dout1[4] = {7, 7, 7, 7};
  double* dins[2] = {din, din};
  double* douts[2] = {dout0, dout1};
  p.effect->processDoubleReplacing(p.effect, dins, douts, 4);
  for (int k = 0; k < 4; ++k) {
    EXPECT_EQ(out0[k], 7.0f);
    EXPECT_EQ(out1[k], 7.0f);
    EXPECT_EQ(dout0[k], 7.0);
    EXPECT_EQ(dout1[k], 7.0);
  }
}

TEST(Lifecycle, SuspendAndResumeKeepTheSweepGoing) {
  Instance split, whole;
  std::vector<float> out = split.render(300);
  // Value 0 suspends and 1 resumes. A reset of phase or increment in either would make sample 300
  // differ from the unbroken render.
  split.dispatch(effMainsChanged, 0, 0);
  split.dispatch(effMainsChanged, 0, 1);
  const std::vector<float> second = split.render(300);
  out.insert(out.end(), second.begin(), second.end());
  EXPECT_EQ(out, whole.render(600));
}

TEST(Lifecycle, ClosingOneLeavesTheOtherAndANewOneIsFresh) {
  Instance fresh;
  const std::vector<float> expected = fresh.render(1000);
  // Held by pointer so that it can be closed while b is still alive.
  auto a = std::make_unique<Instance>();
  Instance b;
  a->set(1, 1.0f);
  a->render(500);
  a.reset();
  EXPECT_EQ(b.render(1000), expected);
  // Built after the close, possibly in the memory a gave back, so settings or phase left behind
  // there would show.
  Instance again;
  EXPECT_EQ(again.render(1000), expected);
  EXPECT_EQ(again.text(effGetProgramName).text, "Zelvorn Tone Generator");
}

TEST(Lifecycle, TheEffectNeverCallsTheHostAfterTheEntry) {
  otherCalls = 0;
  {
    // The inner scope closes the effect before the count is read, so construction and effClose are
    // covered too; the entry's version question has its own counter.
    Instance p;
    p.dispatch(effOpen);
    p.sampleRate(48000.0f);
    p.dispatch(effMainsChanged, 0, 1);
    p.set(0, 0.9f);
    p.render(128);
    p.dispatch(effMainsChanged, 0, 0);
  }
  EXPECT_EQ(otherCalls.load(), 0);
}
