#include "dsp/brClipper.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "dsp/brBiquadFilter.h"

namespace {

// A sine of pi/4 radians per second: 0.125 Hz at any rate.
constexpr double driftRadiansPerSecond = std::numbers::pi / 4.0;
constexpr double highPassHz = 2.0;
constexpr double fallbackRate = 44100.0;

bool usableRate(double rate) { return std::isfinite(rate) && rate > 0.0; }

// Odd, slope 1 at 0, reaching +-1 with slope 0 at |x| = 3.
inline double softCurve(double x) {
  if (x > 0.0) {
    return x >= 3.0 ? 1.0 : x * (27.0 + x * x) / (27.0 + 9.0 * x * x);
  }
  const double m = -x;
  return m >= 3.0 ? -1.0 : -m * (27.0 + m * m) / (27.0 + 9.0 * m * m);
}

// Soft above 0; below, the soft curve of x squared under a root, so that
// negative peaks reach -1 already at -sqrt(3) while small values stay y = x.
inline double asymCurve(double x) {
  if (x >= 0.0) {
    return softCurve(x);
  }
  const double u = x * x;
  return u >= 3.0 ? -1.0 : -std::sqrt(u * (27.0 + u * u) / (27.0 + 9.0 * u * u));
}

// Comparisons only, so a non-finite sample passes unchanged.
inline double hardCurve(double x) {
  if (x > 1.0) {
    return 1.0;
  }
  if (x < -1.0) {
    return -1.0;
  }
  return x;
}

template <double (*curve)(double)>
void applyCurve(double* x, int count) {
  for (int i = 0; i < count; ++i) {
    x[i] = curve(x[i]);
  }
}

}  // namespace

brClipper::brClipper(double rate) : highPass(std::make_unique<brHighPassFilter>()) {
  if (!usableRate(rate)) {
    rate = fallbackRate;
  }
  setDriftStep(rate);
  highPass->setSampleRate(rate);
  highPass->init(rate, maxChannels);
  // The two-pole high-pass reads frequency and gain only: 2 Hz, Q 0.686.
  highPass->setValues(highPassHz, 0.0, 0.0, 0.0);
  highPass->setSmoothingSteps(1);
}

brClipper::~brClipper() = default;

void brClipper::setSampleRate(double rate) {
  if (!usableRate(rate)) {
    return;
  }
  setDriftStep(rate);
  highPass->setSampleRate(rate);
}

void brClipper::setDriftStep(double rate) {
  const double step = driftRadiansPerSecond / rate;
  stepSin = std::sin(step);
  stepCos = std::cos(step);
}

void brClipper::reset() {
  driftSin = 0.0;
  driftCos = 1.0;
  highPass->reset();
}

void brClipper::resetChannel(int channel) { highPass->resetChannel(channel); }

void brClipper::process(int count, double** buffers, int* channelCount) {
  const int type = getClipType();
  if (type == clipOff || count <= 0 || buffers == nullptr || channelCount == nullptr) {
    return;
  }
  int channels = std::clamp(*channelCount, 0, maxChannels);
  for (int c = 0; c < channels; ++c) {
    if (buffers[c] == nullptr) {
      return;
    }
  }
  const bool drifting = driftAmplitude != 0.0;

  if (drifting) {
    // One sine per sample, shared by all channels.
    double* d = drift.grow(count);
    double s = driftSin;
    double c = driftCos;
    for (int i = 0; i < count; ++i) {
      d[i] = s * driftAmplitude;
      const double turned = s * stepCos + c * stepSin;
      c = c * stepCos - s * stepSin;
      s = turned;
    }
    // Back on the unit circle once per block, so that rounding cannot make
    // the drift grow or fade over hours.
    const double radius = std::sqrt(s * s + c * c);
    driftSin = s / radius;
    driftCos = c / radius;
    for (int c = 0; c < channels; ++c) {
      double* x = buffers[c];
      for (int i = 0; i < count; ++i) {
        x[i] = x[i] + d[i];
      }
    }
  }

  for (int c = 0; c < channels; ++c) {
    switch (type) {
      case clipHard:
        applyCurve<hardCurve>(buffers[c], count);
        break;
      case clipSoft:
        applyCurve<softCurve>(buffers[c], count);
        break;
      case clipAsym:
        applyCurve<asymCurve>(buffers[c], count);
        break;
      default:
        break;
    }
  }

  if (drifting && channels > 0) {
    highPass->processBlock(buffers, buffers, &channels, count);
  }
}
