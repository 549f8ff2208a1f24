// The second-order family: five gliding coefficients (a0 normalised to 1),
// per-channel, per-stage transposed direct-form-II state, and the seven band
// designs that differ only in how they compute those coefficients.
//
// A small change of the settings glides the five coefficients linearly to
// the new design. A large one (many octaves, many decibels) cannot: the
// straight line between two distant sets of coefficients passes through
// filters of high gain or poles near the unit circle, and the states of the
// recursion, built for one design, meet another. Such a glide walks the
// settings instead (frequency, Q and bandwidth on a logarithmic scale, gain
// in decibels), designing a filter at every short step and gliding the
// coefficients linearly between neighbouring designs; the last step lands on
// the design of the new settings themselves.
#pragma once

#include <memory>
#include <vector>

#include "dsp/brFilter.h"

class brBiquadFilter : public brFilter {
 public:
  brBiquadFilter() { blockKernel = BlockKernel::biquad; }
  ~brBiquadFilter() override;

  // The settings a design reads, at a rate.
  struct DesignPoint {
    double frequency, gain, q, bandwidth, sampleRate;
  };

  void updateCoefficients() override;
  void processBlock(double** in, double** out, int* channelCount, int sampleFrames) override;
  void setSmoothingSteps(int steps) override;
  void setChannelCount(int channels) override;
  void reset() override;
  void resetChannel(int channel) override;
  void getResponse(float* values, int* count) override;
  void tickSmoothing() override;
  void completeGlide() override;
  double processSample(double* x, int* channel) override;

  // Inspection (tests, tools): channels with state, the two states of a
  // stage (0-based) of a channel, and the ramps in the order b0 b1 b2 a1 a2.
  int getChannelCount() const { return static_cast<int>(state.size()); }
  double getState1(int channel, int stage) const { return state[channel].z[stage][0]; }
  double getState2(int channel, int stage) const { return state[channel].z[stage][1]; }
  const brRamp& getRamp(int index) const { return ramps[index]; }

  // Pieces of a block and fused runs of bands (brFilterCascade).
  // processBlock is processSegment over the whole block, then finishBlock;
  // consecutive segments give the samples and state of one whole block.
  void processSegment(double** in, double** out, int* channelCount, int from, int to);
  void finishBlock(int channelCount);
  // Samples until a glide in progress ends (0 when none runs; 1 when the
  // flag is set but every ramp has already landed).
  int glideLength() const;
  // Into how many steps a glide from where the filter is heading to the
  // settings `to` would be cut (1: a plain glide of the coefficients).
  int glideStepsTo(const DesignPoint& to);
  // Steps of the glide in progress through the settings (1 for a plain
  // coefficient glide or none).
  int glideSteps() const { return course->walk.steps; }
  // The stages a block runs (0: the signal passes unchanged).
  int blockStages() const { return processingStages(); }
  struct Coefficients {
    double b0, b1, b2, a1, a2;
  };
  // The coefficients the fixed path filters with.
  Coefficients workingCoefficients() const { return {b0, b1, b2, a1, a2}; }
  // The two states {z1, z2} of a stage (0-based) of a channel with state.
  double* stageState(int channel, int stage) { return state[static_cast<size_t>(channel)].z[stage]; }

 protected:
  enum { kB0, kB1, kB2, kA1, kA2, kRampCount };

  // The normalised coefficients {b0, b1, b2, a1, a2} of the type's design at
  // p; false, with pass-through in c, where the design is not defined.
  virtual bool designAt(const DesignPoint& p, double* c);
  // True when the settings the type reads (getFlags) lie where every
  // second-order design is defined: 0 < frequency < sampleRate / 2, a finite
  // gain, Q and bandwidth finite and above 0.
  bool designInDomain(const DesignPoint& p);
  DesignPoint settings() const { return {frequency, gain, Q, bandwidth, sampleRate}; }
  // The stage count a design of a type with these flags divides the gain
  // by: the stack count it runs, at least 1.
  int designStagesFor(uint32_t flags) const {
    if (!(flags & kFilterUsesStack)) return 1;
    return stack >= 1 && stack <= kFilterMaxStages ? stack : 1;
  }
  // A type's updateCoefficients: Design (the type's design, with its flags
  // known here) of the current settings into finalDesign, and the glide to
  // it. Defined where the types' designs are.
  template <bool (*Design)(const DesignPoint&, int, double*), uint32_t Flags>
  void designAndGlide();
  // getFlags without the virtual call (a type's flags never change).
  uint32_t typeFlags() {
    if (!flagsKnown) {
      knownFlags = getFlags();
      flagsKnown = true;
    }
    return knownFlags;
  }

  std::vector<brChannelState<2>> state;
  brRamp ramps[kRampCount];
  double b0 = 0.0, b1 = 0.0, b2 = 0.0, a1 = 0.0, a2 = 0.0;  // working coefficients
  bool passThrough = false;                                 // the last design fell back to pass-through
  // The design of the current settings, the one a glide ends on (after the
  // fields every block reads, so that those stay together).
  double finalDesign[kRampCount] = {};

