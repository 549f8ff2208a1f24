// The toolkit's Win32 window: a frame made for a host's HWND gets a child
// window of it, input as window messages reaches the views in frame
// coordinates, the window shows the frame's picture, and the window's own
// timer idles the frame. Runs under wine (or Windows).
#include <windows.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "tests/wineditor/messagePump.h"
#include "toolkit/CFrame.h"
#include "toolkit/CMessageBox.h"
#include "toolkit/CVSTGUITimer.h"

namespace {

// Every test here makes a plain popup to stand for the host's window, builds a CFrame in it and
// works on the frame's child window. The results are read from the log a RecordingView writes,
// from the frame's own state (open edits, modal view) or from pixels and window properties asked
// of the system. Posted messages and timer ticks take effect while pump or pumpUntil runs the
// loop; sent messages have acted by the time SendMessage returns, so state can be checked right
// after them. A frame may outlive its parent window, and several tests end that way.
HWND parentWindow(int width, int height) {
  // A class name can be registered once per module, so a second RegisterClassExW would fail. The
  // static runs the lambda on the first call and later calls reuse its result.
  static const bool registered = [] {
    WNDCLASSEXW description{};
    description.cbSize = sizeof description;
    description.lpfnWndProc = DefWindowProcW;
    description.hInstance = GetModuleHandleW(nullptr);
    description.lpszClassName = L"TonalithFrameTestParent";
    return RegisterClassExW(&description) != 0;
  }();
  EXPECT_TRUE(registered);
  // Away from the real pointer (at the screen's corner), whose position the
  // system reports as a move when the capture ends.
  HWND window = CreateWindowExW(0, L"TonalithFrameTestParent", L"frame test", WS_POPUP | WS_VISIBLE, 300, 200, width,
                                height, nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
  // Handles what making and showing the window has queued before the caller goes on.
  pump(20);
  return window;
}

// Writes every event it gets into one log, in frame coordinates.
class RecordingView : public CView {
 public:
  // The view writes straight into the test's own vector, so the entries can still be read after
  // the frame and its views are gone.
  RecordingView(const CRect& size, std::vector<std::string>& log) : CView(size), log(log) {}
  // A press is a gesture (begin edit 1), ended by the release; a cancelled
  // press leaves the frame to end it.
  CMouseEventResult onMouseDown(CPoint& where, CButtonState buttons) override {
    record("down", where, buttons);
    if (frame) frame->beginEdit(1);
    return kMouseEventHandled;
  }
  CMouseEventResult onMouseUp(CPoint& where, CButtonState buttons) override {
    record("up", where, buttons);
    if (frame) frame->endEdit(1);
    return kMouseEventHandled;
  }
  void onMouseCancel() override { log.push_back("cancel"); }
  CMouseEventResult onMouseMoved(CPoint& where, CButtonState buttons) override {
    record("move", where, buttons);
    return kMouseEventHandled;
  }
  bool onWheel(const CPoint& where, float distance, CButtonState buttons) override {
    // The distance is cut to a whole number: a full notch logs as 1 or -1, and half a notch would
    // log as 0.
    record("wheel " + std::to_string(static_cast<int>(distance)), where, buttons);
    return true;
  }
  bool onKeyDown(const CKeyCode& key) override {
    // The order is virtual key, character, modifiers. A typed letter a has no virtual key and
    // gives "key 0 97 0".
    log.push_back("key " + std::to_string(key.virt) + " " + std::to_string(key.character) + " " +
                  std::to_string(key.modifiers));
    return true;
  }
  void draw(CDrawContext* context) override {
    // Solid red differs from the frame's white background, which lets the picture test tell the
    // view's pixels from the rest.
    context->setFillColor(CColor{255, 0, 0, 255});
    context->fillRect(getViewSize());
    setDirty(false);
  }

 private:
  void record(const std::string& what, const CPoint& where, CButtonState buttons) {
    char text[96];
    // %g writes 30 as "30" and 30.5 as "30.5". The space before the flags is written even when
    // none is set, so a move without buttons logs as "move 25,12 " and the expected strings need
    // that trailing space.
    std::snprintf(text, sizeof text, "%s %g,%g %s%s%s%s%s", what.c_str(), where.x, where.y,
                  (buttons & kLButton) ? "L" : "", (buttons & kRButton) ? "R" : "", (buttons & kShift) ? "S" : "",
                  (buttons & kControl) ? "C" : "", (buttons & kDoubleClick) ? "D" : "");
    log.push_back(text);
  }
  std::vector<std::string>& log;
};

// One row of the table: send gets the frame's child window, not the parent, and expected is the
// whole log in order, so an extra event fails the case as a missing one does.
struct MessageCase {
  const char* name;
  float scale;
  std::function<void(HWND)> send;
  std::vector<std::string> expected;
};

// googletest finds this by its name and argument type and prints the case's name in place of the
// raw bytes of the struct.
void PrintTo(const MessageCase& c, std::ostream* out) { *out << c.name; }

class FrameMessages : public testing::TestWithParam<MessageCase> {};

TEST_P(FrameMessages, reachTheViewsInFrameCoordinates) {
  const MessageCase& c = GetParam();
  // The parent is sized in window pixels while the frame keeps its own 100 x 100 coordinates: at
  // scale 2 the parent is 200 pixels wide.
  const int side = static_cast<int>(100 * c.scale);
  HWND parent = parentWindow(side, side);
  ASSERT_NE(parent, nullptr);
  std::vector<std::string> log;
  {
    // The frame ends with this block, before the log is compared and the parent destroyed, so an
    // event logged during its teardown would fail the case too.
    CFrame frame(CRect(0, 0, 100, 100), parent, nullptr, c.scale);
    ASSERT_TRUE(frame.isOpen());
    auto* view = new RecordingView(CRect(0, 0, 100, 100), log);
    frame.addView(view);
    HWND child = reinterpret_cast<HWND>(frame.getWindowId());
    ASSERT_EQ(GetParent(child), parent);
    c.send(child);
    pump(30);
    EXPECT_EQ(frame.getOpenEditCount(), 0) << "a gesture stayed open";
  }
  EXPECT_EQ(log, c.expected);
  DestroyWindow(parent);
}

// Packs client coordinates as mouse messages carry them, x in the low 16 bits and y in the high
// 16.
LPARAM at(int x, int y) { return MAKELPARAM(x, y); }

INSTANTIATE_TEST_SUITE_P(
    Win32Frame, FrameMessages,
    testing::Values(MessageCase{"aClick",
                                1.0f,
                                [](HWND w) {
                                  PostMessageW(w, WM_LBUTTONDOWN, MK_LBUTTON, at(30, 40));
                                  // The release has no MK_LBUTTON because the button is already
                                  // up; the L expected in the log has to come from the message
                                  // itself.
                                  PostMessageW(w, WM_LBUTTONUP, 0, at(31, 41));
                                },
                                {"down 30,40 L", "up 31,41 L"}},
                    MessageCase{"aClickAtTwiceTheSizeMapsBack",
                                2.0f,
                                [](HWND w) {
                                  // Odd pixels show that the division by the scale keeps its
                                  // fraction: 61 / 2 is 30.5 and 81 / 2 is 40.5.
                                  PostMessageW(w, WM_LBUTTONDOWN, MK_LBUTTON, at(61, 81));
                                  PostMessageW(w, WM_LBUTTONUP, 0, at(61, 81));
                                },
                                {"down 30.5,40.5 L", "up 30.5,40.5 L"}},
                    MessageCase{"aDoubleClickIsTheSecondPressMarked",
                                1.0f,
                                [](HWND w) {
                                  PostMessageW(w, WM_LBUTTONDOWN, MK_LBUTTON, at(5, 5));
                                  PostMessageW(w, WM_LBUTTONUP, 0, at(5, 5));
                                  // Windows sends this in place of the second WM_LBUTTONDOWN.
                                  // Posting it directly keeps the case independent of the system's
                                  // double-click time, and the D belongs to the press, not to the
                                  // release after it.
                                  PostMessageW(w, WM_LBUTTONDBLCLK, MK_LBUTTON, at(5, 5));
                                  PostMessageW(w, WM_LBUTTONUP, 0, at(5, 5));
                                },
                                {"down 5,5 L", "up 5,5 L", "down 5,5 LD", "up 5,5 L"}},
                    MessageCase{"theRightButtonWithModifiers",
                                1.0f,
                                [](HWND w) {
                                  PostMessageW(w, WM_RBUTTONDOWN, MK_RBUTTON | MK_SHIFT | MK_CONTROL, at(7, 8));
                                  // Control is no longer held here, so the release logs RS where
                                  // the press logged RSC: modifiers are taken from each message
                                  // anew.
                                  PostMessageW(w, WM_RBUTTONUP, MK_SHIFT, at(7, 8));
                                },
                                {"down 7,8 RSC", "up 7,8 RS"}},
                    MessageCase{"aDragCarriesTheHeldButton",
                                1.0f,
                                [](HWND w) {
                                  PostMessageW(w, WM_LBUTTONDOWN, MK_LBUTTON, at(10, 10));
                                  PostMessageW(w, WM_MOUSEMOVE, MK_LBUTTON, at(20, 12));
                                  PostMessageW(w, WM_LBUTTONUP, 0, at(20, 12));
                                  // After the release a move carries no button, which shows that
                                  // the drag's L was not kept.
                                  PostMessageW(w, WM_MOUSEMOVE, 0, at(25, 12));
                                },
                                {"down 10,10 L", "move 20,12 L", "up 20,12 L", "move 25,12 "}},
                    MessageCase{"theWheelFromScreenCoordinates",
                                1.0f,
                                [](HWND w) {
                                  POINT p{40, 50};
                                  // Wheel messages carry screen coordinates, unlike the button
                                  // messages. The point is converted here and must come back as
                                  // 40,50 in the log.
                                  ClientToScreen(w, &p);
                                  PostMessageW(w, WM_MOUSEWHEEL, MAKEWPARAM(0, WHEEL_DELTA), MAKELPARAM(p.x, p.y));
                                  // The high word holds the distance as a signed 16-bit number:
                                  // -120 travels as 65416 and must be read back as -1 notch.
                                  PostMessageW(w, WM_MOUSEWHEEL, MAKEWPARAM(MK_SHIFT, -WHEEL_DELTA),
                                               MAKELPARAM(p.x, p.y));
                                },
                                {"wheel 1 40,50 ", "wheel -1 40,50 S"}},
                    // Keys the toolkit names come as virtual keys, typed characters as
                    // WM_CHAR; nothing arrives twice.
                    MessageCase{"keysAndCharacters",
                                1.0f,
                                [](HWND w) {
                                  PostMessageW(w, WM_KEYDOWN, VK_DELETE, 0);
                                  // Bit 24 marks an extended key. It alone tells the keypad's
                                  // Enter from the main Return, since both arrive as VK_RETURN.
                                  PostMessageW(w, WM_KEYDOWN, VK_RETURN, 1 << 24);
                                  PostMessageW(w, WM_KEYDOWN, VK_RETURN, 0);
                                  // The character that goes with Return must add no entry, as the
                                  // key itself has already been logged. pump calls
                                  // TranslateMessage, which can add such a character of its own.
                                  PostMessageW(w, WM_CHAR, 13, 0);
                                  PostMessageW(w, WM_CHAR, 'a', 0);
                                  // A character beyond 16 bits comes as two halves. The first must
                                  // log nothing and the second completes it: 0x10000 + 0x3d *
                                  // 0x400 + 0x200 = 128512.
                                  PostMessageW(w, WM_CHAR, 0xd83d, 0);
                                  PostMessageW(w, WM_CHAR, 0xde00, 0);
                                  // Space is both a named key and a character, yet the two
                                  // messages must give one entry holding both, kVirtKeySpace and
                                  // 32.
                                  PostMessageW(w, WM_KEYDOWN, VK_SPACE, 0);
                                  PostMessageW(w, WM_CHAR, ' ', 0);
                                },
                                {"key " + std::to_string(kVirtKeyDelete) + " 0 0",
                                 "key " + std::to_string(kVirtKeyEnter) + " 0 0",
                                 "key " + std::to_string(kVirtKeyReturn) + " 0 0", "key 0 97 0", "key 0 128512 0",
                                 "key " + std::to_string(kVirtKeySpace) + " 32 0"}}));

// Another window takes the mouse mid-press, or the system cancels the mode:
// the press is cancelled, its gesture ended, and the release that still
// comes goes nowhere. (The system may report the pointer's own position as a
// move when the capture changes hands: moves are no part of this.)
TEST(Win32Frame, aPressThatLosesTheCaptureIsCancelledAndItsGestureEnded) {
  struct Case {
    const char* name;
    void (*interrupt)(HWND);
  };
  const Case cases[] = {
      {"another window takes the capture",
       [](HWND) {
         HWND other = parentWindow(10, 10);
         // Taking the capture makes the system tell the child that it lost it. It is released
         // again before the window goes, so the next case starts with no capture held.
         SetCapture(other);
         ReleaseCapture();
         DestroyWindow(other);
       }},
      {"the mode is cancelled", [](HWND child) { SendMessageW(child, WM_CANCELMODE, 0, 0); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HWND parent = parentWindow(100, 100);
    std::vector<std::string> log;
    {
      CFrame frame(CRect(0, 0, 100, 100), parent, nullptr);
      ASSERT_TRUE(frame.isOpen());
      frame.addView(new RecordingView(CRect(0, 0, 100, 100), log));
      HWND child = reinterpret_cast<HWND>(frame.getWindowId());
      // Sent rather than posted: the capture and the open edit are checked on the next lines
      // without running the loop.
      SendMessageW(child, WM_LBUTTONDOWN, MK_LBUTTON, at(10, 10));
      EXPECT_EQ(GetCapture(), child);
      EXPECT_EQ(frame.getOpenEditCount(), 1);
      c.interrupt(child);
      EXPECT_NE(GetCapture(), child);
      EXPECT_EQ(frame.getOpenEditCount(), 0) << "the gesture stayed open";
      // The late release must neither log an "up" nor end the edit a second time.
      SendMessageW(child, WM_LBUTTONUP, 0, at(20, 12));
      pump(30);
      EXPECT_EQ(frame.getOpenEditCount(), 0);
    }
    std::vector<std::string> presses;
    // rfind from position 0 tests only the start of the entry, so whatever begins with "move" is
    // dropped.
    for (const std::string& e : log)
      if (e.rfind("move", 0) != 0) presses.push_back(e);
    EXPECT_EQ(presses, (std::vector<std::string>{"down 10,10 L", "cancel"}));
    DestroyWindow(parent);
  }
}

// Counts the timer's own messages and ignores others that reach notify.
struct Ticks : CBaseObject {
  CMessageResult notify(CBaseObject*, const char* message) override {
    if (message == CVSTGUITimer::kMsgTimer) ++count;
    return kMessageNotified;
  }
  int count = 0;
};

TEST(Win32Frame, theWindowShowsThePictureAndItsTimerIdlesTheFrame) {
  HWND parent = parentWindow(120, 80);
  CFrame frame(CRect(0, 0, 120, 80), parent, nullptr);
  ASSERT_TRUE(frame.isOpen());
  std::vector<std::string> log;
  // The view covers 10,10 to 60,40: the pixel at 20,20 lies inside it and must turn red, the one
  // at 80,60 lies outside and must stay white.
  frame.addView(new RecordingView(CRect(10, 10, 60, 40), log));
  Ticks ticks;
  CVSTGUITimer timer(&ticks, 30);
  ASSERT_TRUE(timer.start(&frame));
  HWND child = reinterpret_cast<HWND>(frame.getWindowId());
  HDC dc = GetDC(child);
  // The timer's ticks and the picture come from the message loop: pumped
  // until they are there, however loaded the machine.
  EXPECT_TRUE(pumpUntil([&] { return ticks.count >= 3; })) << "the window's timer did not idle the frame";
  EXPECT_TRUE(pumpUntil([&] { return (GetPixel(dc, 20, 20) & 0xffffff) == RGB(255, 0, 0); }));
  EXPECT_EQ(GetPixel(dc, 80, 60) & 0xffffff, RGB(255, 255, 255));
  ReleaseDC(child, dc);
  timer.stop();

  // At a new scale the window follows.
  ASSERT_TRUE(frame.setScale(2.0f));
  RECT client{};
  GetClientRect(child, &client);
  // 120 x 80 in frame coordinates at scale 2 is 240 x 160 in pixels.
  EXPECT_EQ(client.right, 240);
  EXPECT_EQ(client.bottom, 160);
  DestroyWindow(parent);
}

TEST(Win32Frame, aTextFieldTakesTheKeyboardAndGivesItBackToTheParent) {
  HWND parent = parentWindow(100, 100);
  // The parent must hold the focus first, or the last check could not show that it was given back.
  SetFocus(parent);
  pump(20);
  CFrame frame(CRect(0, 0, 100, 100), parent, nullptr);
  std::vector<std::string> log;
  auto* view = new RecordingView(CRect(0, 0, 50, 50), log);
  frame.addView(view);
  frame.setFocusView(view);
  HWND child = reinterpret_cast<HWND>(frame.getWindowId());
  EXPECT_EQ(GetFocus(), child);
  frame.setFocusView(nullptr);
  EXPECT_EQ(GetFocus(), parent);
  DestroyWindow(parent);
}

TEST(Win32Frame, noWindowForAParentThatIsNotOneAndNoHarmWhenTheParentGoesFirst) {
  // The value is no window handle. The frame must still be constructed, and reports the failure
  // through isOpen and a window id of 0.
  CFrame orphan(CRect(0, 0, 50, 50), reinterpret_cast<void*>(static_cast<uintptr_t>(0x12345678)), nullptr);
  EXPECT_FALSE(orphan.isOpen());
  EXPECT_EQ(orphan.getWindowId(), 0u);

  HWND parent = parentWindow(50, 50);
  // Held by pointer so that the test decides when the frame is destroyed, here after its window is
  // already gone.
  auto frame = std::make_unique<CFrame>(CRect(0, 0, 50, 50), parent, nullptr);
  ASSERT_TRUE(frame->isOpen());
  HWND child = reinterpret_cast<HWND>(frame->getWindowId());
  // Destroying a parent destroys its child windows too, so the frame loses its window without
  // having closed it.
  DestroyWindow(parent);
  EXPECT_FALSE(IsWindow(child));
  // Calls that may still come after the window is gone. They have no result to compare; the test
  // passes if they and the destructor return.
  frame->invalidRect(CRect(0, 0, 50, 50));
  frame->idle();
  frame->mouseDown(CPoint(5, 5), kLButton);
  frame.reset();
  pump(20);
}

// The boxes the toolkit draws work in a real window: shown by the timer's
// idle, answered by a posted press on a button or by a typed key.
TEST(Win32Frame, messageBoxesAreShownAndAnsweredThroughTheWindow) {
  HWND parent = parentWindow(300, 200);
  CFrame frame(CRect(0, 0, 300, 200), parent, nullptr);
  ASSERT_TRUE(frame.isOpen());
  HWND child = reinterpret_cast<HWND>(frame.getWindowId());
  std::vector<int> answers;
  // The two callbacks write different numbers, 0 or 1 for the first box and 10 or 11 for the
  // second, so the list shows which box was answered, how, and in what order.
  frame.showMessageBox("Delete", "Delete every band?", kMessageBoxYesNo, [&](bool yes) { answers.push_back(yes); });
  frame.showMessageBox("Done", "Nothing more.", kMessageBoxOK, [&](bool yes) { answers.push_back(yes ? 10 : 11); });
  // The timer's idle shows the first box, then the window its picture.
  ASSERT_TRUE(pumpUntil([&] { return dynamic_cast<CMessageBox*>(frame.getModalView()) != nullptr; }));
  auto* box = dynamic_cast<CMessageBox*>(frame.getModalView());
  HDC dc = GetDC(child);
  const CRect panel = box->getPanelRect();
  int inked = 0;
  EXPECT_TRUE(pumpUntil([&] {
    // Each try counts afresh, so pixels of an earlier, half-drawn picture are not added up. Every
    // second pixel in both directions is read, and more than 50 that are not white count as a
    // drawn box.
    inked = 0;
    for (int y = static_cast<int>(panel.top); y < panel.bottom; y += 2)
      for (int x = static_cast<int>(panel.left); x < panel.right; x += 2)
        inked += (GetPixel(dc, x, y) & 0xffffff) != 0xffffff;
    return inked > 50;
  })) << "the box is not in the window";
  ReleaseDC(child, dc);

  // Button 1 is the one that answers no. Its centre is pressed, and box is not used again once the
  // press is posted, since the answer ends it.
  const CRect no = box->getButtonRect(1);
  const int x = static_cast<int>((no.left + no.right) / 2), y = static_cast<int>((no.top + no.bottom) / 2);
  PostMessageW(child, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(x, y));
  PostMessageW(child, WM_LBUTTONUP, 0, MAKELPARAM(x, y));
  ASSERT_TRUE(pumpUntil([&] { return !answers.empty(); }));
  ASSERT_EQ(answers, std::vector<int>{0});
  // The next box takes its turn; Return answers it.
  ASSERT_TRUE(pumpUntil([&] { return dynamic_cast<CMessageBox*>(frame.getModalView()) != nullptr; }));
  PostMessageW(child, WM_KEYDOWN, VK_RETURN, 0);
  EXPECT_TRUE(pumpUntil([&] { return answers.size() == 2; }));
  EXPECT_EQ(answers, (std::vector<int>{0, 10}));
  // With both boxes answered nothing is left waiting, so the frame must have no modal view.
  EXPECT_EQ(frame.getModalView(), nullptr);
  DestroyWindow(parent);
}

}  // namespace
