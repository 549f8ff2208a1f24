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
// How often the turning drift is brought back to the unit circle, in samples.
constexpr int renormaliseEvery = 4096;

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

inline double noCurve(double x) { return x; }

// The curve on every channel; with a drift d, curve(x + d) - curve(d), so that
// silence in stays silence out and only the drift's effect on the peaks
// remains (image receives curve(d), computed once for all channels). A full
// scale other than 1 scales the signal to the curve's and back in the same
// pass (a power of two does so exactly).
template <double (*curve)(double), bool scaled>
void curveChannels(double** buffers, int channels, int count, const double* d, double* image, double fullScale) {
  const double down = 1.0 / fullScale;
  if (d) {
    for (int i = 0; i < count; ++i) image[i] = curve(d[i]);
  }
  for (int c = 0; c < channels; ++c) {
    double* x = buffers[c];
    for (int i = 0; i < count; ++i) {
      double v = x[i];
      if constexpr (scaled) v *= down;
      v = d ? curve(v + d[i]) - image[i] : curve(v);
      if constexpr (scaled) v *= fullScale;
      x[i] = v;
    }
  }
}

template <double (*curve)(double)>
void curveChannels(double** buffers, int channels, int count, const double* d, double* image, double fullScale) {
  if (fullScale != 1.0)
    curveChannels<curve, true>(buffers, channels, count, d, image, fullScale);
  else
    curveChannels<curve, false>(buffers, channels, count, d, image, fullScale);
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
  // The step is below 1e-4 radians at any usable rate: a few terms of the
  // series give sine and cosine to the last bit, the same on every platform.
  const double step = driftRadiansPerSecond / rate;
  const double step2 = step * step;
  stepSin = step * (1.0 - step2 / 6.0 * (1.0 - step2 / 20.0 * (1.0 - step2 / 42.0)));
  stepCos = 1.0 - step2 / 2.0 * (1.0 - step2 / 12.0 * (1.0 - step2 / 30.0));
}

void brClipper::reset() {
  driftSin = 0.0;
  driftCos = 1.0;
  sinceRenormalised = 0;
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
  double* d = nullptr;
  if (drifting) {
    // One sine per sample, shared by all channels.
    d = drift.grow(count);
    double s = driftSin;
    double c = driftCos;
    int since = sinceRenormalised;
    for (int i = 0; i < count; ++i) {
      d[i] = s * driftAmplitude;
      const double turned = s * stepCos + c * stepSin;
      c = c * stepCos - s * stepSin;
      s = turned;
      // Back on the unit circle now and then, so that rounding cannot make
      // the drift grow or fade over hours.
      if (++since == renormaliseEvery) {
        const double radius = std::sqrt(s * s + c * c);
        s /= radius;
        c /= radius;
        since = 0;
      }
    }
    driftSin = s;
    driftCos = c;
    sinceRenormalised = since;
  }

  // With drift: the drift added before the curve, and what the drift alone
  // makes of the curve taken off after it (one pass per channel).
  double* image = drifting ? driftImage.grow(count) : nullptr;
  switch (type) {
    case clipHard:
      curveChannels<hardCurve>(buffers, channels, count, d, image, fullScale);
      break;
    case clipSoft:
      curveChannels<softCurve>(buffers, channels, count, d, image, fullScale);
      break;
    case clipAsym:
      curveChannels<asymCurve>(buffers, channels, count, d, image, fullScale);
      break;
    default:
      // No curve: the drift cancels itself.
      curveChannels<noCurve>(buffers, channels, count, d, image, fullScale);
      break;
  }

  // The high-pass after the curve (it is linear: at any full scale it takes
  // off what it would at the curve's own).
  if (drifting && channels > 0) highPass->processBlock(buffers, buffers, &channels, count);
}
