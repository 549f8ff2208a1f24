// What the user interface asks of the host it is shown in, whatever the
// plug-in format: each of the user's changes as a gesture (begin, the values
// set, end) that the host groups for undo and automation, the window's size,
// a program chosen in the editor, and a refresh of what the host shows of the
// effect. The format adapters implement it (VST 2.4 with audioMaster calls,
// LV2 with port writes and touches). User-interface thread.
#pragma once

#include <cstdint>

class brEditorHost {
 public:
  virtual bool beginGesture(int32_t index) = 0;
  // The user set parameter `index` to normalised `value`; the engine holds
  // it already, the host records it.
  virtual void valueChanged(int32_t index, float value) = 0;
  virtual bool endGesture(int32_t index) = 0;
  // The user chose a program in the editor; the engine has loaded it.
  virtual void programChosen(int32_t program) = 0;
  // Program names, the current program or parameter values changed beyond
  // the gestures: the host reads what it shows of them again.
  virtual bool refresh() = 0;
  // The window the editor is shown in: whether the host can resize it, and
  // a new size in pixels (true when the host resized it).
  virtual bool canResizeWindow() = 0;
  virtual bool resizeWindow(int width, int height) = 0;

 protected:
  ~brEditorHost() = default;
};
