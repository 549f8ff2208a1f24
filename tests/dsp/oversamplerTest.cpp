// Oversamplers: pass-through at factor 1, the decimators' response measured
// from their impulse responses, and the block helpers against the per-sample
// calls.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>
#include <numbers>
#include <vector>

#include "dsp/brOversampler.h"
#include "tests/support/noise.h"

namespace {

std::unique_ptr<brOversampler> makeOversampler(int factor) {
  switch (factor) {
    case 2:
      return std::make_unique<brOversampler2IIR>();
    case 4:
      return std::make_unique<brOversampler4IIR>();
    default:
      return std::make_unique<brOversampler>();
  }
}

// Impulse response of the decimation filter at the oversampled rate. The
// oversampler only returns phase 0 of each group, so the response is
// assembled from one fresh run per impulse position q in the first group:
// output m of that run is h[m*F - q].
std::vector<double> decimatorImpulseResponse(int factor, int length) {
  std::vector<double> h(static_cast<size_t>(length), 0.0);
  for (int q = 0; q < factor; ++q) {
    auto os = makeOversampler(factor);
    std::vector<double> group(static_cast<size_t>(factor));
    for (int m = 0; m * factor - q < length; ++m) {
      std::fill(group.begin(), group.end(), 0.0);
      if (m == 0) {
        group[static_cast<size_t>(q)] = 1.0;
      }
      const double y = os->downsample(group.data());
      const int n = m * factor - q;
      if (n >= 0) {
        h[static_cast<size_t>(n)] = y;
      } else {
        EXPECT_EQ(y, 0.0) << "causal";
      }
    }
  }
  return h;
}

// H(f) with f as a fraction of the sampling rate, by a direct DFT sum.
std::complex<double> responseAt(const std::vector<double>& h, double f) {
  const std::complex<double> w = std::polar(1.0, -2.0 * std::numbers::pi * f);
  std::complex<double> z = 1.0;
  std::complex<double> sum = 0.0;
  for (double v : h) {
    sum += v * z;
    z *= w;
  }
  return sum;
}

double dB(double magnitude) { return 20.0 * std::log10(magnitude); }

struct DecimatorCase {
  int factor;
  double passbandEdge;  // fraction of the oversampled rate
  double passbandMinDb;
  double passbandMaxDb;
  double stopbandEdge;  // where the attenuation has reached 120 dB
  double stopbandMaxDb;
};

// By its factor alone, so the test's name is the same in every build.
void PrintTo(const DecimatorCase& c, std::ostream* out) { *out << c.factor << "x"; }

class DecimatorResponse : public ::testing::TestWithParam<DecimatorCase> {};

TEST_P(DecimatorResponse, MeetsPassbandAndStopband) {
  const DecimatorCase c = GetParam();
  const int length = 16384;
  const std::vector<double> h = decimatorImpulseResponse(c.factor, length);

  // The response must have died away, or the DFT below would not be the
  // filter's response.
  double tail = 0.0;
  for (int n = length - length / 8; n < length; ++n) {
    tail = std::max(tail, std::fabs(h[static_cast<size_t>(n)]));
  }
  EXPECT_LT(tail, 1e-12);

  double sum = 0.0;
  for (double v : h) {
    sum += v;
  }
  EXPECT_NEAR(sum, std::pow(10.0, -0.1 / 20.0), 2e-5) << "DC gain";

  double passMin = 1e9, passMax = -1e9;
  for (int i = 0; i <= 400; ++i) {
    const double f = c.passbandEdge * i / 400.0;
    const double level = dB(std::abs(responseAt(h, f)));
    passMin = std::min(passMin, level);
    passMax = std::max(passMax, level);
  }
  double stopMax = -1e9, stopMaxAt = 0.0;
  for (int i = 0; i <= 4000; ++i) {
    const double f = c.stopbandEdge + (0.5 - c.stopbandEdge) * i / 4000.0;
    const double level = dB(std::abs(responseAt(h, f)));
    if (level > stopMax) {
      stopMax = level;
      stopMaxAt = f;
    }
  }
  std::printf("%dx decimator: passband %.4f .. %.4f dB up to %.3f fs, stopband peak %.4f dB at %.4f fs from %.4f fs\n",
              c.factor, passMin, passMax, c.passbandEdge, stopMax, stopMaxAt, c.stopbandEdge);
  EXPECT_GE(passMin, c.passbandMinDb);
  EXPECT_LE(passMax, c.passbandMaxDb);
  EXPECT_LE(stopMax, c.stopbandMaxDb);
}

INSTANTIATE_TEST_SUITE_P(Factors, DecimatorResponse,
                         // The stop bands are equiripple at -120 dB in exact arithmetic. In 4x
                         // the order-16 direct form's rounding in double precision (impulse
                         // response off by up to 4e-7) lifts the worst ripple, near 0.1229,
                         // to -119.88 dB. At 0.122 itself it is 114.8 dB; 120 dB from 0.1221.
                         ::testing::Values(DecimatorCase{2, 0.227, -0.1 - 1e-3, 1e-3, 0.25, -120.0 + 1e-3},
                                           DecimatorCase{4, 0.113, -0.1 - 1e-3, 1e-3, 0.125, -115.0}),
                         [](const auto& info) { return std::to_string(info.param.factor) + "x"; });

// The way up and down delays an impulse by a few host samples; the latency
// the oversampler reports (and the host compensates) is where it comes out
// loudest, and the low-frequency group delay lies within a sample of it.
TEST(OversamplerLatency, IsWhereAnImpulseComesOutLoudest) {
  for (int factor : {2, 4}) {
    auto os = makeOversampler(factor);
    std::vector<double> block(static_cast<size_t>(factor));
    double moment = 0.0, sum = 0.0, loudest = 0.0;
    int peakAt = -1;
    for (int m = 0; m < 8192; ++m) {
      os->upsample(m == 0 ? 1.0 : 0.0, block.data());
      const double y = os->downsample(block.data());
      moment += m * y;
      sum += y;
      if (std::fabs(y) > loudest) {
        loudest = std::fabs(y);
        peakAt = m;
      }
    }
    const double delay = moment / sum;
    std::printf("%dx: impulse peak at %d host samples, low-frequency group delay %.3f\n", factor, peakAt, delay);
    EXPECT_EQ(os->getLatency(), peakAt) << factor << "x";
    EXPECT_NEAR(delay, peakAt, 1.0) << factor << "x";
    EXPECT_LT(peakAt, 10) << factor << "x";
  }
  EXPECT_EQ(brOversampler().getLatency(), 0);
}

TEST(Oversampler, FactorOnePassesSamplesUnchanged) {
  brOversampler plain;
  brOversampler2IIR two;
  brOversampler4IIR four;
  EXPECT_EQ(plain.getFactor(), 1);
  EXPECT_EQ(two.getFactor(), 2);
  EXPECT_EQ(four.getFactor(), 4);

  const double values[] = {0.0,
                           -0.0,
                           1.0,
                           -1.0,
                           1e-30,
                           12345.678,
                           std::numeric_limits<double>::denorm_min(),
                           std::numeric_limits<double>::infinity()};
  for (double x : values) {
    double out = 42.0;
    plain.upsample(x, &out);
    EXPECT_EQ(std::memcmp(&out, &x, sizeof x), 0);
    const double back = plain.downsample(&out);
    EXPECT_EQ(std::memcmp(&back, &x, sizeof x), 0);
  }
}

// The interpolator alone (zero-stuffing and its half-band filters) as an
// impulse response at the oversampled rate: flat at +0.05 dB over the host
// band up to 20 kHz at 44.1 kHz, the images of that band more than 100 dB down.
TEST(Oversampler, InterpolationPassesTheHostBandAndRejectsItsImages) {
  for (int factor : {2, 4}) {
    auto os = makeOversampler(factor);
    const int frames = 4096;
    std::vector<double> h(static_cast<size_t>(frames * factor));
    for (int m = 0; m < frames; ++m) {
      os->upsample(m == 0 ? 1.0 : 0.0, h.data() + m * factor);
    }
    double passMin = 1e9, passMax = -1e9, imageMax = -1e9;
    for (int i = 1; i <= 200; ++i) {
      const double f = 20000.0 / 44100.0 * i / 200.0;  // fraction of the host rate
      const double level = dB(std::abs(responseAt(h, f / factor)) / factor);
      passMin = std::min(passMin, level);
      passMax = std::max(passMax, level);
      for (int k = 1; k < factor; ++k) {
        for (double image : {k - f, k + f}) {
          if (image < factor / 2.0) {
            imageMax = std::max(imageMax, dB(std::abs(responseAt(h, image / factor)) / factor));
          }
        }
      }
    }
    std::printf("%dx interpolation: %.5f .. %.5f dB, images at most %.1f dB\n", factor, passMin, passMax, imageMax);
    EXPECT_NEAR(passMin, 0.05, 1e-3) << factor << "x";
    EXPECT_NEAR(passMax, 0.05, 1e-3) << factor << "x";
    EXPECT_LT(imageMax, -100.0) << factor << "x";
  }
}

// Random signal with occasional large and non-finite samples, so that the
// recovery path is compared as well.
std::vector<double> testSignal(int count, unsigned seed) {
  std::vector<double> x = whiteNoise(static_cast<size_t>(count), seed);
  x[static_cast<size_t>(count / 3)] = std::numeric_limits<double>::quiet_NaN();
  x[static_cast<size_t>(count / 2)] = 1e300;
  x[static_cast<size_t>(2 * count / 3)] = -std::numeric_limits<double>::infinity();
  return x;
}

TEST(Oversampler, BlockHelpersMatchPerSampleCallsBitForBit) {
  const int blockSizes[] = {1, 7, 64, 513};
  for (int factor : {1, 2, 4}) {
    auto perSample = makeOversampler(factor);
    auto block = makeOversampler(factor);
    auto inPlace = makeOversampler(factor);
    const std::vector<double> x = testSignal(4000, 17u + factor);
    size_t pos = 0;
    int round = 0;
    while (pos < x.size()) {
      const int frames = std::min<int>(blockSizes[round++ % 4], static_cast<int>(x.size() - pos));
      std::vector<double> expectUp(static_cast<size_t>(frames * factor));
      std::vector<double> expectDown(static_cast<size_t>(frames));
      for (int i = 0; i < frames; ++i) {
        perSample->upsample(x[pos + i], expectUp.data() + i * factor);
      }
      // A processing stage in between, so that groups hold different values.
      for (size_t i = 0; i < expectUp.size(); ++i) {
        expectUp[i] *= (i % 3 == 0) ? 1.5 : -0.25;
      }
      for (int i = 0; i < frames; ++i) {
        expectDown[static_cast<size_t>(i)] = (perSample->downsample(expectUp.data() + i * factor) + 1e-18) - 1e-18;
      }

      std::vector<double> up(static_cast<size_t>(frames * factor));
      block->upsampleBlock(x.data() + pos, up.data(), frames);
      std::vector<double> same(up.size());
      std::copy(x.begin() + pos, x.begin() + pos + frames, same.begin());
      inPlace->upsampleBlock(same.data(), same.data(), frames);
      for (size_t i = 0; i < up.size(); ++i) {
        up[i] *= (i % 3 == 0) ? 1.5 : -0.25;
        same[i] *= (i % 3 == 0) ? 1.5 : -0.25;
      }
      ASSERT_EQ(std::memcmp(up.data(), expectUp.data(), up.size() * sizeof(double)), 0) << factor << "x up";
      ASSERT_EQ(std::memcmp(same.data(), expectUp.data(), up.size() * sizeof(double)), 0) << factor << "x up in place";

      std::vector<double> down(static_cast<size_t>(frames));
      block->downsampleBlock(up.data(), down.data(), frames);
      inPlace->downsampleBlock(same.data(), same.data(), frames);
      ASSERT_EQ(std::memcmp(down.data(), expectDown.data(), down.size() * sizeof(double)), 0) << factor << "x down";
      ASSERT_EQ(std::memcmp(same.data(), expectDown.data(), down.size() * sizeof(double)), 0)
          << factor << "x down in place";
      pos += static_cast<size_t>(frames);
    }
  }
}

// One non-finite sample must not silence the channel for good: from the next
// group on, the decimator runs as if it had just been created.
TEST(Oversampler, RecoversFromNonFiniteInput) {
  const double bad[] = {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(),
                        -std::numeric_limits<double>::infinity()};
  for (int factor : {2, 4}) {
    for (double b : bad) {
      auto hit = makeOversampler(factor);
      auto fresh = makeOversampler(factor);
      std::vector<double> group(static_cast<size_t>(factor));
      for (int m = 0; m < 100; ++m) {
        hit->upsample(std::sin(0.1 * m), group.data());
        hit->downsample(group.data());
      }
      std::fill(group.begin(), group.end(), 0.0);
      group[static_cast<size_t>(factor - 1)] = b;
      const double y = hit->downsample(group.data());
      EXPECT_TRUE(std::isfinite(y)) << factor << "x after " << b;
      for (int m = 0; m < 200; ++m) {
        const double x = std::cos(0.05 * m);
        hit->upsample(x, group.data());
        const double a = hit->downsample(group.data());
        fresh->upsample(x, group.data());
        const double e = fresh->downsample(group.data());
        ASSERT_EQ(a, e) << factor << "x after " << b << " at " << m;
      }
    }
  }
}

TEST(Oversampler, ResetClearsTheFilterMemory) {
  for (int factor : {2, 4}) {
    auto used = makeOversampler(factor);
    auto fresh = makeOversampler(factor);
    std::vector<double> group(static_cast<size_t>(factor));
    for (int m = 0; m < 50; ++m) {
      used->upsample(1.0, group.data());
      used->downsample(group.data());
    }
    used->reset();
    for (int m = 0; m < 50; ++m) {
      used->upsample(0.5, group.data());
      const double a = used->downsample(group.data());
      fresh->upsample(0.5, group.data());
      EXPECT_EQ(a, fresh->downsample(group.data()));
    }
  }
}

// The decimator's -0.1 dB at DC, half of it made up by the interpolator.
TEST(Oversampler, DcSettlesToMinusFiveHundredthsOfADb) {
  const double expected = std::pow(10.0, -0.05 / 20.0);  // 0.99426
  for (int factor : {2, 4}) {
    auto os = makeOversampler(factor);
    std::vector<double> in(4096, 1.0), up(static_cast<size_t>(4096 * factor)), out(4096);
    os->upsampleBlock(in.data(), up.data(), 4096);
    os->downsampleBlock(up.data(), out.data(), 4096);
    EXPECT_NEAR(out.back(), expected, 2e-5) << factor << "x";
    EXPECT_NEAR(out.back(), 0.99426, 5e-5) << factor << "x";
  }
}

}  // namespace

namespace {

// The 1e-18 flush keeps the decimators' decay tails out of the subnormals:
// after a signal stops, the rounding of the high-order recursion leaves a
// limit cycle far below any audible level (about 4e-31 in 2x, 8e-27 in 4x)
// instead of a tail that creeps down through the slow subnormal range.
TEST(Oversampler, SilenceAfterASignalNeverGoesSubnormal) {
  for (int factor : {2, 4}) {
    auto os = makeOversampler(factor);
    std::vector<double> group(static_cast<size_t>(factor));
    os->upsample(1.0, group.data());
    os->downsample(group.data());
    double tail = 0.0;
    int subnormals = 0;
    for (int m = 0; m < 300000; ++m) {
      os->upsample(0.0, group.data());
      const double y = os->downsample(group.data());
      subnormals += std::fpclassify(y) == FP_SUBNORMAL ? 1 : 0;
      if (m >= 200000) {
        tail = std::max(tail, std::fabs(y));
      }
    }
    EXPECT_EQ(subnormals, 0) << factor << "x";
    EXPECT_LT(tail, 1e-20) << factor << "x";
  }
}

}  // namespace
