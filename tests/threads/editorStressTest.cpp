// The editor under fire: one thread automates parameters and loads programs
// and chunks, another runs the audio path (which raises the new-spectrum
// flag), while the user-interface thread opens the editor offscreen, idles,
// draws and closes it over and over. Run under ThreadSanitizer in CI.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <iterator>
#include <random>
#include <thread>
#include <vector>

#include "engine/brPlugParam.h"
#include "formats/vst2/vst2Effect.h"
#include "tests/support/effectInstance.h"
#include "toolkit/CFrame.h"
#include "ui/display/brEQDisplay.h"
#include "ui/editor/brEQeditor.h"

// Hardly anything is asserted about the picture or the sound: a failure shows as a crash or as a
// sanitizer report. The effect is set up and its bank read before the two worker threads start,
// and both are joined before it is deleted.
TEST(Threads, EditorOpensDrawsAndClosesWhileParametersChange) {
  vst2Effect* fx = createEffectInstance(&quietHost);
  ASSERT_NE(fx, nullptr);
  fx->setSampleRate(44100);
  fx->setBlockSize(256);
  fx->resume();
  brEQeditor* editor = fx->getEQEditor();
  ASSERT_NE(editor, nullptr);

  // A copy of the bank, taken while no other thread runs, so that the automation thread reloads
  // the same bytes however the effect's own chunk buffer changes later.
  std::vector<unsigned char> bank;
  {
    void* data = nullptr;
    VstInt32 size = fx->getChunk(&data, false);
    ASSERT_GT(size, 0);
    bank.assign(static_cast<unsigned char*>(data), static_cast<unsigned char*>(data) + size);
  }

  std::atomic<bool> stop{false};
  std::atomic<long> blocks{0}, changes{0};
  std::thread audio([&] {
    std::vector<float> l(256), r(256);
    // Runs on across blocks, so the sines continue at a block's edge instead of starting again
    // every 256 samples.
    unsigned n = 0;
    while (!stop.load()) {
      for (int i = 0; i < 256; ++i, ++n) {
        l[static_cast<size_t>(i)] = 0.3f * std::sin(n * 0.05f) + 0.1f * std::sin(n * 0.7f);
        r[static_cast<size_t>(i)] = 0.3f * std::sin(n * 0.031f);
      }
      float* io[2] = {l.data(), r.data()};
      fx->processReplacing(io, io, 256);
      blocks.fetch_add(1);
    }
  });
  std::thread automation([&] {
    std::mt19937 random(7);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    const int globals[] = {kParamViewMode, kParamFilterView, kParamFftPosition,  kParamStereoMode,
                           kParamLevelMin, kParamLevelMax,   kParamFreqMin,      kParamFreqMax,
                           kParamClipType, kParamFftDecay,   kParamMatchFftDelay};
    // The fixed seed repeats the values from run to run, but not how the threads interleave.
    for (int round = 0; !stop.load(); ++round) {
      for (int k = 0; k < 16; ++k) {
        const int band = static_cast<int>(unit(random) * 6);
        const int which = static_cast<int>(unit(random) * kParamsPerBand);
        fx->setParameter(bandParamIndex(band, which), unit(random));
      }
      // One global a round, in turn: with 11 entries, round 11 is back at kParamViewMode.
      fx->setParameter(globals[round % std::size(globals)], unit(random));
      fx->setParameter(kParamFilterCount, unit(random) * 0.1f);
      // Rounds 0, 40 and 80 load programs 0, 1 and 2. The bank's period of 97 shares no factor
      // with 40, so after round 0 both loads fall in one round only every 3880 rounds.
      if (round % 40 == 0) fx->setProgram(round / 40 % kNumPrograms);
      if (round % 97 == 0) fx->setChunk(bank.data(), static_cast<VstInt32>(bank.size()), false);
      if (round % 60 == 0) fx->setParameter(kParamFftRes, unit(random));
      changes.fetch_add(1);
      std::this_thread::yield();
    }
  });

  // The user-interface thread: this one.
  for (int session = 0; session < 30; ++session) {
    ASSERT_TRUE(editor->openOffscreen());
    for (int i = 0; i < 20; ++i) {
      editor->idle();
      // Passes 0, 5, 10 and 15 mark the display dirty themselves, so a redraw is asked for even
      // when no parameter change has done so.
      if (i % 5 == 0) {
        editor->getDisplay()->setDirty();
        editor->getFrame()->redrawDirty();
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    editor->close();
  }
  stop = true;
  audio.join();
  automation.join();
  // Without these counts the test could pass with a worker that never completed a round.
  EXPECT_GT(blocks.load(), 0);
  EXPECT_GT(changes.load(), 0);
  delete fx;
}
