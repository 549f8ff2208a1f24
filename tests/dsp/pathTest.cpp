// The audio path end to end: stereo modes, channel switches, bands, latency.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "engineFixture.h"
#include "tests/support/noise.h"

// With bands 0 and 1 both bypassed, only the arithmetic of going to mid and side and back can
// alter the samples. That may round, so the comparison allows 1e-15 instead of asking for equal
// bits.
TEST(AudioPath, MidSideWithEveryBandBypassedReturnsTheInput) {
  Engine e;
  e.addBand(1, 1000, 12);
  e.band(0, kBandBypass, 1);
  e.band(1, kBandBypass, 1);
  e.plain(kParamStereoMode, 1);
  auto l = whiteNoise(3000, 1, 0.8), r = whiteNoise(3000, 2, 0.8);
  auto l0 = l, r0 = r;
  e.process(l, r, 256);
  for (size_t i = 0; i < l.size(); ++i) {
    EXPECT_NEAR(l[i], l0[i], 1e-15);
    EXPECT_NEAR(r[i], r0[i], 1e-15);
  }
}

TEST(AudioPath, MonoGivesTwoEqualChannelsOfTheProcessedMix) {
  Engine e;
  e.addBand(1, 1000, 6);
  e.plain(kParamStereoMode, 2);
  EXPECT_EQ(e.fx->getActiveInputChannels(), 1);
  auto l = whiteNoise(4000, 3, 0.5), r = whiteNoise(4000, 4, 0.5);
  std::vector<double> mix(l.size()), mixR(l.size());
  // The mix is the mean of the two inputs, so 0.4 and 0.2 give 0.3. The reference engine gets it
  // on both channels in its default stereo mode, with the same band, and the match must be exact.
  for (size_t i = 0; i < l.size(); ++i) mix[i] = mixR[i] = (l[i] + r[i]) * 0.5;

  Engine reference;
  reference.addBand(1, 1000, 6);
  reference.process(mix, mixR, 256);
  e.process(l, r, 256);
  EXPECT_EQ(l, r);
  EXPECT_EQ(l, mix);
}

TEST(AudioPath, ChannelSwitchesChooseTheChannel) {
  Engine e;
  int b = e.addBand(1, 1000, 12);
  // With its first switch off the band works on the second channel alone, so the first has to come
  // back bit for bit.
  e.band(b, kBandOnCh1, 0);
  auto l = whiteNoise(3000, 5, 0.5), r = whiteNoise(3000, 6, 0.5);
  auto l0 = l, r0 = r;
  e.process(l, r, 512);
  EXPECT_EQ(l, l0);
  EXPECT_NE(r, r0);
  // Neither switch: the band is inactive though not bypassed, once it has
  // faded out (a few milliseconds, well inside the first block).
  e.band(b, kBandOnCh2, 0);
  auto l1 = whiteNoise(3000, 7, 0.5), r1 = whiteNoise(3000, 8, 0.5);
  auto r1copy = r1;
  e.process(l1, r1, 512);
  // The first sample still differs because the fade-out has only begun. From sample 512, the start
  // of the second block, the output must equal the input exactly.
  EXPECT_NE(r1[0], r1copy[0]);
  EXPECT_EQ(std::vector<double>(r1.begin() + 512, r1.end()), std::vector<double>(r1copy.begin() + 512, r1copy.end()));
}

TEST(AudioPath, PeakingBandMatchesItsResponseCurve) {
  const double rate = 44100;
  Engine e(static_cast<float>(rate));
  e.addBand(1, 1000, 12);
  const float frequencies[] = {100, 400, 700, 1000, 1400, 3000, 10000};
  float values[7];
  // fetchFilterGains works in place: the array goes in holding frequencies in Hz and comes back
  // holding gains in dB, so the frequencies are kept separately for the measurement.
  std::copy(std::begin(frequencies), std::end(frequencies), values);
  int count = 7;
  e.fx->fetchFilterGains(1, values, &count);
  for (int i = 0; i < 7; ++i) {
    double measured = measureSineDb(e, frequencies[i], rate);
    EXPECT_NEAR(measured, values[i], 0.05) << frequencies[i] << " Hz";
  }
  EXPECT_FLOAT_EQ(values[3], 12.0f);  // the curve shows the exact peak height
}

TEST(AudioPath, MatchFftDelayDelaysByHalfTheAnalyserLength) {
  Engine e;
  RecordingHost::clear();
  e.plain(kParamMatchFftDelay, 1);
  EXPECT_EQ(e.fx->getAeffect()->initialDelay, 4096);
  EXPECT_GE(RecordingHost::ioChanged, 1);
  auto l = whiteNoise(12000, 9, 0.5), r = whiteNoise(12000, 10, 0.5);
  auto l0 = l, r0 = r;
  e.process(l, r, 1000);
  // Nothing has entered the delay before this run, so its first 4096 samples are exact zeros.
  // After that the input reappears unchanged, sample 4096 being input sample 0.
  for (size_t i = 0; i < 4096; ++i) EXPECT_EQ(l[i], 0.0);
  for (size_t i = 4096; i < l.size(); ++i) {
    ASSERT_EQ(l[i], l0[i - 4096]) << i;
    ASSERT_EQ(r[i], r0[i - 4096]) << i;
  }
  e.plain(kParamFftRes, 3);
  EXPECT_EQ(e.fx->getAeffect()->initialDelay, 16384);
  e.plain(kParamMatchFftDelay, 0);
  EXPECT_EQ(e.fx->getAeffect()->initialDelay, 0);
  // While matching is off, a new analyser length must leave the reported latency at zero.
  e.plain(kParamFftRes, 0);
  EXPECT_EQ(e.fx->getAeffect()->initialDelay, 0);
}

