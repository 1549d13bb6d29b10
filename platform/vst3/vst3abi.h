// Our declarations of the VST 3 binary interface on Linux x86-64 and aarch64 and on 64-bit
// Windows: interfaces in vtable order, structs at their offsets, IDs as bytes in memory.
// Written from the interface's documented facts; the asserts pin every size, offset and
// ID byte.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace vst3 {

using tresult = int32_t;
using TBool = uint8_t;
using ParamID = uint32_t;
using ParamValue = double;
using SpeakerArrangement = uint64_t;

#if defined(_WIN32)
// Windows result codes: the COM HRESULTs.
enum : tresult {
  // The constant does not fit a positive int32_t, so it is written as unsigned and cast. The error
  // codes in this list all become negative, while kResultFalse is a positive 1.
  kNoInterface = static_cast<tresult>(0x80004002u),
  kResultOk = 0,
  kResultTrue = 0,
  kResultFalse = 1,
  kInvalidArgument = static_cast<tresult>(0x80070057u),
  kNotImplemented = static_cast<tresult>(0x80004001u),
  kInternalError = static_cast<tresult>(0x80004005u),
  kNotInitialized = static_cast<tresult>(0x8000FFFFu),
  kOutOfMemory = static_cast<tresult>(0x8007000Eu),
};
#else
// Linux result codes: small integers, not the Windows HRESULTs.
enum : tresult {
  // The only negative code in this list. A test for "below zero" would miss the errors 2 to 6, so
  // compare with kResultOk, and note that success is 0 and thus false in a condition.
  kNoInterface = -1,
  kResultOk = 0,
  kResultTrue = 0,
  kResultFalse = 1,
  kInvalidArgument = 2,
  kNotImplemented = 3,
  kInternalError = 4,
  kNotInitialized = 5,
  kOutOfMemory = 6,
};
#endif

// An interface or class ID.
struct Uid {
  // Bytes rather than words, so the ID has no alignment needs and can be compared or copied as raw
  // memory.
  uint8_t bytes[16];
};

// From the four declared words. On Linux each word is big-endian, in order; on Windows the
// ID is a GUID: the first word and the two halves of the second little-endian, the last
// eight bytes in order.
constexpr Uid makeUid(uint32_t l1, uint32_t l2, uint32_t l3, uint32_t l4) {
  const uint32_t w[4] = {l1, l2, l3, l4};
  Uid u{};
  // Takes each word from its highest byte down, with shifts of 24, 16, 8 and 0: 0xE831FF31 becomes
  // E8 31 FF 31, whatever the byte order of the machine.
  for (int i = 0; i < 4; ++i)
    for (int b = 0; b < 4; ++b) u.bytes[4 * i + b] = static_cast<uint8_t>(w[i] >> (24 - 8 * b));
#if defined(_WIN32)
  // Reverses the first four bytes and swaps within the next two pairs: E8 31 FF 31 F2 D5 43 01
  // becomes 31 FF 31 E8 D5 F2 01 43. The separate array keeps a byte from being overwritten before
  // it has been read.
  const uint8_t swapped[8] = {u.bytes[3], u.bytes[2], u.bytes[1], u.bytes[0],
                              u.bytes[5], u.bytes[4], u.bytes[7], u.bytes[6]};
  for (int i = 0; i < 8; ++i) u.bytes[i] = swapped[i];
#endif
  return u;
}

// IDs arrive as 16 raw bytes, never as strings.
inline bool sameUid(const void* a, const Uid& b) {
  // Null matches nothing. Any other pointer must have 16 readable bytes behind it, because the
  // length is not passed.
  return a != nullptr && std::memcmp(a, b.bytes, sizeof b.bytes) == 0;
}

// Its three functions fill the first three vtable slots of every interface below. A virtual
// destructor or a new function here would move all the later slots, so an object ends through
// release instead of delete by the caller.
class FUnknown {
 public:
  // On success the caller receives a reference of its own and must release it. For an unknown ID
  // the rule is to set *obj to null and return kNoInterface.
  virtual tresult queryInterface(const char* iid, void** obj) = 0;
  virtual uint32_t addRef() = 0;
  // Returns the count that is left; at 0 the object is gone and the pointer must not be used
  // again.
  virtual uint32_t release() = 0;
};

