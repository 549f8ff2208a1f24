// The X11 backend of CFrame: a child window of the host's window, on a Display
// connection of its own that only the UI thread uses. Drawing reaches it as
// copies from the frame's back buffer through a cairo Xlib surface.
#include <X11/Xlib.h>
#include <X11/Xresource.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>
#include <cairo-xlib.h>
#include <cairo.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "toolkit/CDrawContext.h"
#include "toolkit/CFrame.h"
#include "toolkit/CFrameWindow.h"
#include "toolkit/cairoImage.h"

namespace {

// Errors on our own connections during set-up and tear-down are counted, not
// fatal (Xlib's default handler ends the process, the host with it). Errors
// on any other connection go to the handler that was there before.
//
// Xlib has one error handler for the whole process, while every frame has its
// connection and may live on a thread of its own. So each guard enters a
// record for its connection in one list; the handler is installed while the
// list is not empty, and looks the failing connection up under the list's
// lock. The lock is never held across an Xlib call that can report errors
// (the handler runs inside XSync, on the guarding thread).
struct GuardRecord {
  Display* display;
  int errors;
};

std::mutex& guardLock() {
  static std::mutex lock;
  return lock;
}
std::vector<GuardRecord*> guards;         // guardLock
XErrorHandler previousHandler = nullptr;  // guardLock
std::atomic<int> totalErrors{0};

int guardHandler(Display* display, XErrorEvent* event) {
  XErrorHandler chain = nullptr;
  {
    std::lock_guard<std::mutex> hold(guardLock());
    for (GuardRecord* record : guards)
      if (record->display == display) {
        ++record->errors;
        totalErrors.fetch_add(1, std::memory_order_relaxed);
        return 0;
      }
    chain = previousHandler;
  }
  return chain ? chain(display, event) : 0;
}

class ErrorGuard {
 public:
  explicit ErrorGuard(Display* display) : record{display, 0} {
    std::lock_guard<std::mutex> hold(guardLock());
    if (guards.empty()) {
      XErrorHandler before = XSetErrorHandler(guardHandler);
      previousHandler = before == guardHandler ? nullptr : before;
    }
    guards.push_back(&record);
  }
  // Waits for the server's answers, then returns the errors seen.
  int finish(Display* display) {
    XSync(display, False);
    std::lock_guard<std::mutex> hold(guardLock());
    return record.errors;
  }
  ~ErrorGuard() {
    std::lock_guard<std::mutex> hold(guardLock());
    guards.erase(std::find(guards.begin(), guards.end(), &record));
    if (!guards.empty()) return;
    // A handler set by someone else meanwhile stays theirs.
    XErrorHandler current = XSetErrorHandler(previousHandler);
    if (current != guardHandler) XSetErrorHandler(current);
    previousHandler = nullptr;
  }
  ErrorGuard(const ErrorGuard&) = delete;
  ErrorGuard& operator=(const ErrorGuard&) = delete;

