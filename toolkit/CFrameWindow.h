// The window behind a CFrame that has one: an X11 child window on Linux
// (x11FrameWindow.cpp), a Win32 child window on Windows
// (win32FrameWindow.cpp). Offscreen frames have none.
#pragma once

#include <cstdint>
#include <memory>

#include "toolkit/guiTypes.h"

class CFrame;
class COffscreenImage;

class CFrameWindow {
 public:
  virtual ~CFrameWindow() = default;
  // The system's handle of the window (an X11 window id, an HWND); a
  // pointer-sized integer, as Win64 handles do not fit in a long.
  virtual uintptr_t getWindowId() const = 0;
  // A file descriptor that becomes readable when events wait for the window
  // (the X11 connection's), for a host that watches it; -1 for none.
  virtual int eventFd() const { return -1; }
  // Copies `area` of the frame's back buffer to the window.
  virtual void present(const COffscreenImage& image, const CRect& area) = 0;
  // Reads every pending event of the window and hands it to `frame`; returns
  // the part of the window that the system asked to be repainted.
  virtual CRect dispatchEvents(CFrame& frame) = 0;
  // Asks for the keyboard (when a text field takes the focus), and gives it
  // back to the parent window when no view wants keys any more.
  virtual void takeKeyboardFocus() = 0;
  virtual void releaseKeyboardFocus() = 0;
  // The window's new size in pixels (the frame's scale changed).
  virtual void resize(int width, int height) = 0;
};

// A child window of `parent` (the host's window handle, as passed to the
// editor's open) for `frame`; null when no window system can be reached or
// the parent does not exist.
std::unique_ptr<CFrameWindow> createFrameWindow(uintptr_t parent, CFrame& frame, int width, int height);

// The desktop's scale for new windows in percent, or 0 when it says none.
// Asks the window system once per process.
int desktopScalePercent();

#ifndef _WIN32
// X errors that frames met on their own connections (creating, focusing and
// destroying windows) since the process started; they are counted instead of
// ending the process.
int x11FrameErrorCount();

// The desktop's scale on X11: GDK_SCALE (a whole factor) when set, else
// Xft.dpi from the X resource database relative to 96 dots per inch.
int x11DesktopScalePercent();
#endif
// The X11 desktop's scale from the two settings' texts (null when unset):
// GDK_SCALE a whole factor 1..8, Xft.dpi 24..2000. Plain parsing, on every
// platform.
int desktopScalePercentFrom(const char* gdkScale, const char* xftDpi);
