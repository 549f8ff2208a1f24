/*
 * Runs each channel through four second-order sections in series, with shared coefficients and
 * separate memories. setRegion only stores targets; process moves the working edges towards them
 * and redesigns, while reset jumps there. The coefficients start at zero, so setSampleRate or
 * reset must come before process.
 */
#include "dsp/brListenFilter.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "dsp/brBiquadStep.h"
#include "dsp/brFilter.h"

namespace {

// The Q of the two sections of a fourth-order Butterworth response.
constexpr double kButterworthQ[2] = {0.54119610014619701, 1.3065629648763766};
// The share of the way an edge moves at each update (about 6 ms to settle
// within a percent at 48 kHz).
constexpr double kGlideShare = 0.25;
constexpr double kLowestEdge = 10.0;
constexpr double kHighestShare = 0.45;

// Writes b0, b1, b2, a1, a2, each divided by a0. Both kinds share the denominator; the numerator
// puts a double zero at 0 Hz for the high-pass and at half the rate for the low-pass.
void designSection(double f, double rate, double q, bool highPass, double* c) {
  const double w0 = 2.0 * std::numbers::pi * f / rate;
  const double cs = std::cos(w0), alpha = std::sin(w0) / (2.0 * q);
  const double a0 = 1.0 + alpha;
  const double b1 = highPass ? -(1.0 + cs) : 1.0 - cs;
  const double b0 = (highPass ? 1.0 + cs : 1.0 - cs) * 0.5;
  c[0] = b0 / a0;
  c[1] = b1 / a0;
  c[2] = b0 / a0;
  c[3] = -2.0 * cs / a0;
  c[4] = (1.0 - alpha) / a0;
}

}  // namespace

void brListenFilter::setSampleRate(double rate) {
  if (rate > 0.0) sampleRate = rate;
  reset();
}

double brListenFilter::clampEdge(double f) const {
  // std::clamp needs its bounds in order: at a rate of 20 the upper one would be 9, so it is
  // raised to 10.
  return std::clamp(f, kLowestEdge, std::max(kLowestEdge, kHighestShare * sampleRate));
}

void brListenFilter::setRegion(double lowerEdge, double upperEdge) {
  // NaN fails the comparison and infinity fails isfinite, so both fall back as zero does.
  targetLower = lowerEdge > 0.0 && std::isfinite(lowerEdge) ? clampEdge(lowerEdge) : kLowestEdge;
  targetUpper =
      upperEdge > 0.0 && std::isfinite(upperEdge) ? clampEdge(upperEdge) : clampEdge(kHighestShare * sampleRate);
}

void brListenFilter::reset() {
  lower = clampEdge(targetLower);
  upper = clampEdge(targetUpper);
  design();
  for (auto& channel : state)
    for (auto& section : channel) section[0] = section[1] = 0.0;
  untilUpdate = kUpdateSamples;
}

void brListenFilter::design() {
  for (int s = 0; s < 2; ++s) {
    designSection(lower, sampleRate, kButterworthQ[s], true, coefficients[s]);
    designSection(upper, sampleRate, kButterworthQ[s], false, coefficients[2 + s]);
  }
}

void brListenFilter::process(double* ch0, double* ch1, int frames) {
  double* channels[2] = {ch0, ch1};
  for (int i = 0; i < frames;) {
    // Pieces end on update boundaries: 100 frames after a reset run as 32, 32, 32 and 4, leaving
    // 28 for the next block.
    const int n = std::min(frames - i, untilUpdate);
    for (int c = 0; c < 2; ++c) {
      double* x = channels[c];
      if (!x) continue;
      double(&z)[kSections][2] = state[c];
      for (int k = i; k < i + n; ++k) {
        double y = x[k];
        for (int s = 0; s < kSections; ++s) biquadStep(y, y, coefficients[s], z[s][0], z[s][1], kFilterFlushOffset);
        x[k] = y;
      }
    }
    i += n;
    untilUpdate -= n;
    if (untilUpdate > 0) continue;
    untilUpdate = kUpdateSamples;
    if (lower == targetLower && upper == targetUpper) continue;
    // A geometric step: from 100 Hz towards 1600 Hz the first update gives 100 * 16^0.25 = 200 Hz.
    lower *= std::pow(targetLower / lower, kGlideShare);
    upper *= std::pow(targetUpper / upper, kGlideShare);
    // The steps only approach the target, so an edge within about 0.01 percent lands on it; the
    // equality test above can then stop the redesigns.
    if (std::fabs(std::log(targetLower / lower)) < 1e-4) lower = targetLower;
    if (std::fabs(std::log(targetUpper / upper)) < 1e-4) upper = targetUpper;
    design();
  }
}