TEST(AudioPath, AccumulatingProcessAddsToTheOutput) {
  Engine e;
  std::vector<float> l(300, 0.25f), r(300, -0.5f), outL(300, 1.0f), outR(300, 2.0f);
  float* in[2] = {l.data(), r.data()};
  float* out[2] = {outL.data(), outR.data()};
  e.fx->process(in, out, 300);
  // The outputs start at 1 and 2, so adding inputs of 0.25 and -0.5 gives 1.25 and 1.5. These
  // values are exact in binary, which allows an equality check.
  EXPECT_EQ(outL[100], 1.25f);
  EXPECT_EQ(outR[299], 1.5f);
}

TEST(AudioPath, BlockSizesZeroOneAndHuge) {
  Engine e(44100, 64);
  e.addBand(1, 500, -6);
  for (int n : {0, 1, 1, 7, 64, 5000, 200000, 3}) {
    // At least one element is allocated so that data() points at real storage even for the
    // zero-length call.
    std::vector<float> l(std::max(n, 1), 0.1f), r(std::max(n, 1), 0.1f);
    float* io[2] = {l.data(), r.data()};
    e.fx->processReplacing(io, io, n);
    for (float x : l) ASSERT_TRUE(std::isfinite(x));
  }
}

TEST(AudioPath, NonFiniteInputDoesNotPoisonTheInstance) {
  Engine e;
  e.addBand(1, 1000, 12);
  e.addBand(5, 100, 6);
  auto l = whiteNoise(512, 11, 0.5), r = whiteNoise(512, 12, 0.5);
  l[100] = NAN;
  r[200] = INFINITY;
  l[300] = -INFINITY;
  e.process(l, r, 512);
  for (size_t i = 0; i < l.size(); ++i) ASSERT_TRUE(std::isfinite(l[i]) && std::isfinite(r[i])) << i;
  auto l2 = whiteNoise(4096, 13, 0.5), r2 = whiteNoise(4096, 14, 0.5);
  // A second run on finite noise shows that no NaN or infinity stayed behind in the engine's
  // state.
  e.process(l2, r2, 512);
  for (size_t i = 0; i < l2.size(); ++i) ASSERT_TRUE(std::isfinite(l2[i]) && std::isfinite(r2[i]));
}

// Switching the delay on, off or to another length while a low tone plays
// (where a jump stands out from the signal's own steps) neither drops out nor
// jumps: no run of silence, no step above 1.5 times the tone's own.
TEST(AudioPath, MatchFftDelayChangesCrossFade) {
  struct Change {
    const char* what;
    int index;
    float from, to;
  };
  const Change changes[] = {{"on", kParamMatchFftDelay, 0, 1},
                            {"off", kParamMatchFftDelay, 1, 0},
                            {"8k to 32k", kParamFftRes, 1, 3},
                            {"8k to 4k", kParamFftRes, 1, 0}};
  for (const Change& c : changes) {
    Engine e;
    // The analyser length affects the delay only while matching is on, so the length changes need
    // it switched on first.
    if (c.index == kParamFftRes) e.plain(kParamMatchFftDelay, 1);
    e.plain(c.index, c.from);
    // A gliding tone, so that the delayed and the undelayed signal differ.
    const size_t before = 44100, after = 44100;
    std::vector<double> input(before + after);
    for (size_t i = 0; i < input.size(); ++i) {
      const double t = static_cast<double>(i) / 44100.0;
      // The phase (110 + 20t)t gives a momentary frequency of 110 + 40t Hz, rising from 110 Hz to
      // 190 Hz over the two seconds.
      input[i] = 0.5 * std::sin(2 * M_PI * (110.0 + 20.0 * t) * t);
    }
    std::vector<double> head(input.begin(), input.begin() + before), headR = head;
    e.process(head, headR, 512);  // long enough to fill the history
    e.plain(c.index, c.to);
    std::vector<double> tail(input.begin() + before, input.end()), tailR = tail;
    e.process(tail, tailR, 512);

    // The steepest input step is about 0.5 * 2 * pi * 190 / 44100 = 0.0135, so the output may move
    // by roughly 0.02 per sample.
    double ownStep = 0;
    for (size_t i = 1; i < input.size(); ++i) ownStep = std::max(ownStep, std::fabs(input[i] - input[i - 1]));
    // The step from the last sample before the change to the first one after it counts too, since
    // a jump could fall exactly there.
    double step = std::fabs(tail[0] - head.back());
    size_t zeros = 0, longestZeros = 0;
    for (size_t i = 1; i < tail.size(); ++i) {
      step = std::max(step, std::fabs(tail[i] - tail[i - 1]));
      // A single exact zero can be a plain zero crossing, so only two or more in a row count as a
      // dropout.
      zeros = tail[i] == 0.0 ? zeros + 1 : 0;
      longestZeros = std::max(longestZeros, zeros);
    }
    EXPECT_LE(step, 1.5 * ownStep) << c.what;
    EXPECT_LT(longestZeros, 2u) << c.what;
  }
}
