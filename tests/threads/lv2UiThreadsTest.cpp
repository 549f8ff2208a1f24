// The LV2 UI with instance access, in-process through the descriptors (so
// that the host sees our locks): it opens and closes in a real window while
// one thread runs the instance and another changes the engine off the UI
// thread. Every gesture reaches the host on the UI thread, with no lock of
// ours held, as plain values; changes made on other threads reach no UI's
// host. A second UI of the same instance mirrors it beside the first.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "tests/support/lv2InProcessFixture.h"  // last: Xlib
#include "ui/editor/brEQeditor.h"

namespace {

using Lv2UiThreads = Lv2InProcessFixture;

}  // namespace

TEST_F(Lv2UiThreads, GesturesReachTheHostOnTheUiThreadOutsideOurLocksWhileTheUiComesAndGoes) {
  Lv2UiRecorder host;
  lv2.startAudio(host);
  // Another thread changes the engine all along, as a host's automation
  // would: the editor hears of it, but none of it may reach the UI's host.
  std::atomic<bool> stopCalls{false};
  std::thread other([&] {
    for (int i = 0; !stopCalls.load(); ++i) {
      lv2.effect->setParameterPlain(bandParamIndex(0, kBandQ), 0.5f + static_cast<float>(i % 7));
      if (i % 64 == 0) std::this_thread::yield();
    }
  });

  constexpr int kRounds = 8;
  const int gain = bandParamIndex(0, kBandGain);
  for (int round = 0; round < kRounds; ++round) {
    LV2UI_Widget widget = nullptr;
    LV2UI_Handle h = lv2.openUi(host, parent, &widget);
    ASSERT_NE(h, nullptr) << "round " << round;
    lv2.idle(h);
    // A gesture as the editor's controls make it.
    brEQeditor* editor = lv2.editor();
    ASSERT_NE(editor, nullptr);
    editor->beginEdit(gain);
    editor->getEQ()->setParameterPlainAutomated(gain, static_cast<float>(round) - 4.0f);
    editor->endEdit(gain);
    lv2.idle(h);
    lv2.closeUi(h);
  }
  stopCalls.store(true);
  other.join();
  lv2.stopAudio();

  const std::thread::id uiThread = std::this_thread::get_id();
  std::vector<float> written;
  int grabs = 0, releases = 0;
  for (const Lv2HostCall& c : host.take()) {
    EXPECT_EQ(c.thread, uiThread) << "port " << c.port;
    EXPECT_FALSE(c.underLock) << "port " << c.port;
    EXPECT_EQ(c.port, static_cast<uint32_t>(gain));
    if (c.kind == Lv2HostCall::kTouch)
      ++(c.value != 0.0f ? grabs : releases);
    else
      written.push_back(c.value);
  }
  ASSERT_EQ(written.size(), static_cast<size_t>(kRounds));
  for (int round = 0; round < kRounds; ++round)
    EXPECT_NEAR(written[static_cast<size_t>(round)], static_cast<float>(round) - 4.0f, 1e-4f) << "round " << round;
  EXPECT_EQ(grabs, kRounds);
  EXPECT_EQ(releases, kRounds);
  EXPECT_TRUE(lv2.finite.load());
  EXPECT_GT(lv2.blocks.load(), 0);
}

TEST_F(Lv2UiThreads, ASecondUiOfOneInstanceMirrorsItAndTheFirstKeepsTheInstance) {
  Lv2UiRecorder first, second;
  lv2.startAudio(first);
  LV2UI_Widget firstWidget = nullptr, secondWidget = nullptr;
  LV2UI_Handle a = lv2.openUi(first, parent, &firstWidget);
  ASSERT_NE(a, nullptr);
  LV2UI_Handle b = lv2.openUi(second, parent, &secondWidget);
  ASSERT_NE(b, nullptr);
  EXPECT_NE(firstWidget, secondWidget);
  lv2.idle(a);
  lv2.idle(b);
  // The instance's own editor writes through the first UI's host alone.
  const int frequency = bandParamIndex(0, kBandFrequency);
  lv2.editor()->getEQ()->setParameterPlainAutomated(frequency, 440.0f);
  lv2.closeUi(b);
  lv2.editor()->getEQ()->setParameterPlainAutomated(frequency, 880.0f);
  lv2.idle(a);
  lv2.closeUi(a);
  lv2.stopAudio();
  EXPECT_TRUE(second.take().empty());
  const auto calls = first.take();
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_NEAR(calls[0].value, 440.0f, 0.01f);
  EXPECT_NEAR(calls[1].value, 880.0f, 0.01f);
}