class IPluginBase : public FUnknown {
 public:
  // The context gives access to the host and can be asked for IHostApplication. References kept
  // from it are to be released in terminate.
  virtual tresult initialize(FUnknown* context) = 0;
  virtual tresult terminate() = 0;
};

// Text sits in fixed arrays inside the struct, so whoever fills it has to cut long strings and
// leave room for the terminating null.
struct PFactoryInfo {
  char vendor[64];
  char url[256];
  char email[128];
  int32_t flags;
};
// Bit 4 of PFactoryInfo::flags, to be combined with other bits by |.
constexpr int32_t kFactoryUnicode = 16;

struct PClassInfo {
  // The class ID in the same memory order as Uid::bytes, which differs between Linux and Windows.
  uint8_t cid[16];
  int32_t cardinality;
  char category[32];
  char name[64];
};

// Begins with the same four fields as PClassInfo, so these lie at equal offsets in both structs
// and the additions start at 116.
struct PClassInfo2 {
  uint8_t cid[16];
  int32_t cardinality;
  char category[32];
  char name[64];
  uint32_t classFlags;
  // Several categories are joined by a vertical bar, as in "Fx|Reverb".
  char subCategories[128];
  char vendor[64];
  char version[64];
  char sdkVersion[64];
};
// The usual value of cardinality: the host may create as many instances as it likes.
constexpr int32_t kManyInstances = 0x7FFFFFFF;

// The object a host gets from the module's exported function. It counts the classes, reads their
// descriptions by index, and then creates an instance by class ID.
class IPluginFactory : public FUnknown {
 public:
  virtual tresult getFactoryInfo(PFactoryInfo* info) = 0;
  virtual int32_t countClasses() = 0;
  virtual tresult getClassInfo(int32_t index, PClassInfo* info) = 0;
  // Both IDs are 16 raw bytes in spite of the char type. String functions would stop at a zero
  // byte, such as the first byte of IPluginFactory2's ID on Linux.
  virtual tresult createInstance(const char* cid, const char* iid, void** obj) = 0;
};

// Adds one slot behind those of IPluginFactory, so a pointer to it also serves callers that know
// just the older interface.
class IPluginFactory2 : public IPluginFactory {
 public:
  virtual tresult getClassInfo2(int32_t index, PClassInfo2* info) = 0;
};

class IBStream : public FUnknown {
 public:
  // numBytesRead receives the number of bytes delivered, which may be below numBytes at the end of
  // the stream; check it and not the result code alone.
  virtual tresult read(void* buffer, int32_t numBytes, int32_t* numBytesRead) = 0;
  virtual tresult write(void* buffer, int32_t numBytes, int32_t* numBytesWritten) = 0;
  // mode takes kSeekSet, kSeekCur or kSeekEnd, and pos counts from that point. result receives the
  // new position from the start.
  virtual tresult seek(int64_t pos, int32_t mode, int64_t* result) = 0;
  virtual tresult tell(int64_t* pos) = 0;
};
enum : int32_t { kSeekSet = 0, kSeekCur = 1, kSeekEnd = 2 };

// These values travel as plain int32_t, so swapped arguments compile: an event input is (1, 0),
// and the other way round it reads as an audio output.
enum : int32_t { kAudio = 0, kEvent = 1 };
enum : int32_t { kInput = 0, kOutput = 1 };
enum : int32_t { kMain = 0, kAux = 1 };
constexpr uint32_t kDefaultActive = 1;
// One bit per speaker, so the channel count is the number of bits set: mono is bit 19 alone,
// stereo is bits 0 and 1.
constexpr SpeakerArrangement kMono = 0x80000;
constexpr SpeakerArrangement kStereo = 3;

struct BusInfo {
  int32_t mediaType;
  int32_t direction;
  int32_t channelCount;
  // UTF-16 text of at most 127 units and the terminating null; the array takes 256 bytes.
  char16_t name[128];
  int32_t busType;
  uint32_t flags;
};

struct RoutingInfo {
  int32_t mediaType;
  int32_t busIndex;
  int32_t channel;
};

