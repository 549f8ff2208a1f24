// The X11 backend against a real X server: a private Xvfb that the test
// starts itself, real windows, and presses delivered through the XTEST
// extension.
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>

#include "tests/support/guiTestSupport.h"
#include "tests/support/privateXServer.h"
#include "toolkit/CFrameWindow.h"
#include "toolkit/CTextEdit.h"
#include "ui/display/brDrawing.h"
#include "ui/editor/brBoxSlider.h"
#include "ui/editor/brHoriRadioButtons.h"

// Last: Xlib's macros (None, True, Bool) clash with names in the headers above.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include "tests/support/testPictures.h"

namespace {

// Opens plug-in editors inside windows made on the test's own X connection, sends them input
// through the server and checks what comes back. The fixture shares one server between its tests,
// but each test gets a new connection and an error handler that counts. A WindowedEditor is opened
// in a parent window, idle() lets it draw and read its events, and idleUntil repeats that until
// the expected result shows. The tests then compare window pixels, the recorded log, the number of
// child windows and the error counters.
int hostErrors = 0;
// Xlib's default handler ends the process on a protocol error. This one only counts, so a test can
// run on and compare the count with 0; Xlib ignores the return value.
int countError(Display*, XErrorEvent*) {
  ++hostErrors;
  return 0;
}

class X11Frame : public testing::Test {
 protected:
  static void SetUpTestSuite() { server = new PrivateXServer(); }
  static void TearDownTestSuite() {
    delete server;
    server = nullptr;
  }

  // A skip or a failed assertion leaves the rest of this method undone, yet gtest still calls
  // TearDown, which therefore tests host for null.
  void SetUp() override {
    if (!server->running()) GTEST_SKIP() << "Xvfb could not be started: " << server->problem;
    // Must be set before an editor opens, because a connection to the default display takes the
    // server's name from here.
    setenv("DISPLAY", server->display.c_str(), 1);
    host = XOpenDisplay(server->display.c_str());
    ASSERT_NE(host, nullptr);
    int eventBase, errorBase, major, minor;
    ASSERT_TRUE(XTestQueryExtension(host, &eventBase, &errorBase, &major, &minor));
    hostErrors = 0;
    // Xlib keeps one error handler for the whole process, not one per connection, so the old one
    // is saved here and put back in TearDown.
    previousHandler = XSetErrorHandler(countError);
    // This counter is not reset between tests, so the tests compare it with its value at the start
    // rather than with 0.
    errorsBefore = x11FrameErrorCount();
  }

  void TearDown() override {
    if (!host) return;
    // Errors of requests still under way arrive during the sync, while the counting handler is in
    // place.
    XSync(host, False);
    XSetErrorHandler(previousHandler);
    XCloseDisplay(host);
  }

  // A top-level window standing in for the host's editor window.
  Window makeParent(int x, int y) {
    Window parent =
        XCreateSimpleWindow(host, DefaultRootWindow(host), x, y, 720, 445, 0, BlackPixel(host, 0), WhitePixel(host, 0));
    XMapWindow(host, parent);
    // The editor uses this window's id on another connection, so the server must have created the
    // window before the id is handed out.
    XSync(host, False);
    return parent;
  }

  unsigned childCount(Window parent) {
    Window root, up, *children = nullptr;
    unsigned count = 0;
    XSync(host, False);
    // 9999 cannot be mistaken for the 0 or 1 children that the tests expect.
    if (!XQueryTree(host, parent, &root, &up, &children, &count)) return 9999;
    if (children) XFree(children);
    return count;
  }

  // A real press and release at root coordinates, through the server.
  void clickAt(int x, int y) {
    // The pointer moves first because a button event happens wherever the pointer is. The last
    // argument of these calls is a delay, and CurrentTime is 0, so nothing waits.
    XTestFakeMotionEvent(host, 0, x, y, CurrentTime);
    XTestFakeButtonEvent(host, 1, True, CurrentTime);
    XTestFakeButtonEvent(host, 1, False, CurrentTime);
    XSync(host, False);
  }