 private:
  GuardRecord record;
};

// Opening and closing connections touch Xlib's few process-wide lists, which
// are unguarded unless the host called XInitThreads (a plug-in cannot: it
// must be the process's first Xlib call). Frames on two threads take turns.
std::mutex& connectionLock() {
  static std::mutex lock;
  return lock;
}

Display* openConnection() {
  std::lock_guard<std::mutex> hold(connectionLock());
  return XOpenDisplay(nullptr);
}

void closeConnection(Display* display) {
  std::lock_guard<std::mutex> hold(connectionLock());
  XCloseDisplay(display);
}

constexpr unsigned long kEventMask = ExposureMask | ButtonPressMask | ButtonReleaseMask | PointerMotionMask |
                                     KeyPressMask | KeyReleaseMask | StructureNotifyMask | EnterWindowMask |
                                     LeaveWindowMask | FocusChangeMask;
constexpr unsigned long kDoubleClickMs = 400;
constexpr int kDoubleClickSlop = 4;

CButtonState modifierBits(unsigned int state) {
  CButtonState bits = 0;
  if (state & ShiftMask) bits |= kShift;
  if (state & ControlMask) bits |= kControl;
  if (state & Mod1Mask) bits |= kAlt;
  return bits;
}

CButtonState heldButtonBits(unsigned int state) {
  CButtonState bits = 0;
  if (state & Button1Mask) bits |= kLButton;
  if (state & Button2Mask) bits |= kMButton;
  if (state & Button3Mask) bits |= kRButton;
  return bits;
}

CButtonState buttonBit(unsigned int button) {
  switch (button) {
    case Button1:
      return kLButton;
    case Button2:
      return kMButton;
    case Button3:
      return kRButton;
    default:
      return 0;
  }
}

CKeyCode keyFromEvent(XKeyEvent& event) {
  char buffer[16];
  KeySym keysym = NoSymbol;
  XLookupString(&event, buffer, sizeof buffer, &keysym, nullptr);
  CKeyCode key;
  key.modifiers = modifierBits(event.state);
  switch (keysym) {
    case XK_BackSpace:
      key.virt = kVirtKeyBack;
      break;
    case XK_Tab:
      key.virt = kVirtKeyTab;
      break;
    case XK_Return:
      key.virt = kVirtKeyReturn;
      break;
    case XK_KP_Enter:
      key.virt = kVirtKeyEnter;
      break;
    case XK_Escape:
      key.virt = kVirtKeyEscape;
      break;
    case XK_Home:
    case XK_KP_Home:
      key.virt = kVirtKeyHome;
      break;
    case XK_End:
    case XK_KP_End:
      key.virt = kVirtKeyEnd;
      break;
    case XK_Left:
    case XK_KP_Left:
      key.virt = kVirtKeyLeft;
      break;
    case XK_Right:
    case XK_KP_Right:
      key.virt = kVirtKeyRight;
      break;
    case XK_Up:
    case XK_KP_Up:
      key.virt = kVirtKeyUp;
      break;
    case XK_Down:
    case XK_KP_Down:
      key.virt = kVirtKeyDown;
      break;
    case XK_Delete:
    case XK_KP_Delete:
      key.virt = kVirtKeyDelete;
      break;
    case XK_space:
      key.virt = kVirtKeySpace;
      key.character = ' ';
      break;
    default:
      if (keysym >= XK_KP_0 && keysym <= XK_KP_9)
        key.character = static_cast<uint32_t>('0' + (keysym - XK_KP_0));
      else if (keysym == XK_KP_Decimal)
        key.character = '.';
      else if (keysym == XK_KP_Subtract)
        key.character = '-';
      else if (keysym == XK_KP_Add)
        key.character = '+';
      else if ((keysym >= 0x20 && keysym <= 0x7e) || (keysym >= 0xa0 && keysym <= 0xff))
        key.character = static_cast<uint32_t>(keysym);
      else if ((keysym & 0xff000000UL) == 0x01000000UL)
        key.character = static_cast<uint32_t>(keysym & 0x00ffffffUL);
      break;
  }
  return key;
}

CPoint pixelPoint(int x, int y) { return CPoint(static_cast<float>(x), static_cast<float>(y)); }

class X11FrameWindow final : public CFrameWindow {
 public:
  X11FrameWindow(Display* display, Window parent, Window window, Visual* visual, int depth, int width, int height)
      : display(display), parent(parent), window(window), visual(visual), depth(depth), width(width), height(height) {
    // The usual 24- and 32-bit true-colour visuals take the back buffer's
    // pixels as they are; anything else goes through cairo's Xlib surface.
    directCopy = visual->c_class == TrueColor && (depth == 24 || depth == 32) && visual->red_mask == 0xff0000 &&
                 visual->green_mask == 0xff00 && visual->blue_mask == 0xff;
    if (directCopy)
      gc = XCreateGC(display, window, 0, nullptr);
    else
      surface = cairo_xlib_surface_create(display, window, visual, width, height);
  }

  ~X11FrameWindow() override {
    if (surface) {
      // Cairo keeps per-display caches; finishing the device frees them before
      // the connection closes.
      cairo_device_t* device = cairo_device_reference(cairo_surface_get_device(surface));
      cairo_surface_finish(surface);
      cairo_surface_destroy(surface);
      if (device) {
        cairo_device_finish(device);
        cairo_device_destroy(device);
      }
    }
    {
      ErrorGuard guard(display);
      if (gc) XFreeGC(display, gc);
      if (!windowGone) XDestroyWindow(display, window);
      guard.finish(display);
    }
    closeConnection(display);
  }

  uintptr_t getWindowId() const override { return window; }
  int eventFd() const override { return ConnectionNumber(display); }

