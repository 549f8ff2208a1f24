// Small numeric helpers shared by the parameters, the engine and the display.
#pragma once

#include <cmath>
#include <limits>

// Truncation toward zero that is defined for every input: NaN gives 0 and
// values beyond the int range saturate (a plain cast would be undefined).
inline int brTruncate(double x) {
  if (std::isnan(x)) return 0;
  if (x >= 2147483647.0) return std::numeric_limits<int>::max();
  if (x <= -2147483648.0) return std::numeric_limits<int>::min();
  return static_cast<int>(x);
}

// log2 and 2^x as the parameter mappings define them.
inline double brLog2(double x) { return std::log(x) * 1.4426950408889634; }
inline double brExp2(double x) { return std::pow(2.0, x); }
