// The CLAP binary interface (version 1.2), as far as an audio effect and a
// small host need it: our own declarations of the published facts (extension
// ids, structure layouts, constants, the threading rules of each call).
//
// How the interface works at the binary level:
//  - Plain C: structures of data and of function pointers, every function
//    taking the object it belongs to first. The C calling convention of the
//    platform throughout (cdecl is the only one on x86-64 Windows as well).
//  - A module exports one data symbol, `clap_entry`, of type PluginEntry. The
//    host checks its version (major 1 and up is compatible), calls init with
//    the module's path, asks get_factory for "clap.plugin-factory", and calls
//    deinit before unloading.
//  - Extensions are found by string id through get_extension on both sides;
//    a null answer means "not offered". Every pointer handed over stays valid
//    for the object's life.
//  - Strings are UTF-8, zero-terminated; fixed arrays are kNameSize or
//    kPathSize bytes.
//  - Events arrive in a list sorted by time (a sample offset within the
//    block); each starts with an EventHeader whose size covers the whole event.
//
// Threads (the documented rules our test host enforces):
//  - main thread: create_plugin, init, destroy, activate, deactivate,
//    on_main_thread, and all of audio-ports, params (except flush), state,
//    latency, gui, timer and fd callbacks.
//  - audio thread, only while active: start_processing, stop_processing,
//    reset, process; process only between start and stop_processing.
//  - params.flush: the audio thread while active (but not during process),
//    the main thread while inactive.
//  - any thread: get_extension, the entry's init/deinit (reference counted
//    by the module since 1.2), the factory's queries.
//  - the host's thread-check answers is_main_thread / is_audio_thread.
#pragma once

#include <cstddef>
#include <cstdint>

