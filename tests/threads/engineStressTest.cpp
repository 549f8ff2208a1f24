// One thread processes blocks continuously while another changes everything a
// host or an editor may change. Run under ThreadSanitizer in CI.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <random>
#include <thread>
#include <vector>

#include "engine/brPlugParam.h"
#include "formats/vst2/vst2Effect.h"
#include "tests/support/audioThread.h"
#include "tests/support/effectInstance.h"

// The test's own thread makes the changes and the curve reads, while AudioThread processes. The
// outcome is judged at the end, by finite output and at least one block.
TEST(Threads, ParameterSweepsWhileProcessing) {
  vst2Effect* fx = createEffectInstance(&quietHost);
  ASSERT_NE(fx, nullptr);
  fx->setSampleRate(48000);
  fx->resume();
  // Has the analysers fed although no editor exists, so that getAnalyzerCurve below meets the
  // audio thread's writes.
  fx->setParameter(kParamEditorOpen, 1.0f);

  std::atomic<bool> stop{false};
  AudioThread audio(fx);

  std::mt19937 random(42);
  std::uniform_real_distribution<float> unit(0.0f, 1.0f);
  const int rounds = 1500;
  for (int round = 0; round < rounds; ++round) {
    for (int k = 0; k < 20; ++k) {
      int band = static_cast<int>(unit(random) * 8);
      // Gives 1 to 9, so index 0 of a band is left out: a draw of 0.5 gives 1 + 4 = 5. A draw of
      // kBandEmpty goes to the gain instead.
      int which = 1 + static_cast<int>(unit(random) * 9);
      fx->setParameter(bandParamIndex(band, which == kBandEmpty ? kBandGain : which), unit(random));
    }
    fx->setParameter(kParamFilterCount, unit(random) * 0.15f);
    fx->setParameter(bandParamIndex(static_cast<int>(unit(random) * 4), kBandType), unit(random));
    if (round % 10 == 0) fx->setParameter(kParamStereoMode, unit(random));
    if (round % 25 == 0) fx->setParameter(kParamOversample, unit(random));
    if (round % 30 == 0) fx->setParameter(kParamFftRes, unit(random));
    // Rounds 0, 80 and 160 set 44100, rounds 40 and 120 set 96000, so each call really changes the
    // rate.
    if (round % 40 == 0) fx->setSampleRate(round % 80 == 0 ? 44100.0f : 96000.0f);
    if (round % 50 == 0) fx->setProgram(round / 50 % 8);
    // Of rounds 0, 5 and 10 the first passes -1, which names no band, and the others pick one.
    if (round % 5 == 0) fx->setListenBand(round % 15 == 0 ? -1 : static_cast<int>(unit(random) * 8));
    if (round % 7 == 0) {
      float values[64];
      // Evenly spaced on a logarithmic scale: i = 0 gives 20 and i = 63 gives 20 * 1000 = 20000,
      // the range the analyser curve is asked for too.
      for (int i = 0; i < 64; ++i) values[i] = 20.0f * std::pow(1000.0f, i / 63.0f);
      int count = 64;
      fx->fetchFilterGains(0, values, &count);
      float x[100], db[100];
      fx->getAnalyzerCurve(0, 20, 20000, 100, x, db);
    }
    std::this_thread::yield();
  }
  stop = true;
  // Comes before the results are read and before the effect that the thread was given is deleted.
  audio.stop();
  EXPECT_TRUE(audio.allFinite());
  EXPECT_GT(audio.blocks(), 0);
  delete fx;
}