 private:
  // One tick of the ramps; ramping drops at the end of each step of a walk.
  void tickStep() {
    const bool finished = tickRamps(ramps);
    b0 = ramps[kB0].current;
    b1 = ramps[kB1].current;
    b2 = ramps[kB2].current;
    a1 = ramps[kA1].current;
    a2 = ramps[kA2].current;
    if (finished) ramping = false;
  }
  // After a step of a walk ended: the next one, if any; true when it began.
  __attribute__((noinline)) bool continueWalk();
  // Glides every ramp to c[i] over ticks (at least 1) ticks; perTick is
  // 1 / ticks.
  void retargetRamps(const double* c, int ticks, double perTick);
  // The glide to finalDesign once the design is in it (real: not the
  // pass-through fallback), for a type with these flags. A move within the
  // limits of a straight glide is decided here with comparisons only.
  void glideToFinalDesign(bool real, uint32_t flags);
  // The rest of it, for a move beyond those limits: walks, or glides
  // straight where the steps come out as one.
  __attribute__((noinline)) void glideFar(uint32_t flags);
  // A straight glide to finalDesign from where the coefficients are.
  void glideStraight(bool real);
  // Every glide at its end at once: the final design in place.
  void landOnFinalDesign();
  // Into how many steps a glide from one design to another is cut.
  int walkSteps(const DesignPoint& from, const DesignPoint& to, uint32_t flags);
  // Starts the next step of the walk: designs there (the last step: the
  // final design) and glides the coefficients to it.
  void nextWalkStep();

  uint32_t knownFlags = 0;
  bool flagsKnown = false;
  // Where a glide is going, kept apart from the fields every block reads:
  // the settings whose design the coefficients are heading for (valid: a
  // real design, not the pass-through fallback), and a glide through the
  // settings: from..to in `steps` steps of `ticks` samples, `taken` steps
  // begun so far.
  struct Walk {
    DesignPoint from{}, to{};
    int steps = 1, taken = 1, ticks = 0;
  };
  struct Course {
    DesignPoint heading{};
    bool headingValid = false;
    Walk walk;
    double perGlideTick = 1.0 / brRamp{}.steps;  // 1 / the ramps' length, kept by setSmoothingSteps
  };
  std::unique_ptr<Course> course = std::make_unique<Course>();
};

// Peaking bell: gain G at the centre, bandwidth in octaves; a stack reaches G in total.
class brPeakingEq : public brBiquadFilter {
 public:
  brFilter* newInstance() override { return new brPeakingEq; }
  const char* getName() override { return "Peaking EQ"; }
  static constexpr uint32_t kFlags = kFilterUsesBandwidth | kFilterUsesGain | kFilterUsesStack;
  uint32_t getFlags() override { return kFlags; }
  bool designAt(const DesignPoint& p, double* c) override;
  void updateCoefficients() override;
  void getResponse(float* values, int* count) override;
};

// Two-pole low-pass (bilinear); the gain setting sets the resonance.
class brLowPassFilter : public brBiquadFilter {
 public:
  brFilter* newInstance() override { return new brLowPassFilter; }
  const char* getName() override { return "2P Lowpass"; }
  static constexpr uint32_t kFlags = kFilterLowPass | kFilterUsesGain | kFilterUsesStack;
  uint32_t getFlags() override { return kFlags; }
  bool designAt(const DesignPoint& p, double* c) override;
  void updateCoefficients() override;
};

// Two-pole high-pass; the gain setting sets the resonance (0 dB gives Q 0.686).
class brHighPassFilter : public brBiquadFilter {
 public:
  brFilter* newInstance() override { return new brHighPassFilter; }
  const char* getName() override { return "2P Highpass"; }
  static constexpr uint32_t kFlags = kFilterHighPass | kFilterUsesGain | kFilterUsesStack;
  uint32_t getFlags() override { return kFlags; }
  bool designAt(const DesignPoint& p, double* c) override;
  void updateCoefficients() override;
};

// Band-pass with a constant 0 dB peak; a stack makes the skirts steeper.
class brBandPassFilter : public brBiquadFilter {
 public:
  brFilter* newInstance() override { return new brBandPassFilter; }
  const char* getName() override { return "Bandpass"; }
  static constexpr uint32_t kFlags = kFilterUsesBandwidth | kFilterUsesStack;
  uint32_t getFlags() override { return kFlags; }
  bool designAt(const DesignPoint& p, double* c) override;
  void updateCoefficients() override;
};

// Band-reject, always one stage: alpha = sin(w0) / (8 Q), so the set Q acts
// four times narrower than with 2 Q.
class brNotchFilter : public brBiquadFilter {
 public:
  brNotchFilter();
  brFilter* newInstance() override { return new brNotchFilter; }
  const char* getName() override { return "Bandreject"; }
  static constexpr uint32_t kFlags = kFilterUsesQ;
  uint32_t getFlags() override { return kFlags; }
  bool designAt(const DesignPoint& p, double* c) override;
  void updateCoefficients() override;
  void getResponse(float* values, int* count) override;
};

// Low shelf: gain G below the corner, slope from Q.
class brLowShelfFilter : public brBiquadFilter {
 public:
  brFilter* newInstance() override { return new brLowShelfFilter; }
  const char* getName() override { return "Low Shelf"; }
  static constexpr uint32_t kFlags = kFilterExtendsLow | kFilterUsesQ | kFilterUsesGain | kFilterUsesStack;
  uint32_t getFlags() override { return kFlags; }
  bool designAt(const DesignPoint& p, double* c) override;
  void updateCoefficients() override;
};

// High shelf: gain G above the corner, slope from Q.
class brHighShelfFilter : public brBiquadFilter {
 public:
  brFilter* newInstance() override { return new brHighShelfFilter; }
  const char* getName() override { return "High Shelf"; }
  static constexpr uint32_t kFlags = kFilterExtendsHigh | kFilterUsesQ | kFilterUsesGain | kFilterUsesStack;
  uint32_t getFlags() override { return kFlags; }
  bool designAt(const DesignPoint& p, double* c) override;
  void updateCoefficients() override;
};
