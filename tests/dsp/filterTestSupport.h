// Shared helpers of the filter tests: one object of every band type, block
// processing of whole signals, and response measurement by impulse and DFT.
#pragma once

#include <cmath>
#include <complex>
#include <functional>
#include <memory>
#include <numbers>
#include <random>
#include <string>
#include <vector>

#include "dsp/brBiquadFilter.h"
#include "dsp/brGainFilter.h"
#include "dsp/brSinglePoleFilter.h"
#include "tests/support/noise.h"

namespace filtertest {

using FilterPtr = std::unique_ptr<brFilter>;
using Channels = std::vector<std::vector<double>>;

// One default object of every band type, in type-number order.
inline std::vector<FilterPtr> allTypes() {
  std::vector<FilterPtr> v;
  v.emplace_back(new brGainFilter);
  v.emplace_back(new brPeakingEq);
  v.emplace_back(new br6dbLowpassFilter);
  v.emplace_back(new br6dbHighpassFilter);
  v.emplace_back(new brLowPassFilter);
  v.emplace_back(new brHighPassFilter);
  v.emplace_back(new brNotchFilter);
  v.emplace_back(new brBandPassFilter);
  v.emplace_back(new brLowShelfFilter);
  v.emplace_back(new brHighShelfFilter);
  return v;
}

inline FilterPtr makeType(const std::string& name) {
  for (auto& f : allTypes())
    if (name == f->getName()) return FilterPtr(f->newInstance());
  return nullptr;
}

// Ends every glide and silences the state, so the next block takes the
// fixed-coefficient path (a gain glide, which reset leaves alone, is ticked out).
inline void settle(brFilter& f) {
  f.reset();
  for (int t = 0; t < 1000000 && f.isRamping(); ++t) f.tickSmoothing();
}

// Filters whole signals in place, in blocks of blockSize.
inline void process(brFilter& f, Channels& x, int blockSize) {
  int channels = static_cast<int>(x.size());
  const int n = static_cast<int>(x[0].size());
  std::vector<double*> p(x.size());
  for (int start = 0; start < n; start += blockSize) {
    const int len = std::min(blockSize, n - start);
    for (size_t c = 0; c < x.size(); ++c) p[c] = x[c].data() + start;
    f.processBlock(p.data(), p.data(), &channels, len);
  }
}

inline Channels noise(int channels, int n, unsigned seed, double amplitude = 1.0) {
  WhiteNoise source(seed, amplitude);
  Channels x;
  for (int c = 0; c < channels; ++c) x.push_back(source.take(static_cast<size_t>(n)));
  return x;
}

inline double dB(double linear) { return 20.0 * std::log10(linear); }

// Magnitude response in dB at the given frequencies, measured from the
// filter's impulse response (a settled filter, one channel) by a direct DFT.
inline std::vector<double> measureResponse(brFilter& f, const std::vector<double>& hz, int length = 1 << 15) {
  f.init(f.getSampleRate(), 1);
  settle(f);
  Channels h(1, std::vector<double>(length, 0.0));
  h[0][0] = 1.0;
  process(f, h, 512);
  std::vector<double> out;
  for (double freq : hz) {
    const double w = 2.0 * std::numbers::pi * freq / f.getSampleRate();
    std::complex<double> sum = 0.0;
    for (int n = 0; n < length; ++n) sum += h[0][n] * std::polar(1.0, -w * n);
    out.push_back(dB(std::abs(sum)));
  }
  return out;
}

// getResponse queried one frequency at a time, so no display override applies.
inline std::vector<double> reportedResponse(brFilter& f, const std::vector<double>& hz) {
  std::vector<double> out;
  for (double freq : hz) {
    float v = static_cast<float>(freq);
    int one = 1;
    f.getResponse(&v, &one);
    out.push_back(v);
  }
  return out;
}

}  // namespace filtertest
