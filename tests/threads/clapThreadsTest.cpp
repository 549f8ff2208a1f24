// Tonalith.clap where the host's threads meet: one thread drives blocks with
// automation and modulation on the instance's audio thread all along, while the main thread
// reads values and texts, saves and loads the state and, on a private X
// server, opens the editor and makes a band with real clicks, whose gestures
// the audio thread hands the host. Nothing races, every gesture the host
// hears is closed, and the host's thread rules hold.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <map>
#include <thread>
#include <vector>

#include "engine/brParameterIds.h"
#include "tests/formathosts/clapHost.h"
#include "tests/formathosts/peerEditor.h"  // last: Xlib

#include <X11/extensions/XTest.h>

namespace {

using formathost::ClapOutputEvent;
using formathost::ClapParamEvent;

void clickAt(Display* x, unsigned long window, int wx, int wy) {
  int rx = 0, ry = 0;
  Window child;
  XTranslateCoordinates(x, window, DefaultRootWindow(x), wx, wy, &rx, &ry, &child);
  XTestFakeMotionEvent(x, DefaultScreen(x), rx, ry, CurrentTime);
  XTestFakeButtonEvent(x, 1, True, CurrentTime);
  XTestFakeButtonEvent(x, 1, False, CurrentTime);
  XSync(x, False);
}

}  // namespace

TEST(ClapThreads, TheMainThreadsCallsAndTheEditorsGesturesMeetTheAudioThreadSafely) {
  formathost::ClapModule module;
  formathost::ClapInstance instance;
  ASSERT_TRUE(module.load(TONALITH_CLAP_MODULE)) << module.error();
  ASSERT_TRUE(instance.create(module, "com.brenmark.tonalith")) << instance.error();
  ASSERT_TRUE(instance.activate(48000, 1, 256));
  ASSERT_TRUE(instance.startProcessing());

  std::atomic<bool> stop{false};
  std::atomic<int> blocks{0};
  const clap::Id q = parameterNumberOfId("f0_q"), gain = parameterNumberOfId("f2_gain");
  // The band the editor makes is modulated while it makes it.
  const clap::Id newGain = parameterNumberOfId("f1_gain"), newFreq = parameterNumberOfId("f1_freq");
  std::thread driver([&] {
    const std::vector<std::vector<float>> in = formathost::testSine(2, 256, 0);
    std::vector<std::vector<float>> out;
    for (int i = 0; !stop.load(); ++i) {
      const std::vector<ClapParamEvent> events = {{q, static_cast<uint32_t>(i % 256), 0.5 + i % 7},
                                                  {gain, 100, static_cast<double>(i % 13) - 6.0},
                                                  {gain, 120, static_cast<double>(i % 3), true},
                                                  {newGain, 50, static_cast<double>(i % 5) - 2.0, true},
                                                  {newFreq, 60, i % 2 ? 0.0 : 25.0, true}};
      EXPECT_TRUE(instance.process(in, out, 256, events)) << instance.error();
      ++blocks;
    }
  });

  // The main thread's own calls all along.
  auto mainCalls = [&](int rounds) {
    std::vector<uint8_t> state;
    for (int i = 0; i < rounds; ++i) {
      double v = 0;
      EXPECT_TRUE(instance.value(gain, &v));
      EXPECT_FALSE(instance.valueText(q, 1.5).empty());
      EXPECT_TRUE(instance.valueFromText(gain, "3 dB", &v));
      if (i % 8 == 0) {
        ASSERT_TRUE(instance.saveState(&state));
        EXPECT_TRUE(instance.loadState(state));
      }
      uint32_t latency = 0;
      EXPECT_TRUE(instance.latency(&latency));
    }
  };
  mainCalls(64);

  formathost::EditorDisplay display;
  Display* x = nullptr;
  int eventBase, errorBase, major, minor;
  bool clicked = false;
  if (display.start(800, 600) && (x = XOpenDisplay(nullptr)) &&
      XTestQueryExtension(x, &eventBase, &errorBase, &major, &minor)) {
    ASSERT_TRUE(instance.openEditor(display.window().id())) << instance.error();
    auto pumpFor = [&](int ms) {
      const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
      while (std::chrono::steady_clock::now() < end) {
        instance.pump(5);
        mainCalls(1);
      }
    };
    pumpFor(400);
    // An empty spot, then the type menu's first item: a new band.
    clickAt(x, display.window().id(), 150, 80);
    pumpFor(400);
    clickAt(x, display.window().id(), 150 + 71, 80 + 11);
    pumpFor(400);
    clicked = true;
    instance.closeEditor();
    XCloseDisplay(x);
  }
  const int before = blocks.load();
  while (blocks.load() < before + 4) std::this_thread::yield();
  stop = true;
  driver.join();

  std::map<clap::Id, int> open;
  int begins = 0;
  for (const ClapOutputEvent& e : instance.takeOutputEvents()) {
    begins += e.type == clap::kEventParamGestureBegin;
    if (e.type == clap::kEventParamGestureBegin) ++open[e.id];
    if (e.type == clap::kEventParamGestureEnd) --open[e.id];
  }
  for (const auto& [id, count] : open) EXPECT_EQ(count, 0) << "parameter " << id << " left in a gesture";
  if (clicked) {
    EXPECT_GT(begins, 0) << "the clicks made no band the host heard of";
  }
  instance.destroy();
  const auto v = instance.violations();
  EXPECT_TRUE(v.empty()) << v.front();
}
