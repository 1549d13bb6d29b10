// Linked into every plug-in binary that carries its own libstdc++ and libgcc. Their code
// and ours would otherwise bind to the newest C library symbols of the build machine;
// here they bind to the oldest ones, so one binary loads on glibc 2.17 and later. The
// link wraps pow, pthread_once, __pthread_key_create and _dl_find_object to the
// functions below. Unloading gives back what the runtime allocated at load.
#include <dlfcn.h>
#include <link.h>
#include <pthread.h>

#include <cerrno>
#include <cstdint>

#include "zuvGlibcOldest.h"

namespace __gnu_cxx {
void __freeres() noexcept;
}

// A host that scans or reloads plug-ins would lose the runtime's emergency exception pool
// on every dlclose.
__attribute__((destructor)) static void freeRuntime() { __gnu_cxx::__freeres(); }

#ifdef ZUV_GLIBC_OLDEST

// Before glibc 2.34 the pthread functions live in libpthread, which a host need not
// have loaded: those references are weak.
extern "C" {
double zuvOldPow(double, double);
int zuvOldPthreadOnce(pthread_once_t*, void (*)()) __attribute__((weak));
int zuvOldPthreadKeyCreate(pthread_key_t*, void (*)(void*)) __attribute__((weak));
}
__asm__(".symver zuvOldPow, pow@" ZUV_GLIBC_OLDEST);
__asm__(".symver zuvOldPthreadOnce, pthread_once@" ZUV_GLIBC_OLDEST);
__asm__(".symver zuvOldPthreadKeyCreate, __pthread_key_create@" ZUV_GLIBC_OLDEST);

extern "C" {

// Same bits as the 2.29 version for every input the derivation gives it (all of them
// checked by zelvorn-pow-versions).
double __wrap_pow(double x, double y) { return zuvOldPow(x, y); }

// Without libpthread there is no second thread, so the first caller runs the function.
// Whether the symbol was found is fixed for the whole load, and the controls passed here
// are the runtime's own, so no real pthread_once ever sees one of ours.
int __wrap_pthread_once(pthread_once_t* once, void (*init)()) {
  if (zuvOldPthreadOnce != nullptr) return zuvOldPthreadOnce(once, init);
  if (__atomic_exchange_n(once, 1, __ATOMIC_ACQ_REL) == PTHREAD_ONCE_INIT) init();
  return 0;
}

// libgcc takes only this address, to learn whether threads exist; it is never null now,
// so the unwinder always takes its locks, which libc provides in every version.
int __wrap___pthread_key_create(pthread_key_t* key, void (*destructor)(void*)) {
  return zuvOldPthreadKeyCreate != nullptr ? zuvOldPthreadKeyCreate(key, destructor) : EAGAIN;
}

#ifdef DLFO_EH_SEGMENT_TYPE
// The unwinder of GCC 12 and later asks glibc 2.35's _dl_find_object for the frame data of
// each return address and has no fallback when it fails: every throw would terminate.
// dl_iterate_phdr gives the same answer in every version, under the loader's lock; a
// throw is rare here (an instance that cannot be built).
namespace {
struct Lookup {
  uintptr_t pc;
  dl_find_object* result;
};

int findObject(dl_phdr_info* info, size_t, void* data) {
  Lookup& lookup = *static_cast<Lookup*>(data);
  uintptr_t begin = UINTPTR_MAX, end = 0;
  bool holdsPc = false;
  void* frames = nullptr;
  for (ElfW(Half) i = 0; i < info->dlpi_phnum; ++i) {
    const ElfW(Phdr)& segment = info->dlpi_phdr[i];
    const uintptr_t start = info->dlpi_addr + segment.p_vaddr;
    if (segment.p_type == PT_LOAD) {
      if (start < begin) begin = start;
      if (start + segment.p_memsz > end) end = start + segment.p_memsz;
      holdsPc |= lookup.pc - start < segment.p_memsz;
    } else if (segment.p_type == DLFO_EH_SEGMENT_TYPE) {
      frames = reinterpret_cast<void*>(start);
    }
  }
  if (!holdsPc) return 0;
  *lookup.result = dl_find_object{};
  lookup.result->dlfo_map_start = reinterpret_cast<void*>(begin);
  lookup.result->dlfo_map_end = reinterpret_cast<void*>(end);
  lookup.result->dlfo_eh_frame = frames;
  return 1;
}
}  // namespace

int __wrap__dl_find_object(void* pc, dl_find_object* result) {
  Lookup lookup{reinterpret_cast<uintptr_t>(pc), result};
  return dl_iterate_phdr(findObject, &lookup) != 0 ? 0 : -1;
}
#endif

}  // extern "C"

#endif
