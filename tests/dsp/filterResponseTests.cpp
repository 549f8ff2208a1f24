// Magnitude responses: the reported curve against the response measured by
// processing, and both against what each design sets out to do.
#include <gtest/gtest.h>

#include <algorithm>

#include "filterTestSupport.h"

using namespace filtertest;

namespace {

// Builds bands from a type name and settings and compares decibel levels from three sources: the
// curve a band reports, the level found by running it, and values known from theory. measuredAt
// makes a new band for each call, so single measurements cannot affect one another. The last tests
// call getResponse directly, because it overwrites the frequencies in its array with levels and
// treats one interior point specially for peaking and band-reject; there reportedResponse supplies
// the plain values to compare with.
constexpr double kRate = 48000.0;
constexpr double kPi = std::numbers::pi;

// Each type gets a full set of values, used or not. For the two-pole low-pass and high-pass it is
// the gain that sets the resonance: with q left at 0.71, the rows below expect a Q near 0.7 at 0
// dB and above 3.3 at +12 dB.
struct Design {
  const char* type;
  double frequency, gain, q, bandwidth;
};

FilterPtr build(const Design& d, int stack, double rate = kRate) {
  FilterPtr f = makeType(d.type);
  f->init(rate, 1);
  f->setStack(stack);
  f->setValues(d.frequency, d.gain, d.q, d.bandwidth);
  return f;
}

double measuredAt(const Design& d, int stack, double hz, double rate = kRate) {
  FilterPtr f = build(d, stack, rate);
  return measureResponse(*f, {hz})[0];
}

}  // namespace

// For every type and stack 1 and 3 (where the type stacks): what getResponse
// reports equals the level measured from the processed impulse response.
TEST(FilterResponse, ReportedMatchesMeasured) {
  const Design designs[] = {
      {"Master Gain", 0.0, -7.5, 0.71, 1.0},   {"Peaking EQ", 1000.0, 12.0, 0.71, 1.0},
      {"Peaking EQ", 5000.0, -9.0, 0.71, 0.3}, {"1P Lowpass", 300.0, 0.0, 0.71, 1.0},
      {"1P Highpass", 2000.0, 0.0, 0.71, 1.0}, {"2P Lowpass", 2000.0, 0.0, 0.71, 1.0},
      {"2P Lowpass", 800.0, 12.0, 0.71, 1.0},  {"2P Highpass", 150.0, 0.0, 0.71, 1.0},
      {"2P Highpass", 3000.0, 9.0, 0.71, 1.0}, {"Bandreject", 1000.0, 0.0, 2.0, 1.0},
      {"Bandpass", 1500.0, 0.0, 0.71, 0.5},    {"Low Shelf", 200.0, 10.0, 0.7, 1.0},
      {"High Shelf", 6000.0, -8.0, 1.5, 1.0},
  };
  const std::vector<double> hz = {25.0, 60.0, 150.0, 400.0, 900.0, 1100.0, 2300.0, 5000.0, 9000.0, 15000.0, 21000.0};
  for (const Design& d : designs)
    for (int stack : {1, 3}) {
      FilterPtr f = build(d, stack);
      // For a type that ignores the stack, a second pass would only repeat the first.
      if (stack != 1 && !(f->getFlags() & kFilterUsesStack)) continue;
      SCOPED_TRACE(testing::Message() << d.type << " " << d.frequency << " Hz " << d.gain << " dB, stack " << stack);
      const auto reported = reportedResponse(*f, hz);
      const auto measured = measureResponse(*f, hz);
      for (size_t i = 0; i < hz.size(); ++i) {
        // Leaves out 900 and 1100 Hz, each 10 percent from the 1000 Hz centre.
        if (std::string(d.type) == "Bandreject" && std::fabs(hz[i] / d.frequency - 1.0) < 0.15)
          continue;  // the notch floor itself
        // Levels this deep say little about the curve: three stages of the 3000 Hz high-pass at 25
        // Hz are each about 83 dB down, near -250 dB together.
        if (measured[i] < -120.0) continue;
        // The same absolute error in the measured output weighs more in decibels as the level
        // falls, so the limit widens below -60 dB.
        const double tolerance = measured[i] > -60.0 ? 0.002 : 0.05;
        EXPECT_NEAR(reported[i], measured[i], tolerance) << hz[i] << " Hz";
      }
    }
}

