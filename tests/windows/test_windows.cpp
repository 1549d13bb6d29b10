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
#include "unloadCycles.h"
#include "vst2Host.h"
#include "vst3Host.h"

namespace {

// The VST 3 bundle is a directory, so version queries need the path of the binary inside it.
const std::string kVst3Binary =
    std::string(ZELVORN_VST3_BUNDLE) + "/Contents/x86_64-win/Zelvorn.vst3";

// Takes the braced text form that IIDFromString requires. Malformed text marks the test failed but
// doesn't stop it.
GUID guid(const wchar_t* text) {
  GUID g{};
  EXPECT_EQ(IIDFromString(text, &g), S_OK) << "parsing a GUID";
  return g;
}

// Points into the argument itself. Passing a temporary guid(...) works only within the same full
// expression, so don't store the result.
const char* bytes(const GUID& g) { return reinterpret_cast<const char*>(&g); }

TEST(WindowsVst3, IdsAreGuidsAndResultsHresults) {
  vst3host::Module module(ZELVORN_VST3_BUNDLE);
  vst3::IPluginFactory* f = module.factory();
  const GUID cid = guid(L"{29C193F8-1AD6-4223-8479-8FE60AE6EA22}");
  const GUID component = guid(L"{E831FF31-F2D5-4301-928E-BBEE25697802}");
  const GUID processor = guid(L"{42043F99-B7DA-453C-A569-E79D9AAEC33D}");

  vst3::PClassInfo info{};
  ASSERT_EQ(f->getClassInfo(0, &info), S_OK);
  // GUID's first three fields are little-endian in memory: 29C193F8 must appear in the class ID as
  // the bytes F8 93 C1 29.
  EXPECT_TRUE(IsEqualGUID(*reinterpret_cast<const GUID*>(info.cid), cid));
  EXPECT_EQ(f->getClassInfo(1, &info), E_INVALIDARG);

  // FUnknown is COM's IUnknown, as Windows declares it.
  void* obj = nullptr;
  EXPECT_EQ(f->queryInterface(bytes(IID_IUnknown), &obj), S_OK);
  // An interface ID stands where a class ID belongs. obj still holds the pointer from the query
  // above, so the null check that follows proves a refused creation clears it.
  EXPECT_EQ(f->createInstance(bytes(component), bytes(component), &obj), E_NOINTERFACE);
  EXPECT_EQ(obj, nullptr);
  ASSERT_EQ(f->createInstance(bytes(cid), bytes(component), &obj), S_OK);
  auto* c = static_cast<vst3::IComponent*>(obj);
  char controller[16];
  EXPECT_EQ(c->getControllerClassId(controller), E_NOTIMPL);
  // Bus index 1 must be refused before anything is written through the null pointer.
  EXPECT_EQ(c->getBusInfo(vst3::kAudio, vst3::kInput, 1, nullptr), E_INVALIDARG);
  void* p = nullptr;
  ASSERT_EQ(c->queryInterface(bytes(processor), &p), S_OK);
  auto* audio = static_cast<vst3::IAudioProcessor*>(p);
  EXPECT_EQ(audio->canProcessSampleSize(vst3::kSample32), S_OK);
  // S_FALSE is a success code that SUCCEEDED() would accept, so the exact value is compared.
  EXPECT_EQ(audio->canProcessSampleSize(vst3::kSample64), S_FALSE);
  // This gives back only the reference from queryInterface; c keeps its own from createInstance
  // and stays usable below.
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
  // Failures come back as text in parentheses, so the caller's comparison fails and prints the
  // cause.
  if (size == 0) return "(no version resource)";
  std::string data(size, '\0');
  if (!GetFileVersionInfoA(path.c_str(), 0, size, data.data())) return "(unreadable)";
  void* value = nullptr;
  UINT length = 0;
  // Only this one language and code page block is searched; a string stored under another block is
  // reported as missing.
  const std::string key = std::string("\\StringFileInfo\\040904B0\\") + name;
  if (!VerQueryValueA(data.data(), key.c_str(), &value, &length) || length == 0)
    return "(no " + std::string(name) + ")";
  // value points into data, so the text must be copied into the returned string before data is
  // destroyed.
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
    // rfind with position 0 can match only at the start, so 0 means the prefix is there and a
    // later occurrence doesn't count.
    EXPECT_EQ(versionString(b.path, "LegalCopyright").rfind("Copyright (c) ", 0), 0u) << b.name;
  }
}

