// The end passes of the audio path against plain scalar loops, bit for bit,
// in both the two-lane and the four-lane form: every length up to a few
// vector steps (so every tail), unaligned starts, and the values where the
// guards and the clamp decide (non-finite, the float range's edges,
// subnormals, signed zeros, values the flush rounds).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

#include "dsp/brCpuSwitch.h"
#include "dsp/brSampleConversion.h"

namespace {

// Kept as a double, so the comparisons in referenceToFloat run at double precision and the clamp
// is decided before any narrowing.
constexpr double kFloatMax = std::numeric_limits<float>::max();

// Comparing bit patterns tells 0.0 from -0.0 and lets a NaN match itself; == would do neither.
uint64_t bitsOf(double x) {
  uint64_t b;
  std::memcpy(&b, &x, sizeof b);
  return b;
}
uint32_t bitsOf(float x) {
  uint32_t b;
  std::memcpy(&b, &x, sizeof b);
  return b;
}

// Adding and then removing 1e-18 turns tiny values such as 4.9e-324, and also -0.0, into +0.0, and
// leaves 1.0 unchanged. Values near 1e-18, such as 3e-19, lose low bits in the sum. The two steps
// must run as written: reassociated, they would cancel out.
double referenceFlush(double x) { return (x + 1e-18) - 1e-18; }
// A NaN stays a NaN, while infinities and values out of range end at plus or minus kFloatMax.
// 3.4028235677973366e38 lies halfway between the largest float and 2^128, so a plain cast would
// round it to infinity; the clamp makes it kFloatMax.
float referenceToFloat(double x) {
  if (std::isnan(x)) return static_cast<float>(x);
  return static_cast<float>(x < -kFloatMax ? -kFloatMax : x > kFloatMax ? kFloatMax : x);
}

const std::vector<double>& trickyValues() {
  static const std::vector<double> values = {0.0,
                                             -0.0,
                                             1.0,
                                             -0.25,
                                             3e-19,
                                             -7e-19,
                                             1e-18,
                                             4.9e-324,
                                             -2.2e-308,
                                             1e-300,
                                             kFloatMax,
                                             -kFloatMax,
                                             3.4028235677973366e38,
                                             -3.5e38,
                                             1e300,
                                             -1.7976931348623157e308,
                                             std::numeric_limits<double>::infinity(),
                                             -std::numeric_limits<double>::infinity(),
                                             std::numeric_limits<double>::quiet_NaN(),
                                             -std::numeric_limits<double>::quiet_NaN(),
                                             0.1234567,
                                             1.5e-45,
                                             -1e-40,
                                             6e37};
  return values;
}

// The bool parameter picks the form under test: true for the AVX2 one, false for the other. The
// switch is shared by the whole process, so each test puts the earlier setting back.
class SampleConversion : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override {
    if (GetParam() && !brCpuSwitch::processorHasAvx2()) GTEST_SKIP() << "no AVX2";
    was = brCpuSwitch::avx2Enabled();
    brCpuSwitch::setAvx2Enabled(GetParam());
  }
  void TearDown() override { brCpuSwitch::setAvx2Enabled(was); }
  // GTEST_SKIP leaves SetUp before this is assigned, but TearDown still runs and then writes this
  // default, which keeps AVX2 off on a processor without it.
  bool was = false;

  // Every length 0..40 at start offsets 0..3 of a sequence that puts each
  // tricky value at every lane position.
  template <class Check>
  void forEachCase(Check check) {
    const auto& v = trickyValues();
    std::vector<double> source(64);
    for (int shift = 0; shift < 5; ++shift) {
      // 7 has no common factor with the 24 values, so 24 steps visit each of them once; with shift
      // 0, element 1 is v[7], 4.9e-324. As 24 is a multiple of four, a value keeps its lane within
      // one fill, and the offsets below move it to the others. The highest element read is 3 + 40
      // - 1 = 42, inside the 64.
      for (size_t i = 0; i < source.size(); ++i) source[i] = v[(i * 7 + static_cast<size_t>(shift)) % v.size()];
      for (int offset = 0; offset < 4; ++offset)
        for (int length = 0; length <= 40; ++length) check(source.data() + offset, length);
    }
  }
};

