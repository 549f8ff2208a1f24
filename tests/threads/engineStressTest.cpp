// One thread processes blocks continuously while another changes everything a
// host or an editor may change. Run under ThreadSanitizer in CI.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <random>
#include <thread>
#include <vector>

#include "core/brEQ.h"
#include "core/brPlugParam.h"
#include "tests/support/effectInstance.h"

TEST(Threads, ParameterSweepsWhileProcessing) {
  brEQ* fx = createEffectInstance(&quietHost);
  ASSERT_NE(fx, nullptr);
  fx->setSampleRate(48000);
  fx->resume();
  fx->setParameter(kParamEditorOpen, 1.0f);

  std::atomic<bool> stop{false};
  std::atomic<bool> finite{true};
  std::atomic<long> blocks{0};
  std::thread audio([&] {
    std::vector<float> l(256), r(256);
    unsigned n = 0;
    while (!stop.load()) {
      for (int i = 0; i < 256; ++i, ++n) {
        l[i] = 0.5f * std::sin(n * 0.05f);
        r[i] = 0.5f * std::sin(n * 0.031f);
      }
      float* io[2] = {l.data(), r.data()};
      fx->processReplacing(io, io, 256);
      for (float x : l)
        if (!std::isfinite(x)) finite = false;
      blocks.fetch_add(1);
    }
  });

  std::mt19937 random(42);
  std::uniform_real_distribution<float> unit(0.0f, 1.0f);
  const int rounds = 1500;
  for (int round = 0; round < rounds; ++round) {
    for (int k = 0; k < 20; ++k) {
      int band = static_cast<int>(unit(random) * 8);
      int which = 1 + static_cast<int>(unit(random) * 9);
      fx->setParameter(bandParamIndex(band, which == kBandEmpty ? kBandGain : which), unit(random));
    }
    fx->setParameter(kParamFilterCount, unit(random) * 0.15f);
    fx->setParameter(bandParamIndex(static_cast<int>(unit(random) * 4), kBandType), unit(random));
    if (round % 10 == 0) fx->setParameter(kParamStereoMode, unit(random));
    if (round % 25 == 0) fx->setParameter(kParamOversample, unit(random));
    if (round % 30 == 0) fx->setParameter(kParamFftRes, unit(random));
    if (round % 40 == 0) fx->setSampleRate(round % 80 == 0 ? 44100.0f : 96000.0f);
    if (round % 50 == 0) fx->setProgram(round / 50 % 8);
    if (round % 7 == 0) {
      float values[64];
      for (int i = 0; i < 64; ++i) values[i] = 20.0f * std::pow(1000.0f, i / 63.0f);
      int count = 64;
      fx->fetchFilterGains(0, values, &count);
      float x[100], db[100];
      fx->getAnalyzerCurve(0, 20, 20000, 100, x, db);
    }
    std::this_thread::yield();
  }
  stop = true;
  audio.join();
  EXPECT_TRUE(finite.load());
  EXPECT_GT(blocks.load(), 0);
  delete fx;
}
