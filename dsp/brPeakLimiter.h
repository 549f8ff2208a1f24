// Keeps the host-rate output of the oversampled path within full scale
// without clipping it again. A hard clip at the host rate would fold the
// overshoot of the band-limited (decimated) signal back into the audio band;
// this limiter looks ahead instead: the gain 1/|x| of every sample, held at
// its minimum over a window, released slowly and smoothed by two moving
// averages, reaches each peak's own gain by the time the delayed peak goes
// out, so |y| <= 1 with a gain that moves smoothly (a steady sine gets a
// steady gain).
//
// The gain runs in integer steps of 2^-40 (exact sums, so that no rounding
// builds up and every platform and block size gives the same samples); each
// target is rounded down by a step, so the scaled samples stay strictly
// within full scale and the hard clip behind them never engages.
#pragma once

#include <cstdint>

class brPeakLimiter {
 public:
  static constexpr int maxChannels = 2;
  // Length of each moving average, in samples (a power of two: the averages
  // are then exact).
  static constexpr int smoothingLength = 8;
  // The window the target gain is held over: what both averages span.
  static constexpr int holdLength = 2 * smoothingLength - 1;
  // The look-ahead: how far the signal is delayed, in samples.
  static constexpr int latency = holdLength - 1;

  explicit brPeakLimiter(double rate = 44100.0);

  // The release follows the rate (rates that are not finite and positive
  // are ignored).
  void setSampleRate(double rate);

  // In place: every channel delayed by latency samples. With limiting on it
  // is also scaled to stay within +-1 (a hard clip behind as a backstop);
  // off, the gain is still followed, so that switching limiting on needs no
  // time to settle.
  void process(double** x, int channels, int frames, bool limiting);

  // Empty delay and the gain at 1.
  void reset();
  void resetChannel(int channel);

 private:
  static constexpr int64_t unity = int64_t{1} << 40;

  struct Channel {
    double delay[latency] = {};
    int delayPosition = 0;
    // Samples in so far (the hold's positions count from here).
    int64_t position = 0;
    // Held minimum, in blocks of holdLength targets: the minimum of the
    // current block so far, and the suffix minima of the block before (a
    // window ends in one block and starts in the one before).
    int64_t blockTargets[holdLength] = {};
    int64_t suffixMinimum[holdLength + 1] = {};
    int64_t prefixMinimum = unity;
    int blockOffset = 0;
    // The held minimum after the release.
    int64_t released = unity;
    // The two moving averages: their last entries and their sums.
    int64_t first[smoothingLength] = {};
    int64_t second[smoothingLength] = {};
    int64_t firstSum = 0;
    int64_t secondSum = 0;
    int averagePosition = 0;
    // No target below 1 anywhere in the state: the gain is 1 and stays so
    // until a sample above full scale comes in.
    bool idle = true;

    void reset();
  };

  template <bool limiting>
  void run(Channel& ch, double* x, int frames) const;
  // While idle: delays the samples from x on up to the first above full
  // scale, in stretches; returns how many it took.
  static int passQuiet(Channel& ch, double* x, int frames);
  double follow(Channel& ch, double a) const;

  // The release rises by (1 - held) * 2^-releaseShift per sample, or 2^-24.
  int releaseShift = 11;
  Channel channels_[maxChannels];
};
