// Oversampling, clipping and the analyser taps inside the effect's path.
#include <gtest/gtest.h>

#include <cmath>

#include "engineFixture.h"

TEST(PathExtras, LatencyFollowsTheAnalyserLength) {
  Engine e;
  e.plain(kParamMatchFftDelay, 1);
  const int expected[] = {2048, 4096, 8192, 16384};
  for (int choice = 0; choice < 4; ++choice) {
    RecordingHost::clear();
    e.plain(kParamFftRes, static_cast<float>(choice));
    EXPECT_EQ(e.fx->getAeffect()->initialDelay, expected[choice]);
    EXPECT_EQ(e.fx->getDelayLength(), expected[choice]);
    EXPECT_GE(RecordingHost::ioChanged, 1) << "host told of " << expected[choice];
  }
}

TEST(PathExtras, ClippedOutputNeverExceedsOne) {
  for (int oversample : {0, 1, 2}) {
    for (int clip : {1, 2, 3}) {
      Engine e(48000);
      e.addBand(1, 3000, 18, 0.71f, 0.5f);
      e.plain(kParamOversample, static_cast<float>(oversample));
      e.plain(kParamClipType, static_cast<float>(clip));
      std::vector<double> l(48000), r(48000);
      for (size_t i = 0; i < l.size(); ++i) {
        // Square-ish bursts make the decimator overshoot.
        l[i] = (i / 37 % 2 ? 2.5 : -2.5);
        r[i] = 3.0 * std::sin(2 * M_PI * 3000 * i / 48000.0);
      }
      e.process(l, r, 480);
      double peak = 0;
      for (size_t i = 0; i < l.size(); ++i) peak = std::max({peak, std::fabs(l[i]), std::fabs(r[i])});
      EXPECT_LE(peak, 1.0) << "oversample " << oversample << " clip " << clip;
    }
  }
}

TEST(PathExtras, OversampledDcSettlesBelowUnity) {
  // The decimator's DC gain is -0.1 dB, half of it made up on the way up;
  // the master-gain band passes DC.
  for (int oversample : {1, 2}) {
    Engine e;
    e.plain(kParamOversample, static_cast<float>(oversample));
    std::vector<double> l(20000, 0.5), r(20000, 0.5);
    e.process(l, r, 500);
    EXPECT_NEAR(l.back() / 0.5, std::pow(10.0, -0.05 / 20), 1e-4) << oversample;
  }
}

TEST(PathExtras, AnalysersListenOnlyWithTheEditorOpen) {
  Engine e;
  std::vector<double> l(48000), r(48000);
  for (size_t i = 0; i < l.size(); ++i) l[i] = r[i] = 0.5 * std::sin(i * 0.1);
  e.process(l, r, 512);
  EXPECT_EQ(e.fx->getParameter(kParamNewSpectrum), 0.0f);
  e.fx->setParameter(kParamEditorOpen, 1.0f);
  for (size_t i = 0; i < l.size(); ++i) l[i] = r[i] = 0.5 * std::sin(i * 0.1);
  e.process(l, r, 512);
  EXPECT_EQ(e.fx->getParameter(kParamNewSpectrum), 1.0f);
  float x[64], db[64];
  int n = e.fx->getAnalyzerCurve(0, 20, 20000, 64, x, db);
  ASSERT_GT(n, 0);
  float loudest = -1000;
  for (int i = 0; i < n; ++i) loudest = std::max(loudest, db[i]);
  EXPECT_GT(loudest, -20.0f);
  EXPECT_EQ(e.fx->getAnalyzerCurve(2, 20, 20000, 64, x, db), 0);
}
