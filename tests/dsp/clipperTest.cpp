// Clipper: the three curves on a table of inputs, the Off and unknown types,
// the drift and the 2 Hz high-pass, reset, channel counts and hostile input.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>
#include <vector>

#include "dsp/brClipper.h"

namespace {

// One sample through a clipper of the given type without drift (and so
// without the high-pass): the bare curve.
double curve(int type, double x) {
  brClipper clipper(44100.0);
  clipper.setClipType(type);
  clipper.setDriftAmplitude(0.0);
  double* buffers[1] = {&x};
  int channels = 1;
  clipper.process(1, buffers, &channels);
  return x;
}

struct CurveCase {
  int type;
  double in;
  double out;
  bool exact;
};

TEST(ClipperCurves, TableOfInputsAndOutputs) {
  const double inf = std::numeric_limits<double>::infinity();
  const CurveCase cases[] = {
      // Hard: a plain limit.
      {brClipper::clipHard, 0.25, 0.25, true},
      {brClipper::clipHard, 1.0000001, 1.0, true},
      {brClipper::clipHard, -1.0, -1.0, true},
      {brClipper::clipHard, -1.5, -1.0, true},
      {brClipper::clipHard, 1e300, 1.0, true},
      {brClipper::clipHard, -inf, -1.0, true},
      // Soft: x (27 + x^2) / (27 + 9 x^2), odd, full scale from |x| = 3.
      {brClipper::clipSoft, 0.0, 0.0, true},
      {brClipper::clipSoft, 0.5, 0.5 * 27.25 / 29.25, false},
      {brClipper::clipSoft, 0.5, 0.46581, false},
      {brClipper::clipSoft, -0.5, -0.46581, false},
      {brClipper::clipSoft, 1.0, 28.0 / 36.0, false},
      {brClipper::clipSoft, 2.0, 2.0 * 31.0 / 63.0, false},
      {brClipper::clipSoft, 3.0, 1.0, true},
      {brClipper::clipSoft, 7.0, 1.0, true},
      {brClipper::clipSoft, -4.0, -1.0, true},
      {brClipper::clipSoft, inf, 1.0, true},
      {brClipper::clipSoft, -inf, -1.0, true},
      // Asym: soft above 0, harder below, full scale at -sqrt(3).
      {brClipper::clipAsym, 1.5, 1.5 * 29.25 / 47.25, false},
      {brClipper::clipAsym, 1.5, 0.92857, false},
      {brClipper::clipAsym, -1.5, -std::sqrt(2.25 * 32.0625 / 72.5625), false},
      {brClipper::clipAsym, -1.5, -0.99709, false},
      {brClipper::clipAsym, 1.8, 1.8 * 30.24 / 56.16, false},
      {brClipper::clipAsym, 1.8, 0.96923, false},
      {brClipper::clipAsym, -1.8, -1.0, true},
      {brClipper::clipAsym, -std::sqrt(3.0) - 1e-12, -1.0, true},
      {brClipper::clipAsym, -0.001, -0.001, false},
      {brClipper::clipAsym, 3.0, 1.0, true},
      {brClipper::clipAsym, -inf, -1.0, true},
      // Off and types without a curve leave the sample alone.
      {brClipper::clipOff, 5.0, 5.0, true},
      {brClipper::clipOff, -0.7, -0.7, true},
      {4, 5.0, 5.0, true},
      {-1, -3.0, -3.0, true},
  };
  for (const CurveCase& c : cases) {
    const double y = curve(c.type, c.in);
    if (c.exact) {
      EXPECT_EQ(y, c.out) << "type " << c.type << " input " << c.in;
    } else {
      EXPECT_NEAR(y, c.out, 5e-6) << "type " << c.type << " input " << c.in;
    }
  }
}

// Over a sweep every curve stays within full scale, rises monotonically and
// starts with slope 1.
TEST(ClipperCurves, BoundedMonotonicWithUnitSlopeAtZero) {
  for (int type : {brClipper::clipHard, brClipper::clipSoft, brClipper::clipAsym}) {
    double previous = -2.0;
    for (int i = -6000; i <= 6000; ++i) {
      const double x = i / 1000.0;
      const double y = curve(type, x);
      ASSERT_LE(std::fabs(y), 1.0) << type << " at " << x;
      ASSERT_GE(y, previous) << type << " at " << x;
      previous = y;
    }
    EXPECT_NEAR(curve(type, 1e-6) / 1e-6, 1.0, 1e-6) << type;
    EXPECT_NEAR(curve(type, -1e-6) / -1e-6, 1.0, 1e-6) << type;
  }
  // The soft curve meets full scale with slope 0 (no kink at 3).
  EXPECT_NEAR(curve(brClipper::clipSoft, 2.999), 1.0, 1e-6);
  EXPECT_NEAR(curve(brClipper::clipAsym, -std::sqrt(3.0) + 1e-4), -1.0, 1e-6);
}

TEST(ClipperCurves, NonFiniteInputIsDefined) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  EXPECT_TRUE(std::isnan(curve(brClipper::clipHard, nan))) << "passes Hard unchanged";
  EXPECT_TRUE(std::isnan(curve(brClipper::clipSoft, nan)));
  EXPECT_TRUE(std::isnan(curve(brClipper::clipAsym, nan)));
}