  void present(const COffscreenImage& image, const CRect& area) override {
    if (windowGone || !image.isValid() || area.isEmpty()) return;
    cairo_surface_t* source = cairoSurfaceOf(image);
    cairo_surface_flush(source);
    if (directCopy) {
      int x = static_cast<int>(area.left), y = static_cast<int>(area.top);
      int w = std::min(static_cast<int>(area.right), image.getWidth()) - x;
      int h = std::min(static_cast<int>(area.bottom), image.getHeight()) - y;
      if (x < 0 || y < 0 || w <= 0 || h <= 0) return;
      XImage* picture = XCreateImage(display, visual, static_cast<unsigned>(depth), ZPixmap, 0,
                                     reinterpret_cast<char*>(cairo_image_surface_get_data(source)),
                                     static_cast<unsigned>(image.getWidth()), static_cast<unsigned>(image.getHeight()),
                                     32, cairo_image_surface_get_stride(source));
      if (!picture) return;
      // The pixels are 32-bit words in this machine's order; Xlib converts if
      // the server's order differs.
      picture->byte_order = (__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__) ? LSBFirst : MSBFirst;
      XPutImage(display, window, gc, picture, x, y, x, y, static_cast<unsigned>(w), static_cast<unsigned>(h));
      picture->data = nullptr;  // the back buffer's, not ours to free
      XDestroyImage(picture);
    } else if (surface) {
      cairo_t* cr = cairo_create(surface);
      cairo_rectangle(cr, area.left, area.top, area.width(), area.height());
      cairo_clip(cr);
      cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
      cairo_set_source_surface(cr, source, 0, 0);
      cairo_paint(cr);
      cairo_destroy(cr);
      cairo_surface_flush(surface);
    }
    XFlush(display);
  }

  void takeKeyboardFocus() override {
    if (windowGone || !mapped) return;
    ErrorGuard guard(display);
    XSetInputFocus(display, window, RevertToParent, CurrentTime);
    hasKeyboard = guard.finish(display) == 0;
  }

  void resize(int newWidth, int newHeight) override {
    if (windowGone || newWidth <= 0 || newHeight <= 0) return;
    width = newWidth;
    height = newHeight;
    ErrorGuard guard(display);
    XResizeWindow(display, window, static_cast<unsigned>(width), static_cast<unsigned>(height));
    if (surface) cairo_xlib_surface_set_size(surface, width, height);
    guard.finish(display);
  }

  void releaseKeyboardFocus() override {
    if (!hasKeyboard || windowGone) return;
    hasKeyboard = false;
    ErrorGuard guard(display);
    XSetInputFocus(display, parent, RevertToParent, CurrentTime);
    guard.finish(display);
  }

  CRect dispatchEvents(CFrame& frame) override {
    CRect exposed;
    while (!windowGone && XPending(display) > 0) {
      XEvent event;
      XNextEvent(display, &event);
      if (event.xany.window != window) continue;
      switch (event.type) {
        case Expose:
          exposed = exposed.unite(CRect(static_cast<float>(event.xexpose.x), static_cast<float>(event.xexpose.y),
                                        static_cast<float>(event.xexpose.x + event.xexpose.width),
                                        static_cast<float>(event.xexpose.y + event.xexpose.height)));
          break;
        case MapNotify:
          mapped = true;
          break;
        case UnmapNotify:
          // A hidden window's grab is gone: no release will come.
          mapped = false;
          frame.mouseCancelled();
          break;
        case DestroyNotify:
          windowGone = true;
          frame.mouseCancelled();
          break;
        case LeaveNotify:
          if (event.xcrossing.mode == NotifyNormal) frame.mouseLeft();
          // Another client grabbed the pointer: the press is theirs now.
          if (event.xcrossing.mode == NotifyGrab) frame.mouseCancelled();
          break;
        case FocusOut:
          // A grab of the keyboard (a window manager's switcher, a menu
          // elsewhere) takes the gesture with it.
          if (event.xfocus.mode == NotifyGrab) frame.mouseCancelled();
          break;
        case ButtonPress:
          // A press while the frame still holds one whose release never came
          // (the grab broke outside this window): that one is over.
          if (frame.getHeldButtons() != 0 && heldButtonBits(event.xbutton.state) == 0) frame.mouseCancelled();
          pressed(frame, event.xbutton);
          break;
        case ButtonRelease: {
          CButtonState bit = buttonBit(event.xbutton.button);
          if (bit)
            frame.mouseUp(frame.windowToFrame(pixelPoint(event.xbutton.x, event.xbutton.y)),
                          bit | modifierBits(event.xbutton.state));
          break;
        }
        case MotionNotify: {
          // Only the latest position of a burst matters.
          XEvent later;
          while (XCheckTypedWindowEvent(display, window, MotionNotify, &later)) event = later;
          // A move with no button down while the frame holds a press: its
          // release went elsewhere.
          if (frame.getHeldButtons() != 0 && heldButtonBits(event.xmotion.state) == 0) frame.mouseCancelled();
          frame.mouseMoved(frame.windowToFrame(pixelPoint(event.xmotion.x, event.xmotion.y)),
                           heldButtonBits(event.xmotion.state) | modifierBits(event.xmotion.state));
          break;
        }
        case KeyPress:
          frame.keyDown(keyFromEvent(event.xkey));
          break;
        case KeyRelease:
          frame.keyUp(keyFromEvent(event.xkey));
          break;
        default:
          break;
      }
    }
    return exposed;
  }

