// One hour of audio through "Master EQ" with random automation every block,
// faster than real time: finite, bounded with clipping on, no memory growth.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "engine/brPlugParam.h"
#include "formats/vst2/vst2Effect.h"
#include "tests/support/effectInstance.h"

namespace {

long residentKilobytes() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("VmRSS:", 0) == 0) return std::atol(line.c_str() + 6);
  return -1;
}

}  // namespace

TEST(LongRun, AnHourOfMasterEqWithAutomation) {
  // TONALITH_LONG_RUN_SECONDS shortens the run for sanitizer trees.
  const char* override = std::getenv("TONALITH_LONG_RUN_SECONDS");
  const double seconds = override ? std::atof(override) : 3600.0;
  const int rate = 48000, block = 512;
  const long blocks = static_cast<long>(seconds * rate / block);

  vst2Effect* fx = createEffectInstance(&quietHost);
  fx->setSampleRate(static_cast<float>(rate));
  fx->setBlockSize(block);
  fx->setProgram(6);  // "Master EQ": 4x, Asym clipping
  char name[64];
  fx->getProgramName(name);
  ASSERT_STREQ(name, "Master EQ");
  fx->setParameter(kParamEditorOpen, 1.0f);  // analysers at work too

  std::mt19937 random(2024);
  std::uniform_real_distribution<float> unit(0.0f, 1.0f);
  std::normal_distribution<float> noise(0.0f, 0.5f);
  std::vector<float> l(block), r(block);
  double peak = 0;
  bool finite = true;
  long rssAfterFirstMinute = 0;
  const long blocksPerMinute = 60L * rate / block;
  for (long b = 0; b < blocks; ++b) {
    for (int i = 0; i < block; ++i) {
      l[i] = noise(random);
      r[i] = noise(random);
    }
    // Automation: band settings of the three bands, gains up to +40 dB.
    int band = 1 + static_cast<int>(unit(random) * 3);
    int k = (b % 3 == 0) ? kBandFrequency : (b % 3 == 1 ? kBandGain : kBandQ);
    fx->setParameter(bandParamIndex(band, k), unit(random));
    float* io[2] = {l.data(), r.data()};
    fx->processReplacing(io, io, block);
    for (int i = 0; i < block; ++i) {
      if (!std::isfinite(l[i]) || !std::isfinite(r[i])) finite = false;
      peak = std::max({peak, std::fabs(static_cast<double>(l[i])), std::fabs(static_cast<double>(r[i]))});
    }
    if (b == blocksPerMinute) rssAfterFirstMinute = residentKilobytes();
  }
  const long rssAtEnd = residentKilobytes();
  EXPECT_TRUE(finite);
  EXPECT_LE(peak, 1.0);
  if (rssAfterFirstMinute > 0) {
    EXPECT_LE(rssAtEnd - rssAfterFirstMinute, 1024) << "kB grown after the first minute";
  }
  printf("long run: %.0f s of audio, peak %.6f, resident %ld kB after one minute, %ld kB at the end\n", seconds, peak,
         rssAfterFirstMinute, rssAtEnd);
  delete fx;
}
