// Limits a signal to -1 .. +1 with one of three curves. The effect holds two:
// the main clipper in the oversampled domain after the bands (with a slow
// drift offset before the curve and a 2 Hz high-pass after it), and a hard
// output clipper at the host rate without drift, so that nothing the
// decimation or the mid/side decoding adds can exceed full scale.
#pragma once

#include <atomic>
#include <memory>

#include "dsp/brAudioBuffer.h"

class brHighPassFilter;

class brClipper {
 public:
  // Values of the clip type ("Clip Type" choices).
  enum { clipOff = 0, clipHard = 1, clipSoft = 2, clipAsym = 3 };
  // The high-pass has state for this many channels; process() handles no more.
  static constexpr int maxChannels = 2;

  explicit brClipper(double rate);
  ~brClipper();

  brClipper(const brClipper&) = delete;
  brClipper& operator=(const brClipper&) = delete;

  // In place, count samples of each of the first *channelCount buffers.
  // Does nothing while the clip type is Off; unknown types apply drift and
  // high-pass but no curve.
  void process(int count, double** buffers, int* channelCount);
  // Rates that are not finite and positive are ignored.
  void setSampleRate(double rate);
  // Room for blocks of up to frames samples, so that process never allocates.
  void prepare(int frames) {
    drift.grow(frames);
    driftImage.grow(frames);
  }
  // The level the curves saturate at (1 unless the signal runs at another
  // scale, as mid and side do at twice theirs). Powers of two keep the
  // samples below it exactly as they are.
  void setFullScale(double level) { fullScale = level > 0.0 ? level : 1.0; }
  // Drift back to phase 0, high-pass memory cleared.
  void reset();
  // The high-pass memory of one channel cleared; the drift goes on.
  void resetChannel(int channel);

  // Written by the user-interface thread while the audio thread reads it.
  void setClipType(int type) { clipType.store(type, std::memory_order_relaxed); }
  int getClipType() const { return clipType.load(std::memory_order_relaxed); }

  // 0 turns off both the drift and the high-pass.
  void setDriftAmplitude(double amplitude) { driftAmplitude = amplitude; }
  double getDriftAmplitude() const { return driftAmplitude; }

 private:
  std::atomic<int> clipType{clipHard};
  void setDriftStep(double rate);
  // The drift's sine and cosine, turned by one step per sample: additions
  // and multiplications only, so the drift is the same double on every
  // platform (maths libraries round sin differently by an ulp now and then,
  // and the high-pass after the curve carries such a difference on).
  double driftSin = 0.0;
  double driftCos = 1.0;
  double stepSin = 0.0;
  double stepCos = 1.0;
  double driftAmplitude = 0.05;
  // Samples of drift since it was last brought back to the unit circle:
  // counted across blocks, so that every block size gives the same drift.
  int sinceRenormalised = 0;
  double fullScale = 1.0;
  audioBuffer<double> drift{512};
  // The drift through the curve alone, taken off again after the curve: the
  // drift moves where the signal clips but never reaches the output itself.
  audioBuffer<double> driftImage{512};
  std::unique_ptr<brHighPassFilter> highPass;
};
