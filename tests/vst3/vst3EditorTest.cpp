// The VST3 editor view in a real X11 window of our host on a private X
// server: embedded and served by the host's run loop (a timer and the
// window connection's descriptor), the user's changes as component-handler
// gestures with the parameters' VST3 ids, a new size through the frame when
// the host's content scale asks for one, and nothing left once removed.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <functional>
#include <map>
#include <thread>

#include "engine/brParameterDescriptors.h"
#include "formats/vst3/vst3Effect.h"
#include "tests/formathosts/vst3Host.h"
#include "tests/support/hostWindowFixture.h"

#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

namespace {

using namespace formathost;

// An empty spot of the display, and the first item (Peaking EQ) of the type
// menu a click there opens.
constexpr int kSpotX = 150, kSpotY = 80;
constexpr int kFirstItemX = kSpotX + 9 + 6 + 56, kFirstItemY = kSpotY - 5 + 4 + 12;

vst3::ParamId idOf(int index) { return vst3ParamIdOf(parameterDescriptor(index)->id.c_str()); }

class Vst3EditorView : public HostWindowFixture<> {
 protected:
  void SetUp() override {
    HostWindowFixture::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    int eventBase, errorBase, major, minor;
    if (!XTestQueryExtension(x, &eventBase, &errorBase, &major, &minor)) GTEST_SKIP() << "no XTEST extension";
    ASSERT_TRUE(module.load(TONALITH_VST3_BUNDLE)) << module.error();
    ASSERT_TRUE(fx.create(module, module.classes()[0].cid)) << fx.error();
    ASSERT_TRUE(fx.start(48000, 512)) << fx.error();
    fx.clearHandlerLog();
  }
  void TearDown() override {
    view.close();
    fx.destroy();
    HostWindowFixture::TearDown();
  }

  void pointerTo(int wx, int wy) {
    int rx = 0, ry = 0;
    Window child;
    XTranslateCoordinates(x, parent, DefaultRootWindow(x), wx, wy, &rx, &ry, &child);
    XTestFakeMotionEvent(x, DefaultScreen(x), rx, ry, CurrentTime);
    XSync(x, False);
  }
  void button(bool down) {
    XTestFakeButtonEvent(x, 1, down ? True : False, CurrentTime);
    XSync(x, False);
  }
  // Turns the run loop until `done` holds (five seconds at most).
  bool pumpUntil(const std::function<bool()>& done) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (std::chrono::steady_clock::now() < deadline) {
      view.pump(5);
      if (done()) return true;
    }
    return false;
  }
  size_t edits() { return fx.handlerLog().edits.size(); }
  // The editor's window inside ours (0: none).
  Window editorWindow() {
    Window root, up, *children = nullptr;
    unsigned count = 0;
    XSync(x, False);
    XQueryTree(x, parent, &root, &up, &children, &count);
    const Window child = count ? children[0] : 0;
    if (children) XFree(children);
    return child;
  }
  // Non-white pixels of a part of the editor's window as the server shows it.
  int inkedPixels(int x0, int y0, int x1, int y1) {
    XSync(x, False);
    XImage* image = XGetImage(x, editorWindow(), x0, y0, static_cast<unsigned>(x1 - x0), static_cast<unsigned>(y1 - y0),
                              AllPlanes, ZPixmap);
    if (!image) return -1;
    int count = 0;
    for (int y = 0; y < y1 - y0; ++y)
      for (int i = 0; i < x1 - x0; ++i)
        if ((XGetPixel(image, i, y) & 0xffffff) != 0xffffff) ++count;
    XDestroyImage(image);
    return count;
  }

  Vst3Module module;
  Vst3Instance fx;
  Vst3Editor view;
};

