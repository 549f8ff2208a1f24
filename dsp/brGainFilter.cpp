#include "dsp/brGainFilter.h"

#include <algorithm>
#include <cmath>

brGainFilter::brGainFilter() {
  blockKernel = BlockKernel::gain;
  // A new band starts at unity and glides to its gain.
  factorRamp.current = 1.0;
  factorRamp.target = 1.0;
}

void brGainFilter::processBlock(double** in, double** out, int* channelCount, int sampleFrames) {
  processSegment(in, out, channelCount, 0, sampleFrames);
}

// Once the glide ends inside a block the rest of it takes the plain multiply:
// the ticks left would change nothing.
void brGainFilter::processSegment(double** in, double** out, int* channelCount, int from, int to) {
  const int channels = *channelCount;
  int i = std::max(from, 0);
  while (ramping && i < to) {
    brGainFilter::tickSmoothing();
    for (int c = 0; c < channels; ++c) out[c][i] = in[c][i] * factor;
    ++i;
  }
  const double k = factor;
  for (int c = 0; c < channels; ++c) {
    const double* x = in[c];
    double* y = out[c];
    for (int j = i; j < to; ++j) y[j] = x[j] * k;
  }
}

void brGainFilter::setSmoothingSteps(int steps) { factorRamp.setSteps(steps); }

// A gain whose factor does not fit a double (beyond about +6000 dB, or
// non-finite) gives unity, and a 0 dB curve, rather than an infinite or NaN
// output.
void brGainFilter::updateCoefficients() {
  const double v = std::pow(10.0, 0.05 * gain);
  unityFallback = !std::isfinite(v);
  factorRamp.retarget(unityFallback ? 1.0 : v);
  ramping = true;
}

void brGainFilter::getResponse(float* values, int* count) {
  for (int i = 0; i < *count; ++i) values[i] = brToFloat(unityFallback ? 0.0 : gain);
}

void brGainFilter::tickSmoothing() {
  if (!ramping) return;
  const bool finished = factorRamp.tick();
  factor = factorRamp.current;
  if (finished) ramping = false;
}

void brGainFilter::completeGlide() {
  if (!ramping) return;
  factorRamp.finish();
  factor = factorRamp.current;
  ramping = false;
}

double brGainFilter::processSample(double* x, int*) { return *x * factor; }