TEST_P(SampleConversion, HostSamplesIn) {
  forEachCase([](const double* x, int n) {
    // One element more than n keeps the vectors non-empty at length 0 and, in the outputs, holds
    // the 99.0 that shows a write past the end.
    std::vector<float> in(static_cast<size_t>(n) + 1);
    for (int i = 0; i < n; ++i) in[i] = static_cast<float>(x[i]);
    std::vector<double> out(static_cast<size_t>(n) + 1, 99.0), same(static_cast<size_t>(n) + 1, 99.0);
    brSampleConversion::floatToDouble(in.data(), out.data(), n);
    brSampleConversion::sanitiseDouble(x, same.data(), n);
    for (int i = 0; i < n; ++i) {
      // The expected value comes from the narrowed sample: 1e300 is already infinite as a float
      // and must come out as 0.0, while sanitiseDouble, which sees the double itself, must keep
      // 1e300.
      const double f = std::isfinite(in[i]) ? static_cast<double>(in[i]) : 0.0;
      ASSERT_EQ(bitsOf(out[i]), bitsOf(f)) << n << " samples, sample " << i << " = " << x[i];
      ASSERT_EQ(bitsOf(same[i]), bitsOf(std::isfinite(x[i]) ? x[i] : 0.0)) << n << " samples, sample " << i;
    }
    ASSERT_EQ(out[n], 99.0) << "wrote past " << n;
    ASSERT_EQ(same[n], 99.0) << "wrote past " << n;
  });
  // A missing channel is silence.
  std::vector<double> out(9, 5.0);
  brSampleConversion::floatToDouble(nullptr, out.data(), 9);
  brSampleConversion::sanitiseDouble(nullptr, out.data(), 9);
  for (double y : out) EXPECT_EQ(bitsOf(y), bitsOf(0.0));
}

TEST_P(SampleConversion, PathEndOut) {
  forEachCase([](const double* x, int n) {
    // Finiteness is judged on the flushed doubles, before any clamp: an infinity must make
    // flushToFloat return false even though it is stored as kFloatMax. With no samples both flags
    // stay true, so an empty block has to count as finite.
    bool finite = true;
    for (int i = 0; i < n; ++i) finite = finite && std::isfinite(referenceFlush(x[i]));
    bool rawFinite = true;
    for (int i = 0; i < n; ++i) rawFinite = rawFinite && std::isfinite(x[i]);

    std::vector<double> flushed(static_cast<size_t>(n) + 1, 99.0);
    std::vector<float> single(static_cast<size_t>(n) + 1, 99.0f), limited(static_cast<size_t>(n) + 1, 99.0f);
    ASSERT_EQ(brSampleConversion::flush(x, flushed.data(), n), finite) << n;
    ASSERT_EQ(brSampleConversion::flushToFloat(x, single.data(), n), finite) << n;
    ASSERT_EQ(brSampleConversion::allFinite(x, n), rawFinite) << n;
    brSampleConversion::toFloatRange(x, limited.data(), n);
    for (int i = 0; i < n; ++i) {
      ASSERT_EQ(bitsOf(flushed[i]), bitsOf(referenceFlush(x[i]))) << n << " samples, sample " << i << " = " << x[i];
      ASSERT_EQ(bitsOf(single[i]), bitsOf(referenceToFloat(referenceFlush(x[i])))) << n << ", sample " << i;
      ASSERT_EQ(bitsOf(limited[i]), bitsOf(referenceToFloat(x[i]))) << n << ", sample " << i << " = " << x[i];
    }
    ASSERT_EQ(flushed[n], 99.0);
    ASSERT_EQ(single[n], 99.0f);
    ASSERT_EQ(limited[n], 99.0f);
  });
  // In place.
  std::vector<double> x(trickyValues());
  // Source and destination are the same array, so a pass that read an element again after storing
  // it would fail here.
  brSampleConversion::flush(x.data(), x.data(), static_cast<int>(x.size()));
  for (size_t i = 0; i < x.size(); ++i) EXPECT_EQ(bitsOf(x[i]), bitsOf(referenceFlush(trickyValues()[i]))) << i;
}

INSTANTIATE_TEST_SUITE_P(Lanes, SampleConversion, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Avx2" : "Sse2"; });

}  // namespace
