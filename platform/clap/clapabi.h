// Our declarations of the CLAP binary interface (1.2.10) on Linux x86-64 and aarch64:
// plain structs of data and C function pointers, written from the interface's documented
// facts. The asserts at the end pin every size, alignment and offset; both targets are
// LP64 with natural alignment, so one set of numbers holds for both.
#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>

namespace clap {

// Three 4-byte words make 12 bytes. Where a pointer follows this struct, as in PluginEntry, 4
// bytes of padding bring that pointer to offset 16.
struct Version {
  uint32_t major, minor, revision;
};
// compatible() looks at the major number alone, so a host with {1, 0, 0} passes and one with {0,
// 26, 0} is refused.
inline constexpr Version kVersion = {1, 2, 10};

// A plug-in runs under a host of any 1.x; 0.x was a draft with other layouts.
constexpr bool compatible(const Version& v) { return v.major >= 1; }

// Host and plug-in find each other's tables by comparing these characters. A changed letter still
// compiles and simply makes the factory or extension look absent.
inline constexpr char kPluginFactoryId[] = "clap.plugin-factory";
inline constexpr char kExtAudioPorts[] = "clap.audio-ports";
inline constexpr char kExtAudioPortsConfig[] = "clap.audio-ports-config";
inline constexpr char kExtParams[] = "clap.params";
inline constexpr char kExtState[] = "clap.state";
inline constexpr char kExtLatency[] = "clap.latency";
inline constexpr char kExtTail[] = "clap.tail";
inline constexpr char kExtRender[] = "clap.render";
inline constexpr char kExtThreadCheck[] = "clap.thread-check";
inline constexpr char kExtLog[] = "clap.log";
// Port types are compared by content as well. portType can point straight at one of these arrays,
// which live as long as the library stays loaded.
inline constexpr char kPortMono[] = "mono";
inline constexpr char kPortStereo[] = "stereo";

// All 32 bits set. No port, configuration or parameter may use it as its own id, because it stands
// for "none", for example in inPlacePair.
inline constexpr uint32_t kInvalidId = 0xFFFFFFFFu;
// The sizes include the terminating null, so a name holds at most 255 bytes of text. They are part
// of the layout: changing one moves the fields behind the array and breaks the asserts below.
inline constexpr size_t kNameSize = 256;
inline constexpr size_t kPathSize = 1024;

// The tables below refer to one another through pointers, for which a declared name is enough; the
// full layouts can then follow in any order.
struct Host;
struct Plugin;
struct PluginDescriptor;
struct Process;
struct EventHeader;
struct InputEvents;
struct OutputEvents;
struct IStream;
struct OStream;
struct AudioPortInfo;
struct ParamInfo;

// What a host reads from the library's exported entry symbol. It calls init first, asks for
// factories after that succeeded, and calls deinit last, when no plug-in instance is left.
struct PluginEntry {
  Version clapVersion;
  bool (*init)(const char* pluginPath);
  void (*deinit)();
  // The id decides the real type behind the untyped result: kPluginFactoryId yields a
  // PluginFactory. An unknown id yields null.
  const void* (*getFactory)(const char* factoryId);
};

// Every function takes the table itself as its first argument, which does the work of a C++ this
// pointer across a plain C interface.
struct PluginFactory {
  uint32_t (*getPluginCount)(const PluginFactory* factory);
  // Valid indexes run from 0 to getPluginCount() - 1. The descriptor stays the property of the
  // plug-in library, so the host must not free it.
  const PluginDescriptor* (*getPluginDescriptor)(const PluginFactory* factory, uint32_t index);
  // Returns null if the id is unknown or creation fails. The host's callbacks are off limits
  // during this call; they may be used from Plugin::init onwards.
  const Plugin* (*createPlugin)(const PluginFactory* factory, const Host* host,
                                const char* pluginId);
};

// After the padded version come nine pointers, 16 + 9 * 8 = 88 bytes. The struct owns no text, so
// the strings have to outlive every use the host makes of the descriptor.
struct PluginDescriptor {
  Version clapVersion;
  const char* id;
  const char* name;
  const char* vendor;
  const char* url;
  const char* manualUrl;
  const char* supportUrl;
  const char* version;
  const char* description;
  const char* const* features;  // ends with a null pointer
};

// One instance as the host sees it. The order of calls is init, activate, startProcessing, any
// number of process calls, stopProcessing, deactivate, destroy; activate to deactivate can repeat
// with new settings.
struct Plugin {
  const PluginDescriptor* desc;
  // Belongs to the plug-in: it stores its own object here, and each function gets back to that
  // object through its plugin argument.
  void* pluginData;
  bool (*init)(const Plugin* plugin);
  void (*destroy)(const Plugin* plugin);
  // The rate and both frame limits hold until deactivate, and framesCount of each block lies
  // between the limits. Buffers sized by maxFrames belong here, since process must not allocate.
  bool (*activate)(const Plugin* plugin, double sampleRate, uint32_t minFrames, uint32_t maxFrames);
  void (*deactivate)(const Plugin* plugin);
  // Runs on the audio thread, unlike activate, so it must not block or allocate.
  bool (*startProcessing)(const Plugin* plugin);
  void (*stopProcessing)(const Plugin* plugin);
  void (*reset)(const Plugin* plugin);
  // Returns a ProcessStatus value. That enum has int32_t as its underlying type, so its values
  // convert without change.
  int32_t (*process)(const Plugin* plugin, const Process* process);
  // The caller casts the result to the table that belongs to the id, so a wrong pairing of id and
  // table cannot be caught by the compiler. Null means that the extension is not supported.
  const void* (*getExtension)(const Plugin* plugin, const char* id);
  // The host's answer to Host::requestCallback, which lets work noticed on another thread be done
  // on the main thread.
  void (*onMainThread)(const Plugin* plugin);
};

// The mirror image of Plugin: hostData is the host's own, and the plug-in passes this pointer back
// unchanged as the first argument of each callback.
struct Host {
  Version clapVersion;
  void* hostData;
  const char* name;
  const char* vendor;
  const char* url;
  const char* version;
  const void* (*getExtension)(const Host* host, const char* extensionId);
  // Asks the host to deactivate and activate the plug-in again. The request returns at once and
  // the restart comes later, so the caller must not expect new settings on return.
  void (*requestRestart)(const Host* host);
  void (*requestProcess)(const Host* host);
  void (*requestCallback)(const Host* host);
};

// Zero is the error value, so returning false or 0 for "nothing special" reports a failed block. A
// normal block returns kProcessContinue.
enum ProcessStatus : int32_t {
  kProcessError = 0,
  kProcessContinue = 1,
  kProcessContinueIfNotQuiet = 2,
  kProcessTail = 3,
  kProcessSleep = 4,
};

// Process holds just a pointer to the transport, so its layout can wait until the event header it
// starts with is defined.
struct EventTransport;
// Samples are reached as data32[channel][frame] or data64[channel][frame], depending on which of
// the two pointers is set for the block.
struct AudioBuffer {
  float** data32;
  double** data64;
  uint32_t channelCount;
  uint32_t latency;
  // One bit per channel, set when all samples of that channel in the block are equal; 3 marks both
  // channels of a stereo port. It is a hint, and the samples must still be written.
  uint64_t constantMask;
};

// One block of work. The const on audioInputs protects the AudioBuffer structs, not the samples
// behind their pointers.
struct Process {
  int64_t steadyTime;
  uint32_t framesCount;
  // Null when the host runs without a transport, so it needs a check before use.
  const EventTransport* transport;
  const AudioBuffer* audioInputs;
  AudioBuffer* audioOutputs;
  uint32_t audioInputsCount;
  uint32_t audioOutputsCount;
  const InputEvents* inEvents;
  const OutputEvents* outEvents;
};

// Events --------------------------------------------------------------------------------

inline constexpr uint16_t kCoreEventSpaceId = 0;

// These numbers have this meaning only when the header's spaceId is kCoreEventSpaceId; another
// space may reuse them, so a reader tests spaceId before type.
enum EventType : uint16_t {
  kEventNoteOn = 0,
  kEventNoteOff = 1,
  kEventNoteChoke = 2,
  kEventNoteEnd = 3,
  kEventNoteExpression = 4,
  kEventParamValue = 5,
  kEventParamMod = 6,
  kEventParamGestureBegin = 7,
  kEventParamGestureEnd = 8,
  kEventTransport = 9,
  kEventMidi = 10,
  kEventMidiSysex = 11,
  kEventMidi2 = 12,
};

// Bits, not a sequence: an event that is live and must not be recorded carries 1 | 2 = 3.
enum EventFlags : uint32_t {
  kEventIsLive = 1,
  kEventDontRecord = 2,
};

// The first member of each event struct, at offset 0, so a pointer to it can be cast to the full
// event once spaceId and type have been checked. The size lets a reader copy or skip an event it
// does not know.
struct EventHeader {
  uint32_t size;  // the whole event, header included
  uint32_t time;  // frame in the block
  uint16_t spaceId;
  uint16_t type;
  uint32_t flags;
};

struct EventParamValue {
  EventHeader header;
  uint32_t paramId;
  // The pointer the plug-in gave in ParamInfo::cookie, meant to spare a lookup. It may be null,
  // and then paramId has to find the parameter.
  void* cookie;
  // In noteId, portIndex, channel and key, -1 matches anything; with -1 in all four the event
  // addresses the parameter as a whole.
  int32_t noteId;
  int16_t portIndex;
  int16_t channel;
  int16_t key;
  // In the parameter's own units between minValue and maxValue, not scaled to 0..1 as in VST 3.
  double value;
};

// Laid out like EventParamValue but with another meaning: amount is an offset on top of the value.
// A parameter at 0.5 with amount 0.2 sounds like 0.7, while the value to save and show stays 0.5.
struct EventParamMod {
  EventHeader header;
  uint32_t paramId;
  void* cookie;
  int32_t noteId;
  int16_t portIndex;
  int16_t channel;
  int16_t key;
  double amount;
};

// Brackets the value events of one user gesture, so that a host can record them as one movement.
struct EventParamGesture {
  EventHeader header;
  uint32_t paramId;
};

// Shared by note on, off, choke and end; header.type tells them apart.
struct EventNote {
  EventHeader header;
  int32_t noteId;
  int16_t portIndex;
  int16_t channel;
  int16_t key;
  double velocity;
};

// The Has bits tell which EventTransport fields may be read. With flags 1 + 16 = 17 the song plays
// at a known tempo, but songPosBeats means nothing.
enum TransportFlags : uint32_t {
  kTransportHasTempo = 1,
  kTransportHasBeatsTimeline = 2,
  kTransportHasSecondsTimeline = 4,
  kTransportHasTimeSignature = 8,
  kTransportIsPlaying = 16,
  kTransportIsRecording = 32,
  kTransportIsLoopActive = 64,
  kTransportIsWithinPreRoll = 128,
};

// Fixed-point times: this many units per beat and per second.
inline constexpr int64_t kBeatTimeFactor = int64_t{1} << 31;
// Divide by the factor to get seconds: 2.5 s is stored as 5368709120. The braces around int64_t
// matter, since 1 << 31 in a 32-bit int would not hold the result.
inline constexpr int64_t kSecTimeFactor = int64_t{1} << 31;

struct EventTransport {
  EventHeader header;
  uint32_t flags;
  int64_t songPosBeats;
  int64_t songPosSeconds;
  double tempo;
  // Added to tempo for every frame until the next transport information, which describes a tempo
  // ramp.
  double tempoInc;
  int64_t loopStartBeats;
  int64_t loopEndBeats;
  int64_t loopStartSeconds;
  int64_t loopEndSeconds;
  // In fixed-point beats like songPosBeats, so (songPosBeats - barStart) / kBeatTimeFactor gives
  // the beats since the bar began.
  int64_t barStart;
  int32_t barNumber;
  uint16_t tsigNum;
  uint16_t tsigDenom;
};

struct EventMidi {
  EventHeader header;
  uint16_t portIndex;
  uint8_t data[3];
};

// The events of one block, in order of time. An index must be below size(), and the returned event
// belongs to the list.
struct InputEvents {
  void* ctx;
  uint32_t (*size)(const InputEvents* list);
  const EventHeader* (*get)(const InputEvents* list, uint32_t index);
};

struct OutputEvents {
  void* ctx;
  // Stores a copy, so the event may live on the caller's stack. False means that it was not taken;
  // events have to be pushed in order of time.
  bool (*tryPush)(const OutputEvents* list, const EventHeader* event);
};

// Streams move fewer bytes per call than asked as they like; read gives 0 at the end and
// -1 on an error, write -1 on an error.
struct IStream {
  void* ctx;
  // Call in a loop: of 100 wanted bytes the first call may bring 60, and the next then asks for 40
  // at buffer + 60.
  int64_t (*read)(const IStream* stream, void* buffer, uint64_t size);
};

struct OStream {
  void* ctx;
  // A result below size is not a failure; the rest has to be offered again from the first
  // unwritten byte.
  int64_t (*write)(const OStream* stream, const void* buffer, uint64_t size);
};

// Extensions ----------------------------------------------------------------------------

enum AudioPortFlags : uint32_t {
  kAudioPortIsMain = 1,
  kAudioPortSupports64Bits = 2,
  kAudioPortPrefers64Bits = 4,
  // Ports carrying this bit must all run at one sample size, so a block cannot mix 32-bit and
  // 64-bit buffers among them.
  kAudioPortRequiresCommonSampleSize = 8,
};

struct AudioPortInfo {
  uint32_t id;
  char name[kNameSize];
  uint32_t flags;
  uint32_t channelCount;
  const char* portType;
  // The id of the port in the other direction that may share its buffer with this one, or
  // kInvalidId if there is none.
  uint32_t inPlacePair;
};

// Inputs and outputs are counted separately: index 0 exists once for each value of isInput.
struct PluginAudioPorts {
  uint32_t (*count)(const Plugin* plugin, bool isInput);
  bool (*get)(const Plugin* plugin, uint32_t index, bool isInput, AudioPortInfo* info);
};

struct AudioPortsConfig {
  uint32_t id;
  char name[kNameSize];
  uint32_t inputPortCount;
  uint32_t outputPortCount;
  // When false, the main input's channel count and port type say nothing; hasMainOutput works the
  // same way for its two fields.
  bool hasMainInput;
  uint32_t mainInputChannelCount;
  const char* mainInputPortType;
  bool hasMainOutput;
  uint32_t mainOutputChannelCount;
  const char* mainOutputPortType;
};

struct PluginAudioPortsConfig {
  uint32_t (*count)(const Plugin* plugin);
  bool (*get)(const Plugin* plugin, uint32_t index, AudioPortsConfig* config);
  // Takes the id from AudioPortsConfig, not the index given to get, and needs the plug-in to be
  // deactivated.
  bool (*select)(const Plugin* plugin, uint32_t configId);
};

// Bits to be combined: a stepped, automatable bypass is 1 + 16 + 32 = 49.
enum ParamInfoFlags : uint32_t {
  kParamIsStepped = 1u << 0,
  kParamIsPeriodic = 1u << 1,
  kParamIsHidden = 1u << 2,
  kParamIsReadonly = 1u << 3,
  kParamIsBypass = 1u << 4,
  kParamIsAutomatable = 1u << 5,
  kParamIsAutomatablePerNoteId = 1u << 6,
  kParamIsAutomatablePerKey = 1u << 7,
  kParamIsAutomatablePerChannel = 1u << 8,
  kParamIsAutomatablePerPort = 1u << 9,
  kParamIsModulatable = 1u << 10,
  kParamIsModulatablePerNoteId = 1u << 11,
  kParamIsModulatablePerKey = 1u << 12,
  kParamIsModulatablePerChannel = 1u << 13,
  kParamIsModulatablePerPort = 1u << 14,
  kParamRequiresProcess = 1u << 15,
  kParamIsEnum = 1u << 16,
};

struct ParamInfo {
  // Saved projects and automation refer to this id, so it must stay the same when parameters are
  // added or reordered; the index may change.
  uint32_t id;
  uint32_t flags;
  void* cookie;
  char name[kNameSize];
  char module[kPathSize];
  double minValue;
  double maxValue;
  double defaultValue;
};

// getInfo takes an index, while getValue and the text functions take an id. Mixing them up goes
// unnoticed as long as the two happen to be equal.
struct PluginParams {
  uint32_t (*count)(const Plugin* plugin);
  bool (*getInfo)(const Plugin* plugin, uint32_t paramIndex, ParamInfo* info);
  bool (*getValue)(const Plugin* plugin, uint32_t paramId, double* out);
  bool (*valueToText)(const Plugin* plugin, uint32_t paramId, double value, char* out,
                      uint32_t capacity);
  bool (*textToValue)(const Plugin* plugin, uint32_t paramId, const char* text, double* out);
  // Carries parameter events while process is not being called, and does not run at the same time
  // as process.
  void (*flush)(const Plugin* plugin, const InputEvents* in, const OutputEvents* out);
};

enum ParamRescanFlags : uint32_t {
  kParamRescanValues = 1,
  kParamRescanText = 2,
  kParamRescanInfo = 4,
  // Covers changes to the parameter list itself, which need the plug-in to be deactivated; the
  // smaller flags do not.
  kParamRescanAll = 8,
};

struct HostParams {
  void (*rescan)(const Host* host, uint32_t flags);
  void (*clear)(const Host* host, uint32_t paramId, uint32_t flags);
  void (*requestFlush)(const Host* host);
};

struct PluginState {
  bool (*save)(const Plugin* plugin, const OStream* stream);
  bool (*load)(const Plugin* plugin, const IStream* stream);
};

struct HostState {
  // For changes the host cannot see; parameter events sent to it already mark the project as
  // changed.
  void (*markDirty)(const Host* host);
};

struct PluginLatency {
  uint32_t (*get)(const Plugin* plugin);
};

struct HostLatency {
  // Latency is fixed while the plug-in is active, so a change goes through requestRestart and is
  // reported during the next activate.
  void (*changed)(const Host* host);
};

struct PluginTail {
  // In frames; values from the largest int32_t upwards stand for an endless tail.
  uint32_t (*get)(const Plugin* plugin);
};

enum RenderMode : int32_t {
  kRenderRealtime = 0,
  kRenderOffline = 1,
};

struct PluginRender {
  bool (*hasHardRealtimeRequirement)(const Plugin* plugin);
  bool (*set)(const Plugin* plugin, int32_t mode);
};

struct HostThreadCheck {
  bool (*isMainThread)(const Host* host);
  bool (*isAudioThread)(const Host* host);
};

// The last two values name the side that broke the rules; they are not steps above fatal.
enum LogSeverity : int32_t {
  kLogDebug = 0,
  kLogInfo = 1,
  kLogWarning = 2,
  kLogError = 3,
  kLogFatal = 4,
  kLogHostMisbehaving = 5,
  kLogPluginMisbehaving = 6,
};

struct HostLog {
  void (*log)(const Host* host, int32_t severity, const char* msg);
};

// Layouts -------------------------------------------------------------------------------

#define ZUV_CLAP_LAYOUT(type, size, align)                     \
  static_assert(sizeof(type) == (size), #type " size");        \
  static_assert(alignof(type) == (align), #type " alignment"); \
  static_assert(std::is_standard_layout_v<type>, #type " is plain data")
// The message joins type and field, so a shifted field fails the build as, for example,
// "Version.minor offset". offsetof relies on the standard layout that the macro above asserts.
#define ZUV_CLAP_AT(type, field, offset) \
  static_assert(offsetof(type, field) == (offset), #type "." #field " offset")

// The offsets below assume 8-byte data and function pointers and a 1-byte bool; this check fails
// first and plainly on another target.
static_assert(sizeof(void*) == 8 && sizeof(void (*)()) == 8 && sizeof(bool) == 1, "LP64");

ZUV_CLAP_LAYOUT(Version, 12, 4);
ZUV_CLAP_AT(Version, major, 0);
ZUV_CLAP_AT(Version, minor, 4);
ZUV_CLAP_AT(Version, revision, 8);

ZUV_CLAP_LAYOUT(PluginEntry, 40, 8);
ZUV_CLAP_AT(PluginEntry, clapVersion, 0);
ZUV_CLAP_AT(PluginEntry, init, 16);
ZUV_CLAP_AT(PluginEntry, deinit, 24);
ZUV_CLAP_AT(PluginEntry, getFactory, 32);

ZUV_CLAP_LAYOUT(PluginFactory, 24, 8);
ZUV_CLAP_AT(PluginFactory, getPluginCount, 0);
ZUV_CLAP_AT(PluginFactory, getPluginDescriptor, 8);
ZUV_CLAP_AT(PluginFactory, createPlugin, 16);

ZUV_CLAP_LAYOUT(PluginDescriptor, 88, 8);
ZUV_CLAP_AT(PluginDescriptor, clapVersion, 0);
ZUV_CLAP_AT(PluginDescriptor, id, 16);
ZUV_CLAP_AT(PluginDescriptor, name, 24);
ZUV_CLAP_AT(PluginDescriptor, vendor, 32);
ZUV_CLAP_AT(PluginDescriptor, url, 40);
ZUV_CLAP_AT(PluginDescriptor, manualUrl, 48);
ZUV_CLAP_AT(PluginDescriptor, supportUrl, 56);
ZUV_CLAP_AT(PluginDescriptor, version, 64);
ZUV_CLAP_AT(PluginDescriptor, description, 72);
ZUV_CLAP_AT(PluginDescriptor, features, 80);

ZUV_CLAP_LAYOUT(Plugin, 96, 8);
ZUV_CLAP_AT(Plugin, desc, 0);
ZUV_CLAP_AT(Plugin, pluginData, 8);
ZUV_CLAP_AT(Plugin, init, 16);
ZUV_CLAP_AT(Plugin, destroy, 24);
ZUV_CLAP_AT(Plugin, activate, 32);
ZUV_CLAP_AT(Plugin, deactivate, 40);
ZUV_CLAP_AT(Plugin, startProcessing, 48);
ZUV_CLAP_AT(Plugin, stopProcessing, 56);
ZUV_CLAP_AT(Plugin, reset, 64);
ZUV_CLAP_AT(Plugin, process, 72);
ZUV_CLAP_AT(Plugin, getExtension, 80);
ZUV_CLAP_AT(Plugin, onMainThread, 88);

ZUV_CLAP_LAYOUT(Host, 88, 8);
ZUV_CLAP_AT(Host, clapVersion, 0);
ZUV_CLAP_AT(Host, hostData, 16);
ZUV_CLAP_AT(Host, name, 24);
ZUV_CLAP_AT(Host, vendor, 32);
ZUV_CLAP_AT(Host, url, 40);
ZUV_CLAP_AT(Host, version, 48);
ZUV_CLAP_AT(Host, getExtension, 56);
ZUV_CLAP_AT(Host, requestRestart, 64);
ZUV_CLAP_AT(Host, requestProcess, 72);
ZUV_CLAP_AT(Host, requestCallback, 80);

// framesCount ends at 12 and the pointers need multiples of 8, so transport starts at 16.
ZUV_CLAP_LAYOUT(Process, 64, 8);
ZUV_CLAP_AT(Process, steadyTime, 0);
ZUV_CLAP_AT(Process, framesCount, 8);
ZUV_CLAP_AT(Process, transport, 16);
ZUV_CLAP_AT(Process, audioInputs, 24);
ZUV_CLAP_AT(Process, audioOutputs, 32);
ZUV_CLAP_AT(Process, audioInputsCount, 40);
ZUV_CLAP_AT(Process, audioOutputsCount, 44);
ZUV_CLAP_AT(Process, inEvents, 48);
ZUV_CLAP_AT(Process, outEvents, 56);

ZUV_CLAP_LAYOUT(AudioBuffer, 32, 8);
ZUV_CLAP_AT(AudioBuffer, data32, 0);
ZUV_CLAP_AT(AudioBuffer, data64, 8);
ZUV_CLAP_AT(AudioBuffer, channelCount, 16);
ZUV_CLAP_AT(AudioBuffer, latency, 20);
ZUV_CLAP_AT(AudioBuffer, constantMask, 24);

ZUV_CLAP_LAYOUT(EventHeader, 16, 4);
ZUV_CLAP_AT(EventHeader, size, 0);
ZUV_CLAP_AT(EventHeader, time, 4);
ZUV_CLAP_AT(EventHeader, spaceId, 8);
ZUV_CLAP_AT(EventHeader, type, 10);
ZUV_CLAP_AT(EventHeader, flags, 12);

// Two gaps: paramId ends at 20 but cookie starts at 24, and key ends at 42 but value starts at 48.
ZUV_CLAP_LAYOUT(EventParamValue, 56, 8);
ZUV_CLAP_AT(EventParamValue, header, 0);
ZUV_CLAP_AT(EventParamValue, paramId, 16);
ZUV_CLAP_AT(EventParamValue, cookie, 24);
ZUV_CLAP_AT(EventParamValue, noteId, 32);
ZUV_CLAP_AT(EventParamValue, portIndex, 36);
ZUV_CLAP_AT(EventParamValue, channel, 38);
ZUV_CLAP_AT(EventParamValue, key, 40);
ZUV_CLAP_AT(EventParamValue, value, 48);

ZUV_CLAP_LAYOUT(EventParamMod, 56, 8);
ZUV_CLAP_AT(EventParamMod, header, 0);
ZUV_CLAP_AT(EventParamMod, paramId, 16);
ZUV_CLAP_AT(EventParamMod, cookie, 24);
ZUV_CLAP_AT(EventParamMod, noteId, 32);
ZUV_CLAP_AT(EventParamMod, portIndex, 36);
ZUV_CLAP_AT(EventParamMod, channel, 38);
ZUV_CLAP_AT(EventParamMod, key, 40);
ZUV_CLAP_AT(EventParamMod, amount, 48);

// Without an 8-byte member the alignment stays 4, so the size is 20 and not 24.
ZUV_CLAP_LAYOUT(EventParamGesture, 20, 4);
ZUV_CLAP_AT(EventParamGesture, header, 0);
ZUV_CLAP_AT(EventParamGesture, paramId, 16);

ZUV_CLAP_LAYOUT(EventNote, 40, 8);
ZUV_CLAP_AT(EventNote, header, 0);
ZUV_CLAP_AT(EventNote, noteId, 16);
ZUV_CLAP_AT(EventNote, portIndex, 20);
ZUV_CLAP_AT(EventNote, channel, 22);
ZUV_CLAP_AT(EventNote, key, 24);
ZUV_CLAP_AT(EventNote, velocity, 32);

ZUV_CLAP_LAYOUT(EventTransport, 104, 8);
ZUV_CLAP_AT(EventTransport, header, 0);
ZUV_CLAP_AT(EventTransport, flags, 16);
ZUV_CLAP_AT(EventTransport, songPosBeats, 24);
ZUV_CLAP_AT(EventTransport, songPosSeconds, 32);
ZUV_CLAP_AT(EventTransport, tempo, 40);
ZUV_CLAP_AT(EventTransport, tempoInc, 48);
ZUV_CLAP_AT(EventTransport, loopStartBeats, 56);
ZUV_CLAP_AT(EventTransport, loopEndBeats, 64);
ZUV_CLAP_AT(EventTransport, loopStartSeconds, 72);
ZUV_CLAP_AT(EventTransport, loopEndSeconds, 80);
ZUV_CLAP_AT(EventTransport, barStart, 88);
ZUV_CLAP_AT(EventTransport, barNumber, 96);
ZUV_CLAP_AT(EventTransport, tsigNum, 100);
ZUV_CLAP_AT(EventTransport, tsigDenom, 102);

// data ends at 21, and the size is rounded up to 24, a multiple of the alignment 4.
ZUV_CLAP_LAYOUT(EventMidi, 24, 4);
ZUV_CLAP_AT(EventMidi, header, 0);
ZUV_CLAP_AT(EventMidi, portIndex, 16);
ZUV_CLAP_AT(EventMidi, data, 18);

ZUV_CLAP_LAYOUT(InputEvents, 24, 8);
ZUV_CLAP_AT(InputEvents, ctx, 0);
ZUV_CLAP_AT(InputEvents, size, 8);
ZUV_CLAP_AT(InputEvents, get, 16);

ZUV_CLAP_LAYOUT(OutputEvents, 16, 8);
ZUV_CLAP_AT(OutputEvents, ctx, 0);
ZUV_CLAP_AT(OutputEvents, tryPush, 8);

ZUV_CLAP_LAYOUT(IStream, 16, 8);
ZUV_CLAP_AT(IStream, ctx, 0);
ZUV_CLAP_AT(IStream, read, 8);

ZUV_CLAP_LAYOUT(OStream, 16, 8);
ZUV_CLAP_AT(OStream, ctx, 0);
ZUV_CLAP_AT(OStream, write, 8);

// The id and name take 4 + 256 = 260 bytes. channelCount ends at 268, so portType moves to 272.
ZUV_CLAP_LAYOUT(AudioPortInfo, 288, 8);
ZUV_CLAP_AT(AudioPortInfo, id, 0);
ZUV_CLAP_AT(AudioPortInfo, name, 4);
ZUV_CLAP_AT(AudioPortInfo, flags, 260);
ZUV_CLAP_AT(AudioPortInfo, channelCount, 264);
ZUV_CLAP_AT(AudioPortInfo, portType, 272);
ZUV_CLAP_AT(AudioPortInfo, inPlacePair, 280);

ZUV_CLAP_LAYOUT(PluginAudioPorts, 16, 8);
ZUV_CLAP_AT(PluginAudioPorts, count, 0);
ZUV_CLAP_AT(PluginAudioPorts, get, 8);

// Each bool is followed by 3 bytes of padding, because a uint32_t comes next: 268 to 272, and 288
// to 292.
ZUV_CLAP_LAYOUT(AudioPortsConfig, 304, 8);
ZUV_CLAP_AT(AudioPortsConfig, id, 0);
ZUV_CLAP_AT(AudioPortsConfig, name, 4);
ZUV_CLAP_AT(AudioPortsConfig, inputPortCount, 260);
ZUV_CLAP_AT(AudioPortsConfig, outputPortCount, 264);
ZUV_CLAP_AT(AudioPortsConfig, hasMainInput, 268);
ZUV_CLAP_AT(AudioPortsConfig, mainInputChannelCount, 272);
ZUV_CLAP_AT(AudioPortsConfig, mainInputPortType, 280);
ZUV_CLAP_AT(AudioPortsConfig, hasMainOutput, 288);
ZUV_CLAP_AT(AudioPortsConfig, mainOutputChannelCount, 292);
ZUV_CLAP_AT(AudioPortsConfig, mainOutputPortType, 296);

ZUV_CLAP_LAYOUT(PluginAudioPortsConfig, 24, 8);
ZUV_CLAP_AT(PluginAudioPortsConfig, count, 0);
ZUV_CLAP_AT(PluginAudioPortsConfig, get, 8);
ZUV_CLAP_AT(PluginAudioPortsConfig, select, 16);

// 16 + 256 = 272 for module, and 272 + 1024 = 1296 for the first double, which is already a
// multiple of 8.
ZUV_CLAP_LAYOUT(ParamInfo, 1320, 8);
ZUV_CLAP_AT(ParamInfo, id, 0);
ZUV_CLAP_AT(ParamInfo, flags, 4);
ZUV_CLAP_AT(ParamInfo, cookie, 8);
ZUV_CLAP_AT(ParamInfo, name, 16);
ZUV_CLAP_AT(ParamInfo, module, 272);
ZUV_CLAP_AT(ParamInfo, minValue, 1296);
ZUV_CLAP_AT(ParamInfo, maxValue, 1304);
ZUV_CLAP_AT(ParamInfo, defaultValue, 1312);

ZUV_CLAP_LAYOUT(PluginParams, 48, 8);
ZUV_CLAP_AT(PluginParams, count, 0);
ZUV_CLAP_AT(PluginParams, getInfo, 8);
ZUV_CLAP_AT(PluginParams, getValue, 16);
ZUV_CLAP_AT(PluginParams, valueToText, 24);
ZUV_CLAP_AT(PluginParams, textToValue, 32);
ZUV_CLAP_AT(PluginParams, flush, 40);

ZUV_CLAP_LAYOUT(HostParams, 24, 8);
ZUV_CLAP_AT(HostParams, rescan, 0);
ZUV_CLAP_AT(HostParams, clear, 8);
ZUV_CLAP_AT(HostParams, requestFlush, 16);

ZUV_CLAP_LAYOUT(PluginState, 16, 8);
ZUV_CLAP_AT(PluginState, save, 0);
ZUV_CLAP_AT(PluginState, load, 8);

ZUV_CLAP_LAYOUT(HostState, 8, 8);
ZUV_CLAP_AT(HostState, markDirty, 0);

ZUV_CLAP_LAYOUT(PluginLatency, 8, 8);
ZUV_CLAP_AT(PluginLatency, get, 0);

ZUV_CLAP_LAYOUT(HostLatency, 8, 8);
ZUV_CLAP_AT(HostLatency, changed, 0);

ZUV_CLAP_LAYOUT(PluginTail, 8, 8);
ZUV_CLAP_AT(PluginTail, get, 0);

ZUV_CLAP_LAYOUT(PluginRender, 16, 8);
ZUV_CLAP_AT(PluginRender, hasHardRealtimeRequirement, 0);
ZUV_CLAP_AT(PluginRender, set, 8);

ZUV_CLAP_LAYOUT(HostThreadCheck, 16, 8);
ZUV_CLAP_AT(HostThreadCheck, isMainThread, 0);
ZUV_CLAP_AT(HostThreadCheck, isAudioThread, 8);

ZUV_CLAP_LAYOUT(HostLog, 8, 8);
ZUV_CLAP_AT(HostLog, log, 0);

#undef ZUV_CLAP_LAYOUT
#undef ZUV_CLAP_AT

}  // namespace clap
