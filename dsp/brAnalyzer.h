// Turns a stream of samples into the smoothed, peak-held power spectrum the
// display draws behind the filter curves. Every hop samples (20 times a second)
// the last N samples are windowed (Blackman) and transformed; about half a hop
// later the displayed spectrum decays by the decay setting and takes up any
// bin whose new power is higher.
//
// Threads: feed() runs on the audio thread, setFftSize() on the parameter
// thread, getCurve() on the user-interface thread; the owner serialises them
// with its analyser lock. setDecay() alone may be called without it.
//
// Everything an analyser needs for any of its sizes is allocated by the
// constructor (the transforms for all four sizes, buffers for the largest), so
// that no operation but construction and destruction allocates or takes a
// lock: hosts change the size on their audio thread. The windows and the FFT
// plans are read-only and shared by all analysers of the process.
#pragma once

#include <atomic>
#include <memory>

#include "dsp/brAudioBuffer.h"

class brRealFft;

// The lengths an analyser runs at, shortest first.
inline constexpr int kAnalyzerSizes[] = {4096, 8192, 16384, 32768};

class brSpectrumAnalyzer {
 public:
  brSpectrumAnalyzer();
  ~brSpectrumAnalyzer();

  brSpectrumAnalyzer(const brSpectrumAnalyzer&) = delete;
  brSpectrumAnalyzer& operator=(const brSpectrumAnalyzer&) = delete;

  // Restarts the counters, clears the transform and sets every displayed
  // value to 1e-16; the ring keeps its samples.
  void reset();
  // Rates that are not finite and positive are ignored (the reset still happens).
  void setSampleRate(double rate);
  // One of 4096, 8192, 16384, 32768; the current size or any other value
  // changes nothing. A new size zeroes the ring and resets.
  void setFftSize(int size);
  int getFftSize() const { return fftSize; }
  // The held spectrum falls by 2 * decay dB per second; 0 holds peaks for
  // ever, and so do negative and NaN values.
  void setDecay(float value) { decay.store(value, std::memory_order_relaxed); }
  float getDecay() const { return decay.load(std::memory_order_relaxed); }

  // Each sample is taken times gain (mid and side come in at twice their level).
  void feed(const double* samples, int count, double gain = 1.0);

  // Up to count points of the displayed spectrum on a logarithmic axis from
  // fmin to fmax: xOut the position on that axis (0..1, the last points may
  // lie beyond 1), dbOut the level, 10 log10(2 * value). Returns the number of
  // points written; 0 for count < 1 or a range that is not 0 < fmin < fmax.
  int getCurve(float fmin, float fmax, int count, float* xOut, float* dbOut) const;

  // True when a spectrum update since the last call had a maximum of at
  // least 1e-15; clears the flag.
  bool readAndClearSignalFlag();

  int getHop() const { return hop; }
  double getSampleRate() const { return sampleRate; }
  // fftSize / 2 values.
  const float* getSpectrum() const { return spectrum.data(); }
  int getSpectrumSize() const { return fftSize / 2; }

  static bool isValidFftSize(int size);

 private:
  friend struct brSpectrumAnalyzerProbe;  // lets tests place a known spectrum

  void computeFrame();
  void updateSpectrum();
  float levelDb(int bin) const;

  int frameCounter = 0;
  int spectrumCounter = 0;
  int writePosition = 0;
  int fftSize = 0;
  int hop = 2205;
  bool signalFlag = false;
  audioBuffer<double> ring;     // the largest size
  audioBuffer<float> spectrum;  // half the largest size
  // Every size; the windowed frame goes into its input, and its output holds
  // the last frame's transform until the next.
  std::unique_ptr<brRealFft> fft;
  const double* windows = nullptr;  // shared, every size (see the .cpp)
  const double* window = nullptr;   // fftSize values of windows
  double sampleRate = 44100.0;
  std::atomic<float> decay{100.0f};
};
