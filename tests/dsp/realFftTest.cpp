// The real FFT's packed layout against a direct DFT, its unusable sizes,
// several sizes in one object, the lifetime of shared plans, and plans made
// from several threads at once.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <numbers>
#include <thread>
#include <vector>

#include "platform/fft/brRealFft.h"
#include "tests/support/noise.h"

namespace {

std::vector<double> randomFrame(int n, unsigned seed) { return whiteNoise(static_cast<size_t>(n), seed); }

// The packed layout, from its definition: DC, Nyquist, then cos and -sin sums.
std::vector<double> directPacked(const std::vector<double>& x) {
  const int n = static_cast<int>(x.size());
  std::vector<double> out(x.size());
  long double dc = 0, nyquist = 0;
  for (int i = 0; i < n; ++i) {
    dc += x[static_cast<size_t>(i)];
    nyquist += (i % 2 == 0 ? 1 : -1) * x[static_cast<size_t>(i)];
  }
  out[0] = static_cast<double>(dc);
  out[1] = static_cast<double>(nyquist);
  for (int k = 1; k < n / 2; ++k) {
    long double re = 0, im = 0;
    for (int i = 0; i < n; ++i) {
      const long double phase = 2.0L * std::numbers::pi_v<long double> * ((static_cast<long long>(k) * i) % n) / n;
      re += x[static_cast<size_t>(i)] * std::cos(phase);
      im -= x[static_cast<size_t>(i)] * std::sin(phase);
    }
    out[static_cast<size_t>(2 * k)] = static_cast<double>(re);
    out[static_cast<size_t>(2 * k + 1)] = static_cast<double>(im);
  }
  return out;
}

TEST(RealFft, PackedLayoutMatchesDirectDft) {
  for (int n : {2, 4, 16, 24, 4096}) {
    brRealFft fft(n);
    ASSERT_TRUE(fft.isValid()) << n;
    EXPECT_EQ(fft.getSize(), n);
    const std::vector<double> x = randomFrame(n, static_cast<unsigned>(n));
    const std::vector<double> expected = directPacked(x);
    std::vector<double> data = x;
    fft.forward(data.data());
    for (int i = 0; i < n; ++i) {
      ASSERT_NEAR(data[static_cast<size_t>(i)], expected[static_cast<size_t>(i)], 1e-12 * n)
          << "N " << n << " value " << i;
    }
    // Same input, same output: nothing of the previous run is left over; an
    // array aligned differently from the planned one gives the same values.
    std::vector<double> again = x;
    fft.forward(again.data());
    EXPECT_EQ(again, data);
    std::vector<double> shifted(x.size() + 1);
    std::copy(x.begin(), x.end(), shifted.begin() + 1);
    fft.forward(shifted.data() + 1);
    EXPECT_EQ(std::vector<double>(shifted.begin() + 1, shifted.end()), data);
  }
}

TEST(RealFft, CosineLandsInItsBin) {
  const int n = 32;
  brRealFft fft(n);
  std::vector<double> x(n);
  for (int i = 0; i < n; ++i) {
    x[static_cast<size_t>(i)] = std::cos(2.0 * std::numbers::pi * 3 * i / n);
  }
  fft.forward(x.data());
  for (int i = 0; i < n; ++i) {
    EXPECT_NEAR(x[static_cast<size_t>(i)], i == 6 ? n / 2.0 : 0.0, 1e-12) << i;
  }
}

TEST(RealFft, UnusableSizesGiveZeros) {
  for (int n : {0, 1, 3, 17, -8}) {
    brRealFft fft(n);
    EXPECT_FALSE(fft.isValid()) << n;
    std::vector<double> data(32, 1.0);
    fft.forward(data.data());
    for (int i = 0; i < 32; ++i) {
      EXPECT_EQ(data[static_cast<size_t>(i)], i < n ? 0.0 : 1.0) << "N " << n << " value " << i;
    }
    fft.forward(nullptr);
  }
}

// One object for several sizes: each transform of input() is exactly that of
// an object made for its size alone; sizes not given write zeros, and never
// past the arrays.
TEST(RealFft, SeveralSizesInOneObjectMatchSingleSizes) {
  brRealFft fft({64, 24, 1024, 3, 1024});
  EXPECT_EQ(fft.getSize(), 64);
  EXPECT_TRUE(fft.isValid());
  EXPECT_FALSE(fft.isValid(3));
  EXPECT_FALSE(fft.isValid(512));
  // Largest first, so that a smaller size must not read what a larger left.
  for (int n : {1024, 24, 64, 1024}) {
    ASSERT_TRUE(fft.isValid(n)) << n;
    const std::vector<double> x = randomFrame(n, static_cast<unsigned>(n) + 1u);
    std::vector<double> expected = x;
    brRealFft(n).forward(expected.data());
    std::copy(x.begin(), x.end(), fft.input());
    fft.forwardInput(n);
    EXPECT_EQ(std::vector<double>(fft.output(), fft.output() + n), expected) << n;
  }
  for (int n : {3, 512}) {
    std::fill(fft.output(), fft.output() + 1026, 7.0);
    fft.forwardInput(n);
    for (int i = 0; i < 1026; ++i) {
      ASSERT_EQ(fft.output()[i], i < n ? 0.0 : 7.0) << "N " << n << " value " << i;
    }
  }
  fft.forwardInput(4096);  // larger than the arrays: nothing written
  fft.forwardInput(-2);
}

// Objects of the same size share one plan: it lives as long as any of them,
// and is made again after the last has gone.
TEST(RealFft, SharedPlanOutlivesEachUser) {
  const std::vector<double> x = randomFrame(2048, 9u);
  std::vector<double> expected = x;
  auto first = std::make_unique<brRealFft>(2048);
  first->forward(expected.data());
  auto second = std::make_unique<brRealFft>(2048);
  first.reset();
  std::vector<double> data = x;
  second->forward(data.data());
  EXPECT_EQ(data, expected);
  second.reset();
  brRealFft third(2048);
  data = x;
  third.forward(data.data());
  EXPECT_EQ(data, expected);
}

// Several instances build their analysers at the same time in one host; the
// planner is shared and must be serialised.
TEST(RealFft, PlansFromManyThreadsAgree) {
  const std::vector<double> x = randomFrame(1024, 5u);
  brRealFft reference(1024);
  std::vector<double> expected = x;
  reference.forward(expected.data());

  std::vector<std::thread> threads;
  std::vector<int> mismatches(8, 0);
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&, t] {
      for (int round = 0; round < 20; ++round) {
        brRealFft other(512 << (round % 4));
        brRealFft fft(1024);
        std::vector<double> data = x;
        fft.forward(data.data());
        if (data != expected) {
          ++mismatches[static_cast<size_t>(t)];
        }
      }
    });
  }
  for (std::thread& th : threads) {
    th.join();
  }
  for (int t = 0; t < 8; ++t) {
    EXPECT_EQ(mismatches[static_cast<size_t>(t)], 0) << "thread " << t;
  }
}

}  // namespace