  void typeKey(KeySym symbol) {
    // Only the bare key is pressed, so the symbol has to be one the key gives without Shift. The
    // events go to the window that has the keyboard focus.
    KeyCode code = XKeysymToKeycode(host, symbol);
    XTestFakeKeyEvent(host, code, True, CurrentTime);
    XTestFakeKeyEvent(host, code, False, CurrentTime);
    XSync(host, False);
  }

  // What the server shows at a point of a window.
  CColor windowPixel(Window window, int x, int y) {
    XSync(host, False);
    XImage* image = XGetImage(host, window, x, y, 1, 1, AllPlanes, ZPixmap);
    if (!image) return kTransparentCColor;
    unsigned long pixel = XGetPixel(image, 0, 0);
    XDestroyImage(image);
    // The pixel is read as 0xRRGGBB: 0xFF8000 gives 255, 128, 0. Alpha is set to 255 so that the
    // result can equal an opaque colour.
    return CColor{static_cast<uint8_t>((pixel >> 16) & 255), static_cast<uint8_t>((pixel >> 8) & 255),
                  static_cast<uint8_t>(pixel & 255), 255};
  }

  // The window holds what the frame drew (and the part holds some ink).
  bool windowShowsBackBuffer(Window window, CFrame& frame, const CRect& part) {
    XSync(host, False);
    int x0 = static_cast<int>(part.left), y0 = static_cast<int>(part.top);
    int w = static_cast<int>(part.width()), h = static_cast<int>(part.height());
    // One request fetches the whole part. Its pixels count from 0, while the back buffer is
    // indexed from x0 and y0.
    XImage* image = XGetImage(host, window, x0, y0, w, h, AllPlanes, ZPixmap);
    if (!image) return false;
    const COffscreenImage& drawn = frame.getBackBuffer();
    bool same = true, ink = false;
    for (int y = 0; y < h; ++y) {
      for (int x = 0; x < w; ++x) {
        unsigned long pixel = XGetPixel(image, x, y);
        CColor shown{static_cast<uint8_t>((pixel >> 16) & 255), static_cast<uint8_t>((pixel >> 8) & 255),
                     static_cast<uint8_t>(pixel & 255), 255};
        same = same && shown == drawn.getPixel(x0 + x, y0 + y);
        ink = ink || shown != kWhiteCColor;
      }
    }
    XDestroyImage(image);
    // Without the ink condition, a blank white window would match a blank white buffer and pass.
    return same && ink;
  }

  template <typename Done>
  bool idleUntil(std::initializer_list<guiEditor*> editors, Done done) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (std::chrono::steady_clock::now() < deadline) {
      for (guiEditor* editor : editors) editor->idle();
      if (done()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
  }

  static PrivateXServer* server;
  Display* host = nullptr;
  XErrorHandler previousHandler = nullptr;
  int errorsBefore = 0;
};

PrivateXServer* X11Frame::server = nullptr;

// An editor holding one On/Off row at (100, 100, 300, 115).
struct WindowedEditor {
  EventLog log;
  TestEditor* editor = new TestEditor(log);
  RecordingListener listener{log};
  brHoriRadioButtons* row = nullptr;

  WindowedEditor() = default;
  ~WindowedEditor() { delete editor; }
  WindowedEditor(const WindowedEditor&) = delete;
  WindowedEditor& operator=(const WindowedEditor&) = delete;

