// The look-ahead limiter that keeps the oversampled path's output within full
// scale: never above it, never touching what is within it, smooth and steady.
#include "dsp/brPeakLimiter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "tests/support/noise.h"

namespace {

constexpr int kLatency = brPeakLimiter::latency;

std::vector<double> run(const std::vector<double>& x, int block, bool limiting = true, double rate = 44100.0) {
  brPeakLimiter limiter(rate);
  std::vector<double> y = x;
  for (size_t start = 0; start < y.size(); start += static_cast<size_t>(block)) {
    double* io[1] = {y.data() + start};
    limiter.process(io, 1, static_cast<int>(std::min<size_t>(static_cast<size_t>(block), y.size() - start)), limiting);
  }
  return y;
}

struct Signal {
  std::string name;
  std::vector<double> x;
};

std::vector<Signal> loudSignals() {
  const size_t n = 44100;
  std::vector<Signal> list;
  std::vector<double> noise = whiteNoise(n, 5, 8.0);
  list.push_back({"white noise up to 8", noise});
  std::vector<double> sine(n), bursts(n), impulses(n), edge(n);
  for (size_t i = 0; i < n; ++i) {
    sine[i] = 1.3 * std::sin(2 * M_PI * 15000.0 * static_cast<double>(i) / 44100.0);
    bursts[i] = (i / 300) % 2 ? 0.5 * std::sin(0.05 * static_cast<double>(i)) : (i / 7 % 2 ? 3.0 : -3.0);
    impulses[i] = i % 1000 == 500 ? 1e6 : i % 1000 == 501 ? -1.0000001 : 0.2;
    // Just above full scale by an ulp, then exactly at it.
    edge[i] = i % 50 < 25 ? std::nextafter(1.0, 2.0) : -1.0;
  }
  list.push_back({"15 kHz sine 2.3 dB over", sine});
  list.push_back({"square bursts of 3 between quiet stretches", bursts});
  list.push_back({"impulses of 1e6 on a quiet signal", impulses});
  list.push_back({"one ulp over and exactly at full scale", edge});
  return list;
}

}  // namespace

// Within full scale always, and strictly within it for every sample that came
// in above it (so the hard clip behind never had anything to do); the same
// samples at any block size; switched off, the look-ahead delay alone.
TEST(PeakLimiter, StaysStrictlyWithinFullScaleAtAnyBlockSize) {
  for (const Signal& s : loudSignals()) {
    SCOPED_TRACE(s.name);
    const std::vector<double> y = run(s.x, 512);
    for (size_t i = 0; i < y.size(); ++i) {
      const double in = i >= kLatency ? s.x[i - kLatency] : 0.0;
      ASSERT_LE(std::fabs(y[i]), 1.0) << "at " << i;
      if (std::fabs(in) > 1.0) {
        ASSERT_LT(std::fabs(y[i]), 1.0) << "at " << i << " from " << in;
      }
    }
    for (int block : {1, 37, 4096}) {
      const std::vector<double> other = run(s.x, block);
      EXPECT_EQ(std::memcmp(other.data(), y.data(), y.size() * sizeof(double)), 0) << "blocks of " << block;
    }
    // Off, it is the delay alone.
    const std::vector<double> off = run(s.x, 512, false);
    for (size_t i = kLatency; i < off.size(); ++i) ASSERT_EQ(off[i], s.x[i - kLatency]) << "off, at " << i;
  }
}

// A signal within full scale passes bit for bit, one look-ahead later, and
// so does everything after a loud stretch once the release has finished.
TEST(PeakLimiter, GainReturnsToExactlyOne) {
  std::vector<double> x = whiteNoise(3 * 44100, 9, 0.9);
  for (size_t i = 1000; i < 1100; ++i) x[i] *= 4.0;
  const std::vector<double> y = run(x, 256);
  for (size_t i = kLatency; i < 1000; ++i) ASSERT_EQ(y[i], x[i - kLatency]) << i;
  for (size_t i = 44100; i < y.size(); ++i) ASSERT_EQ(y[i], x[i - kLatency]) << i;
}

// A steady sine over full scale gets a steady gain: after the attack, its
// peak varies by less than 0.1 %, and the gain moves smoothly on a burst
// (no step larger than the signal's own).
TEST(PeakLimiter, SteadySineGetsSteadyGainAndBurstsGetSmoothOnes) {
  for (double f : {40.0, 1000.0, 15000.0}) {
    SCOPED_TRACE(f);
    const size_t n = 2 * 44100;
    std::vector<double> x(n);
    for (size_t i = 0; i < n; ++i) x[i] = 2.0 * std::sin(2 * M_PI * f * static_cast<double>(i) / 44100.0);
    const std::vector<double> y = run(x, 512);
    // The largest |y| in each stretch of 2205 samples (50 ms, at least two
    // periods) over the second second.
    double lowest = 2, highest = 0;
    for (size_t from = 44100; from + 2205 <= n; from += 2205) {
      double peak = 0;
      for (size_t i = from; i < from + 2205; ++i) peak = std::max(peak, std::fabs(y[i]));
      lowest = std::min(lowest, peak);
      highest = std::max(highest, peak);
    }
    EXPECT_GT(lowest, 0.99);
    EXPECT_LT(highest / lowest, 1.001);
  }
  // A slow tone that jumps to four times its level (at a zero crossing): the
  // gain comes down without a step of its own.
  std::vector<double> x(20000);
  for (size_t i = 0; i < x.size(); ++i)
    x[i] = (i < 441 * 22 ? 0.5 : 2.0) * std::sin(2 * M_PI * 100.0 * static_cast<double>(i) / 44100.0);
  const std::vector<double> y = run(x, 64);
  double step = 0, ownStep = 0;
  for (size_t i = 1; i < y.size(); ++i) {
    step = std::max(step, std::fabs(y[i] - y[i - 1]));
    ownStep = std::max(ownStep, std::fabs(x[i] - x[i - 1]));
  }
  EXPECT_LE(step, ownStep);
}
