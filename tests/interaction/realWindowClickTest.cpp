// Real presses through an X server: a private Xvfb started here, the editor
// opened in a real window, and clicks delivered by the XTEST extension on an
// empty spot of the display and then on the first item of the type menu.
//  - In-process, through the editor opcodes as a host calls them, with the
//    recording host callback: the filter count rises and the host saw the
//    automation.
//  - Keys pressed while the pointer is over that window: Escape closes the
//    type menu, Delete deletes the selected band.
//  - The command-line host's `edit` window: the menu appears after the first
//    click and, once the second has created the band, the hint text that is
//    shown only while fewer than two bands exist is gone.
//  - Under openbox, which takes Alt-drags to move windows: the right-button
//    drag on a handle still reaches the editor and changes the band's Q.
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <thread>

#include "tests/support/editorFixture.h"
#include "tests/support/privateXServer.h"
#include "ui/display/brTypeMenu.h"

// Last: Xlib's macros (None, True, Bool) clash with names in the headers above.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include "tests/support/privateWindowManager.h"

namespace {

// The empty spot clicked, and the first menu item's middle for a menu opened
// there (the menu opens 9 pixels to the right; items start 4 pixels below
// the top, which lies 5 pixels above the point).
constexpr int kSpotX = 150, kSpotY = 80;
constexpr int kFirstItemX = kSpotX + 9 + 6 + 56, kFirstItemY = kSpotY - 5 + 4 + 12;

class RealWindowClicks : public testing::Test {
 protected:
  static void SetUpTestSuite() { server = new PrivateXServer("1024x768x24"); }
  static void TearDownTestSuite() {
    delete server;
    server = nullptr;
  }
  void SetUp() override {
    if (!server->running()) GTEST_SKIP() << "Xvfb could not be started: " << server->problem;
    setenv("DISPLAY", server->display.c_str(), 1);
    x = XOpenDisplay(server->display.c_str());
    ASSERT_NE(x, nullptr);
    int eventBase, errorBase, major, minor;
    if (!XTestQueryExtension(x, &eventBase, &errorBase, &major, &minor)) GTEST_SKIP() << "no XTEST extension";
  }
  void TearDown() override {
    if (x) XCloseDisplay(x);
  }

  // A real press and release at a point of `window`, through the server.
  void clickIn(Window window, int wx, int wy) {
    int rx = 0, ry = 0;
    Window child;
    XTranslateCoordinates(x, window, DefaultRootWindow(x), wx, wy, &rx, &ry, &child);
    XTestFakeMotionEvent(x, DefaultScreen(x), rx, ry, CurrentTime);
    XTestFakeButtonEvent(x, 1, True, CurrentTime);
    XTestFakeButtonEvent(x, 1, False, CurrentTime);
    XSync(x, False);
  }

  // The pointer moved to a point of `window`, through the server.
  void pointerTo(Window window, int wx, int wy) {
    int rx = 0, ry = 0;
    Window child;
    XTranslateCoordinates(x, window, DefaultRootWindow(x), wx, wy, &rx, &ry, &child);
    XTestFakeMotionEvent(x, DefaultScreen(x), rx, ry, CurrentTime);
    XSync(x, False);
  }

  // Another client holds the pointer: a window manager does from the press
  // it takes until the end of the move it makes of it.
  bool pointerTakenElsewhere() {
    const int result =
        XGrabPointer(x, DefaultRootWindow(x), False, ButtonPressMask, GrabModeAsync, GrabModeAsync, 0, 0, CurrentTime);
    if (result == GrabSuccess) XUngrabPointer(x, CurrentTime);
    XSync(x, False);
    return result == AlreadyGrabbed;
  }

  // Where a window's top-left corner lies on the screen.
  CPoint onScreen(Window window) {
    int rx = 0, ry = 0;
    Window child;
    XTranslateCoordinates(x, window, DefaultRootWindow(x), 0, 0, &rx, &ry, &child);
    return CPoint(static_cast<float>(rx), static_cast<float>(ry));
  }