// The processing half of a plug-in. Its own functions take slots 5 to 13, after three from
// FUnknown and two from IPluginBase, and the order of declaration is the order of the slots.
class IComponent : public IPluginBase {
 public:
  // Writes 16 raw bytes without a terminator, so the caller needs exactly that much room.
  virtual tresult getControllerClassId(char* classId) = 0;
  virtual tresult setIoMode(int32_t mode) = 0;
  virtual int32_t getBusCount(int32_t type, int32_t dir) = 0;
  virtual tresult getBusInfo(int32_t type, int32_t dir, int32_t index, BusInfo* bus) = 0;
  virtual tresult getRoutingInfo(RoutingInfo* inInfo, RoutingInfo* outInfo) = 0;
  virtual tresult activateBus(int32_t type, int32_t dir, int32_t index, TBool state) = 0;
  // Switches the processing resources on and off. Setup and bus arrangements are settled before it
  // is called with a true state.
  virtual tresult setActive(TBool state) = 0;
  virtual tresult setState(IBStream* state) = 0;
  // The bytes written here come back to setState, and the host also gives them to the controller's
  // setComponentState, so both sides must read one format.
  virtual tresult getState(IBStream* state) = 0;
};

enum : int32_t { kRealtime = 0, kPrefetch = 1, kOffline = 2 };
// Names for the sample type, not bit counts: canProcessSampleSize is asked with 0 or 1, never with
// 32 or 64.
enum : int32_t { kSample32 = 0, kSample64 = 1 };

struct ProcessSetup {
  int32_t processMode;
  int32_t symbolicSampleSize;
  // The upper limit for numSamples in later process calls, and so the size to allocate for.
  int32_t maxSamplesPerBlock;
  double sampleRate;
};

struct AudioBusBuffers {
  int32_t numChannels;
  // Bit n set means that channel n is silent, so 3 marks a silent stereo bus.
  uint64_t silenceFlags;
  // Both members share one pointer. symbolicSampleSize in ProcessData tells which one is meant,
  // and reading the other would take floats for doubles.
  union {
    float** channelBuffers32;
    double** channelBuffers64;
  };
};

// The changes of one parameter within one block, as points ordered by sample offset. Values are
// normalized to 0..1.
class IParamValueQueue : public FUnknown {
 public:
  virtual ParamID getParameterId() = 0;
  virtual int32_t getPointCount() = 0;
  virtual tresult getPoint(int32_t index, int32_t* sampleOffset, ParamValue* value) = 0;
  virtual tresult addPoint(int32_t sampleOffset, ParamValue value, int32_t* index) = 0;
};

// Holds one queue for each changed parameter. An index here counts queues, not parameters, so ask
// the queue for its getParameterId.
class IParameterChanges : public FUnknown {
 public:
  virtual int32_t getParameterCount() = 0;
  virtual IParamValueQueue* getParameterData(int32_t index) = 0;
  virtual IParamValueQueue* addParameterData(const ParamID* id, int32_t* index) = 0;
};

// Events pass as untyped pointers. That leaves the binary interface alone, since a pointer has the
// same size and is passed the same way whatever it points to.
class IEventList : public FUnknown {
 public:
  virtual int32_t getEventCount() = 0;
  virtual tresult getEvent(int32_t index, void* event) = 0;
  virtual tresult addEvent(void* event) = 0;
};

// A pointer is all that ProcessData holds, so the layout of the context does not affect any offset
// in it.
struct ProcessContext;

struct ProcessData {
  int32_t processMode;
  int32_t symbolicSampleSize;
  // Can be 0: the host then calls just to deliver parameter changes, and the audio buffers must
  // not be touched.
  int32_t numSamples;
  int32_t numInputs;
  int32_t numOutputs;
  AudioBusBuffers* inputs;
  AudioBusBuffers* outputs;
  IParameterChanges* inputParameterChanges;
  // Optional, as are the event lists and processContext, so test each for null before use.
  IParameterChanges* outputParameterChanges;
  IEventList* inputEvents;
  IEventList* outputEvents;
  ProcessContext* processContext;
};

// Reached from IComponent through queryInterface. It derives straight from FUnknown, so its own
// functions start at slot 3. setupProcessing comes before activation, then setProcessing, then
// process.
class IAudioProcessor : public FUnknown {
 public:
  virtual tresult setBusArrangements(SpeakerArrangement* inputs, int32_t numIns,
                                     SpeakerArrangement* outputs, int32_t numOuts) = 0;
  virtual tresult getBusArrangement(int32_t dir, int32_t index, SpeakerArrangement* arr) = 0;
  virtual tresult canProcessSampleSize(int32_t symbolicSampleSize) = 0;
  virtual uint32_t getLatencySamples() = 0;
  virtual tresult setupProcessing(ProcessSetup* setup) = 0;
  virtual tresult setProcessing(TBool state) = 0;
  virtual tresult process(ProcessData* data) = 0;
  // In samples; 0 means no tail, and the largest uint32_t means an endless one.
  virtual uint32_t getTailSamples() = 0;
};

