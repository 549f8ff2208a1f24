// Spectrum analyser: levels of known signals, frame and update timing, the
// decay rates and their floor, curve point placement, size changes and
// hostile input.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>
#include <random>
#include <sstream>
#include <vector>

#include "dsp/brAnalyzer.h"
#include "platform/fft/brRealFft.h"

// Places a known spectrum for the curve tests.
struct brSpectrumAnalyzerProbe {
  static float* spectrum(brSpectrumAnalyzer& analyzer) { return analyzer.spectrum.data(); }
};

namespace {

// A sine of the given amplitude at the centre of bin k, or silence.
class SignalSource {
 public:
  SignalSource(double rate, int fftSize) : rate(rate), fftSize(fftSize) {}

  void tone(brSpectrumAnalyzer& analyzer, int bin, double amplitude, int samples, int block = 256) {
    const double increment = 2.0 * std::numbers::pi * bin / fftSize;
    std::vector<double> buffer(static_cast<size_t>(block));
    while (samples > 0) {
      const int n = std::min(block, samples);
      for (int i = 0; i < n; ++i) {
        buffer[static_cast<size_t>(i)] = amplitude * std::sin(phase);
        phase += increment;
      }
      analyzer.feed(buffer.data(), n);
      samples -= n;
    }
  }

  static void silence(brSpectrumAnalyzer& analyzer, int samples) {
    std::vector<double> zeros(static_cast<size_t>(samples), 0.0);
    analyzer.feed(zeros.data(), samples);
  }

