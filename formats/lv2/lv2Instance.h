// What the LV2 plug-in and its UI (lv2Ui.cpp, in the same module) share: the
// instance behind an LV2_Handle, which a UI with instance access reaches, and
// the host its editor reaches the UI attached to it through.
#pragma once

#include <atomic>
#include <cstdint>
#include <thread>

#include <lv2/urid/urid.h>

#include "engine/brEditorHost.h"
#include "engine/brEngineHost.h"
#include "engine/brParameterTable.h"
#include "formats/lv2/lv2Description.h"

class brEQ;
class brEQeditor;
class brEditorLink;

// The host of an LV2 instance's editor: the UI attached to the instance at
// the moment (the editor is kept with the instance, the UIs come and go). The
// editor calls it on the UI thread only, which also attaches and detaches.
class lv2EditorHostSlot final : public brEditorHost {
 public:
  void attach(brEditorHost* host) { ui = host; }
  void detach() { ui = nullptr; }

  bool beginGesture(int32_t index) override { return ui && ui->beginGesture(index); }
  void valueChanged(int32_t index, float value) override {
    if (ui) ui->valueChanged(index, value);
  }
  bool endGesture(int32_t index) override { return ui && ui->endGesture(index); }
  void programChosen(int32_t program) override {
    if (ui) ui->programChosen(program);
  }
  bool refresh() override { return ui && ui->refresh(); }
  bool canResizeWindow() override { return ui && ui->canResizeWindow(); }
  bool resizeWindow(int width, int height) override { return ui && ui->resizeWindow(width, height); }

 private:
  brEditorHost* ui = nullptr;
};

// The engine's host: the latency reaches the host through run(), which
// reads it from the engine, so there is nothing to tell.
class lv2EngineHost final : public brEngineHost {
 public:
  void latencyChanged(int /*samples*/) override {}
};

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
  // Reader: whether a mark may be waiting (a write not yet shown back). While
  // none does, a pass need not look at the marks at all.
  bool anyPending();

 private:
  // The port's mark (0 for none), its age restarted for a new one.
  uint64_t pendingMark(int port);
  // generation << 32 | value bits; generation 0: no mark.
  std::atomic<uint64_t> marks[kNumParams] = {};
  uint32_t generation = 0;  // writer's
  // The writer's count of writes, and the reader's count when it last
  // found every mark answered.
  std::atomic<uint32_t> writes{0};
  uint32_t writesWhenClear = 0;
  uint32_t seenGeneration[kNumParams] = {};
  int age[kNumParams] = {};
};

struct lv2Instance {
  // Checked by a UI given this instance: a handle of another plug-in is refused.
  static constexpr uint32_t kMagic = 0x544e4c56;
  uint32_t magic = kMagic;
  lv2EngineHost host;
  brEQ* effect = nullptr;
  // The engine's editor and the link it reaches the engine and the UI
  // through, made by the first UI that attaches and kept with the instance
  // (the editor listens to the engine, which other threads drive); deleted
  // with deleteEditor, which the UI provides.
  lv2EditorHostSlot editorHost;
  brEditorLink* link = nullptr;
  brEQeditor* editor = nullptr;
  void (*deleteEditor)(lv2Instance*) = nullptr;
  lv2WriteMarks uiWrites;
  // One UI at a time drives the effect's editor.
  std::atomic<bool> uiAttached{false};
  const float* controls[kNumParams] = {};
  // The bits of each port's value at the last run that saw it.
  uint32_t lastSeen[kNumParams] = {};
  // Whether the control ports are one array (found again when one moves),
  // and whether the last pass saw every one of them.
  bool controlsMoved = true;
  bool contiguous = false;
  bool lookedAtAll = false;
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

// The plain value a port's value gives its parameter (the engine takes it
// exactly, or holds it to the range): false when the port holds no number
// (NaN) or no parameter, which leaves the parameter as it is. A toggle is on
// above 0, off at 0 and below.
bool lv2PlainFromPort(int index, float value, float* plain);
