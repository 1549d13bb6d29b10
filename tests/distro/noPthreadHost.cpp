// no-pthread-host PLUGIN.so: a VST 2 host built without -pthread, as programs are on a C
// library before 2.34, where the thread functions live in libpthread and such a program
// never loads it. The plug-in's own runtime must then do without them: the host checks
// that libpthread stays out of the process, builds an instance and renders a block with
// it, then fails each allocation the entry makes, one at a time. A failed allocation
// throws inside the plug-in, which must unwind and hand back no instance; without the
// runtime's fallbacks the unwinder would end the process instead.
#include <dlfcn.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "aeffect.h"

extern "C" void* __libc_malloc(size_t size);

namespace {
bool counting = false;
int allocations = 0;
int failing = 0;  // the allocation that fails while counting; 0: none

bool libpthreadLoaded() {
  FILE* maps = std::fopen("/proc/self/maps", "r");
  if (maps == nullptr) {
    std::perror("no-pthread-host: /proc/self/maps");
    std::exit(1);
  }
  char line[4096];
  bool found = false;
  while (std::fgets(line, sizeof line, maps) != nullptr)
    found |= std::strstr(line, "libpthread") != nullptr;
  std::fclose(maps);
  return found;
}

intptr_t hostCallback(AEffect*, int32_t opcode, int32_t, intptr_t, void*, float) {
  return opcode == audioMasterVersion ? 2400 : 0;
}

AEffect* construct(AEffect* (*entry)(audioMasterCallback), int failAt) {
  allocations = 0;
  failing = failAt;
  counting = true;
  AEffect* effect = entry(hostCallback);
  counting = false;
  return effect;
}

// One block of the default sound over silence; the tone must be there.
bool render(AEffect* effect) {
  static float in[2][256], out[2][256];
  float* inputs[2] = {in[0], in[1]};
  float* outputs[2] = {out[0], out[1]};
  effect->dispatcher(effect, effOpen, 0, 0, nullptr, 0.0f);
  effect->dispatcher(effect, effSetSampleRate, 0, 0, nullptr, 44100.0f);
  effect->dispatcher(effect, effSetBlockSize, 0, 256, nullptr, 0.0f);
  effect->dispatcher(effect, effMainsChanged, 0, 1, nullptr, 0.0f);
  effect->processReplacing(effect, inputs, outputs, 256);
  effect->dispatcher(effect, effMainsChanged, 0, 0, nullptr, 0.0f);
  double sum = 0;
  for (float s : out[0]) sum += static_cast<double>(s) * s;
  const double rms = std::sqrt(sum / 256);
  std::printf("no-pthread-host: an instance rendered 256 frames, RMS %.4f\n", rms);
  return std::isfinite(rms) && rms > 0.01;
}
}  // namespace

// Every allocation of the process passes here, the plug-in's included (its operator new
// calls malloc); the one asked for fails.
extern "C" void* malloc(size_t size) {
  if (counting && ++allocations == failing) return nullptr;
  return __libc_malloc(size);
}

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: no-pthread-host PLUGIN.so\n");
    return 2;
  }
  if (libpthreadLoaded()) {
    std::fprintf(stderr,
                 "no-pthread-host: libpthread is loaded; build this host without -pthread\n");
    return 1;
  }
  void* library = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr) {
    std::fprintf(stderr, "no-pthread-host: %s\n", dlerror());
    return 1;
  }
  auto entry = reinterpret_cast<AEffect* (*)(audioMasterCallback)>(dlsym(library, "VSTPluginMain"));
  if (entry == nullptr || libpthreadLoaded()) {
    std::fprintf(stderr, "no-pthread-host: no VSTPluginMain, or the plug-in loaded libpthread\n");
    return 1;
  }

  AEffect* effect = construct(entry, 0);
  const int needed = allocations;
  if (effect == nullptr || effect->magic != kEffectMagic || !render(effect)) {
    std::fprintf(stderr, "no-pthread-host: no working instance\n");
    return 1;
  }
  effect->dispatcher(effect, effClose, 0, 0, nullptr, 0.0f);

  int refused = 0;
  for (int n = 1; n <= needed; ++n) {
    effect = construct(entry, n);
    if (effect == nullptr) {
      ++refused;
    } else {
      effect->dispatcher(effect, effClose, 0, 0, nullptr, 0.0f);
    }
  }
  std::printf(
      "no-pthread-host: the entry allocates %d times; failing each in turn gave no "
      "instance %d times, and the process went on\n",
      needed, refused);
  if (refused == 0) {
    std::fprintf(stderr, "no-pthread-host: no failed allocation reached the failure path\n");
    return 1;
  }
  // And after all those throws an instance still builds.
  effect = construct(entry, 0);
  if (effect == nullptr) {
    std::fprintf(stderr, "no-pthread-host: no instance after the failures\n");
    return 1;
  }
  effect->dispatcher(effect, effClose, 0, 0, nullptr, 0.0f);
  dlclose(library);
  if (libpthreadLoaded()) {
    std::fprintf(stderr, "no-pthread-host: libpthread was loaded on the way\n");
    return 1;
  }
  std::printf("no-pthread-host: libpthread never loaded\n");
  return 0;
}
