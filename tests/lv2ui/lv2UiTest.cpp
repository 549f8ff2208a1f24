// The LV2 editor in our lilv host, under a private X server: real clicks
// (XTEST) in the host's window make a band, whose ports the host is written
// with plain values; a drag of it is bracketed by touch; the host's own port
// changes reach the editor; the UI comes and goes while audio runs. Each
// with instance access (the instance's own editor) and without (a mirror).
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <thread>

#include "tests/lv2ui/lilvTestHost.h"
#include "tests/support/hostWindowFixture.h"  // last: Xlib

#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

namespace {

// An empty spot of the display, and the first item of the type menu a click
// there opens (Peaking EQ): 9 pixels right, items from 4 below its top, which
// lies 5 above the point.
constexpr int kSpotX = 150, kSpotY = 80;
constexpr int kFirstItemX = kSpotX + 9 + 6 + 56, kFirstItemY = kSpotY - 5 + 4 + 12;
constexpr float kPeakingType = 1.0f;

class Lv2UiHost : public HostWindowFixture<testing::TestWithParam<bool>> {
 protected:
  void SetUp() override {
    HostWindowFixture::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    int eventBase, errorBase, major, minor;
    if (!XTestQueryExtension(x, &eventBase, &errorBase, &major, &minor)) GTEST_SKIP() << "no XTEST extension";
    host = std::make_unique<LilvTestHost>();
    ASSERT_TRUE(host->ready()) << "Tonalith.lv2 did not load from " TONALITH_LV2_BUNDLE;
  }
  void TearDown() override {
    host.reset();
    HostWindowFixture::TearDown();
  }

