// The host's own top-level X11 window that a plug-in's editor embeds into,
// on the display DISPLAY names (Linux only).
#pragma once

#include <string>

namespace formathost {

class HostWindow {
 public:
  HostWindow() = default;
  ~HostWindow() { close(); }
  HostWindow(const HostWindow&) = delete;
  HostWindow& operator=(const HostWindow&) = delete;

  // False with error() when there is no display.
  bool open(int width, int height);
  void close();
  unsigned long id() const { return window_; }
  // The first child window (the embedded editor), 0 while there is none.
  unsigned long child() const;
  // Whether a window is mapped, and its size (0 x 0 when it is gone).
  bool viewable(unsigned long window) const;
  void size(unsigned long window, int* width, int* height) const;
  void resize(int width, int height);
  const std::string& error() const { return error_; }

 private:
  void* display_ = nullptr;
  unsigned long window_ = 0;
  std::string error_;
};

}  // namespace formathost