// What each design promises, measured by processing.
TEST(FilterResponse, DesignsMeetTheirDefinitions) {
  struct Row {
    Design d;
    int stack;
    double hz, expected, tolerance;
    const char* what;
  };
  // A two-pole low-pass or high-pass has a gain equal to its Q at the corner, so this Q is also
  // the expected level there, about -3.27 dB.
  const double q0dB = std::sqrt(2.0) * std::pow(10.0, -0.05 * 2.0 * kPi);  // 0.686
  // Peaks and shelves keep the set gain however many stages share it, while pass slopes add up:
  // three low-pass stages at the corner give 3 times -3.01, or -9.03 dB. The wider tolerances
  // match the rounding of the quoted Q: 3.43 is good to 0.005, which is about 0.0127 dB. 0 and
  // 24000 Hz are the two ends of the band at this rate.
  const Row rows[] = {
      {{"Peaking EQ", 1000.0, 12.0, 0.71, 1.0}, 1, 1000.0, 12.0, 1e-6, "peak height"},
      {{"Peaking EQ", 1000.0, 12.0, 0.71, 1.0}, 3, 1000.0, 12.0, 1e-6, "peak height of a stack"},
      {{"Peaking EQ", 3000.0, -15.0, 0.71, 2.0}, 4, 3000.0, -15.0, 1e-6, "dip depth of a stack"},
      {{"2P Lowpass", 2000.0, 0.0, 0.71, 1.0}, 1, 0.0, 0.0, 1e-9, "unity at DC"},
      {{"2P Lowpass", 2000.0, 0.0, 0.71, 1.0}, 1, 2000.0, dB(std::sqrt(0.5)), 1e-6, "Butterworth at 0 dB"},
      {{"2P Lowpass", 2000.0, 0.0, 0.71, 1.0}, 3, 2000.0, 3.0 * dB(std::sqrt(0.5)), 1e-6, "stacked slopes"},
      {{"2P Lowpass", 2000.0, 12.0, 0.71, 1.0}, 1, 2000.0, dB(3.43), 0.013, "Q 3.43 at +12 dB"},
      {{"2P Highpass", 150.0, 0.0, 0.71, 1.0}, 1, 150.0, dB(0.686), 0.007, "Q 0.686 at 0 dB"},
      {{"2P Highpass", 150.0, 0.0, 0.71, 1.0}, 1, 150.0, dB(q0dB), 1e-6, "Q 0.686 at 0 dB, exact"},
      {{"2P Highpass", 150.0, 12.0, 0.71, 1.0}, 1, 150.0, dB(3.33), 0.013, "Q 3.33 at +12 dB"},
      {{"2P Highpass", 150.0, 0.0, 0.71, 1.0}, 1, 24000.0, 0.0, 1e-9, "unity at Nyquist"},
      {{"Bandpass", 1500.0, 0.0, 0.71, 0.5}, 1, 1500.0, 0.0, 1e-6, "0 dB peak"},
      {{"Bandpass", 1500.0, 0.0, 0.71, 0.5}, 3, 1500.0, 0.0, 1e-6, "0 dB peak of a stack"},
      {{"Low Shelf", 200.0, 10.0, 0.7, 1.0}, 1, 0.0, 10.0, 1e-6, "shelf level at DC"},
      {{"Low Shelf", 200.0, 10.0, 0.7, 1.0}, 3, 0.0, 10.0, 1e-6, "shelf level of a stack"},
      {{"Low Shelf", 200.0, 10.0, 0.7, 1.0}, 1, 200.0, 5.0, 1e-6, "half gain at the corner"},
      {{"Low Shelf", 200.0, 10.0, 0.7, 1.0}, 1, 24000.0, 0.0, 1e-9, "unity at Nyquist"},
      {{"High Shelf", 6000.0, -8.0, 1.5, 1.0}, 1, 24000.0, -8.0, 1e-6, "shelf level at Nyquist"},
      {{"High Shelf", 6000.0, -8.0, 1.5, 1.0}, 2, 24000.0, -8.0, 1e-6, "shelf level of a stack"},
      {{"High Shelf", 6000.0, -8.0, 1.5, 1.0}, 1, 6000.0, -4.0, 1e-6, "half gain at the corner"},
      {{"High Shelf", 6000.0, -8.0, 1.5, 1.0}, 1, 0.0, 0.0, 1e-9, "unity at DC"},
      {{"1P Lowpass", 300.0, 0.0, 0.71, 1.0}, 4, 0.0, 0.0, 1e-9, "unity at DC"},
      {{"1P Highpass", 300.0, 0.0, 0.71, 1.0}, 4, 24000.0, 0.0, 1e-9, "unity at Nyquist"},
      {{"Master Gain", 0.0, 6.0, 0.71, 1.0}, 1, 440.0, 6.0, 1e-9, "flat gain"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(testing::Message() << r.d.type << ", stack " << r.stack << ": " << r.what);
    EXPECT_NEAR(measuredAt(r.d, r.stack, r.hz), r.expected, r.tolerance);
  }
}

// The first-order stages against their closed forms, and 6 dB per octave
// per stage far above the corner.
TEST(FilterResponse, FirstOrderClosedForms) {
  // p is the pole of the one-pole stage; 300 Hz at 48 kHz gives about 0.9615.
  const double fc = 300.0, p = std::exp(-2.0 * kPi * fc / kRate);
  for (double hz : {50.0, 300.0, 1000.0, 7000.0, 20000.0}) {
    SCOPED_TRACE(hz);
    const double c = std::cos(2.0 * kPi * hz / kRate);
    // Squared magnitude of 1 - p/z on the unit circle, the denominator shared by both filters.
    const double den = 1.0 - 2.0 * p * c + p * p;
    // At 0 Hz c is 1 and den equals (1 - p) squared, so the low-pass starts at exactly 0 dB.
    const double lp = 10.0 * std::log10((1.0 - p) * (1.0 - p) / den);
    // The zero at 0 Hz contributes 2 - 2c. At half the rate that is 4 and den is (1 + p) squared,
    // so the scale factor brings the high-pass to 0 dB there.
    const double hp = 10.0 * std::log10((1.0 + p) * (1.0 + p) / 4.0 * (2.0 - 2.0 * c) / den);
    for (int stack : {1, 4}) {
      EXPECT_NEAR(measuredAt({"1P Lowpass", fc, 0.0, 0.71, 1.0}, stack, hz), stack * lp, 1e-6);
      EXPECT_NEAR(measuredAt({"1P Highpass", fc, 0.0, 0.71, 1.0}, stack, hz), stack * hp, 1e-6);
    }
  }
  const Design lp = {"1P Lowpass", 100.0, 0.0, 0.71, 1.0};
  // One octave, four stages. The high rate keeps both points far below half the rate; at 48 kHz
  // the slope would flatten to about -22.9 dB and miss the tolerance.
  const double slope = measuredAt(lp, 4, 8000.0, 192000.0) - measuredAt(lp, 4, 4000.0, 192000.0);
  EXPECT_NEAR(slope, -24.0, 0.1);
}

// The band-reject alpha is sin(w0) / (8 Q): checked against the closed form
// |H|^2 = (cos w - cos w0)^2 / ((cos w - cos w0)^2 + alpha^2 sin^2 w).
TEST(FilterResponse, BandRejectWidth) {
  // The test points leave out f0 itself, where d is zero and the logarithm has no finite value. At
  // 960 Hz the formula gives about -5.2 dB.
  const double f0 = 1000.0, q = 2.0, w0 = 2.0 * kPi * f0 / kRate;
  const double alpha = std::sin(w0) / (8.0 * q);
  for (double hz : {700.0, 900.0, 960.0, 1040.0, 1200.0, 3000.0}) {
    SCOPED_TRACE(hz);
    const double w = 2.0 * kPi * hz / kRate;
    const double d = std::cos(w) - std::cos(w0);
    const double expected = 10.0 * std::log10(d * d / (d * d + alpha * alpha * std::sin(w) * std::sin(w)));
    EXPECT_NEAR(measuredAt({"Bandreject", f0, 0.0, q, 1.0}, 1, hz), expected, 1e-6);
  }
}

TEST(FilterResponse, PeakingAtZeroDecibelsPassesUnchanged) {
  brPeakingEq f;
  f.init(kRate, 2);
  f.setValues(2000.0, 0.0, 0.71, 1.5);
  f.setStack(4);
  settle(f);
  Channels x = noise(2, 1000, 21), ref = x;
  process(f, x, 64);
  // Doubles between 0.5 and 1 are about 1.1e-16 apart, so for samples of that size this limit
  // demands the exact value.
  for (int c = 0; c < 2; ++c)
    for (int i = 0; i < 1000; ++i) EXPECT_NEAR(x[c][i], ref[c][i], 1e-17);
}

// Peaking and shelving stacks divide the gain: the curve of three stages at
// +12 dB is three times that of one stage at +4 dB.
TEST(FilterResponse, StackedCurveIsScaledSingleStage) {
  for (const char* type : {"Peaking EQ", "Low Shelf", "High Shelf"}) {
    SCOPED_TRACE(type);
    FilterPtr three = build({type, 1000.0, 12.0, 0.9, 1.0}, 3);
    FilterPtr one = build({type, 1000.0, 4.0, 0.9, 1.0}, 1);
    const std::vector<double> hz = {30.0, 300.0, 1000.0, 3000.0, 18000.0};
    const auto a = reportedResponse(*three, hz), b = reportedResponse(*one, hz);
    for (size_t i = 0; i < hz.size(); ++i) EXPECT_NEAR(a[i], 3.0 * b[i], 1e-4);
  }
}

// The peaking curve shows exactly the set gain at the sampled point nearest
// the centre, unless that point is the first or the last.
TEST(FilterResponse, PeakingCurveShowsExactGainAtCentre) {
  // The narrow bandwidth makes 980 Hz fall clearly below the 12 dB peak, so the corrected point
  // differs visibly from the plain curve.
  FilterPtr f = build({"Peaking EQ", 1000.0, 12.0, 0.71, 0.2}, 3);
  std::vector<float> hz = {100.0f, 700.0f, 980.0f, 1500.0f, 10000.0f};
  const std::vector<float> plain = [&] {
    std::vector<float> v;
    for (double d : reportedResponse(*f, {100.0, 700.0, 980.0, 1500.0, 10000.0})) v.push_back(static_cast<float>(d));
    return v;
  }();
  int n = static_cast<int>(hz.size());
  f->getResponse(hz.data(), &n);
  // Index 2 is 980 Hz, the point nearest the centre; its neighbours must keep their plain values.
  for (int i = 0; i < n; ++i) EXPECT_EQ(hz[i], i == 2 ? 12.0f : plain[i]) << i;
  EXPECT_LT(plain[2], 11.9f);  // 980 Hz alone is well below the peak

  // The point nearest the centre, 990 Hz, comes first in one list and last in the other, so
  // neither curve may be corrected.
  for (std::vector<float> edge : {std::vector<float>{990.0f, 2000.0f, 4000.0f}, std::vector<float>{200.0f, 990.0f}}) {
    std::vector<double> asDouble(edge.begin(), edge.end());
    // Taken before getResponse replaces the frequencies in edge with levels.
    const auto single = reportedResponse(*f, asDouble);
    int m = static_cast<int>(edge.size());
    f->getResponse(edge.data(), &m);
    for (int i = 0; i < m; ++i) EXPECT_EQ(edge[i], static_cast<float>(single[i]));
  }
}

// The band-reject curve reaches the plot floor at its lowest interior point.
TEST(FilterResponse, BandRejectCurveReachesFloor) {
  FilterPtr f = build({"Bandreject", 1000.0, 0.0, 8.0, 0.01}, 1);
  struct Row {
    std::vector<float> hz;
    int floorIndex;  // -1: left unchanged
  };
  // In the first row 990 Hz is the lowest point and has neighbours on both sides. In the others
  // the lowest point is the first, 1000 Hz, or the last, 900 Hz, and stays as computed.
  const Row rows[] = {{{500.0f, 800.0f, 990.0f, 1300.0f, 2000.0f}, 2},
                      {{1000.0f, 1500.0f, 2000.0f}, -1},
                      {{300.0f, 600.0f, 900.0f}, -1}};
  for (const Row& r : rows) {
    std::vector<float> v = r.hz;
    const auto single = reportedResponse(*f, std::vector<double>(r.hz.begin(), r.hz.end()));
    int n = static_cast<int>(v.size());
    f->getResponse(v.data(), &n);
    // With a floorIndex of -1 no i matches, so the whole row is held to the plain values.
    for (int i = 0; i < n; ++i) EXPECT_EQ(v[i], i == r.floorIndex ? -1000000.0f : static_cast<float>(single[i])) << i;
  }
}
