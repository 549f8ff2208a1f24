// The editor window base: a CFrame opened in a host's window or offscreen,
// idled, scaled and closed, in no plug-in format's terms. A format's own glue
// answers its host's editor calls through it.
//
// A derived editor sets `rect` in its constructor, creates `frame` in open()
// (makeFrame(size, parentWindow)) and deletes it in close().
//
//   Host window:  open(the parent window: an X11 window id or an HWND, as
//                 void*), then idle() regularly, then close().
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
// the views keep their coordinates, the frame draws them scaled, and
// getScaledRect reports the scaled size. A window opens at this editor's own
// choice, else the user's stored one (osEditorSettings.h), else the desktop's
// (desktopScalePercent, for real windows), else 100 %. A change while the
// window is open is applied at the next idle, outside every event: where the
// window host says it can, it is asked to resize the window and the frame
// follows; otherwise a message says that the new size comes with the next
// opening.
#pragma once

#include <cstdint>

#include "toolkit/CFrame.h"
#include "toolkit/guiWindowHost.h"

class guiEditor {
 public:
  guiEditor() = default;
  // Deletes a frame that is still open.
  virtual ~guiEditor();

  guiEditor(const guiEditor&) = delete;
  guiEditor& operator=(const guiEditor&) = delete;

  // Remembers the parent; a derived open creates the frame after calling it.
  // False for no parent.
  virtual bool open(void* parentWindow);
  // Forgets the parent; a derived close deletes the frame before calling it.
  virtual void close();
  // Between an open that was given a parent and the close.
  bool isOpen() const { return systemWindow != nullptr; }
  virtual void idle();
  // Keys the host passes on (its window has the focus); true when used.
  bool onKeyDown(const CKeyCode& key);
  bool onKeyUp(const CKeyCode& key);

  bool openOffscreen() { return open(CFrame::kOffscreenParent); }

  // The window's size in pixels at the scale it is shown at (or the next
  // opening will use): `rect` scaled.
  CRect getScaledRect();

  // The sizes offered to the user, in percent.
  static constexpr int kScaleSteps[] = {100, 125, 150, 175, 200, 250, 300};
  static constexpr int kDefaultScale = 100;
  // The step nearest to `percent` (halfway goes to the smaller); the default
  // for 0, less or nonsense.
  static int nearestScaleStep(int percent);
  static bool isScaleStep(int percent);

  // The open window's scale, or the one the next opening will use.
  int getScalePercent();
  // This editor only (the command-line host, tests, a host's content scale):
  // closed, the next opening uses it; open, the window changes at the next
  // idle (see above). Anything but a step is ignored.
  void setScalePercent(int percent);
  // The user's choice: remembered for the user (new windows of every instance
  // open with it), then as setScalePercent.
  void chooseScalePercent(int percent);
  // A change waits for the next idle.
  bool isScaleChangePending() const { return requestedScale != 0; }
  // Writes what the frame shows; false without a frame.
  bool saveToPNG(const char* path);
  // Who resizes the host's window for a new scale; null for nobody (the new
  // size then comes with the next opening).
  void setWindowHost(guiWindowHost* host) { windowHost = host; }

  // Gesture brackets from the controls (through the frame); the base does
  // nothing.
  virtual void beginEdit(int32_t /*index*/) {}
  virtual void endEdit(int32_t /*index*/) {}

  CFrame* getFrame() const { return frame; }

 protected:
  // For a derived open (after the base's): the frame, at the scale chosen for
  // this opening.
  CFrame* makeFrame(const CRect& size, void* parentWindow);

  // The window's size at scale 1; getScaledRect reports it scaled.
  CRect rect;
  CFrame* frame = nullptr;

 private:
  int openingScale(bool offscreen);
  void applyScaleRequest();

  void* systemWindow = nullptr;
  int chosenScale = 0;     // this editor's own choice; 0 for none
  int frameScale = 0;      // the open window's (or the one asked of the host)
  int requestedScale = 0;  // waits for the next idle
  guiWindowHost* windowHost = nullptr;
};
