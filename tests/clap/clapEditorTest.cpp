// Tonalith.clap's editor in our CLAP host's window on a private X server:
// embedded at its size and the host's scale, served by the host's timer and
// its watch of the X connection, and its gestures (real clicks through
// XTEST) reaching the host as gesture and value events, from a flush while
// nothing is processed and from the blocks while audio runs.
#include <gtest/gtest.h>

#include <bit>
#include <chrono>
#include <functional>
#include <map>
#include <thread>

#include "engine/brEQ.h"
#include "tests/clap/clapFixture.h"
#include "tests/formathosts/peerEditor.h"  // last: Xlib

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

namespace {

using formathost::ClapOutputEvent;

// An empty spot of the display, and the first item (Peaking EQ) of the type
// menu a click there opens.
constexpr int kSpotX = 150, kSpotY = 80;
constexpr int kFirstItemX = kSpotX + 9 + 6 + 56, kFirstItemY = kSpotY - 5 + 4 + 12;

class ClapEditor : public ClapFixture {
 protected:
  void SetUp() override {
    ClapFixture::SetUp();
    if (HasFatalFailure()) return;
    if (!display.start(800, 600)) GTEST_SKIP() << "no X server: " << display.problem();
    x = XOpenDisplay(nullptr);
    ASSERT_NE(x, nullptr);
    int eventBase, errorBase, major, minor;
    if (!XTestQueryExtension(x, &eventBase, &errorBase, &major, &minor)) GTEST_SKIP() << "no XTEST extension";
  }
  void TearDown() override {
    instance.closeEditor();
    if (x) XCloseDisplay(x);
    ClapFixture::TearDown();
  }