// Committed private memory, walked region by region (wine reports no PrivateUsage), and
// the bytes in use in every heap of the process, msvcrt's malloc heap among them.
size_t committedBytes() {
  size_t sum = 0;
  MEMORY_BASIC_INFORMATION m{};
  // Each step moves to the end of the current region: base 0x10000 with size 0x3000 leads to
  // 0x13000. The walk ends when VirtualQuery rejects an address past the user range. Mapped files
  // and module images aren't MEM_PRIVATE and stay out of the sum.
  for (const char* p = nullptr; VirtualQuery(p, &m, sizeof m) == sizeof m;
       p = static_cast<const char*>(m.BaseAddress) + m.RegionSize)
    if (m.State == MEM_COMMIT && m.Type == MEM_PRIVATE) sum += m.RegionSize;
  return sum;
}

size_t heapBytes() {
  HANDLE heaps[256];
  // GetProcessHeaps returns the total number of heaps, which may exceed the array, so the cap
  // keeps the index below 256.
  const DWORD count = std::min<DWORD>(GetProcessHeaps(256, heaps), 256);
  size_t sum = 0;
  for (DWORD i = 0; i < count; ++i) {
    // HeapWalk starts at the first block only if the entry's lpData is null, hence a fresh zeroed
    // entry per heap. The lock keeps other threads from changing the heap between steps.
    PROCESS_HEAP_ENTRY e{};
    HeapLock(heaps[i]);
    while (HeapWalk(heaps[i], &e))
      if (e.wFlags & PROCESS_HEAP_ENTRY_BUSY) sum += e.cbData;
    HeapUnlock(heaps[i]);
  }
  return sum;
}

// GetModuleHandle adds no reference, so asking doesn't itself keep the module loaded.
bool loaded(const char* name) { return GetModuleHandleA(name) != nullptr; }

constexpr int32_t kFrames = 512;

struct CycleCase {
  const char* format;
  const char* module;
  zuvTest::UnloadCycle cycle;
};

const CycleCase kCycleCases[] = {
    {"vst2", "Zelvorn.dll",
     [](const zuvTest::Stereo& in) { return zuvTest::playOnce(ZELVORN_VST2_PATH, in); }},
    {"vst3", "Zelvorn.vst3",
     [](const zuvTest::Stereo& in) { return vst3host::playOnce(ZELVORN_VST3_BUNDLE, in); }},
    {"clap", "Zelvorn.clap",
     [](const zuvTest::Stereo& in) { return claphost::playOnce(ZELVORN_CLAP_PATH, in); }},
};

// The two gauges complement each other: heap bytes show small leaks inside pages already
// committed, and committed bytes show memory taken outside the heaps.
const zuvTest::MemoryGauges kWindowsMemory{heapBytes, committedBytes, "committed", true};

// GoogleTest finds this by argument-dependent lookup, so it must stay in CycleCase's namespace;
// without it, failures would print the struct's raw bytes.
void PrintTo(const CycleCase& c, std::ostream* os) { *os << c.format; }

class WindowsUnload : public testing::TestWithParam<CycleCase> {};

// Each time the module leaves the process (nothing pins it), and no cycle keeps memory
// in wine's heaps or committed pages.
TEST_P(WindowsUnload, AThousandCyclesUnloadAndKeepNoMemory) {
  const CycleCase& c = GetParam();
  zuvTest::expectCyclesKeepNoMemory(c.format, kFrames, c.cycle, kWindowsMemory,
                                    [&c] { return loaded(c.module); });
}

INSTANTIATE_TEST_SUITE_P(Formats, WindowsUnload, testing::ValuesIn(kCycleCases),
                         [](const testing::TestParamInfo<CycleCase>& i) {
                           // The format becomes the suffix of the test name, as in .../vst2, so it
                           // must be unique and hold only letters, digits or underscores.
                           return std::string(i.param.format);
                         });

}  // namespace