namespace clap {

using Id = uint32_t;
inline constexpr Id kInvalidId = 0xFFFFFFFFu;
inline constexpr size_t kNameSize = 256;
inline constexpr size_t kPathSize = 1024;

struct Version {
  uint32_t major;
  uint32_t minor;
  uint32_t revision;
};
inline constexpr Version kVersion{1, 2, 10};
constexpr bool versionIsCompatible(Version v) { return v.major >= 1; }

// ---- Identifiers ------------------------------------------------------------

inline constexpr const char* kPluginFactoryId = "clap.plugin-factory";
inline constexpr const char* kExtAudioPorts = "clap.audio-ports";
inline constexpr const char* kExtParams = "clap.params";
inline constexpr const char* kExtState = "clap.state";
inline constexpr const char* kExtLatency = "clap.latency";
inline constexpr const char* kExtGui = "clap.gui";
inline constexpr const char* kExtTimerSupport = "clap.timer-support";
inline constexpr const char* kExtPosixFdSupport = "clap.posix-fd-support";
inline constexpr const char* kExtThreadCheck = "clap.thread-check";
inline constexpr const char* kExtLog = "clap.log";
inline constexpr const char* kPortMono = "mono";
inline constexpr const char* kPortStereo = "stereo";
inline constexpr const char* kWindowApiX11 = "x11";
inline constexpr const char* kWindowApiWin32 = "win32";
// Descriptor features of an effect like ours.
inline constexpr const char* kFeatureAudioEffect = "audio-effect";
inline constexpr const char* kFeatureEqualizer = "equalizer";
inline constexpr const char* kFeatureStereo = "stereo";

// ---- Streams ----------------------------------------------------------------

// read and write return the bytes moved (possibly fewer than asked), 0 at
// the end of an input stream, negative on an error.
struct InputStream {
  void* ctx;
  int64_t (*read)(const InputStream* stream, void* buffer, uint64_t size);
};

struct OutputStream {
  void* ctx;
  int64_t (*write)(const OutputStream* stream, const void* buffer, uint64_t size);
};

// ---- Events -----------------------------------------------------------------

inline constexpr uint16_t kCoreEventSpace = 0;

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

enum EventFlags : uint32_t { kEventIsLive = 1u << 0, kEventDontRecord = 1u << 1 };

struct EventHeader {
  uint32_t size;  // of the whole event
  uint32_t time;  // sample offset within the block
  uint16_t space_id;
  uint16_t type;
  uint32_t flags;
};

// A parameter's new plain value. note_id, port_index, channel and key are -1
// for "all" (a global change, the only kind an effect without notes sees).
struct EventParamValue {
  EventHeader header;
  Id param_id;
  void* cookie;
  int32_t note_id;
  int16_t port_index;
  int16_t channel;
  int16_t key;
  double value;
};

// A non-destructive offset on top of the parameter's value, in plain units.
struct EventParamMod {
  EventHeader header;
  Id param_id;
  void* cookie;
  int32_t note_id;
  int16_t port_index;
  int16_t channel;
  int16_t key;
  double amount;
};

// Begin or end of a user's gesture on a parameter (sent by the plug-in).
struct EventParamGesture {
  EventHeader header;
  Id param_id;
};

using BeatTime = int64_t;  // beats in 31-bit fixed point
using SecTime = int64_t;   // seconds in 31-bit fixed point
inline constexpr int64_t kBeatTimeFactor = int64_t{1} << 31;
inline constexpr int64_t kSecTimeFactor = int64_t{1} << 31;

enum TransportFlags : uint32_t {
  kTransportHasTempo = 1u << 0,
  kTransportHasBeatsTimeline = 1u << 1,
  kTransportHasSecondsTimeline = 1u << 2,
  kTransportHasTimeSignature = 1u << 3,
  kTransportIsPlaying = 1u << 4,
  kTransportIsRecording = 1u << 5,
  kTransportIsLoopActive = 1u << 6,
  kTransportIsWithinPreRoll = 1u << 7,
};

struct EventTransport {
  EventHeader header;
  uint32_t flags;
  BeatTime song_pos_beats;
  SecTime song_pos_seconds;
  double tempo;
  double tempo_inc;
  BeatTime loop_start_beats;
  BeatTime loop_end_beats;
  SecTime loop_start_seconds;
  SecTime loop_end_seconds;
  BeatTime bar_start;
  int32_t bar_number;
  uint16_t tsig_num;
  uint16_t tsig_denom;
};

struct InputEvents {
  void* ctx;
  uint32_t (*size)(const InputEvents* list);
  const EventHeader* (*get)(const InputEvents* list, uint32_t index);
};

// try_push copies the event; false when the list is full.
struct OutputEvents {
  void* ctx;
  bool (*try_push)(const OutputEvents* list, const EventHeader* event);
};

// ---- Processing -------------------------------------------------------------

// Bit n of constant_mask: channel n holds one value for the whole block.
struct AudioBuffer {
  float** data32;
  double** data64;
  uint32_t channel_count;
  uint32_t latency;
  uint64_t constant_mask;
};

enum ProcessStatus : int32_t {
  kProcessError = 0,
  kProcessContinue = 1,
  kProcessContinueIfNotQuiet = 2,
  kProcessTail = 3,
  kProcessSleep = 4,
};

struct Process {
  int64_t steady_time;  // a sample counter, -1 when the host has none
  uint32_t frames_count;
  const EventTransport* transport;  // null when free-running
  const AudioBuffer* audio_inputs;
  AudioBuffer* audio_outputs;
  uint32_t audio_inputs_count;
  uint32_t audio_outputs_count;
  const InputEvents* in_events;
  const OutputEvents* out_events;
};

// ---- Host and plug-in -------------------------------------------------------

struct Host {
  Version clap_version;
  void* host_data;
  const char* name;
  const char* vendor;
  const char* url;
  const char* version;
  const void* (*get_extension)(const Host* host, const char* extension_id);
  void (*request_restart)(const Host* host);   // deactivate and reactivate, soon
  void (*request_process)(const Host* host);   // activate and process, soon
  void (*request_callback)(const Host* host);  // call on_main_thread, soon
};

struct PluginDescriptor {
  Version clap_version;
  const char* id;    // reverse domain name; mandatory
  const char* name;  // mandatory
  const char* vendor;
  const char* url;
  const char* manual_url;
  const char* support_url;
  const char* version;
  const char* description;
  const char* const* features;  // null-terminated list
};

struct Plugin {
  const PluginDescriptor* desc;
  void* plugin_data;
  bool (*init)(const Plugin* plugin);
  void (*destroy)(const Plugin* plugin);
  bool (*activate)(const Plugin* plugin, double sample_rate, uint32_t min_frames_count, uint32_t max_frames_count);
  void (*deactivate)(const Plugin* plugin);
  bool (*start_processing)(const Plugin* plugin);
  void (*stop_processing)(const Plugin* plugin);
  void (*reset)(const Plugin* plugin);
  int32_t (*process)(const Plugin* plugin, const Process* process);  // a ProcessStatus
  const void* (*get_extension)(const Plugin* plugin, const char* id);
  void (*on_main_thread)(const Plugin* plugin);
};

struct PluginFactory {
  uint32_t (*get_plugin_count)(const PluginFactory* factory);
  const PluginDescriptor* (*get_plugin_descriptor)(const PluginFactory* factory, uint32_t index);
  const Plugin* (*create_plugin)(const PluginFactory* factory, const Host* host, const char* plugin_id);
};

struct PluginEntry {
  Version clap_version;
  bool (*init)(const char* plugin_path);
  void (*deinit)();
  const void* (*get_factory)(const char* factory_id);
};

// ---- Extensions: audio ports ------------------------------------------------

enum AudioPortFlags : uint32_t {
  kAudioPortIsMain = 1u << 0,
  kAudioPortSupports64Bits = 1u << 1,
  kAudioPortPrefers64Bits = 1u << 2,
  kAudioPortRequiresCommonSampleSize = 1u << 3,
};

struct AudioPortInfo {
  Id id;
  char name[kNameSize];
  uint32_t flags;
  uint32_t channel_count;
  const char* port_type;  // kPortStereo, kPortMono or null
  Id in_place_pair;       // the port on the other side that may share buffers, or kInvalidId
};

struct PluginAudioPorts {
  uint32_t (*count)(const Plugin* plugin, bool is_input);
  bool (*get)(const Plugin* plugin, uint32_t index, bool is_input, AudioPortInfo* info);
};

enum AudioPortsRescan : uint32_t {
  kAudioPortsRescanNames = 1u << 0,
  kAudioPortsRescanFlags = 1u << 1,
  kAudioPortsRescanChannelCount = 1u << 2,
  kAudioPortsRescanPortType = 1u << 3,
  kAudioPortsRescanInPlacePair = 1u << 4,
  kAudioPortsRescanList = 1u << 5,
};

struct HostAudioPorts {
  bool (*is_rescan_flag_supported)(const Host* host, uint32_t flag);
  void (*rescan)(const Host* host, uint32_t flags);
};

// ---- Extensions: parameters -------------------------------------------------

enum ParamFlags : uint32_t {
  kParamIsStepped = 1u << 0,
  kParamIsPeriodic = 1u << 1,
  kParamIsHidden = 1u << 2,
  kParamIsReadOnly = 1u << 3,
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

// Values are plain (the units the text shows), min..max, all finite.
struct ParamInfo {
  Id id;
  uint32_t flags;
  void* cookie;  // handed back in events on this parameter
  char name[kNameSize];
  char module[kPathSize];  // '/'-separated group path, may be empty
  double min_value;
  double max_value;
  double default_value;
};

struct PluginParams {
  uint32_t (*count)(const Plugin* plugin);
  bool (*get_info)(const Plugin* plugin, uint32_t param_index, ParamInfo* info);
  bool (*get_value)(const Plugin* plugin, Id param_id, double* value);
  bool (*value_to_text)(const Plugin* plugin, Id param_id, double value, char* buffer, uint32_t capacity);
  bool (*text_to_value)(const Plugin* plugin, Id param_id, const char* text, double* value);
  void (*flush)(const Plugin* plugin, const InputEvents* in, const OutputEvents* out);
};

enum ParamRescan : uint32_t {
  kParamRescanValues = 1u << 0,
  kParamRescanText = 1u << 1,
  kParamRescanInfo = 1u << 2,
  kParamRescanAll = 1u << 3,
};

enum ParamClear : uint32_t {
  kParamClearAll = 1u << 0,
  kParamClearAutomations = 1u << 1,
  kParamClearModulations = 1u << 2,
};

struct HostParams {
  void (*rescan)(const Host* host, uint32_t flags);
  void (*clear)(const Host* host, Id param_id, uint32_t flags);
  void (*request_flush)(const Host* host);  // any thread
};

// ---- Extensions: state, latency ---------------------------------------------

struct PluginState {
  bool (*save)(const Plugin* plugin, const OutputStream* stream);
  bool (*load)(const Plugin* plugin, const InputStream* stream);
};

struct HostState {
  void (*mark_dirty)(const Host* host);
};

// get: main thread, while being activated or active.
struct PluginLatency {
  uint32_t (*get)(const Plugin* plugin);
};

// changed: main thread, only while the plug-in is being activated; a change
// later goes through request_restart.
struct HostLatency {
  void (*changed)(const Host* host);
};

// ---- Extensions: the editor -------------------------------------------------

struct Window {
  const char* api;
  union {
    void* cocoa;
    void* uikit;
    unsigned long x11;  // an X11 Window id
    void* win32;        // an HWND
    void* ptr;
  };
};

struct GuiResizeHints {
  bool can_resize_horizontally;
  bool can_resize_vertically;
  bool preserve_aspect_ratio;
  uint32_t aspect_ratio_width;
  uint32_t aspect_ratio_height;
};

// Sizes are in pixels on X11 and Win32 (the scale tells the plug-in how large
// to draw); every call on the main thread.
struct PluginGui {
  bool (*is_api_supported)(const Plugin* plugin, const char* api, bool is_floating);
  bool (*get_preferred_api)(const Plugin* plugin, const char** api, bool* is_floating);
  bool (*create)(const Plugin* plugin, const char* api, bool is_floating);
  void (*destroy)(const Plugin* plugin);
  bool (*set_scale)(const Plugin* plugin, double scale);
  bool (*get_size)(const Plugin* plugin, uint32_t* width, uint32_t* height);
  bool (*can_resize)(const Plugin* plugin);
  bool (*get_resize_hints)(const Plugin* plugin, GuiResizeHints* hints);
  bool (*adjust_size)(const Plugin* plugin, uint32_t* width, uint32_t* height);
  bool (*set_size)(const Plugin* plugin, uint32_t width, uint32_t height);
  bool (*set_parent)(const Plugin* plugin, const Window* window);
  bool (*set_transient)(const Plugin* plugin, const Window* window);
  void (*suggest_title)(const Plugin* plugin, const char* title);
  bool (*show)(const Plugin* plugin);
  bool (*hide)(const Plugin* plugin);
};

struct HostGui {
  void (*resize_hints_changed)(const Host* host);
  bool (*request_resize)(const Host* host, uint32_t width, uint32_t height);
  bool (*request_show)(const Host* host);
  bool (*request_hide)(const Host* host);
  void (*closed)(const Host* host, bool was_destroyed);
};

// ---- Extensions: timers, file descriptors, threads, log ----------------------

struct PluginTimerSupport {
  void (*on_timer)(const Plugin* plugin, Id timer_id);
};

struct HostTimerSupport {
  bool (*register_timer)(const Host* host, uint32_t period_ms, Id* timer_id);
  bool (*unregister_timer)(const Host* host, Id timer_id);
};

enum PosixFdFlags : uint32_t { kFdRead = 1u << 0, kFdWrite = 1u << 1, kFdError = 1u << 2 };

struct PluginPosixFdSupport {
  void (*on_fd)(const Plugin* plugin, int fd, uint32_t flags);
};

struct HostPosixFdSupport {
  bool (*register_fd)(const Host* host, int fd, uint32_t flags);
  bool (*modify_fd)(const Host* host, int fd, uint32_t flags);
  bool (*unregister_fd)(const Host* host, int fd);
};

struct HostThreadCheck {
  bool (*is_main_thread)(const Host* host);
  bool (*is_audio_thread)(const Host* host);
};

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
  void (*log)(const Host* host, int32_t severity, const char* message);  // any thread
};

// ---- Layout checks ----------------------------------------------------------
// Sizes and offsets worked out by hand from the published field lists, natural
// alignment, 64-bit pointers.

static_assert(sizeof(void*) == 8, "clapInterface.h describes the 64-bit interface only");
static_assert(sizeof(Version) == 12);
static_assert(sizeof(PluginEntry) == 40 && offsetof(PluginEntry, init) == 16 &&
              offsetof(PluginEntry, get_factory) == 32);
static_assert(sizeof(PluginDescriptor) == 88 && offsetof(PluginDescriptor, id) == 16 &&
              offsetof(PluginDescriptor, features) == 80);
static_assert(sizeof(Plugin) == 96 && offsetof(Plugin, init) == 16 && offsetof(Plugin, process) == 72 &&
              offsetof(Plugin, on_main_thread) == 88);
static_assert(sizeof(Host) == 88 && offsetof(Host, host_data) == 16 && offsetof(Host, get_extension) == 56 &&
              offsetof(Host, request_callback) == 80);
static_assert(sizeof(PluginFactory) == 24);
static_assert(sizeof(EventHeader) == 16 && offsetof(EventHeader, space_id) == 8 && offsetof(EventHeader, type) == 10);
static_assert(sizeof(EventParamValue) == 56 && offsetof(EventParamValue, param_id) == 16 &&
              offsetof(EventParamValue, cookie) == 24 && offsetof(EventParamValue, note_id) == 32 &&
              offsetof(EventParamValue, key) == 40 && offsetof(EventParamValue, value) == 48);
static_assert(sizeof(EventParamMod) == 56 && offsetof(EventParamMod, amount) == 48);
static_assert(sizeof(EventParamGesture) == 20 && offsetof(EventParamGesture, param_id) == 16);
static_assert(sizeof(EventTransport) == 104 && offsetof(EventTransport, song_pos_beats) == 24 &&
              offsetof(EventTransport, bar_start) == 88 && offsetof(EventTransport, bar_number) == 96 &&
              offsetof(EventTransport, tsig_denom) == 102);
static_assert(sizeof(InputEvents) == 24 && sizeof(OutputEvents) == 16);
static_assert(sizeof(AudioBuffer) == 32 && offsetof(AudioBuffer, channel_count) == 16 &&
              offsetof(AudioBuffer, constant_mask) == 24);
static_assert(sizeof(Process) == 64 && offsetof(Process, frames_count) == 8 && offsetof(Process, transport) == 16 &&
              offsetof(Process, audio_inputs_count) == 40 && offsetof(Process, in_events) == 48 &&
              offsetof(Process, out_events) == 56);
static_assert(sizeof(AudioPortInfo) == 288 && offsetof(AudioPortInfo, name) == 4 &&
              offsetof(AudioPortInfo, flags) == 260 && offsetof(AudioPortInfo, port_type) == 272 &&
              offsetof(AudioPortInfo, in_place_pair) == 280);
static_assert(sizeof(ParamInfo) == 1320 && offsetof(ParamInfo, cookie) == 8 && offsetof(ParamInfo, name) == 16 &&
              offsetof(ParamInfo, module) == 272 && offsetof(ParamInfo, min_value) == 1296 &&
              offsetof(ParamInfo, default_value) == 1312);
static_assert(sizeof(Window) == 16 && offsetof(Window, x11) == 8);
static_assert(sizeof(GuiResizeHints) == 12 && offsetof(GuiResizeHints, aspect_ratio_width) == 4);
static_assert(sizeof(PluginParams) == 48 && sizeof(PluginGui) == 120 && sizeof(HostGui) == 40);

}  // namespace clap
