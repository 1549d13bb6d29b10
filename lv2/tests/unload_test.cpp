// Both built binaries as hosts that scan, reload and run short of memory see them: an
// instance that cannot be built comes back as null through the binary's own unwinder,
// and loading, rendering and unloading a thousand times keeps no memory.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ostream>

#include "alloc_counter.h"
#include "plugin_hosts.h"

using zuvTest::hostCallback;
using zuvTest::Library;
using zuvTest::Lv2Plugin;
using zuvTest::Stereo;

namespace {

constexpr char kUri[] = "urn:zuv:zelvorn";
constexpr size_t kFrames = 512;

// The effect, then its two tables; in the LV2 build all three come from one throwing new.
TEST(ConstructionFailure, EachFailingAllocationGivesNullAndTheNextLoadWorks) {
  for (long failing = 1; failing <= 3; ++failing) {
    Library vst(ZELVORN_VST_PATH);
    const auto entry = vst.symbol<VstEntryProc>("VSTPluginMain");
    zuvTest::failAllocation(failing);
    AEffect* effect = entry(hostCallback);
    const bool vstReached = zuvTest::allocationFailed();
    zuvTest::failAllocation(0);
    EXPECT_TRUE(vstReached) << "vst, allocation " << failing;
    EXPECT_EQ(effect, nullptr) << "vst, allocation " << failing;

    Library lv2(ZELVORN_LV2_PATH);
    const LV2_Descriptor* d = lv2.symbol<LV2_Descriptor_Function>("lv2_descriptor")(0);
    ASSERT_NE(d, nullptr);
    const LV2_Feature* const features[] = {nullptr};
    zuvTest::failAllocation(failing);
    LV2_Handle handle = d->instantiate(d, 44100.0, "", features);
    const bool reached = zuvTest::allocationFailed();
    zuvTest::failAllocation(0);
    EXPECT_TRUE(reached) << "lv2, allocation " << failing;
    EXPECT_EQ(handle, nullptr) << "lv2, allocation " << failing;
    if (handle != nullptr) d->cleanup(handle);
  }
  Library vst(ZELVORN_VST_PATH);
  AEffect* effect = vst.symbol<VstEntryProc>("VSTPluginMain")(hostCallback);
  ASSERT_NE(effect, nullptr);
  effect->dispatcher(effect, effClose, 0, 0, nullptr, 0.0f);
}

struct Binary {
  const char* name;
  zuvTest::UnloadCycle cycle;
};

const Binary kBinaries[] = {
    {"vst2", [](const Stereo& in) { return zuvTest::playOnce(ZELVORN_VST_PATH, in); }},
    {"lv2",
     [](const Stereo& in) {
       Stereo out = in;
       Lv2Plugin p(ZELVORN_LV2_PATH, kUri, 44100.0);
       p.controls[0] = 0.8f;
       p.activate();
       p.render(in, out, 0, kFrames);
       p.deactivate();
       return out;
     }},
};

void PrintTo(const Binary& b, std::ostream* os) { *os << b.name; }

class Unload : public testing::TestWithParam<Binary> {};

TEST_P(Unload, AThousandCyclesKeepNoMemory) {
  zuvTest::expectCyclesKeepNoMemory(GetParam().name, kFrames, GetParam().cycle,
                                    zuvTest::processMemory());
}

INSTANTIATE_TEST_SUITE_P(Binaries, Unload, testing::ValuesIn(kBinaries),
                         [](const testing::TestParamInfo<Binary>& i) { return i.param.name; });

}  // namespace
