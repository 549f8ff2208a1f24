// The side of the host that holds an editor's window, asked when the editor
// wants another size.
#pragma once

class guiWindowHost {
 public:
  virtual bool canResizeWindow() = 0;
  // The window's new size in pixels; true when the host resized it.
  virtual bool resizeWindow(int width, int height) = 0;

 protected:
  ~guiWindowHost() = default;
};