  // Turns of the host's main loop until `done` holds (five seconds at most).
  bool pumpUntil(const std::function<bool()>& done) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (std::chrono::steady_clock::now() < deadline) {
      instance.pump(5);
      if (done()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return false;
  }
  void pointerTo(int wx, int wy) {
    int rx = 0, ry = 0;
    Window child;
    XTranslateCoordinates(x, display.window().id(), DefaultRootWindow(x), wx, wy, &rx, &ry, &child);
    XTestFakeMotionEvent(x, DefaultScreen(x), rx, ry, CurrentTime);
    XSync(x, False);
  }
  void button(bool down) {
    XTestFakeButtonEvent(x, 1, down ? True : False, CurrentTime);
    XSync(x, False);
  }
  void clickAt(int wx, int wy) {
    pointerTo(wx, wy);
    button(true);
    button(false);
  }
  int inkedPixels(int x0, int y0, int x1, int y1) {
    XSync(x, False);
    XImage* image = XGetImage(x, display.window().child(), x0, y0, static_cast<unsigned>(x1 - x0),
                              static_cast<unsigned>(y1 - y0), AllPlanes, ZPixmap);
    if (!image) return -1;
    int count = 0;
    for (int y = 0; y < y1 - y0; ++y)
      for (int i = 0; i < x1 - x0; ++i)
        if ((XGetPixel(image, i, y) & 0xffffff) != 0xffffff) ++count;
    XDestroyImage(image);
    return count;
  }
  // Begins minus ends per parameter, and the last value of each.
  static void tally(const std::vector<ClapOutputEvent>& events, std::map<clap::Id, int>* open,
                    std::map<clap::Id, double>* last) {
    for (const ClapOutputEvent& e : events) {
      if (e.type == clap::kEventParamGestureBegin) ++(*open)[e.id];
      if (e.type == clap::kEventParamGestureEnd) --(*open)[e.id];
      if (e.type == clap::kEventParamValue) (*last)[e.id] = e.value;
    }
  }

  // A click on an empty spot of the display, then on the type menu's first
  // item: a new band (with nothing processed, heard of through flushes).
  // Every event the host was sent meanwhile.
  std::vector<ClapOutputEvent> makeBand() {
    std::vector<ClapOutputEvent> made;
    const int menuBefore = inkedPixels(kSpotX + 15, kSpotY, kSpotX + 120, kSpotY + 250);
    clickAt(kSpotX, kSpotY);
    if (!pumpUntil([&] { return inkedPixels(kSpotX + 15, kSpotY, kSpotX + 120, kSpotY + 250) > menuBefore + 2000; })) {
      ADD_FAILURE() << "no menu appeared";
      return made;
    }
    clickAt(kFirstItemX, kFirstItemY);
    EXPECT_TRUE(pumpUntil([&] {
      EXPECT_TRUE(instance.flush({}));
      for (const auto& e : instance.takeOutputEvents()) made.push_back(e);
      std::map<clap::Id, int> open;
      std::map<clap::Id, double> last;
      tally(made, &open, &last);
      return last.count(clapId("band_count")) && last[clapId("band_count")] == 2.0;
    })) << "the clicks made no band the host heard of";
    return made;
  }
  // A drag from the spot down and to the right while blocks are processed,
  // until the host has heard of `id` and every gesture is closed; the last
  // value the host was sent of each parameter.
  std::map<clap::Id, double> dragWhileProcessing(clap::Id id) {
    pointerTo(kSpotX, kSpotY);
    button(true);
    for (int step = 1; step <= 10; ++step) {
      pointerTo(kSpotX + 4 * step, kSpotY + 2 * step);
      instance.pump(5);
    }
    button(false);
    std::vector<ClapOutputEvent> dragged;
    std::vector<std::vector<float>> out;
    std::map<clap::Id, double> values;
    EXPECT_TRUE(pumpUntil([&] {
      EXPECT_TRUE(instance.process(stereoSignal(256), out, 256));
      for (const auto& e : instance.takeOutputEvents()) dragged.push_back(e);
      std::map<clap::Id, int> held;
      values.clear();
      tally(dragged, &held, &values);
      if (!values.count(id)) return false;
      for (const auto& [param, count] : held)
        if (count) return false;
      return true;
    })) << "the drag never reached the host";
    return values;
  }

  formathost::EditorDisplay display;
  Display* x = nullptr;
};

TEST_F(ClapEditor, EmbedsAtItsSizeServedByTheHostsTimerAndConnection) {
  for (const double scale : {1.0, 1.5}) {
    SCOPED_TRACE(scale);
    ASSERT_TRUE(instance.openEditor(display.window().id(), scale)) << instance.error();
    uint32_t width = 0, height = 0;
    ASSERT_TRUE(instance.editorSize(&width, &height));
    EXPECT_EQ(std::make_pair(width, height), scale == 1.0 ? std::make_pair(720u, 445u) : std::make_pair(1080u, 668u));
    const unsigned long child = display.window().child();
    ASSERT_NE(child, 0u) << "the editor made no window inside ours";
    int w = 0, h = 0;
    display.window().size(child, &w, &h);
    EXPECT_EQ(std::make_pair(static_cast<uint32_t>(w), static_cast<uint32_t>(h)), std::make_pair(width, height));
    EXPECT_EQ(instance.timerCount(), 1);
    EXPECT_EQ(instance.fdCount(), 1);
    EXPECT_TRUE(pumpUntil([&] { return inkedPixels(0, 0, 700, 440) > 20000; })) << "the editor never drew";
    uint32_t other = 500;
    EXPECT_FALSE(instance.resizeEditor(&other, &other)) << "the editor's size is its scale's";
    instance.closeEditor();
    EXPECT_EQ(instance.timerCount(), 0);
    EXPECT_EQ(instance.fdCount(), 0);
    EXPECT_EQ(display.window().child(), 0u) << "the editor's window outlived gui.destroy";
  }
}

// A new scale while the editor is shown: the editor asks the host for its
// window's new size (request_resize) on the next turn of the host's loop.
TEST_F(ClapEditor, ANewScaleWhileShownAsksTheHostForTheWindowsNewSize) {
  ASSERT_TRUE(instance.openEditor(display.window().id(), 1.0)) << instance.error();
  ASSERT_TRUE(instance.resizeRequests().empty());
  ASSERT_TRUE(instance.setEditorScale(1.5));
  EXPECT_TRUE(pumpUntil([&] { return !instance.resizeRequests().empty(); })) << "the host was never asked";
  const auto requests = instance.resizeRequests();
  ASSERT_FALSE(requests.empty());
  EXPECT_EQ(requests.back(), std::make_pair(1080u, 668u));
  uint32_t width = 0, height = 0;
  ASSERT_TRUE(instance.editorSize(&width, &height));
  EXPECT_EQ(std::make_pair(width, height), std::make_pair(1080u, 668u));
  instance.closeEditor();
}

TEST_F(ClapEditor, GesturesReachTheHostAsEventsFromAFlushOrTheNextBlock) {
  ASSERT_TRUE(instance.openEditor(display.window().id())) << instance.error();
  ASSERT_TRUE(pumpUntil([&] { return inkedPixels(0, 0, 700, 440) > 20000; })) << "the editor never showed";
  // Nothing is processed: the host flushes to hear of the new band.
  const std::vector<ClapOutputEvent> made = makeBand();
  ASSERT_FALSE(HasFailure());
  std::map<clap::Id, int> open;
  std::map<clap::Id, double> last;
  tally(made, &open, &last);
  EXPECT_EQ(last[clapId("f1_type")], 1.0);
  EXPECT_EQ(last[clapId("f1_type")], value("f1_type"));
  EXPECT_EQ(static_cast<float>(last[clapId("f1_freq")]), static_cast<float>(value("f1_freq")));
  int begins = 0;
  for (const auto& e : made) begins += e.type == clap::kEventParamGestureBegin;
  EXPECT_GT(begins, 0) << "a new band is made without a gesture";
  for (const auto& [id, count] : open) EXPECT_EQ(count, 0) << "parameter " << id << " left in a gesture";
  // Every begin comes before the values of its parameter.
  std::map<clap::Id, bool> begun;
  for (const auto& e : made) {
    if (e.type == clap::kEventParamGestureBegin) begun[e.id] = true;
    if (e.type == clap::kEventParamValue) {
      EXPECT_TRUE(begun[e.id]) << "a value outside its gesture";
    }
  }

  // With audio running the band's drag comes out of the blocks.
  start(48000, 256);
  std::map<clap::Id, double> values = dragWhileProcessing(clapId("f1_freq"));
  ASSERT_FALSE(HasFailure());
  EXPECT_GT(values[clapId("f1_freq")], last[clapId("f1_freq")]) << "a drag to the right raised no frequency";
  EXPECT_EQ(static_cast<float>(values[clapId("f1_freq")]), static_cast<float>(value("f1_freq")));
}

// Under the host's modulation the editor shows what is heard; a drag there
// sets what is heard, and the value the host is sent, reads back and keeps
// when the modulation ends is the base beneath it.
TEST_F(ClapEditor, ADragOnAModulatedBandMovesTheBaseBeneathIt) {
  ASSERT_TRUE(instance.openEditor(display.window().id())) << instance.error();
  ASSERT_TRUE(pumpUntil([&] { return inkedPixels(0, 0, 700, 440) > 20000; })) << "the editor never showed";
  makeBand();
  ASSERT_FALSE(HasFailure());
  const double gainBefore = value("f1_gain");

  // Amounts too small to move the band's handle from under the pointer.
  start(48000, 256);
  std::vector<std::vector<float>> out;
  constexpr double kGainAmount = 0.03125, kFreqAmount = 0.5;
  ASSERT_TRUE(instance.process(stereoSignal(256), out, 256,
                               {{clapId("f1_gain"), 0, kGainAmount, true}, {clapId("f1_freq"), 0, kFreqAmount, true}}));
  EXPECT_EQ(value("f1_gain"), gainBefore);
  std::map<clap::Id, double> sent = dragWhileProcessing(clapId("f1_gain"));
  ASSERT_FALSE(HasFailure());
  ASSERT_TRUE(sent.count(clapId("f1_freq")));
  EXPECT_NE(sent[clapId("f1_gain")], gainBefore) << "the drag moved no gain";
  for (const char* id : {"f1_gain", "f1_freq"}) {
    SCOPED_TRACE(id);
    EXPECT_EQ(value(id), sent[clapId(id)]) << "the host reads other than it was sent";
  }
  // The host ends the modulation: what remains is the base it was sent.
  ASSERT_TRUE(instance.process(stereoSignal(256), out, 256,
                               {{clapId("f1_gain"), 0, 0.0, true}, {clapId("f1_freq"), 0, 0.0, true}}));
  std::vector<uint8_t> saved;
  ASSERT_TRUE(instance.saveState(&saved));
  for (const char* id : {"f1_gain", "f1_freq"}) {
    SCOPED_TRACE(id);
    EXPECT_EQ(value(id), sent[clapId(id)]) << "the modulation ended somewhere else than the base";
    const size_t at = kProgramRecordHeaderSize + 4 * static_cast<size_t>(parameterIndexOfId(id));
    const uint32_t bits =
        uint32_t{saved[at]} << 24 | uint32_t{saved[at + 1]} << 16 | uint32_t{saved[at + 2]} << 8 | saved[at + 3];
    EXPECT_EQ(std::bit_cast<float>(bits), static_cast<float>(sent[clapId(id)]));
  }
}

}  // namespace