 private:
  double rate;
  int fftSize;
  double phase = 0.0;
};

double levelDb(const brSpectrumAnalyzer& analyzer, int bin) {
  return 10.0 * std::log10(2.0 * analyzer.getSpectrum()[bin]);
}

// 10 log10(2 * 0.42^2): the Blackman window's coherent gain of 0.42 on a sine
// of amplitude 1.
const double fullScaleSineDb = 10.0 * std::log10(2.0 * 0.42 * 0.42);

TEST(SpectrumAnalyzer, StartsAtEightKWithTheDefaults) {
  brSpectrumAnalyzer analyzer;
  EXPECT_EQ(analyzer.getFftSize(), 8192);
  EXPECT_EQ(analyzer.getSpectrumSize(), 4096);
  EXPECT_EQ(analyzer.getHop(), 2205);
  EXPECT_EQ(analyzer.getDecay(), 100.0f);
  for (int k = 0; k < 4096; ++k) {
    ASSERT_EQ(analyzer.getSpectrum()[k], 1e-16f);
  }
  analyzer.setSampleRate(96000.0);
  EXPECT_EQ(analyzer.getHop(), 4800);
  analyzer.setSampleRate(44100.0);
  EXPECT_EQ(analyzer.getHop(), 2205);
}

TEST(SpectrumAnalyzer, FullScaleSineOnABinReadsMinusFourPointFiveDb) {
  EXPECT_NEAR(fullScaleSineDb, -4.52, 0.01);
  for (int size : {4096, 8192, 16384, 32768}) {
    for (double rate : {44100.0, 96000.0}) {
      brSpectrumAnalyzer analyzer;
      analyzer.setFftSize(size);
      analyzer.setSampleRate(rate);
      SignalSource source(rate, size);
      const int bin = size / 40;
      source.tone(analyzer, bin, 1.0, size + 4 * analyzer.getHop());
      EXPECT_NEAR(levelDb(analyzer, bin), fullScaleSineDb, 0.02) << size << " points at " << rate;
      // Half the amplitude, 6 dB less.
      brSpectrumAnalyzer quieter;
      quieter.setFftSize(size);
      quieter.setSampleRate(rate);
      SignalSource(rate, size).tone(quieter, bin, 0.5, size + 4 * analyzer.getHop());
      EXPECT_NEAR(levelDb(quieter, bin), fullScaleSineDb - 20.0 * std::log10(2.0), 0.02);
    }
  }
}

// Frames every hop from the reset; spectrum updates start half a hop later
// and, with blocks that end past the due sample, happen at the block's end.
TEST(SpectrumAnalyzer, FirstUpdateComesOneAndAHalfHopsAfterReset) {
  {
    brSpectrumAnalyzer analyzer;
    SignalSource source(44100.0, 8192);
    const int due = 2205 + 1102;  // the spectrum counter starts at -1102
    source.tone(analyzer, 100, 1.0, due - 1, 1);
    EXPECT_FALSE(analyzer.readAndClearSignalFlag());
    source.tone(analyzer, 100, 1.0, 1, 1);
    EXPECT_TRUE(analyzer.readAndClearSignalFlag());
    EXPECT_FALSE(analyzer.readAndClearSignalFlag()) << "reading clears the flag";
    source.tone(analyzer, 100, 1.0, 2204, 1);
    EXPECT_FALSE(analyzer.readAndClearSignalFlag());
    source.tone(analyzer, 100, 1.0, 1, 1);
    EXPECT_TRUE(analyzer.readAndClearSignalFlag()) << "then every hop";
  }
  {
    brSpectrumAnalyzer analyzer;
    SignalSource source(44100.0, 8192);
    source.tone(analyzer, 100, 1.0, 3072, 512);
    EXPECT_FALSE(analyzer.readAndClearSignalFlag());
    source.tone(analyzer, 100, 1.0, 512, 512);
    EXPECT_TRUE(analyzer.readAndClearSignalFlag()) << "due at 3307, inside the block ending at 3584";
  }
}

TEST(SpectrumAnalyzer, SilenceRaisesNoSignalFlag) {
  brSpectrumAnalyzer analyzer;
  SignalSource::silence(analyzer, 44100);
  EXPECT_FALSE(analyzer.readAndClearSignalFlag());
}

struct DecayCase {
  const char* name;
  float decay;
  double rate;
  double dbPerSecond;
};

// By its name, so the test's name is the same in every build.
void PrintTo(const DecayCase& c, std::ostream* out) { *out << c.name; }

class SpectrumDecay : public ::testing::TestWithParam<DecayCase> {};

// The held peak falls at 2 * decay dB per second at any rate, down to the
// floor that the 1e-18 added per update keeps.
TEST_P(SpectrumDecay, FallsAtTheRateAndSettlesOnTheFloor) {
  const DecayCase c = GetParam();
  brSpectrumAnalyzer analyzer;
  analyzer.setSampleRate(c.rate);
  analyzer.setDecay(c.decay);
  const int hop = analyzer.getHop();
  const int bin = 300;
  // -20 dB on the display.
  const double amplitude = std::pow(10.0, -1.0) / (0.42 * std::sqrt(2.0));
  SignalSource(c.rate, 8192).tone(analyzer, bin, amplitude, 8192 + 6 * hop);
  EXPECT_NEAR(levelDb(analyzer, bin), -20.0, 0.05);

  // Once the tone has left the ring every frame is silent; from then on one
  // hop fed is exactly one update.
  SignalSource::silence(analyzer, 8192 + 2 * hop);
  const double before = levelDb(analyzer, bin);
  const int updates = 5;
  for (int i = 0; i < updates; ++i) {
    SignalSource::silence(analyzer, hop);
  }
  const double seconds = updates * hop / c.rate;
  EXPECT_NEAR(before - levelDb(analyzer, bin), c.dbPerSecond * seconds, 0.01);

  SignalSource::silence(analyzer, static_cast<int>(20 * c.rate));
  const double a2 = std::pow(std::pow(10.0, -0.1 * c.decay * hop / c.rate), 2.0);
  const double floorDb = 10.0 * std::log10(2.0 * 1e-18 / (1.0 - a2));
  for (int k : {0, bin, 4095}) {
    EXPECT_NEAR(levelDb(analyzer, k), floorDb, 0.01) << "bin " << k;
  }
}

INSTANTIATE_TEST_SUITE_P(Rates, SpectrumDecay,
                         ::testing::Values(DecayCase{"Slow", 10.0f, 44100.0, 20.0},
                                           DecayCase{"Med", 30.0f, 44100.0, 60.0},
                                           DecayCase{"Fast", 120.0f, 44100.0, 240.0},
                                           DecayCase{"Med96k", 30.0f, 96000.0, 60.0},
                                           DecayCase{"Fast96k", 120.0f, 96000.0, 240.0}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(SpectrumAnalyzer, MediumDecayFloorIsNearMinus174Db) {
  brSpectrumAnalyzer analyzer;
  analyzer.setDecay(30.0f);
  SignalSource::silence(analyzer, 10 * 44100);
  EXPECT_NEAR(levelDb(analyzer, 1000), -174.0, 0.1);
}

TEST(SpectrumAnalyzer, FrozenSpectrumOnlyRises) {
  brSpectrumAnalyzer analyzer;
  analyzer.setDecay(0.0f);
  SignalSource source(44100.0, 8192);
  source.tone(analyzer, 200, 0.1, 8192 + 4 * 2205);
  const double held = levelDb(analyzer, 200);
  SignalSource::silence(analyzer, 5 * 44100);
  EXPECT_NEAR(levelDb(analyzer, 200), held, 1e-4);
  source.tone(analyzer, 200, 1.0, 8192 + 4 * 2205);
  EXPECT_NEAR(levelDb(analyzer, 200), fullScaleSineDb, 0.02);
  SignalSource::silence(analyzer, 44100);
  EXPECT_NEAR(levelDb(analyzer, 200), fullScaleSineDb, 0.02);
}

TEST(SpectrumAnalyzer, ResetKeepsTheRingButRestartsTheSpectrum) {
  brSpectrumAnalyzer analyzer;
  SignalSource source(44100.0, 8192);
  source.tone(analyzer, 100, 1.0, 8192);
  analyzer.reset();
  EXPECT_EQ(analyzer.getSpectrum()[100], 1e-16f);
  // The first frame after the reset still sees the tone in the ring.
  SignalSource::silence(analyzer, 2205 + 1103);
  EXPECT_TRUE(analyzer.readAndClearSignalFlag());
}

TEST(SpectrumAnalyzer, SetFftSizeRebuildsOnlyOnAChange) {
  brSpectrumAnalyzer analyzer;
  SignalSource source(44100.0, 8192);
  source.tone(analyzer, 100, 1.0, 3000, 1);
  analyzer.setFftSize(8192);  // the current size: counters keep running
  source.tone(analyzer, 100, 1.0, 306, 1);
  EXPECT_FALSE(analyzer.readAndClearSignalFlag());
  source.tone(analyzer, 100, 1.0, 1, 1);
  EXPECT_TRUE(analyzer.readAndClearSignalFlag());

  for (int size : {0, -8192, 1000, 2048, 65536, 8193}) {
    analyzer.setFftSize(size);
    EXPECT_EQ(analyzer.getFftSize(), 8192) << size << " is not a size of the table";
  }

  // A new size clears the ring: the old tone never shows again.
  source.tone(analyzer, 100, 1.0, 8192);
  EXPECT_TRUE(analyzer.readAndClearSignalFlag());
  analyzer.setFftSize(16384);
  EXPECT_EQ(analyzer.getFftSize(), 16384);
  EXPECT_EQ(analyzer.getSpectrumSize(), 8192);
  for (int k = 0; k < 8192; ++k) {
    ASSERT_EQ(analyzer.getSpectrum()[k], 1e-16f);
  }
  SignalSource::silence(analyzer, 3 * 44100);
  EXPECT_FALSE(analyzer.readAndClearSignalFlag());

  // Down again: the table keeps its capacity, the size is what counts.
  analyzer.setFftSize(4096);
  EXPECT_EQ(analyzer.getSpectrumSize(), 2048);
  SignalSource(44100.0, 4096).tone(analyzer, 50, 1.0, 4096 + 4 * 2205);
  EXPECT_NEAR(levelDb(analyzer, 50), fullScaleSineDb, 0.02);
}

// Whatever sizes came before, the first update after a size change shows
// exactly the Blackman-windowed transform of the ring: the last hop of input
// after the zeros the change left, in power per bin over the floor.
TEST(SpectrumAnalyzer, FirstFrameAfterASizeChangeIsExact) {
  brSpectrumAnalyzer analyzer;
  analyzer.setSampleRate(48000.0);
  analyzer.setDecay(0.0f);
  const int hop = analyzer.getHop();
  std::mt19937 rng(11);
  std::uniform_real_distribution<double> dist(-0.7, 0.7);
  for (int n : {32768, 4096, 16384, 8192, 32768}) {
    analyzer.setFftSize(n);
    std::vector<double> input(static_cast<size_t>(hop + hop / 2));
    for (double& v : input) {
      v = dist(rng);
    }
    analyzer.feed(input.data(), static_cast<int>(input.size()));

    std::vector<double> frame(static_cast<size_t>(n), 0.0);
    for (int i = 0; i < n; ++i) {
      const double phase = 2.0 * std::numbers::pi * i / static_cast<double>(n - 1);
      const double window = 0.42 - 0.5 * std::cos(phase) + 0.08 * std::cos(2.0 * phase);
      const double sample = i >= n - hop ? input[static_cast<size_t>(i - (n - hop))] : 0.0;
      frame[static_cast<size_t>(i)] = sample * window;
    }
    brRealFft(n).forward(frame.data());
    const double norm = 1.0 / (n / 2.0 * (n / 2.0));
    int above = 0;
    for (int k = 0; k < n / 2; ++k) {
      // Bin 0's imaginary part is zero; the packed layout keeps the Nyquist bin there.
      const double re = frame[static_cast<size_t>(2 * k)], im = k == 0 ? 0.0 : frame[static_cast<size_t>(2 * k + 1)];
      const double power = (re * re + im * im) * norm;
      const float floor = 1e-16f + 1e-18f;
      const float expected = power > floor ? static_cast<float>(power) : floor;
      above += power > floor ? 1 : 0;
      ASSERT_EQ(analyzer.getSpectrum()[k], expected) << "N " << n << " bin " << k;
    }
    EXPECT_GT(above, n / 4) << "noise shows in most bins";
  }
}

TEST(SpectrumAnalyzer, UnusableSampleRatesKeepTheOldOne) {
  brSpectrumAnalyzer analyzer;
  for (double rate :
       {0.0, -44100.0, std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity()}) {
    analyzer.setSampleRate(rate);
    EXPECT_EQ(analyzer.getSampleRate(), 44100.0) << rate;
    EXPECT_EQ(analyzer.getHop(), 2205) << rate;
  }
  // Very low rates still move forward one sample per hop at least.
  analyzer.setSampleRate(10.0);
  EXPECT_EQ(analyzer.getHop(), 1);
  SignalSource(10.0, 8192).tone(analyzer, 10, 1.0, 100);
  EXPECT_TRUE(analyzer.readAndClearSignalFlag());
}

TEST(SpectrumAnalyzer, NonFiniteAndHugeInputLeaveAFiniteSpectrum) {
  brSpectrumAnalyzer analyzer;
  SignalSource source(44100.0, 8192);
  std::vector<double> hostile = {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(),
                                 -std::numeric_limits<double>::infinity(), 1e300, -1e300};
  source.tone(analyzer, 100, 1.0, 4000);
  analyzer.feed(hostile.data(), static_cast<int>(hostile.size()));
  source.tone(analyzer, 100, 1.0, 4 * 2205);
  for (int k = 0; k < analyzer.getSpectrumSize(); ++k) {
    ASSERT_TRUE(std::isfinite(analyzer.getSpectrum()[k])) << k;
  }
  std::vector<float> x(200), db(200);
  const int n = analyzer.getCurve(20.0f, 20000.0f, 200, x.data(), db.data());
  ASSERT_GT(n, 0);
  for (int j = 0; j < n; ++j) {
    EXPECT_FALSE(std::isnan(x[static_cast<size_t>(j)]));
    EXPECT_FALSE(std::isnan(db[static_cast<size_t>(j)]));
  }
  // Once the hostile samples have left the ring the levels are right again.
  analyzer.reset();
  source.tone(analyzer, 100, 1.0, 8192 + 4 * 2205);
  EXPECT_NEAR(levelDb(analyzer, 100), fullScaleSineDb, 0.02);
  analyzer.feed(nullptr, 10);
}

// getCurve on a placed spectrum: a ramp of 0.01 dB per bin with one spike
// at bin 2000, at 44.1 kHz and 8192 points.
class SpectrumCurve : public ::testing::Test {
 protected:
  static constexpr int spikeBin = 2000;
  static constexpr double spikeDb = -30.0;

  static double rampDb(int bin) { return -100.0 + 0.01 * bin; }

  void SetUp() override {
    float* spectrum = brSpectrumAnalyzerProbe::spectrum(analyzer);
    for (int k = 0; k < 4096; ++k) {
      const double db = k == spikeBin ? spikeDb : rampDb(k);
      spectrum[k] = static_cast<float>(std::pow(10.0, db / 10.0) / 2.0);
    }
  }

  double binHz() const { return 44100.0 / 8192.0; }
  // Fractional bin of axis position x on fmin..fmax.
  double binAt(double x) const { return fmin * std::pow(fmax / fmin, x) / binHz(); }

  brSpectrumAnalyzer analyzer;
  const double fmin = 20.0, fmax = 20000.0;
};

TEST_F(SpectrumCurve, PointsInterpolateBinsThenSitOnBins) {
  const int count = 200;
  std::vector<float> x(count), db(count);
  const int n = analyzer.getCurve(static_cast<float>(fmin), static_cast<float>(fmax), count, x.data(), db.data());
  ASSERT_GT(n, 0);
  ASSERT_LE(n, count);

  // Phase one: evenly spaced points, each between two neighbouring bins, as
  // long as consecutive points do not skip a bin.
  int j = 0;
  while (j < n && x[static_cast<size_t>(j)] == static_cast<float>(j) / count) {
    const double o = binAt(static_cast<double>(j) / count);
    EXPECT_NEAR(db[static_cast<size_t>(j)], rampDb(0) + 0.01 * o, 2e-3) << "point " << j;
    if (j > 0) {
      EXPECT_LE(std::floor(o) - std::floor(binAt(static_cast<double>(j - 1) / count)), 1.0) << j;
    }
    ++j;
  }
  const int phaseOneEnd = j;
  ASSERT_GT(phaseOneEnd, 10);
  ASSERT_LT(phaseOneEnd, n);
  EXPECT_GT(std::floor(binAt(static_cast<double>(phaseOneEnd) / count)) -
                std::floor(binAt(static_cast<double>(phaseOneEnd - 1) / count)),
            1.0)
      << "phase one ends where points skip a bin";

  // Phase two: every point on a bin, at the first bin at least 1/count past
  // the previous target, showing the highest bin since the previous point.
  double target = static_cast<double>(x[static_cast<size_t>(phaseOneEnd - 1)]);
  int previousBin = static_cast<int>(binAt(target));
  int spikePoints = 0;
  for (; j < n; ++j) {
    target += 1.0 / count;
    const double position = x[static_cast<size_t>(j)];
    const double fractional = binAt(position);
    const int bin = static_cast<int>(std::lround(fractional));
    ASSERT_NEAR(fractional, bin, 2e-3 * bin) << "point " << j << " sits on a bin";
    EXPECT_GE(position, target - 1e-5) << j;
    EXPECT_LT(binAt(target), bin + 1e-3 * bin) << j;
    EXPECT_GE(binAt(target), bin - 1 - 1e-3 * bin) << "no earlier bin qualified, point " << j;
    const bool coversSpike = previousBin < spikeBin && spikeBin <= bin;
    EXPECT_NEAR(db[static_cast<size_t>(j)], coversSpike ? spikeDb : rampDb(bin), 2e-3) << "point " << j;
    spikePoints += coversSpike ? 1 : 0;
    previousBin = bin;
  }
  EXPECT_EQ(spikePoints, 1);
}

TEST_F(SpectrumCurve, EndsAtTheLastBinAndRejectsBadRanges) {
  std::vector<float> x(400), db(400);
  // Up to 30 kHz at 44.1 kHz: the curve stops at the Nyquist bin, short of
  // the points asked for.
  const int n = analyzer.getCurve(20.0f, 30000.0f, 400, x.data(), db.data());
  EXPECT_GT(n, 100);
  EXPECT_LT(n, 400);
  const double lastBin = 20.0 * std::pow(1500.0, x[static_cast<size_t>(n - 1)]) / binHz();
  EXPECT_LT(lastBin, 4096.0);

  EXPECT_EQ(analyzer.getCurve(20.0f, 20000.0f, 0, x.data(), db.data()), 0);
  EXPECT_EQ(analyzer.getCurve(20.0f, 20000.0f, -3, x.data(), db.data()), 0);
  EXPECT_EQ(analyzer.getCurve(0.0f, 20000.0f, 10, x.data(), db.data()), 0);
  EXPECT_EQ(analyzer.getCurve(20000.0f, 20.0f, 10, x.data(), db.data()), 0);
  EXPECT_EQ(analyzer.getCurve(std::numeric_limits<float>::quiet_NaN(), 20000.0f, 10, x.data(), db.data()), 0);
  EXPECT_EQ(analyzer.getCurve(20.0f, std::numeric_limits<float>::infinity(), 10, x.data(), db.data()), 0);
  // Entirely above the Nyquist bin: nothing.
  EXPECT_EQ(analyzer.getCurve(30000.0f, 40000.0f, 10, x.data(), db.data()), 0);
}

}  // namespace

// The analyser's spectrum of a fixed signal against the windowed DFT worked
// out directly in long double, whichever FFT library the platform builds
// with (FFTW on Linux, KISS FFT on Windows): every bin within 1e-6 dB, a
// little more than one float rounding of the stored power (2.6e-7 dB).
TEST(SpectrumAnalyzer, SpectrumMatchesTheDirectTransformOnEveryPlatform) {
  constexpr double kToleranceDb = 1e-6;
  const int n = 4096;
  brSpectrumAnalyzer analyzer;
  analyzer.setSampleRate(48000.0);
  analyzer.setDecay(0.0f);
  analyzer.setFftSize(n);
  const int hop = analyzer.getHop();
  // A tone on bin 100, one between bins, and noise under both.
  std::mt19937 rng(7);
  std::uniform_real_distribution<double> dist(-0.1, 0.1);
  std::vector<double> input(static_cast<size_t>(hop + hop / 2));
  for (size_t i = 0; i < input.size(); ++i) {
    const double t = static_cast<double>(i);
    input[i] = 0.5 * std::sin(2.0 * std::numbers::pi * 100.0 * t / n) +
               0.25 * std::sin(2.0 * std::numbers::pi * 700.5 * t / n) + dist(rng);
  }
  analyzer.feed(input.data(), static_cast<int>(input.size()));

  // The frame the analyser transformed: the first hop samples at its end.
  std::vector<long double> frame(static_cast<size_t>(n), 0.0L), cosine(n), sine(n);
  for (int i = 0; i < n; ++i) {
    const long double phase = 2.0L * std::numbers::pi_v<long double> * i / (n - 1);
    const long double window = 0.42L - 0.5L * std::cos(phase) + 0.08L * std::cos(2.0L * phase);
    frame[static_cast<size_t>(i)] = i >= n - hop ? input[static_cast<size_t>(i - (n - hop))] * window : 0.0L;
    cosine[static_cast<size_t>(i)] = std::cos(2.0L * std::numbers::pi_v<long double> * i / n);
    sine[static_cast<size_t>(i)] = std::sin(2.0L * std::numbers::pi_v<long double> * i / n);
  }
  const long double norm = 1.0L / (n / 2.0L * (n / 2.0L));
  double worst = 0.0;
  for (int k = 0; k < n / 2; ++k) {
    long double re = 0.0L, im = 0.0L;
    for (int i = 0; i < n; ++i) {
      const size_t turn = static_cast<size_t>((static_cast<long long>(k) * i) % n);
      re += frame[static_cast<size_t>(i)] * cosine[turn];
      im -= frame[static_cast<size_t>(i)] * sine[turn];
    }
    const double expectedDb = 10.0 * std::log10(static_cast<double>((re * re + im * im) * norm));
    const double actualDb = 10.0 * std::log10(static_cast<double>(analyzer.getSpectrum()[k]));
    worst = std::max(worst, std::fabs(actualDb - expectedDb));
    ASSERT_NEAR(actualDb, expectedDb, kToleranceDb) << "bin " << k;
  }
  std::ostringstream largest;
  largest << std::scientific << worst;
  RecordProperty("largest_difference_db", largest.str());
}
