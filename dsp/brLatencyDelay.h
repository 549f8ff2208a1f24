// The delay that lines the output up with the analysers ("Match FFT Delay").
// Every sample the path delivers goes into a history long enough for the
// longest delay, whether the delay is on or not; switching it on, off or to
// another length then cross-fades between two taps of that history, so the
// output neither starts from silence nor jumps.
#pragma once

#include "dsp/brAudioBuffer.h"

class brLatencyDelay {
 public:
  static constexpr int maxChannels = 2;

  // Allocates the history for delays of up to longest samples.
  explicit brLatencyDelay(int longest);

  // The delay to reach, 0..longest samples; the audio thread fades to it.
  void setDelay(int samples);
  int getDelay() const { return target; }
  // Length of a cross-fade, in samples (at least 1).
  void setFadeLength(int samples) { fadeLength = samples > 0 ? samples : 1; }

  // Whether the output is the input as it is (no delay, no fade).
  bool passesThrough() const { return current == 0 && target == 0 && fadePosition == 0; }
  // While it passes through: the block only goes into the history.
  void record(double* const* x, int channels, int frames);
  // Or written straight into it: room up to the end of the ring, where
  // channel c's next sample goes, and the step past what was written.
  int roomBeforeWrap() const { return size - writePosition; }
  double* recordPosition(int channel) { return history[channel].data() + writePosition; }
  void advance(int frames) { writePosition = (writePosition + frames) % size; }
  // In place: each channel into the history and replaced by the delayed
  // (or cross-faded) signal. Every channel runs from the same position.
  void process(double** x, int channels, int frames);

  // Empty history, the delay at its target at once.
  void clear();
  // One channel's history emptied; the other goes on.
  void clearChannel(int channel);

 private:
  void run(double** x, int channels, int frames, int from, int to, int fadeFrom);

  audioBuffer<double> history[maxChannels];
  int size = 1;
  int writePosition = 0;
  int current = 0;       // the delay heard
  int next = 0;          // the delay fading in
  int target = 0;        // the delay asked for
  int fadePosition = 0;  // samples into the fade from current to next; 0: none
  int fadeLength = 1;
};