struct ParameterInfo {
  ParamID id;
  char16_t title[128];
  char16_t shortTitle[128];
  char16_t units[128];
  // 0 means continuous; n means n + 1 values. With 3 steps a normalized 0.5 gives min(3, 0.5 * 4)
  // = 2, the third of the four values.
  int32_t stepCount;
  ParamValue defaultNormalizedValue;
  int32_t unitId;
  int32_t flags;
};
// Bit 0 of ParameterInfo::flags.
constexpr int32_t kCanAutomate = 1;

// Implemented by the host and called by the controller when the user moves a control: beginEdit,
// then performEdit for each new value, then endEdit, so that the host can record one gesture.
class IComponentHandler : public FUnknown {
 public:
  virtual tresult beginEdit(ParamID id) = 0;
  virtual tresult performEdit(ParamID id, ParamValue valueNormalized) = 0;
  virtual tresult endEdit(ParamID id) = 0;
  virtual tresult restartComponent(int32_t flags) = 0;
};

class IPlugView;

// The parameter and editor half of a plug-in, which may be a separate object from the component.
// Values cross this interface normalized to 0..1 unless a function says plain.
class IEditController : public IPluginBase {
 public:
  // Receives what the component wrote in its getState, to bring the displayed values into line.
  // setState below is for the controller's own data.
  virtual tresult setComponentState(IBStream* state) = 0;
  virtual tresult setState(IBStream* state) = 0;
  virtual tresult getState(IBStream* state) = 0;
  virtual int32_t getParameterCount() = 0;
  virtual tresult getParameterInfo(int32_t paramIndex, ParameterInfo* info) = 0;
  // The buffer holds 128 char16_t units, but no length is passed, so the writer has to keep to
  // that limit itself.
  virtual tresult getParamStringByValue(ParamID id, ParamValue valueNormalized,
                                        char16_t* string) = 0;
  virtual tresult getParamValueByString(ParamID id, char16_t* string,
                                        ParamValue* valueNormalized) = 0;
  virtual ParamValue normalizedParamToPlain(ParamID id, ParamValue valueNormalized) = 0;
  virtual ParamValue plainParamToNormalized(ParamID id, ParamValue plainValue) = 0;
  virtual ParamValue getParamNormalized(ParamID id) = 0;
  // Called by the host to update the display. The change must not go back through performEdit, or
  // host and controller would echo each other.
  virtual tresult setParamNormalized(ParamID id, ParamValue value) = 0;
  virtual tresult setComponentHandler(IComponentHandler* handler) = 0;
  // The host takes over the returned reference. Null says that there is no editor.
  virtual IPlugView* createView(const char* name) = 0;
};

class IHostApplication : public FUnknown {
 public:
  virtual tresult getName(char16_t* name) = 0;
  virtual tresult createInstance(char* cid, char* iid, void** obj) = 0;
};

