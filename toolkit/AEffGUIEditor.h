// The editor base that answers the host's editor calls with a CFrame.
//
// A derived editor sets `rect` in its constructor, creates `frame` in open()
// (CFrame(size, parentWindow, this)) and deletes it in close(). The base
// registers the editor with the effect, which then owns it.
//
//   Host window:  the host calls open(parent X11 window id as void*), then
//                 idle() regularly, then close().
//   Offscreen:    openOffscreen() (the same as open(CFrame::kOffscreenParent))
//                 gives a frame without any window. Drive it through
//                 getFrame(): mouseDown/mouseMoved/mouseUp/mouseWheel/keyDown
//                 for input, idle() for timers and redraw (with
//                 guiClock::useManualTime and advanceManualTime to move time
//                 on), saveToPNG(path) to write what the frame shows.
//
// idle() reads the window's events, fires the frame's due timers (CVSTGUITimer), shows
// pending notices (brNotices.h) and redraws dirty views. UI thread only.
//
// Scale. The window can be shown larger than `rect` by a factor (in percent):
// the views keep their coordinates, the frame draws them scaled, and getRect
// reports the scaled size. A window opens at this editor's own choice, else
// the user's stored one (osEditorSettings.h), else the desktop's
// (desktopScalePercent, for real windows), else 100 %. A change while the
// window is open is applied at the next idle, outside every event: where the
// host says it can (canDo "sizeWindow") it is asked to resize its window
// (audioMasterSizeWindow) and the frame follows; otherwise a message says that
// the new size comes with the next opening.
#pragma once

#include "platform/vst/AudioEffect.h"
#include "toolkit/CFrame.h"
#include "toolkit/guiWindowHost.h"

class AEffGUIEditor : public AEffEditor {
 public:
  explicit AEffGUIEditor(AudioEffect* effect);
  // Deletes a frame that is still open.
  ~AEffGUIEditor() override;

  bool getRect(ERect** rect) override;
  // Remembers the parent; a derived open creates the frame after calling it.
  bool open(void* parentWindow) override;
  // Forgets the parent; a derived close deletes the frame before calling it.
  void close() override;
  void idle() override;
  // Keys from the host (effEditKeyDown): character, VST virtual key number,
  // VST modifier bits (1 Shift, 2 Alt, 4 Command, 8 Control).
  bool onKeyDown(VstInt32 character, VstInt32 virtualKey, VstInt32 modifier) override;
  bool onKeyUp(VstInt32 character, VstInt32 virtualKey, VstInt32 modifier) override;

  bool openOffscreen() { return open(CFrame::kOffscreenParent); }

  // The sizes offered to the user, in percent.
  static constexpr int kScaleSteps[] = {100, 125, 150, 175, 200, 250, 300};
  static constexpr int kDefaultScale = 100;
  // The step nearest to `percent` (halfway goes to the smaller); the default
  // for 0, less or nonsense.
  static int nearestScaleStep(int percent);
  static bool isScaleStep(int percent);

  // The open window's scale, or the one the next opening will use.
  int getScalePercent();
  // This editor only (the command-line host, tests): closed, the next opening
  // uses it; open, the window changes at the next idle (see above). Anything
  // but a step is ignored.
  void setScalePercent(int percent);
  // The user's choice: remembered for the user (new windows of every instance
  // open with it), then as setScalePercent.
  void chooseScalePercent(int percent);
  // A change waits for the next idle.
  bool isScaleChangePending() const { return requestedScale != 0; }
  // Writes what the frame shows; false without a frame.
  bool saveToPNG(const char* path);
  // Who resizes the host's window for a new scale: this one, or (null) the
  // effect's VST 2.4 host (canDo "sizeWindow", then audioMasterSizeWindow).
  void setWindowHost(guiWindowHost* host) { windowHost = host; }

  // Parameter notifications from the effect; the base does nothing.
  virtual void setParameter(VstInt32 /*index*/, float /*value*/) {}
  // Gesture brackets from the controls, passed to the effect.
  virtual void beginEdit(VstInt32 index);
  virtual void endEdit(VstInt32 index);

  CFrame* getFrame() const { return frame; }

 protected:
  // For a derived open (after the base's): the frame, at the scale chosen for
  // this opening.
  CFrame* makeFrame(const CRect& size, void* parentWindow);

  // The window's size at scale 1; getRect reports it scaled.
  ERect rect{};
  CFrame* frame = nullptr;

 private:
  int openingScale(bool offscreen);
  void applyScaleRequest();

  ERect scaledRect{};
  int chosenScale = 0;     // this editor's own choice; 0 for none
  int frameScale = 0;      // the open window's (or the one asked of the host)
  int requestedScale = 0;  // waits for the next idle
  guiWindowHost* windowHost = nullptr;
};