TEST_F(Vst3EditorView, EmbedsAndTheUsersChangesReachTheHostAsGestures) {
  ASSERT_TRUE(view.open(fx, parent)) << view.error();
  vst3::ViewRect rect{};
  ASSERT_TRUE(view.size(&rect));
  EXPECT_EQ(rect.right - rect.left, 720);
  EXPECT_EQ(rect.bottom - rect.top, 445);
  EXPECT_FALSE(view.canResize()) << "the editor has sizes of its own";
  EXPECT_EQ(view.timerCount(), 1);
  EXPECT_EQ(view.handlerCount(), 1) << "the window's connection is watched";
  // A second view of the same instance cannot show the same editor.
  Vst3Editor second;
  EXPECT_FALSE(second.open(fx, parent));

  // A new band: the click opens the type menu, the menu's first item makes it.
  // A press goes to whatever window is under the pointer: the editor's must
  // show first, and the menu before its item is clicked.
  ASSERT_TRUE(pumpUntil([&] { return inkedPixels(0, 0, 720, 445) > 20000; })) << "the editor never showed";
  const int menuBefore = inkedPixels(kSpotX + 15, kSpotY, kSpotX + 120, kSpotY + 250);
  pointerTo(kSpotX, kSpotY);
  button(true);
  button(false);
  ASSERT_TRUE(pumpUntil([&] {
    return inkedPixels(kSpotX + 15, kSpotY, kSpotX + 120, kSpotY + 250) > menuBefore + 2000;
  })) << "no menu appeared";
  pointerTo(kFirstItemX, kFirstItemY);
  button(true);
  button(false);
  const vst3::ParamId count = idOf(kParamFilterCount);
  ASSERT_TRUE(pumpUntil([&] {
    const auto edits = fx.handlerLog().edits;
    return std::any_of(edits.begin(), edits.end(), [&](const Vst3Edit& e) { return e.call == 'e' && e.id == count; });
  })) << "no gesture for the new band";
  auto log = fx.handlerLog();
  std::map<vst3::ParamId, int> open;
  for (const Vst3Edit& e : log.edits) {
    if (e.call == 'b') ++open[e.id];
    if (e.call == 'e') --open[e.id];
    if (e.call == 'p') {
      EXPECT_GT(open[e.id], 0) << "a value outside its gesture";
    }
  }
  for (const auto& [id, count] : open) EXPECT_EQ(count, 0) << "parameter " << id << " left in a gesture";
  const int band = static_cast<int>(fx.toPlain(idOf(kParamFilterCount), fx.normalized(idOf(kParamFilterCount)))) - 1;
  ASSERT_GE(band, 1);
  const vst3::ParamId type = idOf(bandParamIndex(band, kBandType));
  EXPECT_TRUE(std::any_of(log.edits.begin(), log.edits.end(),
                          [&](const Vst3Edit& e) { return e.call == 'p' && e.id == type; }));
  EXPECT_EQ(fx.toPlain(type, fx.normalized(type)), 1.0) << "Peaking EQ";

  // Dragging its handle: both values in one bracket, sent as the engine holds them.
  fx.clearHandlerLog();
  const vst3::ParamId frequency = idOf(bandParamIndex(band, kBandFrequency));
  const vst3::ParamId gain = idOf(bandParamIndex(band, kBandGain));
  const double frequencyBefore = fx.normalized(frequency);
  pointerTo(kSpotX, kSpotY);
  button(true);
  ASSERT_TRUE(pumpUntil([&] { return fx.handlerLog().begins >= 2; })) << "the press began no gesture";
  for (int step = 1; step <= 6; ++step) {
    const size_t before = edits();
    pointerTo(kSpotX + 8 * step, kSpotY + 4 * step);
    pumpUntil([&] { return edits() > before; });
  }
  button(false);
  ASSERT_TRUE(pumpUntil([&] { return fx.handlerLog().ends >= 2; })) << "the release ended no gesture";
  log = fx.handlerLog();
  ASSERT_GE(log.edits.size(), 4u);
  EXPECT_EQ(log.edits.front().call, 'b');
  EXPECT_EQ(log.edits.back().call, 'e');
  double lastFrequency = -1;
  for (const Vst3Edit& e : log.edits) {
    EXPECT_TRUE(e.id == frequency || e.id == gain) << e.id;
    if (e.call == 'p' && e.id == frequency) lastFrequency = e.value;
  }
  EXPECT_EQ(lastFrequency, fx.normalized(frequency));
  EXPECT_GT(lastFrequency, frequencyBefore) << "dragged to the right";
  view.close();
  EXPECT_EQ(view.timerCount(), 0);
  EXPECT_EQ(view.handlerCount(), 0);
}

