/*
 * Loads one VST 2.4 library, checks the descriptor its entry point returns, and from then on turns
 * each request into a call through that descriptor's function pointers. The constructor either
 * ends with a checked effect_ or throws with no library left open, so the other methods use
 * effect_ without testing it. Calls from the plug-in come back through vstHostCallback, which
 * finds its host in effect->user or, while the entry point runs, in loadingHost. That pointer is
 * shared by all hosts, so plug-ins are to be loaded one at a time. Callers open first, then
 * resume, process and suspend.
 */
#include "vstHost.h"

#include <dlfcn.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace {
// Hosts were told 8 bytes for parameter texts but give far more; so do we, in case a
// plug-in writes past the convention.
constexpr size_t kTextBuffer = 512;
// Both limits are inclusive and only bound what the constructor accepts from a descriptor: 64
// channels pass, 65 are refused.
constexpr int32_t kMaxChannels = 64;
constexpr int32_t kMaxParams = 100000;

// The entry calls back before it has a descriptor to put our pointer into.
VstHost* loadingHost = nullptr;

VstHost* hostOf(AEffect* effect) {
  // The effect's own pointer wins once the constructor has set it. With neither pointer set the
  // result is null, and the callback falls back to 44100 Hz and 512 frames.
  if (effect != nullptr && effect->user != nullptr) return static_cast<VstHost*>(effect->user);
  return loadingHost;
}

void copyAnswer(void* ptr, const char* text, size_t size) {
  if (ptr == nullptr) return;
  // snprintf cuts the text to size and ends it with a NUL, so a size of 64 leaves room for 63
  // characters.
  std::snprintf(static_cast<char*>(ptr), size, "%s", text);
}
}  // namespace

intptr_t vstHostCallback(AEffect* effect, int32_t opcode, int32_t /*index*/, intptr_t /*value*/,
                         void* ptr, float /*opt*/) {
  VstHost* host = hostOf(effect);
  switch (opcode) {
    case audioMasterVersion:
      return 2400;
    case audioMasterGetSampleRate:
      // The answer travels as an integer, so any fraction of the rate is dropped.
      return host != nullptr ? static_cast<intptr_t>(host->sampleRate()) : 44100;
    case audioMasterGetBlockSize:
      return host != nullptr ? host->blockSize() : 512;
    case audioMasterGetVendorString:
      copyAnswer(ptr, "zuv", 64);
      return 1;
    case audioMasterGetProductString:
      copyAnswer(ptr, "zelvorn-render", 64);
      return 1;
    default:
      // Automation, idle, time info, MIDI and every can-do: an offline renderer has
      // none of them, and 0 is the answer that means so.
      return 0;
  }
}

std::string fourCharText(int32_t id) {
  const auto bits = static_cast<uint32_t>(id);
  std::string text;
  // Bytes are taken from the top down: 0x56737450 gives "VstP", and 0x41000042 gives "A..B".
  for (int shift = 24; shift >= 0; shift -= 8) {
    const auto c = static_cast<unsigned char>(bits >> shift);
    text += (c >= 0x20 && c < 0x7f) ? static_cast<char>(c) : '.';
  }
  return text;
}

