/*
 * Keeps one connection to the X server with one plain window on it, and answers questions about
 * that window and whatever is embedded in it. Without an open display the calls do nothing or
 * answer 0. Opening and resizing end with XSync, since Xlib queues requests and other clients see
 * nothing until the server has handled them.
 */
#include "tests/formathosts/hostWindow.h"

#include <X11/Xlib.h>

namespace formathost {

namespace {
Display* xDisplay(void* d) { return static_cast<Display*>(d); }
}  // namespace

bool HostWindow::open(int width, int height) {
  close();
  Display* d = XOpenDisplay(nullptr);
  if (!d) {
    error_ = "no X display (DISPLAY is not set or the server is gone)";
    return false;
  }
  display_ = d;
  window_ = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, static_cast<unsigned>(width),
                                static_cast<unsigned>(height), 0, 0, 0);
  XStoreName(d, window_, "Tonalith test host");
  XMapWindow(d, window_);
  XSync(d, False);
  return true;
}

void HostWindow::close() {
  if (!display_) return;
  XDestroyWindow(xDisplay(display_), window_);
  XCloseDisplay(xDisplay(display_));
  display_ = nullptr;
  window_ = 0;
}

unsigned long HostWindow::child() const {
  if (!display_) return 0;
  Window root = 0, parent = 0, *children = nullptr;
  unsigned count = 0;
  XSync(xDisplay(display_), False);
  if (!XQueryTree(xDisplay(display_), window_, &root, &parent, &children, &count)) return 0;
  // XQueryTree lists children from the bottom of the stacking order up, so with several this is
  // the lowest one.
  const unsigned long first = count > 0 ? children[0] : 0;
  if (children) XFree(children);
  return first;
}

bool HostWindow::viewable(unsigned long window) const {
  XWindowAttributes a{};
  // IsViewable also needs mapped ancestors: a mapped child of an unmapped window answers false.
  return display_ && window && XGetWindowAttributes(xDisplay(display_), window, &a) && a.map_state == IsViewable;
}

void HostWindow::size(unsigned long window, int* width, int* height) const {
  XWindowAttributes a{};
  const bool known = display_ && window && XGetWindowAttributes(xDisplay(display_), window, &a);
  *width = known ? a.width : 0;
  *height = known ? a.height : 0;
}

void HostWindow::resize(int width, int height) {
  if (!display_) return;
  XResizeWindow(xDisplay(display_), window_, static_cast<unsigned>(width), static_cast<unsigned>(height));
  XSync(xDisplay(display_), False);
}

}  // namespace formathost
