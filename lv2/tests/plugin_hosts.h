// Hosts as small as the tests need: each loads a built plug-in with dlopen and drives it
// only through what the library exports, as a real host would.
#pragma once

#include <lv2/core/lv2.h>

#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include "vst2Host.h"
#include "zuvParameters.h"

namespace zuvTest {

// The LV2 build, opened through lv2_descriptor as lilv would, without the Turtle data.
class Lv2Plugin {
  static float defaultOf(int32_t index) { return kZuvParams[index].defaultValue; }

 public:
  static constexpr uint32_t kMode = 0, kRate = 1, kOutput = 2, kInL = 3, kInR = 4, kOutL = 5,
                            kOutR = 6;

  Lv2Plugin(const std::string& path, const char* uri, double sampleRate) : lib(path) {
    auto entry = lib.symbol<LV2_Descriptor_Function>("lv2_descriptor");
    for (uint32_t i = 0; (descriptor = entry(i)) != nullptr; ++i)
      if (std::strcmp(descriptor->URI, uri) == 0) break;
    if (descriptor == nullptr) throw std::runtime_error(std::string("no plug-in ") + uri);
    const LV2_Feature* const features[] = {nullptr};
    handle = descriptor->instantiate(descriptor, sampleRate, "", features);
    if (handle == nullptr) throw std::runtime_error("instantiate failed");
    connect(kMode, &controls[0]);
    connect(kRate, &controls[1]);
    connect(kOutput, &controls[2]);
  }
  ~Lv2Plugin() { descriptor->cleanup(handle); }
  Lv2Plugin(const Lv2Plugin&) = delete;
  Lv2Plugin& operator=(const Lv2Plugin&) = delete;

  void connect(uint32_t port, void* data) { descriptor->connect_port(handle, port, data); }
  void activate() { descriptor->activate(handle); }
  void deactivate() { descriptor->deactivate(handle); }
  void run(uint32_t frames) { descriptor->run(handle, frames); }

  // Renders frames [begin, begin + frames) of in into out in one run call.
  void render(const Stereo& in, Stereo& out, size_t begin, size_t frames) {
    connect(kInL, const_cast<float*>(in.left.data() + begin));
    connect(kInR, const_cast<float*>(in.right.data() + begin));
    connect(kOutL, out.left.data() + begin);
    connect(kOutR, out.right.data() + begin);
    run(static_cast<uint32_t>(frames));
  }

  // Where a host sets them first: the port defaults, which are the effect's own.
  float controls[3] = {defaultOf(0), defaultOf(1), defaultOf(2)};

 private:
  Library lib;
  const LV2_Descriptor* descriptor = nullptr;
  LV2_Handle handle = nullptr;
};

}  // namespace zuvTest
