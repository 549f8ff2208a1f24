// What every bench shares, so that the times of different plug-ins and
// plug-in formats compare: the input (fixed pseudo-random pink noise), the
// timing (a warm-up pass, then the median of several) and the report line.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <vector>

inline void benchPinkNoise(std::vector<float>& left, std::vector<float>& right) {
  uint32_t seed = 0x1234567u;
  double b[2][3] = {};
  for (size_t i = 0; i < left.size() && i < right.size(); ++i) {
    for (int c = 0; c < 2; ++c) {
      seed = seed * 1664525u + 1013904223u;
      double white = static_cast<double>(seed) / 2147483648.0 - 1.0;
      b[c][0] = 0.99765 * b[c][0] + white * 0.0990460;
      b[c][1] = 0.96300 * b[c][1] + white * 0.2965164;
      b[c][2] = 0.57000 * b[c][2] + white * 1.0526913;
      float pink = static_cast<float>((b[c][0] + b[c][1] + b[c][2] + white * 0.1848) * 0.1);
      (c ? right : left)[i] = pink;
    }
  }
}

// The median time of one pass over the input, in seconds, after a warm-up
// pass (caches, glides, buffer growth).
template <typename Pass>
double benchMedianSeconds(Pass pass, int runs) {
  pass();
  std::vector<double> times;
  for (int r = 0; r < runs; ++r) {
    auto t0 = std::chrono::steady_clock::now();
    pass();
    auto t1 = std::chrono::steady_clock::now();
    times.push_back(std::chrono::duration<double>(t1 - t0).count());
  }
  std::sort(times.begin(), times.end());
  return times[times.size() / 2];
}

// bench/compare reads the real-time fraction from this line.
inline void benchReport(const char* name, double median, double seconds, long frames, int runs) {
  const double perSecond = median / seconds;
  printf("%s: %.6f s per second of stereo audio (real-time fraction %.7f, %.2f ns per sample), median of %d\n", name,
         perSecond, perSecond, median / static_cast<double>(frames) * 1e9, runs);
}
