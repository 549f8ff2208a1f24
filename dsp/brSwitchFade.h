// The output's gain around a switch that the signal path cannot make while
// sound flows through it (a new oversampling factor, a new stereo mode, a new
// rate): fade the old path out, switch in silence, fade the new path in.
// Linear ramps, counted in host-rate samples.
#pragma once

#include <algorithm>

class brSwitchFade {
 public:
  enum class Phase { idle, fadingOut, silent, fadingIn };

  Phase getPhase() const { return phase; }
  bool isIdle() const { return phase == Phase::idle; }

  void fadeOut(int samples) { start(Phase::fadingOut, samples); }
  void fadeIn(int samples) { start(Phase::fadingIn, samples); }
  // Samples until a fade-out reaches silence (0 when none runs).
  int samplesToSilence() const { return phase == Phase::fadingOut ? length - position : 0; }
  // True once a fade-out has reached silence: the moment to switch.
  bool reachedSilence() const { return phase == Phase::silent; }

  // Scales count samples of each buffer, advancing the fade.
  void apply(double* const* buffers, int channels, int count) {
    if (phase == Phase::idle || count <= 0) return;
    for (int i = 0; i < count; ++i) {
      double gain = 1.0;
      if (phase == Phase::fadingOut || phase == Phase::fadingIn) {
        ++position;
        const double travelled = static_cast<double>(position) / length;
        gain = phase == Phase::fadingOut ? 1.0 - travelled : travelled;
        if (position >= length) phase = phase == Phase::fadingOut ? Phase::silent : Phase::idle;
      } else if (phase == Phase::silent) {
        gain = 0.0;
      } else {
        gain = 1.0;
      }
      for (int c = 0; c < channels; ++c) buffers[c][i] *= gain;
    }
  }

 private:
  void start(Phase p, int samples) {
    phase = p;
    position = 0;
    length = std::max(samples, 1);
  }

  Phase phase = Phase::idle;
  int position = 0;
  int length = 1;
};