namespace iid {
// The first eight bytes are zero, so the Windows swap changes nothing and this ID is equal on both
// systems. The constants share their names with the classes, and namespace iid keeps the two
// apart.
constexpr Uid FUnknown = makeUid(0x00000000, 0x00000000, 0xC0000000, 0x00000046);
constexpr Uid IPluginBase = makeUid(0x22888DDB, 0x156E45AE, 0x8358B348, 0x08190625);
constexpr Uid IPluginFactory = makeUid(0x7A4D811C, 0x52114A1F, 0xAED9D2EE, 0x0B43BF9F);
constexpr Uid IPluginFactory2 = makeUid(0x0007B650, 0xF24B4C0B, 0xA464EDB9, 0xF00B2ABB);
// An ID is useful without a class of that name: recognising a request in queryInterface takes just
// the bytes.
constexpr Uid IPluginFactory3 = makeUid(0x4555A2AB, 0xC1234E57, 0x9B122910, 0x36878931);
constexpr Uid IBStream = makeUid(0xC3BF6EA2, 0x30994752, 0x9B6BF990, 0x1EE33E9B);
constexpr Uid IComponent = makeUid(0xE831FF31, 0xF2D54301, 0x928EBBEE, 0x25697802);
constexpr Uid IAudioProcessor = makeUid(0x42043F99, 0xB7DA453C, 0xA569E79D, 0x9AAEC33D);
constexpr Uid IEditController = makeUid(0xDCD7BBE3, 0x7742448D, 0xA874AACC, 0x979C759E);
constexpr Uid IEditController2 = makeUid(0x7F4EFE59, 0xF3204967, 0xAC27A3AE, 0xAFB63038);
constexpr Uid IComponentHandler = makeUid(0x93A0BEA3, 0x0BD045DB, 0x8E890B0C, 0xC1E46AC6);
constexpr Uid IEditControllerHostEditing = makeUid(0xC1271208, 0x70594098, 0xB9DD34B3, 0x6BB0195E);
constexpr Uid IConnectionPoint = makeUid(0x70A4156F, 0x6E6E4026, 0x989148BF, 0xAA60D8D1);
constexpr Uid IParameterChanges = makeUid(0xA4779663, 0x0BB64A56, 0xB44384A8, 0x466FEB9D);
constexpr Uid IParamValueQueue = makeUid(0x01263A18, 0xED074F6F, 0x98C9D356, 0x4686F9BA);
constexpr Uid IEventList = makeUid(0x3A2C4214, 0x346349FE, 0xB2C4F397, 0xB9695A44);
constexpr Uid IHostApplication = makeUid(0x58E595CC, 0xDB2D4969, 0x8B6AAF8C, 0x36A664E5);
constexpr Uid IUnitInfo = makeUid(0x3D4BD6B5, 0x913A4FD2, 0xA886E768, 0xA5EB92C1);
constexpr Uid IPlugView = makeUid(0x5BC32507, 0xD06049EA, 0xA6151B52, 0x2B755B29);
constexpr Uid IMidiMapping = makeUid(0xDF0FF9F7, 0x49B74669, 0xB63AB732, 0x7ADBF5E5);
}  // namespace iid

// The host compares PClassInfo::category with this exact text, so another spelling hides the class
// from it.
constexpr char kAudioModuleClass[] = "Audio Module Class";

// Every ID against its bytes in memory as listed, not only against the rule that made it.
constexpr bool hasBytes(const Uid& u, const uint8_t (&b)[16]) {
  // Being constexpr, the comparison runs inside the static_asserts below, so a mistyped word in an
  // ID stops the build and costs nothing at run time.
  for (int i = 0; i < 16; ++i)
    if (u.bytes[i] != b[i]) return false;
  return true;
}
#if defined(_WIN32)
// The same IDs as Windows lays them out, e.g. IComponent as the GUID
// {E831FF31-F2D5-4301-928E-BBEE25697802}.
static_assert(hasBytes(iid::FUnknown, {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xC0, 0x00,
                                       0x00, 0x00, 0x00, 0x00, 0x00, 0x46}));
static_assert(hasBytes(iid::IComponent, {0x31, 0xFF, 0x31, 0xE8, 0xD5, 0xF2, 0x01, 0x43, 0x92, 0x8E,
                                         0xBB, 0xEE, 0x25, 0x69, 0x78, 0x02}));
// The word 0x0007B650 is stored as 50 B6 07 00, and 0xF24B4C0B as 4B F2 0B 4C; the last eight
// bytes stay as written.
static_assert(hasBytes(iid::IPluginFactory2, {0x50, 0xB6, 0x07, 0x00, 0x4B, 0xF2, 0x0B, 0x4C, 0xA4,
                                              0x64, 0xED, 0xB9, 0xF0, 0x0B, 0x2A, 0xBB}));
#else
static_assert(hasBytes(iid::FUnknown, {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xC0, 0x00,
                                       0x00, 0x00, 0x00, 0x00, 0x00, 0x46}));
static_assert(hasBytes(iid::IPluginBase, {0x22, 0x88, 0x8D, 0xDB, 0x15, 0x6E, 0x45, 0xAE, 0x83,
                                          0x58, 0xB3, 0x48, 0x08, 0x19, 0x06, 0x25}));
static_assert(hasBytes(iid::IPluginFactory, {0x7A, 0x4D, 0x81, 0x1C, 0x52, 0x11, 0x4A, 0x1F, 0xAE,
                                             0xD9, 0xD2, 0xEE, 0x0B, 0x43, 0xBF, 0x9F}));