 private:
  void pressed(CFrame& frame, const XButtonEvent& event) {
    const CPoint where = frame.windowToFrame(pixelPoint(event.x, event.y));
    CButtonState modifiers = modifierBits(event.state);
    if (event.button == Button4 || event.button == Button5) {
      frame.mouseWheel(where, event.button == Button4 ? 1.0f : -1.0f, modifiers);
      return;
    }
    CButtonState bit = buttonBit(event.button);
    if (!bit) return;
    bool isDouble = bit == lastButton && event.time - lastPressTime <= kDoubleClickMs &&
                    std::abs(event.x - lastX) <= kDoubleClickSlop && std::abs(event.y - lastY) <= kDoubleClickSlop;
    lastButton = isDouble ? 0 : bit;  // a third press starts over
    lastPressTime = event.time;
    lastX = event.x;
    lastY = event.y;
    frame.mouseDown(where, bit | modifiers | heldButtonBits(event.state) | (isDouble ? kDoubleClick : 0));
  }

  Display* display;
  Window parent;
  Window window;
  Visual* visual;
  int depth;
  int width;
  int height;
  bool directCopy = false;
  GC gc = nullptr;
  cairo_surface_t* surface = nullptr;
  bool windowGone = false;
  bool mapped = false;
  bool hasKeyboard = false;
  CButtonState lastButton = 0;
  Time lastPressTime = 0;
  int lastX = 0;
  int lastY = 0;
};

}  // namespace

int x11FrameErrorCount() { return totalErrors.load(std::memory_order_relaxed); }

std::unique_ptr<CFrameWindow> createFrameWindow(uintptr_t parentHandle, CFrame& /*frame*/, int width, int height) {
  // Events reach the frame through dispatchEvents, from the frame's idle.
  const Window parent = static_cast<Window>(parentHandle);
  if (parent == 0 || width <= 0 || height <= 0) return nullptr;
  Display* display = openConnection();
  if (!display) return nullptr;
  Window window = 0;
  XWindowAttributes parentAttributes{};
  {
    ErrorGuard guard(display);
    if (!XGetWindowAttributes(display, parent, &parentAttributes) || guard.finish(display) != 0) {
      closeConnection(display);
      return nullptr;
    }
    XSetWindowAttributes attributes{};
    attributes.event_mask = static_cast<long>(kEventMask);
    attributes.background_pixmap = None;  // no flash of a background before our copy
    attributes.border_pixel = 0;
    attributes.colormap = parentAttributes.colormap;
    window = XCreateWindow(display, parent, 0, 0, static_cast<unsigned>(width), static_cast<unsigned>(height), 0,
                           parentAttributes.depth, InputOutput, parentAttributes.visual,
                           CWEventMask | CWBackPixmap | CWBorderPixel | CWColormap, &attributes);
    XMapWindow(display, window);
    if (guard.finish(display) != 0) {
      if (window) XDestroyWindow(display, window);
      guard.finish(display);
      closeConnection(display);
      return nullptr;
    }
  }
  return std::make_unique<X11FrameWindow>(display, parent, window, parentAttributes.visual, parentAttributes.depth,
                                          width, height);
}

int desktopScalePercent() { return x11DesktopScalePercent(); }

int x11DesktopScalePercent() {
  static std::mutex lock;
  static bool asked = false;
  static int percent = 0;
  std::lock_guard<std::mutex> hold(lock);
  if (asked) return percent;
  asked = true;
  std::string dpi;
  // Xrm's tables are process-wide like the connection lists: the same turns.
  std::lock_guard<std::mutex> turn(connectionLock());
  if (Display* display = XOpenDisplay(nullptr)) {
    // The resource string the desktop loaded into the server (xrdb); no
    // reply from the server is needed beyond the connection's own.
    if (const char* resources = XResourceManagerString(display)) {
      XrmInitialize();
      if (XrmDatabase database = XrmGetStringDatabase(resources)) {
        char* type = nullptr;
        XrmValue value{};
        if (XrmGetResource(database, "Xft.dpi", "Xft.Dpi", &type, &value) && value.addr)
          dpi.assign(value.addr, strnlen(value.addr, value.size));
        XrmDestroyDatabase(database);
      }
    }
    XCloseDisplay(display);
  }
  percent = desktopScalePercentFrom(std::getenv("GDK_SCALE"), dpi.empty() ? nullptr : dpi.c_str());
  return percent;
}