TEST_F(Vst3EditorView, RestartRequestsComeFromTheViewsTimerOnTheHostsThread) {
  ASSERT_TRUE(view.open(fx, parent)) << view.error();
  const vst3::ParamId match = idOf(kParamMatchFftDelay);
  fx.controller()->setParamNormalized(match, 1.0);
  EXPECT_EQ(fx.handlerLog().restartFlags, 0) << "not from inside the host's call";
  ASSERT_TRUE(pumpUntil([&] { return fx.handlerLog().restartFlags & vst3::kLatencyChanged; }));
  // A latency change on the audio thread and a program the host chose.
  std::vector<std::vector<float>> out;
  std::thread audio([&] {
    fx.process(std::vector<std::vector<float>>(2, std::vector<float>(64)), out, 64, {{match, 3, 0.0}});
  });
  audio.join();
  fx.clearHandlerLog();
  fx.controller()->setParamNormalized(vst3ParamIdOf(kVst3ProgramId), 6 / 7.0);
  ASSERT_TRUE(pumpUntil([&] {
    const int flags = fx.handlerLog().restartFlags;
    return (flags & vst3::kLatencyChanged) && (flags & vst3::kParamValuesChanged);
  }));
  for (const auto& r : fx.handlerLog().restarts) {
    EXPECT_EQ(r.thread, std::this_thread::get_id());
    EXPECT_TRUE(r.fromRunLoop);
  }
}

// As Ardour 7.3 does: its component handler offers a run loop only once it
// has made a window for the editor, and still after the editor closed. From
// then on the requests come from the effect's own timer in that loop.
TEST_F(Vst3EditorView, OnceTheHandlerOffersARunLoopRequestsComeFromItWithTheEditorClosed) {
  const vst3::ParamId match = idOf(kParamMatchFftDelay);
  fx.controller()->setParamNormalized(match, 1.0);
  fx.pumpRunLoop();
  EXPECT_EQ(fx.runLoopTimers(), 0);
  EXPECT_EQ(fx.handlerLog().restartFlags, 0) << "no run loop yet: the request waits";
  fx.offerRunLoop(Vst3RunLoopOffer::handler);
  ASSERT_TRUE(view.open(fx, parent)) << view.error();
  view.close();
  ASSERT_EQ(fx.runLoopTimers(), 1);
  fx.pumpRunLoop();
  EXPECT_EQ(fx.handlerLog().restartFlags, vst3::kLatencyChanged) << "the request that waited";
  fx.clearHandlerLog();
  fx.controller()->setParamNormalized(match, 0.0);
  EXPECT_EQ(fx.handlerLog().restartFlags, 0);
  fx.pumpRunLoop();
  EXPECT_EQ(fx.handlerLog().restartFlags, vst3::kLatencyChanged);
  for (const auto& r : fx.handlerLog().restarts) {
    EXPECT_EQ(r.thread, std::this_thread::get_id());
    EXPECT_TRUE(r.fromRunLoop);
  }
  fx.destroy();
  EXPECT_EQ(fx.runLoopTimers(), 0);
}

TEST_F(Vst3EditorView, TheHostsScaleResizesThroughTheFrameAndRemovedLeavesNothing) {
  ASSERT_TRUE(view.open(fx, parent)) << view.error();
  ASSERT_TRUE(view.setScale(2.0f));
  ASSERT_TRUE(pumpUntil([&] { return !view.resizeRequests().empty(); })) << "no new size asked for";
  const vst3::ViewRect asked = view.resizeRequests().back();
  EXPECT_EQ(asked.right - asked.left, 1440);
  EXPECT_EQ(asked.bottom - asked.top, 890);
  vst3::ViewRect rect{};
  ASSERT_TRUE(view.size(&rect));
  EXPECT_EQ(rect.right - rect.left, 1440);
  // The host cannot make it another size: the constraint gives its own.
  vst3::ViewRect other{0, 0, 500, 300};
  view.resize(&other);
  EXPECT_EQ(other.right, 1440);
  EXPECT_EQ(other.bottom, 890);
  EXPECT_FALSE(view.setScale(std::nanf(""))) << "no scale is no size";
  EXPECT_NE(editorWindow(), 0u);
  view.close();
  EXPECT_EQ(view.timerCount(), 0);
  EXPECT_EQ(view.handlerCount(), 0);
  EXPECT_EQ(editorWindow(), 0u) << "the editor's window outlived the view";
  // It opens again, at the size chosen.
  ASSERT_TRUE(view.open(fx, parent)) << view.error();
  ASSERT_TRUE(view.size(&rect));
  EXPECT_EQ(rect.right - rect.left, 1440);
}

}  // namespace
