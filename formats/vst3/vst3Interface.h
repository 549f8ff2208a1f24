// The VST3 binary interface, as far as an audio effect and a small host need
// it: our own declarations of the published facts (interface ids, the order
// of the methods in each interface's table, structure layouts, constants).
//
// How the interface works at the binary level:
//  - Every interface is a table of function pointers reached through the
//    object's first word, COM style: the three methods of Unknown first, then
//    each derived interface's methods in declaration order. A C++ class with
//    only pure virtual methods, no virtual destructor and single inheritance
//    has exactly that table in both GCC's Itanium ABI and the Windows one, so
//    the interfaces below are such classes. Adding a method anywhere but at
//    the end of the newest interface breaks every module built before.
//  - Calling convention: the Windows headers mark every method __stdcall; on
//    x86-64 there is one convention per platform (Microsoft x64 on Windows,
//    System V elsewhere) and the keyword is ignored, so nothing is marked here.
//    A 32-bit build would need it, and this header refuses to build there.
//  - Interface and class ids are 16 bytes, written in the documentation as
//    four 32-bit numbers. Windows stores them in COM's GUID order (the first
//    number little-endian, the next two 16-bit halves of the second number
//    little-endian, the remaining eight bytes as written); every other
//    platform stores all sixteen bytes as written (big-endian). A module and
//    its host compare the bytes, so the order must match the platform.
//  - Result codes follow COM's HRESULT values on Windows and small integers
//    elsewhere.
//  - Strings the host reads as "String128" are UTF-16 (char16_t on every
//    platform), zero-terminated within 128 units. Class and factory texts are
//    8-bit (ASCII or UTF-8) in fixed arrays.
//  - Structures have natural alignment (the published headers ask for packing
//    of 16 on 64-bit Linux and Windows, which never raises an alignment).
//
// Module entry points (exported, C linkage, no decoration):
//  - GetPluginFactory(): returns the module's factory (an IPluginFactory,
//    which the host queries for the newer factory interfaces); the host
//    releases it before unloading.
//  - Linux: ModuleEntry(void* libraryHandle) returns bool and is called once
//    after loading, before GetPluginFactory; ModuleExit() returns bool and is
//    called before unloading.
//  - Windows: InitDll() and ExitDll(), both returning bool, at the same moments.
// A bundle is the folder Name.vst3/Contents/x86_64-linux/Name.so on Linux and
// Name.vst3/Contents/x86_64-win/Name.vst3 (a DLL) on Windows.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#if !defined(__x86_64__) && !defined(_M_X64) && !defined(__aarch64__)
#error "vst3Interface.h describes the 64-bit interface only"
#endif

namespace vst3 {

using Result = int32_t;
using Bool = uint8_t;  // a one-byte boolean across the interface
using ParamId = uint32_t;
using ParamValue = double;  // normalised, 0..1
using SampleRate = double;
using SpeakerArrangement = uint64_t;
using Char16 = char16_t;
using String128 = Char16[128];
using Uid = char[16];
using FileDescriptor = int;
using TimerInterval = uint64_t;  // milliseconds

// Result codes.
#if defined(_WIN32)
inline constexpr Result kNoInterface = static_cast<Result>(0x80004002u);
inline constexpr Result kResultOk = 0;
inline constexpr Result kResultTrue = 0;
inline constexpr Result kResultFalse = 1;
inline constexpr Result kInvalidArgument = static_cast<Result>(0x80070057u);
inline constexpr Result kNotImplemented = static_cast<Result>(0x80004001u);
inline constexpr Result kInternalError = static_cast<Result>(0x80004005u);
inline constexpr Result kNotInitialized = static_cast<Result>(0x8000FFFFu);
inline constexpr Result kOutOfMemory = static_cast<Result>(0x8007000Eu);
#else
inline constexpr Result kNoInterface = -1;
inline constexpr Result kResultOk = 0;
inline constexpr Result kResultTrue = 0;
inline constexpr Result kResultFalse = 1;
inline constexpr Result kInvalidArgument = 2;
inline constexpr Result kNotImplemented = 3;
inline constexpr Result kInternalError = 4;
inline constexpr Result kNotInitialized = 5;
inline constexpr Result kOutOfMemory = 6;
#endif

// A class or interface id in the platform's byte order, from the four numbers
// the documentation writes it as.
struct ClassId {
  char bytes[16];

