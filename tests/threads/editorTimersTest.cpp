// Two instances whose editors live on two threads, as hosts with one
// user-interface thread per plug-in window run them: each window's idle must
// fire only its own editor's timer, and one window closing while the other
// idles must leave the other nothing of its own to touch. Run under ASan and
// ThreadSanitizer in CI.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <thread>

#include "formats/vst2/vst2Effect.h"
#include "tests/support/effectInstance.h"
#include "tests/support/privateXServer.h"
#include "toolkit/CFrame.h"
#include "toolkit/CFrameWindow.h"
#include "toolkit/CVSTGUITimer.h"
#include "ui/display/brEQDisplay.h"
#include "ui/editor/brEQeditor.h"

// Last: Xlib's macros clash with names in the headers above.
#include <X11/Xlib.h>

namespace {

vst2Effect* makeEffect() {
  vst2Effect* fx = createEffectInstance(&quietHost);
  if (!fx) return nullptr;
  fx->setSampleRate(44100);
  fx->setBlockSize(256);
  fx->resume();
  return fx;
}

using Clock = std::chrono::steady_clock;

int errorsOnTheTestsConnection = 0;
int countError(Display*, XErrorEvent*) {
  ++errorsOnTheTestsConnection;
  return 0;
}

}  // namespace

TEST(EditorThreads, aWindowClosingOnItsThreadWhileAnotherIdlesOnItsOwn) {
  vst2Effect* steady = makeEffect();
  vst2Effect* churning = makeEffect();
  ASSERT_NE(steady, nullptr);
  ASSERT_NE(churning, nullptr);
  brEQeditor* steadyEditor = steady->getEQEditor();
  brEQeditor* churningEditor = churning->getEQEditor();

  std::atomic<bool> stop{false};
  std::atomic<long> steadyTicks{0}, sessions{0};
  std::atomic<bool> leftRunning{false}, foreignTick{false};
  // The steady window idles all the time: with one timer list for the
  // process it fired the other editor's timer here, into views that the
  // other thread was deleting.
  std::thread steadyThread([&] {
    ASSERT_TRUE(steadyEditor->openOffscreen());
    while (!stop.load()) {
      const int before = steadyEditor->getTickCount();
      steadyEditor->idle();
      if (steadyEditor->getTickCount() != before) steadyTicks.fetch_add(1);
    }
    steadyEditor->close();
  });
  std::thread churningThread([&] {
    const auto end = Clock::now() + std::chrono::milliseconds(2000);
    while (Clock::now() < end) {
      ASSERT_TRUE(churningEditor->openOffscreen());
      CFrame* frame = churningEditor->getFrame();
      EXPECT_EQ(frame->getTimerList()->size(), 1);
      // Nobody idles this window for three timer periods: its timer must not
      // have run meanwhile, on the other thread.
      std::this_thread::sleep_for(std::chrono::milliseconds(3 * brEQeditor::kTimerPeriodMs));
      if (churningEditor->getTickCount() != 0) foreignTick = true;
      const auto sessionEnd = Clock::now() + std::chrono::milliseconds(45);
      while (Clock::now() < sessionEnd) {
        churningEditor->idle();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
      // The close waits for nothing: the steady thread may be in the middle
      // of its own idle.
      churningEditor->close();
      if (churningEditor->getTimer()->isRunning()) leftRunning = true;
      sessions.fetch_add(1);
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    stop = true;
  });
  churningThread.join();
  steadyThread.join();
  EXPECT_FALSE(foreignTick.load()) << "another window's idle ran this editor's timer";
  EXPECT_FALSE(leftRunning.load()) << "a closed editor's timer still runs";
  EXPECT_GT(sessions.load(), 5);
  EXPECT_GT(steadyTicks.load(), 10);  // about 100 in 2 s at 20 ms
  delete churning;
  delete steady;
}

// Two windows opening and closing on two threads, with failing opens (a
// parent nobody made) among them: the X error guard of one must neither
// swallow nor misroute the errors of the other, nor leave its handler behind.
TEST(EditorThreads, windowsOpenAndFailOnTwoThreadsAtOnce) {
  PrivateXServer server;
  if (!server.running()) GTEST_SKIP() << "Xvfb could not be started: " << server.problem;
  setenv("DISPLAY", server.display.c_str(), 1);
  Display* host = XOpenDisplay(server.display.c_str());
  ASSERT_NE(host, nullptr);
  XErrorHandler before = XSetErrorHandler(countError);
  errorsOnTheTestsConnection = 0;
  Window parents[2];
  for (Window& parent : parents) {
    parent =
        XCreateSimpleWindow(host, DefaultRootWindow(host), 0, 0, 720, 445, 0, BlackPixel(host, 0), WhitePixel(host, 0));
    XMapWindow(host, parent);
  }
  XSync(host, False);
  const int errorsBefore = x11FrameErrorCount();

  vst2Effect* effects[2] = {makeEffect(), makeEffect()};
  ASSERT_NE(effects[0], nullptr);
  ASSERT_NE(effects[1], nullptr);
  constexpr int kRounds = 12;
  std::atomic<int> opened{0}, refused{0};
  auto run = [&](int which) {
    brEQeditor* editor = effects[which]->getEQEditor();
    const Window bogus = 0x3fffff0 + static_cast<Window>(which);
    for (int round = 0; round < kRounds; ++round) {
      if (editor->open(reinterpret_cast<void*>(static_cast<uintptr_t>(parents[which])))) {
        opened.fetch_add(1);
        for (int i = 0; i < 3; ++i) editor->idle();
        editor->close();
      }
      if (!editor->open(reinterpret_cast<void*>(static_cast<uintptr_t>(bogus)))) refused.fetch_add(1);
    }
  };
  std::thread first(run, 0), second(run, 1);
  first.join();
  second.join();

  EXPECT_EQ(opened.load(), 2 * kRounds);
  EXPECT_EQ(refused.load(), 2 * kRounds);
  // Every refused open met at least one error on its own connection.
  EXPECT_GE(x11FrameErrorCount() - errorsBefore, 2 * kRounds);
  // None reached the test's connection's handler, and it is in place again.
  XSync(host, False);
  EXPECT_EQ(errorsOnTheTestsConnection, 0);
  XErrorHandler current = XSetErrorHandler(before);
  EXPECT_EQ(current, &countError);
  for (Window parent : parents) XDestroyWindow(host, parent);
  XCloseDisplay(host);
  delete effects[0];
  delete effects[1];
}
