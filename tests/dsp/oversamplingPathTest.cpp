// Oversampling, clipping and the analyser taps inside the effect's path.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "dsp/brClipper.h"
#include "dsp/brOversampler.h"
#include "engineFixture.h"
#include "tests/support/noise.h"

TEST(PathExtras, LatencyFollowsTheAnalyserLength) {
  Engine e;
  e.plain(kParamMatchFftDelay, 1);
  // Each step has to change the latency, or the host would get no report. The default length gives
  // 4096, so choice 0 moves it to 2048 and every later choice doubles it; a table starting at
  // choice 1 would fail on its first step.
  const int expected[] = {2048, 4096, 8192, 16384};
  for (int choice = 0; choice < 4; ++choice) {
    RecordingHost::clear();
    e.plain(kParamFftRes, static_cast<float>(choice));
    EXPECT_EQ(e.fx->getAeffect()->initialDelay, expected[choice]);
    EXPECT_EQ(e.fx->getDelayLength(), expected[choice]);
    EXPECT_GE(RecordingHost::ioChanged, 1) << "host told of " << expected[choice];
  }
}

// With loud settings (+24 dB bands) the host-rate output never exceeds full
// scale with any clip type, factor and stereo mode.
TEST(PathExtras, ClippedOutputNeverExceedsOne) {
  for (int oversample : {0, 1, 2})
    for (int clip : {1, 2, 3})
      for (int stereo : {0, 1}) {
        SCOPED_TRACE("oversample " + std::to_string(oversample) + ", clip " + std::to_string(clip) + ", stereo " +
                     std::to_string(stereo));
        Engine e(48000);
        e.addBand(1, 3000, 24, 0.71f, 0.5f);
        e.addBand(8, 200, 24);
        e.addBand(9, 12000, 24);
        e.plain(kParamOversample, static_cast<float>(oversample));
        e.plain(kParamClipType, static_cast<float>(clip));
        e.plain(kParamStereoMode, static_cast<float>(stereo));
        std::vector<double> l(48000), r(48000);
        const std::vector<double> noise = whiteNoise(l.size(), 3, 0.5);
        for (size_t i = 0; i < l.size(); ++i) {
          // Square-ish bursts make the decimator overshoot.
          l[i] = i < 24000 ? (i / 37 % 2 ? 2.5 : -2.5) : noise[i];
          r[i] = 3.0 * std::sin(2 * M_PI * 3000 * static_cast<double>(i) / 48000.0);
        }
        e.process(l, r, 480);
        double peak = 0;
        for (size_t i = 0; i < l.size(); ++i) peak = std::max({peak, std::fabs(l[i]), std::fabs(r[i])});
        EXPECT_LE(peak, 1.0);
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
  // The first run overwrote both buffers with its output, so the sine is written again and only
  // the editor parameter differs between the runs.
  for (size_t i = 0; i < l.size(); ++i) l[i] = r[i] = 0.5 * std::sin(i * 0.1);
  e.process(l, r, 512);
  EXPECT_EQ(e.fx->getParameter(kParamNewSpectrum), 1.0f);
  float x[64], db[64];
  int n = e.fx->getAnalyzerCurve(0, 20, 20000, 64, x, db);
  ASSERT_GT(n, 0);
  float loudest = -1000;
  for (int i = 0; i < n; ++i) loudest = std::max(loudest, db[i]);
  EXPECT_GT(loudest, -20.0f);
  // Selector 2 yields no points even though the editor is open and a spectrum is ready.
  EXPECT_EQ(e.fx->getAnalyzerCurve(2, 20, 20000, 64, x, db), 0);
}

namespace {

constexpr double kTwoPi = 2.0 * M_PI;

// Level of frequency f in y (Hann window, so that lines 300 Hz apart do not
// leak into each other), relative to a full-scale sine.
double lineLevel(const std::vector<double>& y, size_t from, size_t count, double f, double rate) {
  double re = 0, im = 0, windowSum = 0;
  for (size_t n = 0; n < count; ++n) {
    const double w = 0.5 - 0.5 * std::cos(kTwoPi * static_cast<double>(n) / static_cast<double>(count));
    const double phase = kTwoPi * f * static_cast<double>(n) / rate;
    re += w * y[from + n] * std::cos(phase);
    im -= w * y[from + n] * std::sin(phase);
    windowSum += w;
  }
  return 2.0 * std::hypot(re, im) / windowSum;
}

std::vector<double> sine(size_t frames, double amplitude, double f, double rate) {
  std::vector<double> x(frames);
  for (size_t i = 0; i < frames; ++i) x[i] = amplitude * std::sin(kTwoPi * f * static_cast<double>(i) / rate);
  return x;
}

// Where an impulse comes out loudest.
int impulsePeak(Engine& e, int frames) {
  std::vector<double> l(static_cast<size_t>(frames)), r(static_cast<size_t>(frames));
  l[0] = r[0] = 0.5;
  e.process(l, r, 512);
  int at = 0;
  for (int i = 1; i < frames; ++i)
    if (std::fabs(l[static_cast<size_t>(i)]) > std::fabs(l[static_cast<size_t>(at)])) at = i;
  return at;
}

}  // namespace

// With every band at 0 dB, 2x and 4x give the levels 1x gives, within 0.1 dB,
// up to 20 kHz at 44.1 kHz (the hold they replaced took 2.4 and 2.8 dB off
// 20 kHz).
TEST(Oversampling, FlatUpToTwentyKilohertz) {
  const double frequencies[] = {20, 100, 1000, 5000, 10000, 15000, 18000, 19000, 19500, 20000};
  for (double f : frequencies) {
    Engine plain;
    plain.addBand(1, 1000, 0);
    const double reference = measureSineDb(plain, f, 44100.0);
    for (int oversample : {1, 2}) {
      Engine e;
      e.addBand(1, 1000, 0);
      e.plain(kParamOversample, static_cast<float>(oversample));
      const double level = measureSineDb(e, f, 44100.0);
      EXPECT_NEAR(level, reference, 0.1) << (oversample == 1 ? "2x" : "4x") << " at " << f << " Hz";
    }
  }
}

// Largest line on the multiples of 300 Hz other than 15 kHz, in dB against
// 15 kHz: a 15 kHz sine's harmonics fold onto those at 44.1 kHz.
double largestAliasDbc(const std::vector<double>& y, size_t from, size_t count, double rate) {
  const double fundamental = lineLevel(y, from, count, 15000.0, rate);
  double largest = 0;
  for (int k = 1; k * 300.0 < 22000.0; ++k)
    if (k * 300 != 15000) largest = std::max(largest, lineLevel(y, from, count, k * 300.0, rate));
  return 20 * std::log10(largest / fundamental);
}

// A 15 kHz sine driven 6 dB into hard clipping. Through the oversampler and
// the main clipper, only the harmonics beyond the oversampled rate's Nyquist
// come back at 4x, none above -40 dBc (an ideal 4x gives -42.7 dBc; the hold
// gave -12.2 dBc). The whole effect keeps that: the band-limited result
// overshoots full scale (the 15 kHz line of a clipped sine peaks at 4/pi of
// it), and the host-rate limiter brings it back with a steady gain where a
// second hard clip gave -23 dBc.
TEST(Oversampling, HardClippingAt4xKeepsAliasesBelowMinusFortyDbc) {
  const double rate = 44100.0;
  const size_t frames = 3 * 44100, from = 44100, count = 88200;
  const std::vector<double> x = sine(frames, 2.0, 15000.0, rate);
  double chain[3] = {}, effect[3] = {};
  for (int oversample : {0, 1, 2}) {
    const int factor = 1 << oversample;
    std::unique_ptr<brOversampler> os;
    if (factor == 1) os = std::make_unique<brOversampler>();
    if (factor == 2) os = std::make_unique<brOversampler2IIR>();
    if (factor == 4) os = std::make_unique<brOversampler4IIR>();
    brClipper clipper(rate * factor);
    std::vector<double> up(frames * static_cast<size_t>(factor)), y(frames);
    os->upsampleBlock(x.data(), up.data(), static_cast<int>(frames));
    double* buffers[1] = {up.data()};
    int channels = 1;
    clipper.process(static_cast<int>(up.size()), buffers, &channels);
    os->downsampleBlock(up.data(), y.data(), static_cast<int>(frames));
    chain[oversample] = largestAliasDbc(y, from, count, rate);

    Engine e(static_cast<float>(rate));
    e.plain(kParamOversample, static_cast<float>(oversample));
    e.plain(kParamClipType, 1);
    std::vector<double> l = x, r = x;
    e.process(l, r, 512);
    effect[oversample] = largestAliasDbc(l, from, count, rate);
  }
  printf(
      "largest alias of a 15 kHz sine 6 dB into hard clipping: oversampled clipper 1x %.1f, 2x %.1f, 4x %.1f dBc; "
      "whole effect 1x %.1f, 2x %.1f, 4x %.1f dBc\n",
      chain[0], chain[1], chain[2], effect[0], effect[1], effect[2]);
  EXPECT_LE(chain[2], -40.0);
  EXPECT_LT(chain[1], chain[0] - 10.0);
  EXPECT_LT(chain[2], chain[1] - 10.0);
  EXPECT_LE(effect[2], -40.0);
  EXPECT_LT(effect[1], effect[0] - 10.0);
}

// The delay the host is told is where an impulse comes out: the oversamplers'
// own and the analyser-matching delay together, announced on every change.
TEST(Oversampling, ReportedLatencyIsTheImpulseDelay) {
  for (int match : {0, 1}) {
    for (int oversample : {0, 1, 2}) {
      Engine e;
      RecordingHost::clear();
      e.plain(kParamMatchFftDelay, static_cast<float>(match));
      e.plain(kParamOversample, static_cast<float>(oversample));
      const int reported = e.fx->getAeffect()->initialDelay;
      EXPECT_EQ(impulsePeak(e, 8192), reported) << "oversample " << oversample << ", match " << match;
      // Clipping leaves the latency as it is.
      e.plain(kParamClipType, 1);
      EXPECT_EQ(e.fx->getAeffect()->initialDelay, reported);
      EXPECT_EQ(impulsePeak(e, 8192), reported) << "clipping, oversample " << oversample << ", match " << match;
      e.plain(kParamClipType, 0);
      if (oversample > 0) {
        EXPECT_GT(reported, match * 4096);
      }
      if (reported > 0) {
        EXPECT_GE(RecordingHost::ioChanged, 1) << "oversample " << oversample << ", match " << match;
      }
    }
  }
  // Switched while sound runs: the figure follows at once.
  Engine e;
  std::vector<double> l(4096, 0.1), r(4096, 0.1);
  e.process(l, r, 512);
  RecordingHost::clear();
  e.plain(kParamOversample, 2);
  EXPECT_GT(e.fx->getAeffect()->initialDelay, 0);
  EXPECT_EQ(RecordingHost::ioChanged, 1);
  RecordingHost::clear();
  e.plain(kParamOversample, 0);
  EXPECT_EQ(e.fx->getAeffect()->initialDelay, 0);
  EXPECT_EQ(RecordingHost::ioChanged, 1);
}

// Mid and side clip where the decoded channels reach full scale, as L and R
// do: a 1 kHz sine with L = R at -5.2 dBFS passes Hard clipping untouched in
// every stereo mode, and one at +3 dBFS comes out at full scale.
TEST(Oversampling, MidSideClipsAtTheOutputsFullScale) {
  const double rate = 44100.0;
  for (int stereo : {0, 1, 2}) {
    for (int oversample : {0, 2}) {
      Engine e;
      e.plain(kParamStereoMode, static_cast<float>(stereo));
      e.plain(kParamOversample, static_cast<float>(oversample));
      e.plain(kParamClipType, 1);
      std::vector<double> l = sine(2 * 44100, std::pow(10.0, -5.2 / 20), 1000.0, rate), r = l;
      e.process(l, r, 512);
      const double fundamental = lineLevel(l, 44100, 44100, 1000.0, rate);
      double harmonics = 0;
      for (int h = 2; h <= 21; ++h) harmonics += std::pow(lineLevel(l, 44100, 44100, 1000.0 * h, rate), 2);
      const double thd = 10 * std::log10(harmonics) - 20 * std::log10(fundamental);
      EXPECT_LT(thd, -100.0) << "stereo " << stereo << ", oversample " << oversample;

      std::vector<double> loud = sine(44100, std::pow(10.0, 3.0 / 20), 1000.0, rate), loudR = loud;
      e.process(loud, loudR, 512);
      double peak = 0;
      for (size_t i = 22050; i < loud.size(); ++i) peak = std::max(peak, std::fabs(loud[i]));
      EXPECT_NEAR(peak, 1.0, 0.03) << "stereo " << stereo << ", oversample " << oversample;
    }
  }
}

// Mid and side show at the level of the channels: a sine with L = R reads the
// same in the M view of M-S as in the L view of L-R.
TEST(Oversampling, AnalysersShowMidAndSideAtTheChannelsScale) {
  float level[2] = {};
  for (int stereo : {0, 1}) {
    Engine e;
    e.plain(kParamStereoMode, static_cast<float>(stereo));
    e.plain(kParamViewMode, 2);  // L, or M
    e.plain(kParamFftPosition, 1);
    e.fx->setParameter(kParamEditorOpen, 1.0f);
    std::vector<double> l = sine(44100, 0.5, 1000.0, 44100.0), r = l;
    e.process(l, r, 512);
    float x[256], db[256];
    const int n = e.fx->getAnalyzerCurve(0, 20, 20000, 256, x, db);
    ASSERT_GT(n, 0);
    level[stereo] = *std::max_element(db, db + n);
  }
  EXPECT_NEAR(level[1], level[0], 0.01);
}

// Silence in gives exact silence out with every clip type, oversampling and
// stereo mode: from the start, and once the tails of a loud burst have died
// away (the 2 Hz high-pass takes up to 14 seconds to reach exact zero at 2x), also
// after a resume.
TEST(Oversampling, SilenceStaysSilentWithClipping) {
  auto nonzero = [](const std::vector<double>& l, const std::vector<double>& r, size_t from) {
    size_t count = 0;
    for (size_t i = from; i < l.size(); ++i) count += (l[i] != 0.0) + (r[i] != 0.0);
    return count;
  };
  for (int clip : {1, 2, 3})
    for (int oversample : {0, 1, 2})
      for (int stereo : {0, 1}) {
        SCOPED_TRACE("clip " + std::to_string(clip) + ", oversample " + std::to_string(oversample) + ", stereo " +
                     std::to_string(stereo));
        Engine e;
        e.plain(kParamClipType, static_cast<float>(clip));
        e.plain(kParamOversample, static_cast<float>(oversample));
        e.plain(kParamStereoMode, static_cast<float>(stereo));
        e.addBand(1, 1000, 12);
        std::vector<double> l(2 * 44100), r(2 * 44100);
        e.process(l, r, 512);
        EXPECT_EQ(nonzero(l, r, 0), 0u) << "from the start";

        for (bool resume : {false, true}) {
          std::vector<double> burst = sine(4410, 1.5, 440.0, 44100.0), burstR = burst;
          e.process(burst, burstR, 512);
          if (resume) e.fx->resume();
          l.assign(16 * 44100, 0.0);
          r.assign(16 * 44100, 0.0);
          e.process(l, r, 512);
          EXPECT_EQ(nonzero(l, r, 14 * 44100), 0u) << (resume ? "after a burst and a resume" : "after a burst");
        }
      }
}

// Every program gives the same samples at any block size, with its own clip
// setting and with clipping switched the other way.
TEST(Oversampling, EveryProgramIsBitIdenticalAtAnyBlockSize) {
  const size_t frames = 30000;
  const std::vector<double> noiseL = whiteNoise(frames, 31, 0.4), noiseR = whiteNoise(frames, 32, 0.4);
  for (int program = 0; program < kNumPrograms; ++program) {
    for (bool otherClipping : {false, true}) {
      std::vector<double> reference[2];
      for (int block : {4096, 512, 37, 1}) {
        Engine e(44100.0f, 4096);
        e.fx->setProgram(program);
        if (otherClipping) e.plain(kParamClipType, e.fx->getParameterPlain(kParamClipType) > 0 ? 0.0f : 1.0f);
        std::vector<double> l = noiseL, r = noiseR;
        e.process(l, r, block);
        if (block == 4096) {
          reference[0] = l;
          reference[1] = r;
          continue;
        }
        size_t differing = 0;
        for (size_t i = 0; i < frames; ++i)
          differing += std::memcmp(&l[i], &reference[0][i], sizeof(double)) != 0 ||
                       std::memcmp(&r[i], &reference[1][i], sizeof(double)) != 0;
        EXPECT_EQ(differing, 0u) << "program " << program << (otherClipping ? ", clipping switched" : "")
                                 << ", blocks of " << block;
      }
    }
  }
}