  // A window of the editor's size, as a host makes one for it.
  Window hostWindow() {
    Window parent = XCreateSimpleWindow(x, DefaultRootWindow(x), 0, 0, 720, 445, 0, BlackPixel(x, 0), WhitePixel(x, 0));
    XMapWindow(x, parent);
    XSync(x, False);
    return parent;
  }

  static vst2Effect* runningEffect() {
    vst2Effect* fx = createEffectInstance(&EditorHost::callback);
    if (!fx) return nullptr;
    fx->setSampleRate(44100);
    fx->setBlockSize(512);
    fx->resume();
    return fx;
  }

  // A real key press and release, at whichever window the server gives it.
  void typeKey(KeySym sym) {
    const KeyCode code = XKeysymToKeycode(x, sym);
    XTestFakeKeyEvent(x, code, True, CurrentTime);
    XTestFakeKeyEvent(x, code, False, CurrentTime);
    XSync(x, False);
  }

  // Non-white pixels of a part of a window as the server shows it.
  int inkedPixels(Window window, int x0, int y0, int x1, int y1) {
    XSync(x, False);
    // Not yet shown (a window manager maps a host's window in its own time):
    // the server has no picture of it.
    XWindowAttributes attributes{};
    if (!XGetWindowAttributes(x, window, &attributes) || attributes.map_state != IsViewable) return -1;
    XImage* image = XGetImage(x, window, x0, y0, static_cast<unsigned>(x1 - x0), static_cast<unsigned>(y1 - y0),
                              AllPlanes, ZPixmap);
    if (!image) return -1;
    int count = 0;
    for (int y = 0; y < y1 - y0; ++y)
      for (int i = 0; i < x1 - x0; ++i)
        if ((XGetPixel(image, i, y) & 0xffffff) != 0xffffff) ++count;
    XDestroyImage(image);
    return count;
  }