VstHost::VstHost(const std::string& path) : path_(path) {
  struct stat st {};
  // Testing the path before dlopen lets a missing file and a directory each get a plain message of
  // their own.
  if (::stat(path.c_str(), &st) != 0)
    throw HostError("cannot open plug-in " + path + ": " + std::strerror(errno));
  if (!S_ISREG(st.st_mode)) throw HostError("plug-in " + path + " is not a file");

  // RTLD_LOCAL keeps its symbols to itself, as two plug-ins in one DAW need.
  library_ = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (library_ == nullptr) {
    // dlerror clears its message when read, so it is called once and kept. It may return null,
    // which must not reach the string concatenation.
    const char* why = ::dlerror();
    throw HostError("plug-in " + path + " is not a loadable shared library: " +
                    (why != nullptr ? why : "unknown reason"));
  }
  void* symbol = ::dlsym(library_, "VSTPluginMain");
  if (symbol == nullptr) symbol = ::dlsym(library_, "main");
  if (symbol == nullptr) {
    ::dlclose(library_);
    throw HostError("plug-in " + path + " exports no entry point (neither VSTPluginMain nor main)");
  }
  VstEntryProc entry = nullptr;
  static_assert(sizeof(entry) == sizeof(symbol));
  // The bytes are copied because standard C++ does not guarantee a cast from an object pointer to
  // a function pointer. The assertion above makes sure the sizes agree.
  std::memcpy(&entry, &symbol, sizeof(entry));

  // Callbacks made during the entry call reach this host, which still answers with its default
  // rate and block size because open has not run.
  loadingHost = this;
  AEffect* effect = entry(vstHostCallback);
  loadingHost = nullptr;

  // The order of the tests matters: null is ruled out before any field is read, and the magic
  // number before the other fields are given meaning. Only the first problem found is reported.
  std::string problem;
  if (effect == nullptr) {
    problem = "its entry point returned no effect (null)";
  } else if (effect->magic != kEffectMagic) {
    char hex[16];
    std::snprintf(hex, sizeof hex, "0x%08x", static_cast<uint32_t>(effect->magic));
    problem = std::string("its effect has the wrong magic number ") + hex +
              " (a VST 2 effect has 0x56737450, 'VstP')";
  } else if (effect->dispatcher == nullptr) {
    problem = "its effect has no dispatcher";
  } else if (effect->numInputs < 0 || effect->numInputs > kMaxChannels || effect->numOutputs < 0 ||
             effect->numOutputs > kMaxChannels) {
    problem = "its effect reports " + std::to_string(effect->numInputs) + " inputs and " +
              std::to_string(effect->numOutputs) + " outputs";
  } else if (effect->numParams < 0 || effect->numParams > kMaxParams) {
    problem = "its effect reports " + std::to_string(effect->numParams) + " parameters";
  } else if (effect->numParams > 0 &&
             (effect->setParameter == nullptr || effect->getParameter == nullptr)) {
    problem = "its effect has parameters but no parameter callbacks";
  }
  // A constructor that throws gets no destructor call, so the library has to be closed here.
  if (!problem.empty()) {
    // A descriptor we cannot trust is not closed: its dispatcher may be anything.
    ::dlclose(library_);
    throw HostError("plug-in " + path + ": " + problem);
  }
  effect_ = effect;
  effect_->user = this;
}

VstHost::~VstHost() {
  // A host destroyed while running, for instance when an exception leaves a render, is switched
  // off before it is closed. The library goes last because the dispatcher's code lives in it.
  if (resumed_) dispatch(effMainsChanged, 0, 0);
  // effClose also frees an effect that was created but never opened.
  dispatch(effClose);
  ::dlclose(library_);
}

intptr_t VstHost::dispatch(int32_t opcode, int32_t index, intptr_t value, void* ptr, float opt) {
  return effect_->dispatcher(effect_, opcode, index, value, ptr, opt);
}

void VstHost::open(double sampleRate, int32_t blockSize) {
  // Stored before effOpen, so that a plug-in asking for the rate or block size while it opens gets
  // the new values.
  sampleRate_ = sampleRate;
  blockSize_ = blockSize;
  dispatch(effOpen);
  opened_ = true;
  dispatch(effSetSampleRate, 0, 0, nullptr, static_cast<float>(sampleRate));
  dispatch(effSetBlockSize, 0, blockSize);
}

void VstHost::resume() {
  dispatch(effMainsChanged, 0, 1);
  resumed_ = true;
}

void VstHost::suspend() {
  dispatch(effMainsChanged, 0, 0);
  resumed_ = false;
}

std::string VstHost::text(int32_t opcode, int32_t index) {
  std::vector<char> buffer(kTextBuffer, '\0');
  dispatch(opcode, index, 0, buffer.data());
  // Bounds the string even if the plug-in filled the whole buffer without a NUL; at most 511
  // characters come back.
  buffer.back() = '\0';
  return std::string(buffer.data());
}

std::string VstHost::effectName() { return text(effGetEffectName, 0); }
std::string VstHost::vendorString() { return text(effGetVendorString, 0); }
std::string VstHost::productString() { return text(effGetProductString, 0); }
std::string VstHost::programName() { return text(effGetProgramName, 0); }
std::string VstHost::paramName(int32_t index) { return text(effGetParamName, index); }
std::string VstHost::paramLabel(int32_t index) { return text(effGetParamLabel, index); }
std::string VstHost::paramDisplay(int32_t index) { return text(effGetParamDisplay, index); }
intptr_t VstHost::vendorVersion() { return dispatch(effGetVendorVersion); }
intptr_t VstHost::vstVersion() { return dispatch(effGetVstVersion); }
std::string VstHost::programNameIndexed(int32_t index) {
  return text(effGetProgramNameIndexed, index);
}

float VstHost::getParameter(int32_t index) { return effect_->getParameter(effect_, index); }

void VstHost::setParameter(int32_t index, float value) {
  effect_->setParameter(effect_, index, value);
}

// The constructor does not test this function pointer. The caller must do so first, as render does
// together with the effFlagsCanReplacing flag.
void VstHost::processReplacing(float** inputs, float** outputs, int32_t frames) {
  effect_->processReplacing(effect_, inputs, outputs, frames);
}