// Peak of the second half of a run of samples of the given input.
class DriftRun {
 public:
  DriftRun(double rate, int type) : rate(rate), clipper(rate) { clipper.setClipType(type); }

  // Feeds seconds of in(t) to both channels in blocks of 512; returns the
  // largest output magnitude over the last half, and checks both channels
  // agree.
  template <typename Input>
  double peakOfSecondHalf(double seconds, Input in) {
    const long total = std::lround(seconds * rate);
    std::vector<double> left(512), right(512);
    double* buffers[2] = {left.data(), right.data()};
    double peak = 0.0;
    for (long start = 0; start < total; start += 512) {
      const int n = static_cast<int>(std::min<long>(512, total - start));
      for (int i = 0; i < n; ++i) {
        left[static_cast<size_t>(i)] = right[static_cast<size_t>(i)] = in((start + i) / rate);
      }
      int channels = 2;
      clipper.process(n, buffers, &channels);
      for (int i = 0; i < n; ++i) {
        EXPECT_EQ(left[static_cast<size_t>(i)], right[static_cast<size_t>(i)]);
        if (start + i >= total / 2) {
          peak = std::max(peak, std::fabs(left[static_cast<size_t>(i)]));
        }
      }
    }
    return peak;
  }

  double rate;
  brClipper clipper;
};

// |H| of a second-order high-pass at f, cut-off f0 and quality q.
double highPassMagnitude(double f, double f0, double q) {
  const double r = f / f0;
  return r * r / std::sqrt((1.0 - r * r) * (1.0 - r * r) + (r / q) * (r / q));
}

TEST(ClipperDrift, DcIsRemovedByTheTwoHertzHighPass) {
  for (double rate : {44100.0, 176400.0}) {
    for (int type : {brClipper::clipHard, brClipper::clipSoft, brClipper::clipAsym}) {
      DriftRun run(rate, type);
      const double peak = run.peakOfSecondHalf(8.0, [](double) { return 0.5; });
      // What is left is the drift's 0.125 Hz sine through the high-pass.
      EXPECT_LT(peak, 1e-3) << "rate " << rate << " type " << type;
    }
  }
}

// The drift is a 0.05 sine at 0.125 Hz at any rate that moves where the
// signal clips: a constant held in hard clipping comes out as the drift turned
// over, through the high-pass (2 Hz, Q 0.686), which lets (1/16)^2 of it by.
// Silence stays exact silence with every curve.
TEST(ClipperDrift, DriftMovesTheClippingPointButSilenceStaysSilent) {
  const double expected = 0.05 * highPassMagnitude(0.125, 2.0, 0.686);
  for (double rate : {44100.0, 96000.0, 176400.0}) {
    DriftRun run(rate, brClipper::clipHard);
    const double peak = run.peakOfSecondHalf(32.0, [](double) { return 1.5; });
    EXPECT_NEAR(peak, expected, 0.01 * expected) << rate;
    for (int type : std::initializer_list<int>{brClipper::clipHard, brClipper::clipSoft, brClipper::clipAsym, 4}) {
      DriftRun quiet(rate, type);
      EXPECT_EQ(quiet.peakOfSecondHalf(20.0, [](double) { return 0.0; }), 0.0) << rate << " type " << type;
    }
  }
}

