// Seeded white noise, uniform in [-level, level): the same samples on every
// run, so that a failure replays and bit-exact comparisons stay possible.
#pragma once

#include <cstddef>
#include <random>
#include <vector>

class WhiteNoise {
 public:
  explicit WhiteNoise(unsigned seed, double level = 1.0) : random(seed), uniform(-level, level) {}
  double next() { return uniform(random); }
  std::vector<double> take(size_t n) {
    std::vector<double> v(n);
    for (double& x : v) x = next();
    return v;
  }

 private:
  std::mt19937 random;
  std::uniform_real_distribution<double> uniform;
};

inline std::vector<double> whiteNoise(size_t n, unsigned seed, double level = 1.0) {
  return WhiteNoise(seed, level).take(n);
}