  UiFeatures features() const {
    UiFeatures f;
    f.instanceAccess = GetParam();
    return f;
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
  void idleFor(int ms) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (std::chrono::steady_clock::now() < end) {
      host->idle();
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }
  void clickAt(int wx, int wy) {
    pointerTo(wx, wy);
    button(true);
    button(false);
  }

  // Idles until `done` holds (five seconds at most).
  bool idleUntil(const std::function<bool()>& done) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (std::chrono::steady_clock::now() < deadline) {
      host->idle();
      if (done()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
  }

  // Non-white pixels of a part of the UI's window as the server shows it.
  int inkedPixels(int x0, int y0, int x1, int y1) {
    XSync(x, False);
    XImage* image = XGetImage(x, host->uiWindow(), x0, y0, static_cast<unsigned>(x1 - x0),
                              static_cast<unsigned>(y1 - y0), AllPlanes, ZPixmap);
    if (!image) return -1;
    int count = 0;
    for (int y = 0; y < y1 - y0; ++y)
      for (int i = 0; i < x1 - x0; ++i)
        if ((XGetPixel(image, i, y) & 0xffffff) != 0xffffff) ++count;
    XDestroyImage(image);
    return count;
  }

  // The touches so far, collected into `all` until there are `count`.
  bool waitForTouches(std::vector<TouchCall>& all, size_t count) {
    return idleUntil([&] {
      for (const TouchCall& t : host->takeTouches()) all.push_back(t);
      return all.size() >= count;
    });
  }

  // Idles until `done` holds of everything written so far (five seconds at most).
  bool waitForWrites(std::vector<PortWrite>& all, const std::function<bool(const std::vector<PortWrite>&)>& done) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (std::chrono::steady_clock::now() < deadline) {
      host->idle();
      for (const PortWrite& w : host->takeWrites()) all.push_back(w);
      if (done(all)) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
  }

  // The last value written to each port.
  static std::map<uint32_t, float> lastValues(const std::vector<PortWrite>& writes) {
    std::map<uint32_t, float> last;
    for (const PortWrite& w : writes) last[w.port] = w.value;
    return last;
  }

  // A band of the host's own: ports set as automation would, far from the spot.
  void hostMakesBand(int band) {
    host->setPort(bandParamIndex(band, kBandType), kPeakingType);
    host->setPort(bandParamIndex(band, kBandFrequency), 8000.0f);
    host->setPort(bandParamIndex(band, kBandGain), -6.0f);
    host->setPort(kParamFilterCount, static_cast<float>(band + 1));
  }

  // Clicks the spot and the menu's first item; the new band's writes.
  std::vector<PortWrite> clickNewBand(int band) {
    // A press goes to whatever window is under the pointer: the editor's
    // must show first, and the menu before its item is clicked.
    EXPECT_TRUE(idleUntil([&] { return inkedPixels(0, 0, 720, 445) > 20000; })) << "the editor never showed";
    const int menuBefore = inkedPixels(kSpotX + 15, kSpotY, kSpotX + 120, kSpotY + 250);
    clickAt(kSpotX, kSpotY);
    EXPECT_TRUE(idleUntil([&] {
      return inkedPixels(kSpotX + 15, kSpotY, kSpotX + 120, kSpotY + 250) > menuBefore + 2000;
    })) << "no menu appeared";
    clickAt(kFirstItemX, kFirstItemY);
    std::vector<PortWrite> writes;
    waitForWrites(writes, [&](const std::vector<PortWrite>& w) {
      auto last = lastValues(w);
      return last.count(kParamFilterCount) && last[kParamFilterCount] == static_cast<float>(band + 1);
    });
    return writes;
  }

  std::unique_ptr<LilvTestHost> host;
};

std::string modeName(const testing::TestParamInfo<bool>& info) { return info.param ? "InstanceAccess" : "Mirror"; }

}  // namespace

INSTANTIATE_TEST_SUITE_P(Modes, Lv2UiHost, testing::Values(true, false), modeName);

TEST_P(Lv2UiHost, ClicksMakeABandWhosePlainPortValuesTheHostIsWrittenAndADragIsTouched) {
  host->startAudio();
  ASSERT_TRUE(host->openUi(parent, features()));
  {
    // Embedded in the host's window, at the editor's size.
    Window root, up, *children = nullptr;
    unsigned count = 0;
    ASSERT_NE(XQueryTree(x, host->uiWindow(), &root, &up, &children, &count), 0);
    if (children) XFree(children);
    EXPECT_EQ(up, parent);
    const auto sizes = host->takeSizes();
    ASSERT_FALSE(sizes.empty());
    EXPECT_EQ(sizes.front(), std::make_pair(720, 445));
  }
  // The host's band 1 reaches the editor: the click then makes band 2.
  hostMakesBand(1);
  idleFor(300);
  EXPECT_TRUE(host->takeWrites().empty()) << "the host's own changes came back as writes";

  const std::vector<PortWrite> made = clickNewBand(2);
  auto last = lastValues(made);
  ASSERT_EQ(last.count(kParamFilterCount), 1u) << "the clicks made no band";
  EXPECT_EQ(last[kParamFilterCount], 3.0f);
  EXPECT_EQ(last[bandParamIndex(2, kBandType)], kPeakingType);
  for (const PortWrite& w : made) {
    EXPECT_TRUE(w.port == kParamFilterCount || (w.port >= static_cast<uint32_t>(bandParamIndex(2, 0)) &&
                                                w.port < static_cast<uint32_t>(bandParamIndex(3, 0))))
        << "port " << w.port << " is not the new band's";
    // Plain values, inside the port's range.
    EXPECT_GE(w.value, host->lowest(static_cast<int>(w.port))) << "port " << w.port;
    EXPECT_LE(w.value, host->highest(static_cast<int>(w.port))) << "port " << w.port;
  }
  const int frequency = bandParamIndex(2, kBandFrequency), gain = bandParamIndex(2, kBandGain);
  EXPECT_GT(last[frequency], 20.0f);
  EXPECT_LT(last[frequency], 1000.0f);  // the left of the plot
  EXPECT_GT(last[gain], 0.0f);          // its upper half
  // A new band is one gesture: each of its ports and the count grabbed,
  // then released.
  {
    std::map<uint32_t, int> held;
    int grabs = 0;
    for (const TouchCall& t : host->takeTouches()) {
      held[t.port] += t.grabbed ? 1 : -1;
      if (t.grabbed) ++grabs;
    }
    EXPECT_GT(grabs, 0) << "a new band is made without a gesture";
    for (const auto& [port, count] : held) EXPECT_EQ(count, 0) << "port " << port << " left grabbed";
  }
  // The echoes of those writes change nothing more.
  idleFor(300);
  EXPECT_TRUE(host->takeWrites().empty());

  // Dragging the new band's handle: touch brackets around its writes.
  pointerTo(kSpotX, kSpotY);
  button(true);
  std::vector<TouchCall> touches;
  ASSERT_TRUE(waitForTouches(touches, 2)) << "the press began no gesture";
  std::vector<PortWrite> dragged;
  for (int step = 1; step <= 6; ++step) {
    pointerTo(kSpotX + 8 * step, kSpotY + 4 * step);
    // Each move reaches the editor before the next.
    waitForWrites(dragged, [&](const std::vector<PortWrite>& w) {
      return std::count_if(w.begin(), w.end(),
                           [&](const PortWrite& p) { return p.port == static_cast<uint32_t>(frequency); }) >= step;
    });
  }
  button(false);
  ASSERT_TRUE(waitForTouches(touches, 4)) << "the release ended no gesture";
  for (const PortWrite& w : host->takeWrites()) dragged.push_back(w);
  const std::vector<TouchCall> expected = {{static_cast<uint32_t>(frequency), true},
                                           {static_cast<uint32_t>(gain), true},
                                           {static_cast<uint32_t>(frequency), false},
                                           {static_cast<uint32_t>(gain), false}};
  EXPECT_EQ(touches, expected);
  auto moved = lastValues(dragged);
  EXPECT_GT(moved[frequency], last[frequency]);
  EXPECT_LT(moved[gain], last[gain]);
  EXPECT_EQ(host->badWrites.load(), 0);

  host->closeUi();
  host->stopAudio();
  EXPECT_TRUE(host->outputFinite());
  EXPECT_EQ(host->audioCalls.allocations, 0) << host->audioCalls;
}

TEST_P(Lv2UiHost, TheUiComesAndGoesWhileAudioRunsAndStillWorksAfterwards) {
  host->startAudio();
  for (int round = 0; round < 12; ++round) {
    const long before = host->blocksRun();
    ASSERT_TRUE(host->openUi(parent, features())) << "round " << round;
    idleFor(round % 3 == 0 ? 60 : 5);
    host->closeUi();
    // Audio went on meanwhile.
    while (host->blocksRun() == before) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ASSERT_TRUE(host->openUi(parent, features()));
  idleFor(100);
  host->takeWrites();
  auto last = lastValues(clickNewBand(1));
  EXPECT_EQ(last[kParamFilterCount], 2.0f) << "the reopened editor reaches the host no more";
  host->closeUi();
  host->stopAudio();
  EXPECT_TRUE(host->outputFinite());
  EXPECT_EQ(host->audioCalls.allocations, 0) << host->audioCalls;
}

// What the UI cannot show it refuses, and the host can go on with another.
TEST_P(Lv2UiHost, RefusesWithoutAParentOrForAnotherPlugin) {
  struct Case {
    const char* what;
    UiFeatures offered;
  };
  UiFeatures noParent = features(), otherPlugin = features();
  noParent.parent = false;
  otherPlugin.pluginUri = "urn:example:other";
  for (const Case& c : {Case{"no parent", noParent}, Case{"another plug-in", otherPlugin}}) {
    EXPECT_FALSE(host->openUi(parent, c.offered)) << c.what;
    EXPECT_EQ(host->uiHandle(), nullptr) << c.what;
  }
  // Nothing was left attached: the next UI opens.
  EXPECT_TRUE(host->openUi(parent, features()));
  host->closeUi();
}