TEST(ClipperDrift, HighPassCutsAtTwoHertz) {
  const double rate = 44100.0;
  for (double f : {2.0, 8.0, 50.0}) {
    DriftRun run(rate, 4);
    run.clipper.setDriftAmplitude(1e-9);  // keeps the high-pass on, adds nothing measurable
    const double peak = run.peakOfSecondHalf(std::max(4.0, 40.0 / f),
                                             [f](double t) { return 0.1 * std::sin(2.0 * std::numbers::pi * f * t); });
    EXPECT_NEAR(peak / 0.1, highPassMagnitude(f, 2.0, 0.686), 0.01) << f << " Hz";
  }
}

TEST(ClipperDrift, ResetRestartsTheDriftAndClearsTheHighPass) {
  brClipper clipper(48000.0);
  clipper.setClipType(brClipper::clipSoft);
  auto runBlock = [&clipper] {
    std::vector<double> left(1000), right(1000);
    for (int i = 0; i < 1000; ++i) {
      left[static_cast<size_t>(i)] = 0.9 * std::sin(0.01 * i);
      right[static_cast<size_t>(i)] = -0.4;
    }
    double* buffers[2] = {left.data(), right.data()};
    int channels = 2;
    clipper.process(1000, buffers, &channels);
    left.insert(left.end(), right.begin(), right.end());
    return left;
  };
  clipper.reset();
  const std::vector<double> first = runBlock();
  for (int i = 0; i < 300; ++i) {
    runBlock();
  }
  EXPECT_NE(runBlock(), first);
  clipper.reset();
  EXPECT_EQ(runBlock(), first);
}

TEST(Clipper, ChannelCounts) {
  brClipper clipper(44100.0);
  clipper.setDriftAmplitude(0.0);
  std::vector<double> a(16, 3.0), b(16, 3.0), c(16, 3.0);
  double* buffers[3] = {a.data(), b.data(), c.data()};
  int one = 1;
  clipper.process(16, buffers, &one);
  EXPECT_EQ(a[15], 1.0);
  EXPECT_EQ(b[15], 3.0) << "only the first channel";
  int three = 3;
  clipper.process(16, buffers, &three);
  EXPECT_EQ(b[15], 1.0);
  EXPECT_EQ(c[15], 3.0) << "two channels at most";
  int zero = 0;
  std::fill(a.begin(), a.end(), 3.0);
  clipper.process(16, buffers, &zero);
  clipper.process(16, buffers, nullptr);
  clipper.process(-5, buffers, &one);
  clipper.process(16, nullptr, &one);
  EXPECT_EQ(a[0], 3.0);
}

TEST(Clipper, TypeIsReadBackAndOffLeavesEverythingAlone) {
  brClipper clipper(44100.0);
  EXPECT_EQ(clipper.getClipType(), brClipper::clipHard);
  EXPECT_EQ(clipper.getDriftAmplitude(), 0.05);
  clipper.setClipType(brClipper::clipOff);
  EXPECT_EQ(clipper.getClipType(), brClipper::clipOff);
  std::vector<double> x(64, 0.5);
  double* buffers[1] = {x.data()};
  int channels = 1;
  clipper.process(64, buffers, &channels);
  for (double v : x) {
    ASSERT_EQ(v, 0.5) << "no drift, no high-pass";
  }
}

TEST(Clipper, RecoversFromNonFiniteInputAndIgnoresBadRates) {
  brClipper clipper(std::numeric_limits<double>::quiet_NaN());
  for (double rate : {0.0, -1.0, std::numeric_limits<double>::infinity()}) {
    clipper.setSampleRate(rate);
  }
  clipper.setClipType(brClipper::clipSoft);
  std::vector<double> x(256, 0.3);
  x[100] = std::numeric_limits<double>::quiet_NaN();
  x[101] = std::numeric_limits<double>::infinity();
  double* buffers[1] = {x.data()};
  int channels = 1;
  clipper.process(256, buffers, &channels);
  for (int block = 0; block < 4; ++block) {
    std::fill(x.begin(), x.end(), 0.3);
    clipper.process(256, buffers, &channels);
  }
  for (double v : x) {
    ASSERT_TRUE(std::isfinite(v));
    ASSERT_LE(std::fabs(v), 1.0);
  }
}

}  // namespace