// Here the bytes follow the words as they are read, so 0x0007B650 starts with a zero byte.
static_assert(hasBytes(iid::IPluginFactory2, {0x00, 0x07, 0xB6, 0x50, 0xF2, 0x4B, 0x4C, 0x0B, 0xA4,
                                              0x64, 0xED, 0xB9, 0xF0, 0x0B, 0x2A, 0xBB}));
static_assert(hasBytes(iid::IPluginFactory3, {0x45, 0x55, 0xA2, 0xAB, 0xC1, 0x23, 0x4E, 0x57, 0x9B,
                                              0x12, 0x29, 0x10, 0x36, 0x87, 0x89, 0x31}));
static_assert(hasBytes(iid::IBStream, {0xC3, 0xBF, 0x6E, 0xA2, 0x30, 0x99, 0x47, 0x52, 0x9B, 0x6B,
                                       0xF9, 0x90, 0x1E, 0xE3, 0x3E, 0x9B}));
static_assert(hasBytes(iid::IComponent, {0xE8, 0x31, 0xFF, 0x31, 0xF2, 0xD5, 0x43, 0x01, 0x92, 0x8E,
                                         0xBB, 0xEE, 0x25, 0x69, 0x78, 0x02}));
static_assert(hasBytes(iid::IAudioProcessor, {0x42, 0x04, 0x3F, 0x99, 0xB7, 0xDA, 0x45, 0x3C, 0xA5,
                                              0x69, 0xE7, 0x9D, 0x9A, 0xAE, 0xC3, 0x3D}));
static_assert(hasBytes(iid::IEditController, {0xDC, 0xD7, 0xBB, 0xE3, 0x77, 0x42, 0x44, 0x8D, 0xA8,
                                              0x74, 0xAA, 0xCC, 0x97, 0x9C, 0x75, 0x9E}));
static_assert(hasBytes(iid::IEditController2, {0x7F, 0x4E, 0xFE, 0x59, 0xF3, 0x20, 0x49, 0x67, 0xAC,
                                               0x27, 0xA3, 0xAE, 0xAF, 0xB6, 0x30, 0x38}));
static_assert(hasBytes(iid::IComponentHandler, {0x93, 0xA0, 0xBE, 0xA3, 0x0B, 0xD0, 0x45, 0xDB,
                                                0x8E, 0x89, 0x0B, 0x0C, 0xC1, 0xE4, 0x6A, 0xC6}));
static_assert(hasBytes(iid::IEditControllerHostEditing,
                       {0xC1, 0x27, 0x12, 0x08, 0x70, 0x59, 0x40, 0x98, 0xB9, 0xDD, 0x34, 0xB3,
                        0x6B, 0xB0, 0x19, 0x5E}));
static_assert(hasBytes(iid::IConnectionPoint, {0x70, 0xA4, 0x15, 0x6F, 0x6E, 0x6E, 0x40, 0x26, 0x98,
                                               0x91, 0x48, 0xBF, 0xAA, 0x60, 0xD8, 0xD1}));
static_assert(hasBytes(iid::IParameterChanges, {0xA4, 0x77, 0x96, 0x63, 0x0B, 0xB6, 0x4A, 0x56,
                                                0xB4, 0x43, 0x84, 0xA8, 0x46, 0x6F, 0xEB, 0x9D}));
static_assert(hasBytes(iid::IParamValueQueue, {0x01, 0x26, 0x3A, 0x18, 0xED, 0x07, 0x4F, 0x6F, 0x98,
                                               0xC9, 0xD3, 0x56, 0x46, 0x86, 0xF9, 0xBA}));
static_assert(hasBytes(iid::IEventList, {0x3A, 0x2C, 0x42, 0x14, 0x34, 0x63, 0x49, 0xFE, 0xB2, 0xC4,
                                         0xF3, 0x97, 0xB9, 0x69, 0x5A, 0x44}));
static_assert(hasBytes(iid::IHostApplication, {0x58, 0xE5, 0x95, 0xCC, 0xDB, 0x2D, 0x49, 0x69, 0x8B,
                                               0x6A, 0xAF, 0x8C, 0x36, 0xA6, 0x64, 0xE5}));
static_assert(hasBytes(iid::IUnitInfo, {0x3D, 0x4B, 0xD6, 0xB5, 0x91, 0x3A, 0x4F, 0xD2, 0xA8, 0x86,
                                        0xE7, 0x68, 0xA5, 0xEB, 0x92, 0xC1}));
