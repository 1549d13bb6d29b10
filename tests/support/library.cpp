// Loading a plug-in library, the one part of a host that differs between the systems.
#include <string>

#include "testHost.h"

#if defined(_WIN32)
#include <windows.h>

namespace zuvTest {

namespace {
// Win32 wants backslashes in a path given to LoadLibrary.
std::string windowsPath(std::string path) {
  for (char& c : path)
    if (c == '/') c = '\\';
  return path;
}
}  // namespace

Library::Library(const std::string& path)
    : handle_(reinterpret_cast<void*>(LoadLibraryA(windowsPath(path).c_str()))) {
  // A throw here skips the destructor, so FreeLibrary never gets a null handle from a failed load.
  if (handle_ == nullptr)
    throw std::runtime_error("LoadLibrary " + path + ": error " + std::to_string(GetLastError()));
}

Library::~Library() { FreeLibrary(static_cast<HMODULE>(handle_)); }

void* Library::find(const char* name) const {
  return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(handle_), name));
}

// With FROM_ADDRESS the second argument is read as an address inside a module, not as a name.
// UNCHANGED_REFCOUNT leaves the module's count alone; without it each successful call would need
// its own FreeLibrary, or the destructor would no longer unload the library.
bool Library::owns(const void* address) const {
  HMODULE module = nullptr;
  return address != nullptr &&
         GetModuleHandleExA(
             GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
             static_cast<const char*>(address), &module) &&
         module == static_cast<HMODULE>(handle_);
}

}  // namespace zuvTest

#else
#include <dlfcn.h>
#include <link.h>

namespace zuvTest {

Library::Library(const std::string& path) : handle_(dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL)) {
  if (handle_ == nullptr) throw std::runtime_error("dlopen " + path + ": " + dlerror());
}

Library::~Library() { dlclose(handle_); }

void* Library::find(const char* name) const { return dlsym(handle_, name); }

// Compares the base of the image holding address with this library's load address. The two agree
// for a shared object linked at address zero, as is usual. The order of the tests matters: own is
// read only once dlinfo has filled it.
bool Library::owns(const void* address) const {
  link_map* own = nullptr;
  Dl_info where{};
  return address != nullptr && dlinfo(handle_, RTLD_DI_LINKMAP, &own) == 0 &&
         dladdr(address, &where) != 0 && where.dli_fbase != nullptr &&
         reinterpret_cast<uintptr_t>(where.dli_fbase) == own->l_addr;
}

}  // namespace zuvTest
#endif
