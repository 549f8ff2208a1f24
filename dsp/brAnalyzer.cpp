#include "dsp/brAnalyzer.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <mutex>
#include <numbers>

#include "platform/fft/brRealFft.h"

namespace {

constexpr int defaultFftSize = 8192;
constexpr int minFftSize = kAnalyzerSizes[0];
constexpr int maxFftSize = kAnalyzerSizes[3];
// The four sizes' windows back to back, smallest first: each size's window
// starts at size - minFftSize, the sum of the smaller sizes.
constexpr int windowValues = 2 * maxFftSize - minFftSize;
constexpr float resetLevel = 1e-16f;
constexpr float floorIncrement = 1e-18f;
constexpr double signalThreshold = 1e-15;

// Far beyond any real rate; keeps the counters, which may reach twice the
// hop, inside int.
constexpr int maxHop = 1 << 29;

// Truncation of rate / 20, kept at least 1 so that feeding always advances.
int hopForRate(double rate) {
  const double h = std::trunc(rate * 0.05);
  if (!(h >= 1.0)) {
    return 1;
  }
  return h >= static_cast<double>(maxHop) ? maxHop : static_cast<int>(h);
}

// Symmetric Blackman windows, computed once for the process and shared
// read-only by every analyser; the last analyser to go releases them. The
// lock is taken by construction and destruction only.
std::mutex windowMutex;
double* windowTables = nullptr;
int windowUsers = 0;

const double* acquireWindows() {
  std::lock_guard<std::mutex> lock(windowMutex);
  if (windowUsers == 0) {
    windowTables = new double[windowValues];
    for (int size = minFftSize; size <= maxFftSize; size *= 2) {
      double* window = windowTables + (size - minFftSize);
      const double denominator = static_cast<double>(size - 1);
      for (int i = 0; i < size; ++i) {
        const double phase = 2.0 * std::numbers::pi * i / denominator;
        window[i] = 0.42 - 0.5 * std::cos(phase) + 0.08 * std::cos(2.0 * phase);
      }
    }
  }
  ++windowUsers;
  return windowTables;
}

void releaseWindows() {
  std::lock_guard<std::mutex> lock(windowMutex);
  if (--windowUsers == 0) {
    delete[] windowTables;
    windowTables = nullptr;
  }
}

}  // namespace

brSpectrumAnalyzer::brSpectrumAnalyzer()
    : ring(maxFftSize),
      spectrum(maxFftSize / 2),
      fft(std::make_unique<brRealFft>(
          std::initializer_list<int>{kAnalyzerSizes[0], kAnalyzerSizes[1], kAnalyzerSizes[2], kAnalyzerSizes[3]})) {
  // Last, so that nothing after it can throw and leave the windows held.
  windows = acquireWindows();
  setFftSize(defaultFftSize);
}

brSpectrumAnalyzer::~brSpectrumAnalyzer() { releaseWindows(); }

bool brSpectrumAnalyzer::isValidFftSize(int size) {
  return size >= minFftSize && size <= maxFftSize && (size & (size - 1)) == 0;
}

void brSpectrumAnalyzer::reset() {
  frameCounter = 0;
  spectrumCounter = hop / -2;
  writePosition = 0;
  std::fill(fft->output(), fft->output() + fftSize, 0.0);
  std::fill(spectrum.data(), spectrum.data() + fftSize / 2, resetLevel);
}

void brSpectrumAnalyzer::setSampleRate(double rate) {
  if (std::isfinite(rate) && rate > 0.0) {
    sampleRate = rate;
    hop = hopForRate(rate);
  }
  reset();
}

void brSpectrumAnalyzer::setFftSize(int size) {
  if (size == fftSize || !isValidFftSize(size)) {
    return;
  }
  fftSize = size;
  window = windows + (size - minFftSize);
  std::fill(ring.data(), ring.data() + size, 0.0);
  reset();
}

void brSpectrumAnalyzer::feed(const double* samples, int count, double gain) {
  if (samples == nullptr) {
    return;
  }
  while (count > 0) {
    int chunk = std::min(count, fftSize - writePosition);
    chunk = std::min(chunk, hop - frameCounter);
    if (gain == 1.0) {
      std::memcpy(ring.data() + writePosition, samples, static_cast<size_t>(chunk) * sizeof(double));
    } else {
      double* to = ring.data() + writePosition;
      for (int i = 0; i < chunk; ++i) {
        to[i] = samples[i] * gain;
      }
    }
    writePosition += chunk;
    if (writePosition >= fftSize) {
      writePosition = 0;
    }
    frameCounter += chunk;
    if (frameCounter >= hop) {
      computeFrame();
      frameCounter = 0;
    }
    // The spectrum counter is not bounded by the chunking, so it may pass hop
    // inside a chunk; restarting it from 0 then only delays its phase.
    spectrumCounter += chunk;
    if (spectrumCounter >= hop) {
      updateSpectrum();
      spectrumCounter = 0;
    }
    samples += chunk;
    count -= chunk;
  }
}