static_assert(hasBytes(iid::IPlugView, {0x5B, 0xC3, 0x25, 0x07, 0xD0, 0x60, 0x49, 0xEA, 0xA6, 0x15,
                                        0x1B, 0x52, 0x2B, 0x75, 0x5B, 0x29}));
static_assert(hasBytes(iid::IMidiMapping, {0xDF, 0x0F, 0xF9, 0xF7, 0x49, 0xB7, 0x46, 0x69, 0xB6,
                                           0x3A, 0xB7, 0x32, 0x7A, 0xDB, 0xF5, 0xE5}));

#endif

// The text arrays are measured in these units: 128 of them make the 256 bytes counted in the
// offsets below.
static_assert(sizeof(char16_t) == 2);
static_assert(sizeof(void*) == 8, "the declarations are for 64-bit systems");
// 64 + 256 = 320, 320 + 128 = 448, and the final int32_t ends at 452; no padding is needed.
static_assert(sizeof(PFactoryInfo) == 452 && offsetof(PFactoryInfo, url) == 64 &&
              offsetof(PFactoryInfo, email) == 320 && offsetof(PFactoryInfo, flags) == 448);
static_assert(sizeof(PClassInfo) == 116 && offsetof(PClassInfo, cardinality) == 16 &&
              offsetof(PClassInfo, category) == 20 && offsetof(PClassInfo, name) == 52);
// From 116 on: 4 bytes of flags, then 120 + 128 = 248, 248 + 64 = 312, 312 + 64 = 376, and 440 at
// the end.
static_assert(sizeof(PClassInfo2) == 440 && offsetof(PClassInfo2, classFlags) == 116 &&
              offsetof(PClassInfo2, subCategories) == 120 && offsetof(PClassInfo2, vendor) == 248 &&
              offsetof(PClassInfo2, version) == 312 && offsetof(PClassInfo2, sdkVersion) == 376);
static_assert(sizeof(BusInfo) == 276 && offsetof(BusInfo, channelCount) == 8 &&
              offsetof(BusInfo, name) == 12 && offsetof(BusInfo, busType) == 268 &&
              offsetof(BusInfo, flags) == 272);
static_assert(sizeof(RoutingInfo) == 12 && offsetof(RoutingInfo, channel) == 8);
// Three int32_t end at 12, and the double needs a multiple of 8, so 4 bytes of padding come before
// sampleRate.
static_assert(sizeof(ProcessSetup) == 24 && offsetof(ProcessSetup, maxSamplesPerBlock) == 8 &&
              offsetof(ProcessSetup, sampleRate) == 16);
static_assert(sizeof(AudioBusBuffers) == 24 && offsetof(AudioBusBuffers, silenceFlags) == 8 &&
              offsetof(AudioBusBuffers, channelBuffers32) == 16);
// Five int32_t end at 20, so inputs starts at 24; eight pointers from there give 80.
static_assert(sizeof(ProcessData) == 80 && offsetof(ProcessData, numSamples) == 8 &&
              offsetof(ProcessData, numInputs) == 12 && offsetof(ProcessData, numOutputs) == 16 &&
              offsetof(ProcessData, inputs) == 24 && offsetof(ProcessData, outputs) == 32 &&
              offsetof(ProcessData, inputParameterChanges) == 40 &&
              offsetof(ProcessData, outputParameterChanges) == 48 &&
              offsetof(ProcessData, inputEvents) == 56 &&
              offsetof(ProcessData, outputEvents) == 64 &&
              offsetof(ProcessData, processContext) == 72);
// stepCount ends at 776, which is 97 * 8, so the double follows without a gap.
static_assert(sizeof(ParameterInfo) == 792 && offsetof(ParameterInfo, title) == 4 &&
              offsetof(ParameterInfo, shortTitle) == 260 && offsetof(ParameterInfo, units) == 516 &&
              offsetof(ParameterInfo, stepCount) == 772 &&
              offsetof(ParameterInfo, defaultNormalizedValue) == 776 &&
              offsetof(ParameterInfo, unitId) == 784 && offsetof(ParameterInfo, flags) == 788);

// No data members and no virtual destructor: one vtable pointer, slots in declared order.
static_assert(sizeof(IComponent) == 8 && sizeof(IAudioProcessor) == 8 &&
              sizeof(IEditController) == 8 && sizeof(IPluginFactory2) == 8);

}  // namespace vst3