  bool open(Window parent) {
    // An X window id is a plain number, carried here in the void pointer that open() takes. On
    // failure row stays null.
    if (!editor->open(reinterpret_cast<void*>(parent))) return false;
    row = new brHoriRadioButtons(CRect(100, 100, 300, 115), "Match FFT Delay:", &listener, 7, 95);
    row->lineColour = inkColour;
    row->fillColour = accentColour;
    // Even with an empty list the row has one entry, the toggle that buttonPoint() finds at index
    // 0.
    row->setEntries({});
    editor->getFrame()->setBackgroundColor(windowColour);
    editor->getFrame()->addView(row);
    return true;
  }
  // Inside the toggle button, below its text.
  CPoint buttonPoint() const {
    const CRect& r = row->getEntries()[0].rect;
    return CPoint(r.left + 2, 113);
  }
};

}  // namespace

TEST_F(X11Frame, opensInsideTheParentDrawsReactsToARealPressAndCloses) {
  Window parent = makeParent(0, 0);
  WindowedEditor fx;
  ASSERT_TRUE(fx.open(parent));
  CFrame* frame = fx.editor->getFrame();
  EXPECT_FALSE(frame->isOffscreen());
  EXPECT_EQ(childCount(parent), 1u);
  Window child = frame->getWindowId();
  ASSERT_NE(child, 0u);

  // The window shows the frame once the server has mapped and exposed it,
  // which takes a loaded server its time.
  EXPECT_TRUE(idleUntil({fx.editor}, [&] { return windowShowsBackBuffer(child, *frame, CRect(100, 100, 300, 115)); }));
  CPoint p = fx.buttonPoint();  // laid out by the draw
  EXPECT_EQ(windowPixel(child, static_cast<int>(p.x), static_cast<int>(p.y)), kWhiteCColor);

  clickAt(static_cast<int>(p.x), static_cast<int>(p.y));
  ASSERT_TRUE(idleUntil({fx.editor}, [&] { return !fx.listener.values.empty(); }));
  EXPECT_EQ(fx.listener.values, std::vector<float>{1});
  EXPECT_EQ(fx.log, (EventLog{"controlBeginEdit", "beginEdit 7", "valueChanged", "controlEndEdit", "endEdit 7"}));
  // The row is redrawn "On" and copied to the window.
  CPoint on = fx.buttonPoint();
  const int onX = static_cast<int>(on.x), onY = static_cast<int>(on.y);
  EXPECT_TRUE(idleUntil({fx.editor}, [&] {
    const CColor shown = windowPixel(child, onX, onY);
    return shown != kWhiteCColor && shown == frame->getBackBuffer().getPixel(onX, onY);
  }));
  ASSERT_TRUE(keepPicture(*fx.editor, "x11_frame.png"));

  fx.editor->close();
  EXPECT_EQ(childCount(parent), 0u);
  XDestroyWindow(host, parent);
  XSync(host, False);
  EXPECT_EQ(hostErrors, 0);
  EXPECT_EQ(x11FrameErrorCount(), errorsBefore);
}

TEST_F(X11Frame, severalEditorsOpenAtOnceEachGetTheirOwnEvents) {
  Window parentA = makeParent(0, 0);
  Window parentB = makeParent(0, 500);
  WindowedEditor a, b;
  ASSERT_TRUE(a.open(parentA));
  ASSERT_TRUE(b.open(parentB));
  // Both windows mapped and drawn before the press, which the server sends
  // to whatever window is under the pointer then.
  const Window childA = a.editor->getFrame()->getWindowId(), childB = b.editor->getFrame()->getWindowId();
  ASSERT_TRUE(idleUntil({a.editor, b.editor}, [&] {
    return windowShowsBackBuffer(childA, *a.editor->getFrame(), CRect(100, 100, 300, 115)) &&
           windowShowsBackBuffer(childB, *b.editor->getFrame(), CRect(100, 100, 300, 115));
  }));

  CPoint p = b.buttonPoint();
  clickAt(static_cast<int>(p.x), 500 + static_cast<int>(p.y));
  ASSERT_TRUE(idleUntil({a.editor, b.editor}, [&] { return !b.listener.values.empty(); }));
  EXPECT_TRUE(a.listener.values.empty());

  // Closing one leaves the other working.
  a.editor->close();
  EXPECT_EQ(childCount(parentA), 0u);
  EXPECT_EQ(childCount(parentB), 1u);
  b.editor->idle();
  p = b.buttonPoint();
  clickAt(static_cast<int>(p.x), 500 + static_cast<int>(p.y));
  ASSERT_TRUE(idleUntil({b.editor}, [&] { return b.listener.values.size() == 2; }));
  EXPECT_EQ(b.listener.values, (std::vector<float>{1, 0}));
  b.editor->close();
  EXPECT_EQ(childCount(parentB), 0u);
  EXPECT_EQ(hostErrors, 0);
  EXPECT_EQ(x11FrameErrorCount(), errorsBefore);
}

// A drag on a real window whose press ends without a release: another
// client's grab takes the pointer, or the window is hidden mid-drag. The effect
// hears an end for every begin, and the release that still comes changes
// nothing.
TEST_F(X11Frame, aDragThatLosesTheMouseEndsItsEdits) {
  enum class Loss { PointerGrabbedElsewhere, WindowHidden };
  for (Loss loss : {Loss::PointerGrabbedElsewhere, Loss::WindowHidden}) {
    SCOPED_TRACE(loss == Loss::PointerGrabbedElsewhere ? "grabbed elsewhere" : "hidden");
    Window parent = makeParent(0, 0);
    WindowedEditor fx;
    ASSERT_TRUE(fx.open(parent));
    CFrame* frame = fx.editor->getFrame();
    Window child = frame->getWindowId();
    auto* slider = new brBoxSlider(CRect(100, 200, 600, 209), &fx.listener, true, 3, 4);
    frame->addView(slider);
    ASSERT_TRUE(
        idleUntil({fx.editor}, [&] { return windowShowsBackBuffer(child, *frame, CRect(100, 200, 600, 209)); }));

    auto count = [&](const char* entry) { return std::count(fx.log.begin(), fx.log.end(), std::string(entry)); };
    XTestFakeMotionEvent(host, 0, 350, 204, CurrentTime);
    XTestFakeButtonEvent(host, 1, True, CurrentTime);
    XTestFakeMotionEvent(host, 0, 300, 204, CurrentTime);
    XSync(host, False);
    ASSERT_TRUE(idleUntil({fx.editor}, [&] { return count("beginEdit 4") == 1; }));
    EXPECT_EQ(frame->getOpenEditCount(), 2);

    if (loss == Loss::PointerGrabbedElsewhere) {
      // What the server sends the window whose pointer another client grabs.
      XEvent crossing{};
      crossing.xcrossing.type = LeaveNotify;
      crossing.xcrossing.display = host;
      crossing.xcrossing.window = child;
      crossing.xcrossing.root = DefaultRootWindow(host);
      crossing.xcrossing.mode = NotifyGrab;
      crossing.xcrossing.detail = NotifyAncestor;
      XSendEvent(host, child, False, LeaveWindowMask, &crossing);
    } else {
      XUnmapWindow(host, child);
    }
    XSync(host, False);
    ASSERT_TRUE(idleUntil({fx.editor}, [&] { return count("endEdit 4") == 1; }));
    EXPECT_EQ(count("beginEdit 3"), 1);
    EXPECT_EQ(count("endEdit 3"), 1);
    EXPECT_EQ(frame->getOpenEditCount(), 0);

    // The button still comes up; then a click elsewhere marks the end of
    // what the server delivers.
    if (loss == Loss::WindowHidden) XMapWindow(host, child);
    XTestFakeButtonEvent(host, 1, False, CurrentTime);
    XSync(host, False);
    ASSERT_TRUE(
        idleUntil({fx.editor}, [&] { return windowShowsBackBuffer(child, *frame, CRect(100, 100, 300, 115)); }));
    CPoint p = fx.buttonPoint();
    clickAt(static_cast<int>(p.x), static_cast<int>(p.y));
    ASSERT_TRUE(idleUntil({fx.editor}, [&] { return count("endEdit 7") == 1; }));
    EXPECT_EQ(count("endEdit 3"), 1);
    EXPECT_EQ(count("endEdit 4"), 1);
    EXPECT_EQ(count("controlEndEdit"), 2);  // the slider's once, the row's once

    fx.editor->close();
    XDestroyWindow(host, parent);
    XSync(host, False);
  }
  EXPECT_EQ(hostErrors, 0);
  EXPECT_EQ(x11FrameErrorCount(), errorsBefore);
}

// Closed by the host mid-drag: the edits end with the window.
TEST_F(X11Frame, anEditorClosedMidDragEndsItsEdits) {
  Window parent = makeParent(0, 0);
  WindowedEditor fx;
  ASSERT_TRUE(fx.open(parent));
  CFrame* frame = fx.editor->getFrame();
  Window child = frame->getWindowId();
  frame->addView(new brBoxSlider(CRect(100, 200, 600, 209), &fx.listener, true, 3, 4));
  ASSERT_TRUE(idleUntil({fx.editor}, [&] { return windowShowsBackBuffer(child, *frame, CRect(100, 200, 600, 209)); }));
  XTestFakeMotionEvent(host, 0, 350, 204, CurrentTime);
  XTestFakeButtonEvent(host, 1, True, CurrentTime);
  XSync(host, False);
  ASSERT_TRUE(idleUntil({fx.editor}, [&] { return frame->getOpenEditCount() == 2; }));
  fx.editor->close();
  EXPECT_EQ(fx.log,
            (EventLog{"controlBeginEdit", "beginEdit 3", "beginEdit 4", "controlEndEdit", "endEdit 3", "endEdit 4"}));
  XTestFakeButtonEvent(host, 1, False, CurrentTime);
  XDestroyWindow(host, parent);
  XSync(host, False);
  EXPECT_EQ(hostErrors, 0);
}

TEST_F(X11Frame, aParentThatDoesNotExistFailsCleanly) {
  WindowedEditor fx;
  Window bogus = 0x3fffff0;  // a window id nobody made
  EXPECT_FALSE(fx.open(bogus));
  EXPECT_EQ(fx.editor->getFrame(), nullptr);
  EXPECT_FALSE(fx.editor->isOpen());
  EXPECT_EQ(hostErrors, 0);  // the failure stayed on the frame's own connection
}

TEST_F(X11Frame, aTextFieldGetsTheKeyboardAndTypedKeys) {
  Window parent = makeParent(0, 0);
  WindowedEditor fx;
  ASSERT_TRUE(fx.open(parent));
  // The window is mapped (and so can take the keyboard) once it shows what was drawn.
  Window child = fx.editor->getFrame()->getWindowId();
  ASSERT_TRUE(idleUntil(
      {fx.editor}, [&] { return windowShowsBackBuffer(child, *fx.editor->getFrame(), CRect(100, 100, 300, 115)); }));
  auto* field = new CTextEdit(CRect(10, 10, 60, 30), &fx.listener, 3, "0");
  fx.editor->getFrame()->addView(field);
  field->takeFocus();
  for (KeySym key : {XK_BackSpace, XK_4, XK_period, XK_5, XK_Return}) typeKey(key);
  ASSERT_TRUE(idleUntil({fx.editor}, [&] { return !field->isEditing(); }));
  EXPECT_STREQ(field->getText(), "4.5");
  EXPECT_EQ(fx.log, (EventLog{"valueChanged", "controlEndEdit"}));
  // With the edit over the keyboard goes back to the host's window.
  Window focus;
  int revert;
  XGetInputFocus(host, &focus, &revert);
  EXPECT_EQ(focus, parent);
  fx.editor->close();
  EXPECT_EQ(hostErrors, 0);
  EXPECT_EQ(x11FrameErrorCount(), errorsBefore);
}
