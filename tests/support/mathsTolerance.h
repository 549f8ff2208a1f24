// Values that come out of the C maths library (pow, exp, log10, sin...). On
// Linux glibc gives the same doubles everywhere and the tests compare them
// exactly; the Windows build's library (msvcrt, under wine wine's) rounds
// some of them differently, by an ulp or two: pow(10, -2) is
// 0.010000000000000002 there. So on Windows they agree within kMathsUlps
// units in the last place, and exactly on Linux.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <sstream>

#ifdef _WIN32
constexpr int64_t kMathsUlps = 4;
#else
constexpr int64_t kMathsUlps = 0;
#endif

// How many doubles lie between a and b (0 when equal, huge across signs or for NaN).
inline int64_t ulpsBetween(double a, double b) {
  if (a == b) return 0;
  if (std::isnan(a) || std::isnan(b) || std::signbit(a) != std::signbit(b)) return INT64_MAX;
  int64_t ia, ib;
  std::memcpy(&ia, &a, sizeof a);
  std::memcpy(&ib, &b, sizeof b);
  return ia > ib ? ia - ib : ib - ia;
}

inline testing::AssertionResult mathsEqual(const char* actualText, const char* expectedText, double actual,
                                           double expected) {
  const int64_t apart = ulpsBetween(actual, expected);
  if (apart <= kMathsUlps) return testing::AssertionSuccess();
  std::ostringstream text;
  text.precision(17);
  text << actualText << " is " << actual << ", " << expectedText << " is " << expected << ": " << apart
       << " ulps apart, allowed " << kMathsUlps;
  return testing::AssertionFailure() << text.str();
}

#define EXPECT_MATHS_EQ(actual, expected) EXPECT_PRED_FORMAT2(mathsEqual, actual, expected)
