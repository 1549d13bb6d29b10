// What a Windows host sees of the plug-ins beyond what every host sees: the VST 3 IDs as
// GUIDs and the results as HRESULTs, read with Windows' own definitions; the version
// resource Explorer and hosts show; and that a thousand LoadLibrary/FreeLibrary cycles
// unload the binaries and keep no memory.
#include <gtest/gtest.h>
// clang-format off
#include <windows.h>
#include <objbase.h>
#include <unknwn.h>
// clang-format on

#include <algorithm>
#include <string>

#include "clapHost.h"
#include "vst2Host.h"
#include "vst3Host.h"

namespace {

const std::string kVst3Binary =
    std::string(ZELVORN_VST3_BUNDLE) + "/Contents/x86_64-win/Zelvorn.vst3";

GUID guid(const wchar_t* text) {
  GUID g{};
  EXPECT_EQ(IIDFromString(text, &g), S_OK) << "parsing a GUID";
  return g;
}

const char* bytes(const GUID& g) { return reinterpret_cast<const char*>(&g); }

TEST(WindowsVst3, IdsAreGuidsAndResultsHresults) {
  vst3host::Module module(ZELVORN_VST3_BUNDLE);
  vst3::IPluginFactory* f = module.factory();
  const GUID cid = guid(L"{29C193F8-1AD6-4223-8479-8FE60AE6EA22}");
  const GUID component = guid(L"{E831FF31-F2D5-4301-928E-BBEE25697802}");
  const GUID processor = guid(L"{42043F99-B7DA-453C-A569-E79D9AAEC33D}");

  vst3::PClassInfo info{};
  ASSERT_EQ(f->getClassInfo(0, &info), S_OK);
  EXPECT_TRUE(IsEqualGUID(*reinterpret_cast<const GUID*>(info.cid), cid));
  EXPECT_EQ(f->getClassInfo(1, &info), E_INVALIDARG);

  // FUnknown is COM's IUnknown, as Windows declares it.
  void* obj = nullptr;
  EXPECT_EQ(f->queryInterface(bytes(IID_IUnknown), &obj), S_OK);
  EXPECT_EQ(f->createInstance(bytes(component), bytes(component), &obj), E_NOINTERFACE);
  EXPECT_EQ(obj, nullptr);
  ASSERT_EQ(f->createInstance(bytes(cid), bytes(component), &obj), S_OK);
  auto* c = static_cast<vst3::IComponent*>(obj);
  char controller[16];
  EXPECT_EQ(c->getControllerClassId(controller), E_NOTIMPL);
  EXPECT_EQ(c->getBusInfo(vst3::kAudio, vst3::kInput, 1, nullptr), E_INVALIDARG);
  void* p = nullptr;
  ASSERT_EQ(c->queryInterface(bytes(processor), &p), S_OK);
  auto* audio = static_cast<vst3::IAudioProcessor*>(p);
  EXPECT_EQ(audio->canProcessSampleSize(vst3::kSample32), S_OK);
  EXPECT_EQ(audio->canProcessSampleSize(vst3::kSample64), S_FALSE);
  audio->release();
  EXPECT_EQ(c->queryInterface(bytes(guid(L"{5BC32507-D060-49EA-A615-1B522B755B29}")), &p),
            E_NOINTERFACE);
  c->release();
}

// A string of the binary's version resource.
std::string versionString(const std::string& file, const char* name) {
  std::string path = file;
  for (char& ch : path)
    if (ch == '/') ch = '\\';
  DWORD ignored = 0;
  const DWORD size = GetFileVersionInfoSizeA(path.c_str(), &ignored);
  if (size == 0) return "(no version resource)";
  std::string data(size, '\0');
  if (!GetFileVersionInfoA(path.c_str(), 0, size, data.data())) return "(unreadable)";
  void* value = nullptr;
  UINT length = 0;
  const std::string key = std::string("\\StringFileInfo\\040904B0\\") + name;
  if (!VerQueryValueA(data.data(), key.c_str(), &value, &length) || length == 0)
    return "(no " + std::string(name) + ")";
  return static_cast<const char*>(value);
}

TEST(WindowsVersionResource, NamesWhatThePluginsTellHosts) {
  zuvTest::VstPlugin vst2(ZELVORN_VST2_PATH, 44100.0f, 64);
  const std::string vendor = vst2.text(effGetVendorString, 0);
  const std::string product = vst2.text(effGetEffectName, 0);
  vst3host::Module module(ZELVORN_VST3_BUNDLE);
  vst3::PFactoryInfo factory{};
  ASSERT_EQ(module.factory()->getFactoryInfo(&factory), S_OK);
  EXPECT_EQ(vendor, factory.vendor);

  const struct {
    std::string path, name;
  } binaries[] = {{ZELVORN_VST2_PATH, "Zelvorn.dll"},
                  {kVst3Binary, "Zelvorn.vst3"},
                  {ZELVORN_CLAP_PATH, "Zelvorn.clap"}};
  for (const auto& b : binaries) {
    EXPECT_EQ(versionString(b.path, "CompanyName"), vendor) << b.name;
    EXPECT_EQ(versionString(b.path, "ProductName"), product) << b.name;
    EXPECT_EQ(versionString(b.path, "ProductVersion"), ZELVORN_VERSION) << b.name;
    EXPECT_EQ(versionString(b.path, "FileVersion"), ZELVORN_VERSION) << b.name;
    EXPECT_EQ(versionString(b.path, "OriginalFilename"), b.name) << b.name;
    EXPECT_EQ(versionString(b.path, "LegalCopyright").rfind("Copyright (c) ", 0), 0u) << b.name;
  }
}

// Committed private memory, walked region by region (wine reports no PrivateUsage), and
// the bytes in use in every heap of the process, msvcrt's malloc heap among them.
size_t committedBytes() {
  size_t sum = 0;
  MEMORY_BASIC_INFORMATION m{};
  for (const char* p = nullptr; VirtualQuery(p, &m, sizeof m) == sizeof m;
       p = static_cast<const char*>(m.BaseAddress) + m.RegionSize)
    if (m.State == MEM_COMMIT && m.Type == MEM_PRIVATE) sum += m.RegionSize;
  return sum;
}

size_t heapBytes() {
  HANDLE heaps[256];
  const DWORD count = std::min<DWORD>(GetProcessHeaps(256, heaps), 256);
  size_t sum = 0;
  for (DWORD i = 0; i < count; ++i) {
    PROCESS_HEAP_ENTRY e{};
    HeapLock(heaps[i]);
    while (HeapWalk(heaps[i], &e))
      if (e.wFlags & PROCESS_HEAP_ENTRY_BUSY) sum += e.cbData;
    HeapUnlock(heaps[i]);
  }
  return sum;
}

bool loaded(const char* name) { return GetModuleHandleA(name) != nullptr; }

constexpr int32_t kFrames = 512;

zuvTest::Stereo vst2Cycle(const zuvTest::Stereo& in) {
  zuvTest::VstPlugin plugin(ZELVORN_VST2_PATH, 44100.0f, kFrames);
  plugin.setParameter(0, 0.8f);
  zuvTest::Stereo out = in;
  plugin.render(in, out, 0, kFrames);
  return out;
}

zuvTest::Stereo vst3Cycle(const zuvTest::Stereo& in) {
  vst3host::Module module(ZELVORN_VST3_BUNDLE);
  vst3host::Plugin plugin(module, 44100.0, kFrames);
  zuvTest::Stereo out = in;
  float* const ins[2] = {const_cast<float*>(in.left.data()), const_cast<float*>(in.right.data())};
  float* const outs[2] = {out.left.data(), out.right.data()};
  plugin.process(ins, outs, kFrames, {{0, 0, 0.8}});
  return out;
}

zuvTest::Stereo clapCycle(const zuvTest::Stereo& in) {
  claphost::Module module(ZELVORN_CLAP_PATH);
  claphost::Plugin plugin(module, 44100.0, kFrames);
  zuvTest::Stereo out = in;
  float* const ins[2] = {const_cast<float*>(in.left.data()), const_cast<float*>(in.right.data())};
  float* const outs[2] = {out.left.data(), out.right.data()};
  plugin.process(ins, outs, kFrames, claphost::EventList().value(0, 0, 2));
  plugin.load(plugin.save());
  return out;
}

struct CycleCase {
  const char* format;
  const char* module;
  zuvTest::Stereo (*cycle)(const zuvTest::Stereo&);
};

void PrintTo(const CycleCase& c, std::ostream* os) { *os << c.format; }

class WindowsUnload : public testing::TestWithParam<CycleCase> {};

// Load, make, play and release an instance, FreeLibrary: each time the module leaves the
// process (nothing pins it), and after the first cycles settle wine's heaps, a cycle
// that keeps even a small block adds it a thousand times over.
TEST_P(WindowsUnload, AThousandCyclesUnloadAndKeepNoMemory) {
  constexpr int kWarmUp = 20, kCycles = 1000;
  const CycleCase& c = GetParam();
  const zuvTest::Stereo in = zuvTest::testSignal(kFrames, 7);
  const zuvTest::Stereo first = c.cycle(in);
  ASSERT_FALSE(loaded(c.module)) << "FreeLibrary left " << c.module << " loaded";
  for (int n = 1; n < kWarmUp; ++n) c.cycle(in);
  const size_t heap0 = heapBytes(), committed0 = committedBytes();
  long changed = -1, stayed = -1;
  for (int n = 0; n < kCycles; ++n) {
    if (zuvTest::firstDifference(c.cycle(in), first) >= 0 && changed < 0) changed = n;
    if (loaded(c.module) && stayed < 0) stayed = n;
  }
  const double heapPerCycle = (static_cast<double>(heapBytes()) - heap0) / kCycles;
  const double committedPerCycle = (static_cast<double>(committedBytes()) - committed0) / kCycles;
  std::printf("%s: heap %+.1f B, committed %+.1f B per cycle\n", c.format, heapPerCycle,
              committedPerCycle);
  EXPECT_EQ(changed, -1) << "a reload sounded different";
  EXPECT_EQ(stayed, -1) << "a cycle left the module loaded";
  EXPECT_LT(heapPerCycle, 64.0);
  EXPECT_LT(committedPerCycle, 1024.0);
}

INSTANTIATE_TEST_SUITE_P(Formats, WindowsUnload,
                         testing::Values(CycleCase{"vst2", "Zelvorn.dll", vst2Cycle},
                                         CycleCase{"vst3", "Zelvorn.vst3", vst3Cycle},
                                         CycleCase{"clap", "Zelvorn.clap", clapCycle}),
                         [](const testing::TestParamInfo<CycleCase>& i) {
                           return std::string(i.param.format);
                         });

}  // namespace