void brSpectrumAnalyzer::computeFrame() {
  const int n = fftSize;
  const int p = writePosition;
  double* w = fft->input();
  const double* r = ring.data();
  const double* win = window;
  // The ring in time order, oldest sample first, windowed on the way.
  for (int i = 0; i < n - p; ++i) {
    w[i] = r[p + i] * win[i];
  }
  for (int i = 0; i < p; ++i) {
    w[n - p + i] = r[i] * win[n - p + i];
  }
  fft->forwardInput(n);
}

void brSpectrumAnalyzer::updateSpectrum() {
  const int half = fftSize / 2;
  const double g = std::pow(10.0, -0.1 * static_cast<double>(getDecay()) * hop / sampleRate);
  double a2 = g * g;
  if (!(a2 <= 1.0)) {
    // Negative or NaN decay: hold.
    a2 = 1.0;
  }
  const float a2f = static_cast<float>(a2);
  const double norm = 1.0 / (static_cast<double>(half) * static_cast<double>(half));
  const double* w = fft->output();
  float* sp = spectrum.data();
  double maximum = -1e12;
  for (int k = 0; k < half; ++k) {
    const double re = w[2 * k];
    // The packed layout keeps the Nyquist bin where bin 0's (always zero)
    // imaginary part would be.
    const double im = k == 0 ? 0.0 : w[2 * k + 1];
    const double power = (re * re + im * im) * norm;
    float s = a2f * sp[k] + floorIncrement;
    // A non-finite frame (NaN in the input) never compares greater, and
    // powers beyond the float range are held at its largest value.
    if (power > s) {
      s = static_cast<float>(std::min(power, static_cast<double>(FLT_MAX)));
    }
    sp[k] = s;
    maximum = std::max(maximum, static_cast<double>(s));
  }
  if (maximum >= signalThreshold) {
    signalFlag = true;
  }
}

bool brSpectrumAnalyzer::readAndClearSignalFlag() {
  const bool flag = signalFlag;
  signalFlag = false;
  return flag;
}

float brSpectrumAnalyzer::levelDb(int bin) const { return 10.0f * std::log10(2.0f * spectrum[bin]); }

int brSpectrumAnalyzer::getCurve(float fmin, float fmax, int count, float* xOut, float* dbOut) const {
  if (count < 1 || xOut == nullptr || dbOut == nullptr || !(fmin > 0.0f) || !(fmax > fmin) || !std::isfinite(fmax)) {
    return 0;
  }
  const int half = fftSize / 2;
  const float binHz = static_cast<float>(sampleRate) / static_cast<float>(fftSize);
  const float l0 = std::log2(fmin);
  const float span = std::log2(fmax / fmin);
  const float step = 1.0f / static_cast<float>(count);

  // Phase one: points denser than bins, each interpolated in dB between the
  // two bins around it. Ends where consecutive points skip a bin.
  int j = 0;
  int prev = -1;
  float lo = 0.0f;
  float hi = 0.0f;
  while (j < count) {
    const float position = static_cast<float>(j) / static_cast<float>(count);
    const float o = std::exp2(l0 + span * position) / binHz;
    // Also keeps the conversion below in range.
    if (!(o < static_cast<float>(half - 1))) {
      break;
    }
    const int index = static_cast<int>(o);
    const float frac = o - static_cast<float>(index);
    if (prev >= 0 && index - prev > 1) {
      break;
    }
    xOut[j] = position;
    if (index != prev) {
      lo = prev < 0 ? levelDb(index) : hi;
      hi = levelDb(index + 1);
    }
    dbOut[j] = lo * (1.0f - frac) + frac * hi;
    prev = index;
    ++j;
  }

  // Phase two: bins denser than points; each point sits on a bin and shows
  // the highest bin since the previous point.
  if (j >= 1 && prev < half) {
    float t = -1e12f;
    float u = xOut[j - 1] + step;
    for (int i = prev; i < half && j < count; ++i) {
      t = std::max(t, 2.0f * spectrum[i]);
      const float x = (std::log2(static_cast<float>(i) * binHz) - l0) / span;
      if (u <= x) {
        xOut[j] = x;
        dbOut[j] = 10.0f * std::log10(t);
        ++j;
        u += step;
        t = -1000000.0f;
      }
    }
  }
  return j;
}