  static bool waitFor(
      const std::function<bool()>& done, const std::function<void()>& idle = [] {}) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (std::chrono::steady_clock::now() < deadline) {
      idle();
      if (done()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
  }

  // Idles until the editor's window shows its picture (mapped, exposed and
  // drawn): presses before that go to whatever window is under the pointer.
  bool waitUntilShown(brEQeditor* editor, const std::function<void()>& idle) {
    return waitFor(
        [&] {
          const Window window = editor->getFrame() ? editor->getFrame()->getWindowId() : 0;
          return window && inkedPixels(window, 0, 0, 720, 445) > 20000;
        },
        idle);
  }

  static PrivateXServer* server;
  Display* x = nullptr;
};

PrivateXServer* RealWindowClicks::server = nullptr;

}  // namespace

TEST_F(RealWindowClicks, InTheHostsWindowThroughTheEditorOpcodesCreateABandTheHostHears) {
  const Window parent = hostWindow();
  vst2Effect* fx = runningEffect();
  ASSERT_NE(fx, nullptr);
  AEffect* e = fx->getAeffect();
  ASSERT_NE(e->dispatcher(e, effEditOpen, 0, 0, reinterpret_cast<void*>(static_cast<uintptr_t>(parent)), 0), 0);
  brEQeditor* editor = fx->getEQEditor();
  brEQDisplay* display = editor->getDisplay();
  auto idle = [&] { e->dispatcher(e, effEditIdle, 0, 0, nullptr, 0); };
  ASSERT_TRUE(waitUntilShown(editor, idle));
  EditorHost::take();
  const float before = fx->getParameterPlain(kParamFilterCount);

  clickIn(parent, kSpotX, kSpotY);
  ASSERT_TRUE(waitFor([&] { return display->popup->isOpen(); }, idle)) << "the click did not open the menu";
  ASSERT_FALSE(display->popup->getItemBoxes().empty());
  EXPECT_TRUE(display->popup->getItemBoxes()[0].pointInside(CPoint(kFirstItemX, kFirstItemY)));
  clickIn(parent, kFirstItemX, kFirstItemY);
  ASSERT_TRUE(waitFor([&] { return fx->getParameterPlain(kParamFilterCount) == before + 1; }, idle))
      << "the click on the item created no band";

  const int band = static_cast<int>(before);
  EXPECT_EQ(fx->getParameterPlain(bandParamIndex(band, kBandType)), 1.0f);  // "Peaking EQ"
  const float at = display->xToFreq(kSpotX - display->getViewSize().left);
  EXPECT_NEAR(fx->getParameterPlain(bandParamIndex(band, kBandFrequency)), at, at * 1e-3f);
  bool countAutomated = false, typeAutomated = false;
  int open = 0, begun = 0;
  for (const HostRecord& r : EditorHost::take()) {
    countAutomated = countAutomated || (r.opcode == audioMasterAutomate && r.index == kParamFilterCount);
    typeAutomated = typeAutomated || (r.opcode == audioMasterAutomate && r.index == bandParamIndex(band, kBandType));
    if (r.opcode == audioMasterBeginEdit) ++open, ++begun;
    if (r.opcode == audioMasterEndEdit) --open;
    if (r.opcode == audioMasterAutomate) {
      EXPECT_GT(open, 0) << "automation outside the gesture, index " << r.index;
    }
  }
  EXPECT_TRUE(countAutomated);
  EXPECT_TRUE(typeAutomated);
  EXPECT_GT(begun, 0) << "a new band is one gesture";
  EXPECT_EQ(open, 0) << "every begin-edit has its end-edit";

  e->dispatcher(e, effEditClose, 0, 0, nullptr, 0);
  delete fx;
  XDestroyWindow(x, parent);
  EditorHost::take();
}

TEST_F(RealWindowClicks, KeysOverTheHostsWindowCloseTheMenuAndDeleteTheSelectedBand) {
  const Window parent = hostWindow();
  vst2Effect* fx = runningEffect();
  ASSERT_NE(fx, nullptr);
  auto plain = [&](int index, float value) { fx->setParameter(index, fx->getParam(index)->toNormalized(value)); };
  plain(bandParamIndex(1, kBandType), 1);
  plain(bandParamIndex(1, kBandFrequency), 3000);
  plain(bandParamIndex(1, kBandGain), 6);
  plain(kParamFilterCount, 2);
  AEffect* e = fx->getAeffect();
  ASSERT_NE(e->dispatcher(e, effEditOpen, 0, 0, reinterpret_cast<void*>(static_cast<uintptr_t>(parent)), 0), 0);
  brEQDisplay* display = fx->getEQEditor()->getDisplay();
  auto idle = [&] { e->dispatcher(e, effEditIdle, 0, 0, nullptr, 0); };
  ASSERT_TRUE(waitUntilShown(fx->getEQEditor(), idle));
  ASSERT_EQ(display->getBandViewCount(), 2);

  clickIn(parent, kSpotX, kSpotY);
  ASSERT_TRUE(waitFor([&] { return display->popup->isOpen(); }, idle)) << "the click did not open the menu";
  typeKey(XK_Escape);
  EXPECT_TRUE(waitFor([&] { return !display->popup->isOpen(); }, idle)) << "Escape left the menu open";
  EXPECT_EQ(fx->getParameterPlain(kParamFilterCount), 2.0f);

  brBandView* band = display->getBandView(1);
  clickIn(parent, static_cast<int>(band->handleX + 0.5f), static_cast<int>(band->handleY + 0.5f));
  ASSERT_TRUE(waitFor([&] { return band->selected; }, idle)) << "the click on the handle selected nothing";
  typeKey(XK_Delete);
  EXPECT_TRUE(waitFor([&] { return fx->getParameterPlain(kParamFilterCount) == 1.0f; }, idle))
      << "Delete left the band";

  e->dispatcher(e, effEditClose, 0, 0, nullptr, 0);
  delete fx;
  XDestroyWindow(x, parent);
  EditorHost::take();
}

// At 125 % the host is asked for the larger window, the frame's own window
// follows, and real presses at its pixels land where they did at 100 %.
TEST_F(RealWindowClicks, AtAScaleTheWindowGrowsAndPressesMapBack) {
  Window parent = XCreateSimpleWindow(x, DefaultRootWindow(x), 0, 0, 900, 557, 0, BlackPixel(x, 0), WhitePixel(x, 0));
  XMapWindow(x, parent);
  XSync(x, False);
  EditorHost::canSizeWindow = true;
  vst2Effect* fx = runningEffect();
  ASSERT_NE(fx, nullptr);
  AEffect* e = fx->getAeffect();
  brEQeditor* editor = fx->getEQEditor();
  editor->setScalePercent(100);
  ASSERT_NE(e->dispatcher(e, effEditOpen, 0, 0, reinterpret_cast<void*>(static_cast<uintptr_t>(parent)), 0), 0);
  auto idle = [&] { e->dispatcher(e, effEditIdle, 0, 0, nullptr, 0); };
  idle();
  editor->setScalePercent(125);
  idle();
  ASSERT_EQ(EditorHost::sizeRequests.size(), 1u);
  EXPECT_EQ(EditorHost::sizeRequests[0].width, 900);
  EXPECT_EQ(EditorHost::sizeRequests[0].height, 557);
  // The frame's own connection resizes the window; the picture at the new
  // size shows ink in the rows' part.
  const Window window = editor->getFrame()->getWindowId();
  ASSERT_TRUE(waitFor([&] { return inkedPixels(window, 700, 500, 890, 550) > 300; }, idle));
  XWindowAttributes child{};
  ASSERT_TRUE(XGetWindowAttributes(x, window, &child));
  EXPECT_EQ(child.width, 900);
  EXPECT_EQ(child.height, 557);

  brEQDisplay* display = editor->getDisplay();
  const float before = fx->getParameterPlain(kParamFilterCount);
  clickIn(parent, kSpotX * 5 / 4, kSpotY * 5 / 4);
  ASSERT_TRUE(waitFor([&] { return display->popup->isOpen(); }, idle)) << "the click did not open the menu";
  clickIn(parent, kFirstItemX * 5 / 4, kFirstItemY * 5 / 4);
  ASSERT_TRUE(waitFor([&] { return fx->getParameterPlain(kParamFilterCount) == before + 1; }, idle))
      << "the click on the item created no band";
  // The press was at whole pixels of the window: 187 of them is 149.6 at 100 %.
  const float at = display->xToFreq(kSpotX * 5 / 4 / 1.25f - display->getViewSize().left);
  EXPECT_NEAR(fx->getParameterPlain(bandParamIndex(static_cast<int>(before), kBandFrequency)), at, at * 1e-3f);

  e->dispatcher(e, effEditClose, 0, 0, nullptr, 0);
  delete fx;
  XDestroyWindow(x, parent);
  EditorHost::take();
  EditorHost::canSizeWindow = false;
  EditorHost::sizeRequests.clear();
}

TEST_F(RealWindowClicks, InTheCommandLineHostsEditWindowOpenTheMenuAndCreateABand) {
  EditHostRun run = startEditHost(server->display, "--seconds 30");
  FILE* host = run.pipe;
  ASSERT_NE(host, nullptr);
  std::string output = run.output;
  const unsigned long window = run.window;
  char line[512];
  ASSERT_NE(window, 0u) << output;

  // The default program has the master gain only, so the hint text is shown
  // (centred, at the golden section of the plot's height).
  const int hintX0 = 300, hintY0 = 120, hintX1 = 430, hintY1 = 170;
  int hint = 0;
  EXPECT_TRUE(waitFor([&] { return (hint = inkedPixels(window, hintX0, hintY0, hintX1, hintY1)) > 1000; }))
      << "the hint text never showed: " << hint << " inked pixels";
  const int menuBefore = inkedPixels(window, kSpotX + 15, kSpotY, kSpotX + 120, kSpotY + 250);

  clickIn(window, kSpotX, kSpotY);
  EXPECT_TRUE(waitFor([&] {
    return inkedPixels(window, kSpotX + 15, kSpotY, kSpotX + 120, kSpotY + 250) > menuBefore + 2000;
  })) << "no menu appeared";
  clickIn(window, kFirstItemX, kFirstItemY);
  int after = hint;
  EXPECT_TRUE(waitFor([&] { return (after = inkedPixels(window, hintX0, hintY0, hintX1, hintY1)) < hint - 200; }))
      << "the hint text is still shown: " << hint << " inked pixels before, " << after << " after";

  // Closed as a window manager closes it.
  XEvent close{};
  close.xclient.type = ClientMessage;
  close.xclient.window = window;
  close.xclient.message_type = XInternAtom(x, "WM_PROTOCOLS", False);
  close.xclient.format = 32;
  close.xclient.data.l[0] = static_cast<long>(XInternAtom(x, "WM_DELETE_WINDOW", False));
  XSendEvent(x, window, False, NoEventMask, &close);
  XSync(x, False);
  while (std::fgets(line, sizeof line, host)) output += line;
  const int status = pclose(host);
  ASSERT_TRUE(WIFEXITED(status)) << output;
  EXPECT_EQ(WEXITSTATUS(status), 0) << output;
  EXPECT_NE(output.find("window closed"), std::string::npos) << output;
}

namespace {

// The same server with openbox managing it. Where openbox is missing the
// tests skip, except where TONALITH_REQUIRE_ARDOUR asks for every real-host
// test to run (the full test run sets it; its set-up installs openbox).
class UnderOpenbox : public RealWindowClicks {
 protected:
  static void SetUpTestSuite() {
    RealWindowClicks::SetUpTestSuite();
    if (server->running()) manager = new PrivateWindowManager(server->display);
  }
  static void TearDownTestSuite() {
    delete manager;  // before its server
    manager = nullptr;
    RealWindowClicks::TearDownTestSuite();
  }
  void SetUp() override {
    RealWindowClicks::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    if (!manager || !manager->running()) {
      const std::string why = manager ? manager->problem : "no X server";
      if (getenv("TONALITH_REQUIRE_ARDOUR")) FAIL() << why << ", and TONALITH_REQUIRE_ARDOUR is set";
      GTEST_SKIP() << why;
    }
  }
  static PrivateWindowManager* manager;
};

PrivateWindowManager* UnderOpenbox::manager = nullptr;

}  // namespace

// Alt with the left button on a handle moves the whole window under openbox,
// and the band keeps its Q; the right button on the handle reaches the
// editor and drags the Q, in one gesture the host hears begun and ended.
TEST_F(UnderOpenbox, TheRightButtonDragsTheQWhereTheWindowManagerTakesAltDrags) {
  const Window parent = hostWindow();
  // Openbox maps the window when it handles the request; one asked for while
  // it was still starting can be lost, so the request is repeated until the
  // window shows.
  ASSERT_TRUE(waitFor([&] {
    XMapWindow(x, parent);
    XWindowAttributes attributes{};
    return XGetWindowAttributes(x, parent, &attributes) && attributes.map_state == IsViewable;
  })) << "openbox never showed the host's window";
  vst2Effect* fx = runningEffect();
  ASSERT_NE(fx, nullptr);
  auto plain = [&](int index, float value) { fx->setParameter(index, fx->getParam(index)->toNormalized(value)); };
  const int band = 1, q = bandParamIndex(band, kBandQ);
  plain(bandParamIndex(band, kBandType), 8);  // "Low Shelf": a Q and no bandwidth
  plain(bandParamIndex(band, kBandFrequency), 1000);
  plain(bandParamIndex(band, kBandGain), -6);
  plain(q, 0.71f);
  plain(kParamFilterCount, 2);
  AEffect* e = fx->getAeffect();
  ASSERT_NE(e->dispatcher(e, effEditOpen, 0, 0, reinterpret_cast<void*>(static_cast<uintptr_t>(parent)), 0), 0);
  brEQDisplay* display = fx->getEQEditor()->getDisplay();
  auto idle = [&] { e->dispatcher(e, effEditIdle, 0, 0, nullptr, 0); };
  ASSERT_TRUE(waitUntilShown(fx->getEQEditor(), idle));
  ASSERT_EQ(display->getBandViewCount(), 2);
  brBandView* view = display->getBandView(band);
  const int hx = static_cast<int>(view->handleX + 0.5f), hy = static_cast<int>(view->handleY + 0.5f);
  const float before = fx->getParameter(q);
  EditorHost::take();

  // Openbox takes the Alt-drag: the window moves, the band does not change.
  // The pointer goes on only once openbox holds the press, and keeps going
  // until the window follows it (the move starts past openbox's drag
  // threshold, at a motion it handles after the press).
  const CPoint where = onScreen(parent);
  const KeyCode alt = XKeysymToKeycode(x, XK_Alt_L);
  pointerTo(parent, hx, hy);
  XTestFakeKeyEvent(x, alt, True, CurrentTime);
  XTestFakeButtonEvent(x, 1, True, CurrentTime);
  const bool taken = waitFor([&] { return pointerTakenElsewhere(); }, idle);
  int step = 0;
  const bool moved = waitFor(
      [&] {
        ++step;
        pointerTo(parent, hx + 20 + step % 2, hy + 20);  // relative to the window, which moves along
        return !(onScreen(parent) == where);
      },
      idle);
  XTestFakeButtonEvent(x, 1, False, CurrentTime);
  XTestFakeKeyEvent(x, alt, False, CurrentTime);
  XSync(x, False);
  ASSERT_TRUE(taken && moved) << "openbox did not move the window on an Alt-drag, so the test would show nothing"
                              << " (openbox took the press: " << taken << ")";
  ASSERT_TRUE(waitFor([&] { return !pointerTakenElsewhere(); }, idle)) << "openbox's move never ended";
  idle();
  EXPECT_EQ(fx->getParameter(q), before);

  // The right button on the (moved) window's handle; each step waits for the
  // editor to have seen the one before it, as a hand on the mouse would.
  std::vector<HostRecord> seen;
  auto heard = [&](VstInt32 opcode) {
    return [&, opcode] {
      for (const HostRecord& r : EditorHost::take()) seen.push_back(r);
      for (const HostRecord& r : seen)
        if (r.opcode == opcode && r.index == q) return true;
      return false;
    };
  };
  pointerTo(parent, hx, hy);
  XTestFakeButtonEvent(x, 3, True, CurrentTime);
  XSync(x, False);
  ASSERT_TRUE(waitFor(heard(audioMasterBeginEdit), idle)) << "the right-button press never reached the editor";
  for (int step = 1; step <= 4; ++step) pointerTo(parent, hx, hy - 5 * step);
  ASSERT_TRUE(waitFor([&] { return fx->getParameter(q) >= before + 20 * 0.005f - 1e-4f; }, idle))
      << "the drag did not change the Q: " << fx->getParameter(q);
  XTestFakeButtonEvent(x, 3, False, CurrentTime);
  XSync(x, False);
  ASSERT_TRUE(waitFor(heard(audioMasterEndEdit), idle)) << "the gesture never ended";
  EXPECT_NEAR(fx->getParameter(q), before + 20 * 0.005f, 1e-4f);
  EXPECT_NEAR(fx->getParameterPlain(bandParamIndex(band, kBandFrequency)), 1000.0f, 0.01f);
  EXPECT_NEAR(fx->getParameterPlain(bandParamIndex(band, kBandGain)), -6.0f, 1e-3f);
  int begins = 0, ends = 0, automated = 0;
  for (const HostRecord& r : seen) {
    if (r.opcode == audioMasterBeginEdit) ++begins;
    if (r.opcode == audioMasterEndEdit) ++ends;
    if (r.opcode == audioMasterAutomate) {
      ++automated;
      EXPECT_EQ(r.index, q) << "only the Q changes";
    }
    if (r.opcode == audioMasterBeginEdit || r.opcode == audioMasterEndEdit) {
      EXPECT_EQ(r.index, q);
    }
  }
  EXPECT_EQ(begins, 1);
  EXPECT_EQ(ends, 1);
  EXPECT_GE(automated, 1);

  e->dispatcher(e, effEditClose, 0, 0, nullptr, 0);
  delete fx;
  XDestroyWindow(x, parent);
  EditorHost::take();
}
