// What the LV2 plug-in and its UI (lv2Ui.cpp, in the same module) share: the
// instance behind an LV2_Handle, which a UI with instance access reaches, and
// the route by which the effect's editor calls reach the UI attached to it.
#pragma once

#include <atomic>
#include <cstdint>
#include <thread>

#include <lv2/urid/urid.h>

#include "core/brParameterTable.h"
#include "platform/lv2/lv2Description.h"

class brEQ;

// The UI side of the effect's host calls (automation, gesture brackets,
// window size, display update), made on the UI thread.
class lv2UiLink {
 public:
  virtual VstIntPtr hostCall(AEffect* effect, VstInt32 opcode, VstInt32 index, VstIntPtr value, void* ptr,
                             float opt) = 0;

 protected:
  ~lv2UiLink() = default;
};

// Held in the effect's AEffect::user. Editor calls come on the thread that
// attached the UI; a call on any other thread (the audio thread, the host's
// own) goes to lv2HostCallback without touching `ui`, which only that thread
// reads and writes. So a UI can come and go while audio runs.
struct lv2EditorRoute {
  std::atomic<std::thread::id> uiThread{};
  lv2UiLink* ui = nullptr;

  void attach(lv2UiLink* link) {
    ui = link;
    uiThread.store(std::this_thread::get_id(), std::memory_order_release);
  }
  void detach() {
    uiThread.store(std::thread::id(), std::memory_order_release);
    ui = nullptr;
  }
};

// The host callback of every effect made for LV2: the route in
// AEffect::user, else lv2HostCallback.
VstIntPtr lv2EffectCallback(AEffect* effect, VstInt32 opcode, VstInt32 index, VstIntPtr value, void* ptr, float opt);

// Values a UI wrote to ports that the host has not shown back yet. The host
// shows them in order, later than the effect took them (the editor sets the
// effect itself), so an older value seen while a newer write is pending
// would undo the user's last move: it is taken as an echo and ignored. The
// writer is the UI thread, the reader one other thread (the audio thread, or
// the UI itself for a mirror); a mark the host leaves unanswered lapses.
class lv2WriteMarks {
 public:
  // Passes of lapse() a mark waits for its echo.
  static constexpr int kPatience = 256;

  // Writer.
  void wrote(int port, float value);
  // Reader: whether `value`, newly seen on `port`, is an echo to ignore.
  bool isEcho(int port, float value);
  // Reader, once per pass over the ports: true when the port's mark lapsed
  // (the reader then takes the port's value afresh).
  bool lapse(int port);

 private:
  // The port's mark (0 for none), its age restarted for a new one.
  uint64_t pendingMark(int port);
  // generation << 32 | value bits; generation 0: no mark.
  std::atomic<uint64_t> marks[kNumParams] = {};
  uint32_t generation = 0;  // writer's
  uint32_t seenGeneration[kNumParams] = {};
  int age[kNumParams] = {};
};

struct lv2Instance {
  // Checked by a UI given this instance: a handle of another plug-in is refused.
  static constexpr uint32_t kMagic = 0x544e4c56;
  uint32_t magic = kMagic;
  brEQ* effect = nullptr;
  lv2EditorRoute route;
  lv2WriteMarks uiWrites;
  // One UI at a time drives the effect's editor.
  std::atomic<bool> uiAttached{false};
  const float* controls[kNumParams] = {};
  // The bits of each port's value at the last run that saw it.
  uint32_t lastSeen[kNumParams] = {};
  bool seen[kNumParams] = {};
  // Between activate and deactivate; while not active no run() comes, so a
  // state save may take the ports' values itself.
  std::atomic<bool> active{false};
  // The description's defaults: a port the host leaves at its default at
  // the first run leaves the effect as it started (from the stored Init
  // preset, say).
  float portDefault[kNumParams] = {};
  // Whether a run has come since activate: what the ports hold at the first
  // one is where the instance starts, with nothing gliding towards it.
  bool started = false;
  const float* audioIn[2] = {};
  float* audioOut[2] = {};
  float* latency = nullptr;
  int maxBlock = 4096;
  LV2_URID chunkKey = 0;
  LV2_URID chunkType = 0;
};

class brPlugParam;

// What a port's plain value gives its parameter, as the normalised value a
// VST 2.4 host would send: false when the port holds no number (NaN), which
// leaves the parameter as it is. A toggle is on above 0, off at 0 and below.
bool lv2NormalizedFromPort(brPlugParam* p, float value, float* normalized);