  const char* data() const { return bytes; }
  bool operator==(const ClassId& other) const { return std::memcmp(bytes, other.bytes, 16) == 0; }
  bool matches(const char* other) const { return other && std::memcmp(bytes, other, 16) == 0; }
  static ClassId from(const char* raw) {
    ClassId id{};
    if (raw) std::memcpy(id.bytes, raw, 16);
    return id;
  }
};

constexpr char uidByte(uint32_t word, int shift) { return static_cast<char>((word >> shift) & 0xFFu); }

constexpr ClassId makeUid(uint32_t a, uint32_t b, uint32_t c, uint32_t d) {
#if defined(_WIN32)
  return ClassId{{uidByte(a, 0), uidByte(a, 8), uidByte(a, 16), uidByte(a, 24), uidByte(b, 16), uidByte(b, 24),
                  uidByte(b, 0), uidByte(b, 8), uidByte(c, 24), uidByte(c, 16), uidByte(c, 8), uidByte(c, 0),
                  uidByte(d, 24), uidByte(d, 16), uidByte(d, 8), uidByte(d, 0)}};
#else
  return ClassId{{uidByte(a, 24), uidByte(a, 16), uidByte(a, 8), uidByte(a, 0), uidByte(b, 24), uidByte(b, 16),
                  uidByte(b, 8), uidByte(b, 0), uidByte(c, 24), uidByte(c, 16), uidByte(c, 8), uidByte(c, 0),
                  uidByte(d, 24), uidByte(d, 16), uidByte(d, 8), uidByte(d, 0)}};
#endif
}

// ---- Base interfaces --------------------------------------------------------

class FUnknown {
 public:
  virtual Result queryInterface(const char* iid, void** object) = 0;
  virtual uint32_t addRef() = 0;
  virtual uint32_t release() = 0;
  static constexpr ClassId iid = makeUid(0x00000000, 0x00000000, 0xC0000000, 0x00000046);
};

// The seek origins of IBStream::seek.
enum StreamSeek : int32_t { kSeekSet = 0, kSeekCurrent = 1, kSeekEnd = 2 };

class IBStream : public FUnknown {
 public:
  virtual Result read(void* buffer, int32_t bytes, int32_t* bytesRead) = 0;
  virtual Result write(void* buffer, int32_t bytes, int32_t* bytesWritten) = 0;
  virtual Result seek(int64_t position, int32_t origin, int64_t* result) = 0;
  virtual Result tell(int64_t* position) = 0;
  static constexpr ClassId iid = makeUid(0xC3BF6EA2, 0x30994752, 0x9B6BF990, 0x1EE33E9B);
};

class IPluginBase : public FUnknown {
 public:
  virtual Result initialize(FUnknown* hostContext) = 0;
  virtual Result terminate() = 0;
  static constexpr ClassId iid = makeUid(0x22888DDB, 0x156E45AE, 0x8358B348, 0x08190625);
};

// ---- The factory ------------------------------------------------------------

struct PFactoryInfo {
  enum : int32_t {
    kClassesDiscardable = 1 << 0,
    kLicenseCheck = 1 << 1,
    kComponentNonDiscardable = 1 << 3,
    kUnicode = 1 << 4
  };
  char vendor[64];
  char url[256];
  char email[128];
  int32_t flags;
};

inline constexpr int32_t kManyInstances = 0x7FFFFFFF;
// Class categories.
inline constexpr const char* kAudioEffectClass = "Audio Module Class";
inline constexpr const char* kComponentControllerClass = "Component Controller Class";

struct PClassInfo {
  Uid cid;
  int32_t cardinality;
  char category[32];
  char name[64];
};

struct PClassInfo2 {
  Uid cid;
  int32_t cardinality;
  char category[32];
  char name[64];
  uint32_t classFlags;      // for components: 1 = distributable, 2 = simple I/O mode supported
  char subCategories[128];  // '|'-separated, e.g. "Fx|EQ"
  char vendor[64];
  char version[64];
  char sdkVersion[64];
};

struct PClassInfoW {
  Uid cid;
  int32_t cardinality;
  char category[32];
  Char16 name[64];
  uint32_t classFlags;
  char subCategories[128];
  Char16 vendor[64];
  Char16 version[64];
  Char16 sdkVersion[64];
};

class IPluginFactory : public FUnknown {
 public:
  virtual Result getFactoryInfo(PFactoryInfo* info) = 0;
  virtual int32_t countClasses() = 0;
  virtual Result getClassInfo(int32_t index, PClassInfo* info) = 0;
  virtual Result createInstance(const char* cid, const char* iid, void** object) = 0;
  static constexpr ClassId iid = makeUid(0x7A4D811C, 0x52114A1F, 0xAED9D2EE, 0x0B43BF9F);
};

class IPluginFactory2 : public IPluginFactory {
 public:
  virtual Result getClassInfo2(int32_t index, PClassInfo2* info) = 0;
  static constexpr ClassId iid = makeUid(0x0007B650, 0xF24B4C0B, 0xA464EDB9, 0xF00B2ABB);
};

class IPluginFactory3 : public IPluginFactory2 {
 public:
  virtual Result getClassInfoUnicode(int32_t index, PClassInfoW* info) = 0;
  virtual Result setHostContext(FUnknown* context) = 0;
  static constexpr ClassId iid = makeUid(0x4555A2AB, 0xC1234E57, 0x9B122910, 0x36878931);
};

// ---- Host context -----------------------------------------------------------

class IHostApplication : public FUnknown {
 public:
  virtual Result getName(String128 name) = 0;
  // Creates a host object (IMessage, IAttributeList): cid and iid are both the
  // interface's id.
  virtual Result createInstance(char* cid, char* iid, void** object) = 0;
  static constexpr ClassId iid = makeUid(0x58E595CC, 0xDB2D4969, 0x8B6AAF8C, 0x36A664E5);
};

class IAttributeList : public FUnknown {
 public:
  virtual Result setInt(const char* id, int64_t value) = 0;
  virtual Result getInt(const char* id, int64_t& value) = 0;
  virtual Result setFloat(const char* id, double value) = 0;
  virtual Result getFloat(const char* id, double& value) = 0;
  virtual Result setString(const char* id, const Char16* text) = 0;
  virtual Result getString(const char* id, Char16* text, uint32_t sizeInBytes) = 0;
  virtual Result setBinary(const char* id, const void* data, uint32_t sizeInBytes) = 0;
  virtual Result getBinary(const char* id, const void*& data, uint32_t& sizeInBytes) = 0;
  static constexpr ClassId iid = makeUid(0x1E5F0AEB, 0xCC7F4533, 0xA2544011, 0x38AD5EE4);
};

class IMessage : public FUnknown {
 public:
  virtual const char* getMessageID() = 0;
  virtual void setMessageID(const char* id) = 0;
  virtual IAttributeList* getAttributes() = 0;
  static constexpr ClassId iid = makeUid(0x936F033B, 0xC6C047DB, 0xBB0882F8, 0x13C1E613);
};

// Connects a component with its separate controller (the host connects each
// to the other after initialising both).
class IConnectionPoint : public FUnknown {
 public:
  virtual Result connect(IConnectionPoint* other) = 0;
  virtual Result disconnect(IConnectionPoint* other) = 0;
  virtual Result notify(IMessage* message) = 0;
  static constexpr ClassId iid = makeUid(0x70A4156F, 0x6E6E4026, 0x989148BF, 0xAA60D8D1);
};

// ---- The component ----------------------------------------------------------

enum MediaType : int32_t { kAudio = 0, kEvent = 1 };
enum BusDirection : int32_t { kInput = 0, kOutput = 1 };
enum BusType : int32_t { kMain = 0, kAux = 1 };
enum BusFlags : uint32_t { kDefaultActive = 1u << 0, kIsControlVoltage = 1u << 1 };

struct BusInfo {
  int32_t mediaType;
  int32_t direction;
  int32_t channelCount;
  String128 name;
  int32_t busType;
  uint32_t flags;
};

struct RoutingInfo {
  int32_t mediaType;
  int32_t busIndex;
  int32_t channel;
};

class IComponent : public IPluginBase {
 public:
  virtual Result getControllerClassId(char* classId) = 0;  // 16 bytes out
  virtual Result setIoMode(int32_t mode) = 0;
  virtual int32_t getBusCount(int32_t mediaType, int32_t direction) = 0;
  virtual Result getBusInfo(int32_t mediaType, int32_t direction, int32_t index, BusInfo& info) = 0;
  virtual Result getRoutingInfo(RoutingInfo& in, RoutingInfo& out) = 0;
  virtual Result activateBus(int32_t mediaType, int32_t direction, int32_t index, Bool state) = 0;
  virtual Result setActive(Bool state) = 0;
  virtual Result setState(IBStream* state) = 0;
  virtual Result getState(IBStream* state) = 0;
  static constexpr ClassId iid = makeUid(0xE831FF31, 0xF2D54301, 0x928EBBEE, 0x25697802);
};

// ---- Processing -------------------------------------------------------------

enum SampleSize : int32_t { kSample32 = 0, kSample64 = 1 };
enum ProcessMode : int32_t { kRealtime = 0, kPrefetch = 1, kOffline = 2 };
inline constexpr SpeakerArrangement kSpeakerLeft = 1u << 0;
inline constexpr SpeakerArrangement kSpeakerRight = 1u << 1;
inline constexpr SpeakerArrangement kStereo = kSpeakerLeft | kSpeakerRight;
inline constexpr uint32_t kNoTail = 0;
inline constexpr uint32_t kInfiniteTail = 0xFFFFFFFFu;

struct ProcessSetup {
  int32_t processMode;
  int32_t symbolicSampleSize;
  int32_t maxSamplesPerBlock;
  SampleRate sampleRate;
};

struct AudioBusBuffers {
  int32_t numChannels;
  uint64_t silenceFlags;  // bit n: channel n is silent
  union {
    float** channelBuffers32;
    double** channelBuffers64;
  };
};

struct Chord {
  uint8_t keyNote;
  uint8_t rootNote;
  int16_t chordMask;
};

struct FrameRate {
  uint32_t framesPerSecond;
  uint32_t flags;
};

struct ProcessContext {
  enum : uint32_t {
    kPlaying = 1u << 1,
    kCycleActive = 1u << 2,
    kRecording = 1u << 3,
    kSystemTimeValid = 1u << 8,
    kProjectTimeMusicValid = 1u << 9,
    kTempoValid = 1u << 10,
    kBarPositionValid = 1u << 11,
    kCycleValid = 1u << 12,
    kTimeSigValid = 1u << 13,
    kSmpteValid = 1u << 14,
    kClockValid = 1u << 15,
    kContTimeValid = 1u << 17,
    kChordValid = 1u << 18
  };
  uint32_t state;
  double sampleRate;
  int64_t projectTimeSamples;
  int64_t systemTime;
  int64_t continuousTimeSamples;
  double projectTimeMusic;
  double barPositionMusic;
  double cycleStartMusic;
  double cycleEndMusic;
  double tempo;
  int32_t timeSigNumerator;
  int32_t timeSigDenominator;
  Chord chord;
  int32_t smpteOffsetSubframes;
  FrameRate frameRate;
  int32_t samplesToNextClock;
};

class IParamValueQueue : public FUnknown {
 public:
  virtual ParamId getParameterId() = 0;
  virtual int32_t getPointCount() = 0;
  virtual Result getPoint(int32_t index, int32_t& sampleOffset, ParamValue& value) = 0;
  virtual Result addPoint(int32_t sampleOffset, ParamValue value, int32_t& index) = 0;
  static constexpr ClassId iid = makeUid(0x01263A18, 0xED074F6F, 0x98C9D356, 0x4686F9BA);
};

class IParameterChanges : public FUnknown {
 public:
  virtual int32_t getParameterCount() = 0;
  virtual IParamValueQueue* getParameterData(int32_t index) = 0;
  virtual IParamValueQueue* addParameterData(const ParamId& id, int32_t& index) = 0;
  static constexpr ClassId iid = makeUid(0xA4779663, 0x0BB64A56, 0xB44384A8, 0x466FEB9D);
};

class IEventList;  // notes and other events; an effect without event buses gets none

struct ProcessData {
  int32_t processMode;
  int32_t symbolicSampleSize;
  int32_t numSamples;
  int32_t numInputs;
  int32_t numOutputs;
  AudioBusBuffers* inputs;
  AudioBusBuffers* outputs;
  IParameterChanges* inputParameterChanges;
  IParameterChanges* outputParameterChanges;
  IEventList* inputEvents;
  IEventList* outputEvents;
  ProcessContext* processContext;
};

class IAudioProcessor : public FUnknown {
 public:
  virtual Result setBusArrangements(SpeakerArrangement* inputs, int32_t inputCount, SpeakerArrangement* outputs,
                                    int32_t outputCount) = 0;
  virtual Result getBusArrangement(int32_t direction, int32_t index, SpeakerArrangement& arrangement) = 0;
  virtual Result canProcessSampleSize(int32_t symbolicSampleSize) = 0;
  virtual uint32_t getLatencySamples() = 0;
  virtual Result setupProcessing(ProcessSetup& setup) = 0;
  virtual Result setProcessing(Bool state) = 0;
  virtual Result process(ProcessData& data) = 0;
  virtual uint32_t getTailSamples() = 0;
  static constexpr ClassId iid = makeUid(0x42043F99, 0xB7DA453C, 0xA569E79D, 0x9AAEC33D);
};

// ---- The controller ---------------------------------------------------------

struct ParameterInfo {
  enum : int32_t {
    kCanAutomate = 1 << 0,
    kIsReadOnly = 1 << 1,
    kIsWrapAround = 1 << 2,
    kIsList = 1 << 3,
    kIsHidden = 1 << 4,
    kIsProgramChange = 1 << 15,
    kIsBypass = 1 << 16
  };
  ParamId id;
  String128 title;
  String128 shortTitle;
  String128 units;
  int32_t stepCount;  // 0: continuous; n: n + 1 values
  ParamValue defaultNormalizedValue;
  int32_t unitId;
  int32_t flags;
};

// IComponentHandler::restartComponent flags.
enum RestartFlags : int32_t {
  kReloadComponent = 1 << 0,
  kIoChanged = 1 << 1,
  kParamValuesChanged = 1 << 2,
  kLatencyChanged = 1 << 3,
  kParamTitlesChanged = 1 << 4,
  kMidiCCAssignmentChanged = 1 << 5,
  kNoteExpressionChanged = 1 << 6,
  kIoTitlesChanged = 1 << 7,
  kPrefetchableSupportChanged = 1 << 8,
  kRoutingInfoChanged = 1 << 9,
  kKeyswitchChanged = 1 << 10,
  kParamIDMappingChanged = 1 << 11
};

class IComponentHandler : public FUnknown {
 public:
  virtual Result beginEdit(ParamId id) = 0;
  virtual Result performEdit(ParamId id, ParamValue normalized) = 0;
  virtual Result endEdit(ParamId id) = 0;
  virtual Result restartComponent(int32_t flags) = 0;
  static constexpr ClassId iid = makeUid(0x93A0BEA3, 0x0BD045DB, 0x8E890B0C, 0xC1E46AC6);
};

class IPlugView;

// The view type a host asks createView for.
inline constexpr const char* kEditorView = "editor";

class IEditController : public IPluginBase {
 public:
  virtual Result setComponentState(IBStream* state) = 0;
  virtual Result setState(IBStream* state) = 0;
  virtual Result getState(IBStream* state) = 0;
  virtual int32_t getParameterCount() = 0;
  virtual Result getParameterInfo(int32_t index, ParameterInfo& info) = 0;
  virtual Result getParamStringByValue(ParamId id, ParamValue normalized, String128 text) = 0;
  virtual Result getParamValueByString(ParamId id, Char16* text, ParamValue& normalized) = 0;
  virtual ParamValue normalizedParamToPlain(ParamId id, ParamValue normalized) = 0;
  virtual ParamValue plainParamToNormalized(ParamId id, ParamValue plain) = 0;
  virtual ParamValue getParamNormalized(ParamId id) = 0;
  virtual Result setParamNormalized(ParamId id, ParamValue normalized) = 0;
  virtual Result setComponentHandler(IComponentHandler* handler) = 0;
  virtual IPlugView* createView(const char* name) = 0;
  static constexpr ClassId iid = makeUid(0xDCD7BBE3, 0x7742448D, 0xA874AACC, 0x979C759E);
};

enum KnobMode : int32_t { kCircularMode = 0, kRelativeCircularMode = 1, kLinearMode = 2 };

class IEditController2 : public FUnknown {
 public:
  virtual Result setKnobMode(int32_t mode) = 0;
  virtual Result openHelp(Bool onlyCheck) = 0;
  virtual Result openAboutBox(Bool onlyCheck) = 0;
  static constexpr ClassId iid = makeUid(0x7F4EFE59, 0xF3204967, 0xAC27A3AE, 0xAFB63038);
};

// ---- Units and program lists (a controller extension) -----------------------

using UnitId = int32_t;
using ProgramListId = int32_t;
inline constexpr UnitId kRootUnitId = 0;
inline constexpr UnitId kNoParentUnitId = -1;
inline constexpr ProgramListId kNoProgramListId = -1;

struct UnitInfo {
  UnitId id;
  UnitId parentUnitId;
  String128 name;
  ProgramListId programListId;
};

struct ProgramListInfo {
  ProgramListId id;
  String128 name;
  int32_t programCount;
};

// The controller's units; a host shows the root unit's program list as the
// plug-in's presets and selects one through the parameter flagged
// kIsProgramChange (normalised: program / (count - 1)).
class IUnitInfo : public FUnknown {
 public:
  virtual int32_t getUnitCount() = 0;
  virtual Result getUnitInfo(int32_t unitIndex, UnitInfo& info) = 0;
  virtual int32_t getProgramListCount() = 0;
  virtual Result getProgramListInfo(int32_t listIndex, ProgramListInfo& info) = 0;
  virtual Result getProgramName(ProgramListId listId, int32_t programIndex, String128 name) = 0;
  virtual Result getProgramInfo(ProgramListId listId, int32_t programIndex, const char* attributeId,
                                String128 attributeValue) = 0;
  virtual Result hasProgramPitchNames(ProgramListId listId, int32_t programIndex) = 0;
  virtual Result getProgramPitchName(ProgramListId listId, int32_t programIndex, int16_t midiPitch, String128 name) = 0;
  virtual UnitId getSelectedUnit() = 0;
  virtual Result selectUnit(UnitId unitId) = 0;
  virtual Result getUnitByBus(int32_t mediaType, int32_t direction, int32_t busIndex, int32_t channel,
                              UnitId& unitId) = 0;
  virtual Result setUnitProgramData(int32_t listOrUnitId, int32_t programIndex, IBStream* data) = 0;
  static constexpr ClassId iid = makeUid(0x3D4BD6B5, 0x913A4FD2, 0xA886E768, 0xA5EB92C1);
};

// ---- The editor view --------------------------------------------------------

// attached()'s parent types.
inline constexpr const char* kPlatformTypeX11 = "X11EmbedWindowID";  // an X11 Window id in the pointer
inline constexpr const char* kPlatformTypeHwnd = "HWND";

// In pixels on X11 and Windows.
struct ViewRect {
  int32_t left;
  int32_t top;
  int32_t right;
  int32_t bottom;
};

class IPlugFrame;

class IPlugView : public FUnknown {
 public:
  virtual Result isPlatformTypeSupported(const char* type) = 0;
  virtual Result attached(void* parent, const char* type) = 0;
  virtual Result removed() = 0;
  virtual Result onWheel(float distance) = 0;
  virtual Result onKeyDown(Char16 key, int16_t keyCode, int16_t modifiers) = 0;
  virtual Result onKeyUp(Char16 key, int16_t keyCode, int16_t modifiers) = 0;
  virtual Result getSize(ViewRect* size) = 0;
  virtual Result onSize(ViewRect* newSize) = 0;
  virtual Result onFocus(Bool state) = 0;
  virtual Result setFrame(IPlugFrame* frame) = 0;
  virtual Result canResize() = 0;
  virtual Result checkSizeConstraint(ViewRect* rect) = 0;
  static constexpr ClassId iid = makeUid(0x5BC32507, 0xD06049EA, 0xA6151B52, 0x2B755B29);
};

// The host's side of a view. On Linux the frame object also answers for
// IRunLoop, through which the view gets its timers and file descriptors
// served on the host's user-interface thread. A host may answer for it on
// the context it gives initialize() as well, so that a plug-in without an
// open view has a run loop; some answer on their component handler.
class IPlugFrame : public FUnknown {
 public:
  virtual Result resizeView(IPlugView* view, ViewRect* newSize) = 0;
  static constexpr ClassId iid = makeUid(0x367FAF01, 0xAFA94693, 0x8D4DA2A0, 0xED0882A3);
};

class IPlugViewContentScaleSupport : public FUnknown {
 public:
  virtual Result setContentScaleFactor(float factor) = 0;
  static constexpr ClassId iid = makeUid(0x65ED9690, 0x8AC44525, 0x8AADEF7A, 0x72EA703F);
};

class IEventHandler : public FUnknown {
 public:
  virtual void onFDIsSet(FileDescriptor fd) = 0;
  static constexpr ClassId iid = makeUid(0x561E65C9, 0x13A0496F, 0x813A2C35, 0x654D7983);
};

class ITimerHandler : public FUnknown {
 public:
  virtual void onTimer() = 0;
  static constexpr ClassId iid = makeUid(0x10BDD94F, 0x41424774, 0x821FAD8F, 0xECA72CA9);
};

class IRunLoop : public FUnknown {
 public:
  virtual Result registerEventHandler(IEventHandler* handler, FileDescriptor fd) = 0;
  virtual Result unregisterEventHandler(IEventHandler* handler) = 0;
  virtual Result registerTimer(ITimerHandler* handler, TimerInterval milliseconds) = 0;
  virtual Result unregisterTimer(ITimerHandler* handler) = 0;
  static constexpr ClassId iid = makeUid(0x18C35366, 0x97764F1A, 0x9C5B8385, 0x7A871389);
};

// ---- Entry points -----------------------------------------------------------

using GetFactoryProc = IPluginFactory* (*)();
using ModuleEntryProc = bool (*)(void* libraryHandle);  // Linux
using ModuleExitProc = bool (*)();                      // Linux
using InitDllProc = bool (*)();                         // Windows
using ExitDllProc = bool (*)();                         // Windows

// ---- Layout checks ----------------------------------------------------------
// Sizes and offsets worked out by hand from the published field lists, natural
// alignment, 64-bit pointers.

static_assert(sizeof(Bool) == 1 && sizeof(Char16) == 2 && sizeof(String128) == 256);
static_assert(sizeof(PFactoryInfo) == 452 && offsetof(PFactoryInfo, url) == 64 &&
              offsetof(PFactoryInfo, email) == 320 && offsetof(PFactoryInfo, flags) == 448);
static_assert(sizeof(PClassInfo) == 116 && offsetof(PClassInfo, cardinality) == 16 &&
              offsetof(PClassInfo, category) == 20 && offsetof(PClassInfo, name) == 52);
static_assert(sizeof(PClassInfo2) == 440 && offsetof(PClassInfo2, classFlags) == 116 &&
              offsetof(PClassInfo2, subCategories) == 120 && offsetof(PClassInfo2, vendor) == 248 &&
              offsetof(PClassInfo2, version) == 312 && offsetof(PClassInfo2, sdkVersion) == 376);
static_assert(sizeof(PClassInfoW) == 696 && offsetof(PClassInfoW, name) == 52 &&
              offsetof(PClassInfoW, classFlags) == 180 && offsetof(PClassInfoW, subCategories) == 184 &&
              offsetof(PClassInfoW, vendor) == 312 && offsetof(PClassInfoW, version) == 440 &&
              offsetof(PClassInfoW, sdkVersion) == 568);
static_assert(sizeof(BusInfo) == 276 && offsetof(BusInfo, channelCount) == 8 && offsetof(BusInfo, name) == 12 &&
              offsetof(BusInfo, busType) == 268 && offsetof(BusInfo, flags) == 272);
static_assert(sizeof(RoutingInfo) == 12);
static_assert(sizeof(ProcessSetup) == 24 && offsetof(ProcessSetup, maxSamplesPerBlock) == 8 &&
              offsetof(ProcessSetup, sampleRate) == 16);
static_assert(sizeof(AudioBusBuffers) == 24 && offsetof(AudioBusBuffers, silenceFlags) == 8 &&
              offsetof(AudioBusBuffers, channelBuffers32) == 16);
static_assert(sizeof(ProcessContext) == 112 && offsetof(ProcessContext, sampleRate) == 8 &&
              offsetof(ProcessContext, tempo) == 72 && offsetof(ProcessContext, timeSigNumerator) == 80 &&
              offsetof(ProcessContext, chord) == 88 && offsetof(ProcessContext, frameRate) == 96 &&
              offsetof(ProcessContext, samplesToNextClock) == 104);
static_assert(sizeof(ProcessData) == 80 && offsetof(ProcessData, numOutputs) == 16 &&
              offsetof(ProcessData, inputs) == 24 && offsetof(ProcessData, outputs) == 32 &&
              offsetof(ProcessData, inputParameterChanges) == 40 &&
              offsetof(ProcessData, outputParameterChanges) == 48 && offsetof(ProcessData, inputEvents) == 56 &&
              offsetof(ProcessData, processContext) == 72);
static_assert(sizeof(ParameterInfo) == 792 && offsetof(ParameterInfo, title) == 4 &&
              offsetof(ParameterInfo, shortTitle) == 260 && offsetof(ParameterInfo, units) == 516 &&
              offsetof(ParameterInfo, stepCount) == 772 && offsetof(ParameterInfo, defaultNormalizedValue) == 776 &&
              offsetof(ParameterInfo, unitId) == 784 && offsetof(ParameterInfo, flags) == 788);
static_assert(sizeof(ViewRect) == 16);
static_assert(sizeof(UnitInfo) == 268 && offsetof(UnitInfo, name) == 8 && offsetof(UnitInfo, programListId) == 264);
static_assert(sizeof(ProgramListInfo) == 264 && offsetof(ProgramListInfo, programCount) == 260);
// One table pointer per interface object.
static_assert(sizeof(FUnknown) == sizeof(void*) && sizeof(IEditController) == sizeof(void*));
// The base interface's id, written 00000000-0000-0000-C000-000000000046 in COM.
static_assert(FUnknown::iid.bytes[8] == static_cast<char>(0xC0) && FUnknown::iid.bytes[15] == 0x46);
#if defined(_WIN32)
static_assert(IBStream::iid.bytes[0] == static_cast<char>(0xA2) && IBStream::iid.bytes[4] == static_cast<char>(0x99) &&
              IBStream::iid.bytes[6] == 0x52 && IBStream::iid.bytes[8] == static_cast<char>(0x9B));
#else
static_assert(IBStream::iid.bytes[0] == static_cast<char>(0xC3) && IBStream::iid.bytes[4] == 0x30 &&
              IBStream::iid.bytes[7] == 0x52 && IBStream::iid.bytes[8] == static_cast<char>(0x9B));
#endif

}  // namespace vst3
