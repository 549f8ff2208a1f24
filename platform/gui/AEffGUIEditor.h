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
#pragma once

#include "platform/gui/CFrame.h"
#include "platform/vst/AudioEffect.h"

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
  // Writes what the frame shows; false without a frame.
  bool saveToPNG(const char* path);

  // Parameter notifications from the effect; the base does nothing.
  virtual void setParameter(VstInt32 /*index*/, float /*value*/) {}
  // Gesture brackets from the controls, passed to the effect.
  virtual void beginEdit(VstInt32 index);
  virtual void endEdit(VstInt32 index);

  CFrame* getFrame() const { return frame; }

protected:
  ERect rect{};
  CFrame* frame = nullptr;
};
