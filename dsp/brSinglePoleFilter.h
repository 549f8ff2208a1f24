// The first-order family: three gliding coefficients, one state per stage and
// channel, 6 dB per octave per stage.
#pragma once

#include <vector>

#include "dsp/brFilter.h"

class brSinglePoleFilter : public brFilter {
 public:
  brSinglePoleFilter();
  ~brSinglePoleFilter() override;

  void processBlock(double** in, double** out, int* channelCount, int sampleFrames) override;
  void setSmoothingSteps(int steps) override;
  uint32_t getFlags() override { return kFilterUsesStack; }
  void setChannelCount(int channels) override;
  void reset() override;
  void resetChannel(int channel) override;
  void getResponse(float* values, int* count) override;
  void tickSmoothing() override;
  void completeGlide() override;
  double processSample(double* x, int* channel) override;

  // Inspection (tests, tools): channels with state, the state of a stage
  // (0-based) of a channel, and the ramps in the order a1 b0 b1.
  int getChannelCount() const { return static_cast<int>(state.size()); }
  double getState(int channel, int stage) const { return state[channel].z[stage][0]; }
  const brRamp& getRamp(int index) const { return ramps[index]; }

  // Pieces of a block (brFilterCascade): processBlock is processSegment
  // over the whole block, then finishBlock.
  void processSegment(double** in, double** out, int* channelCount, int from, int to);
  void finishBlock(int channelCount);

 protected:
  enum { kA1, kB0, kB1, kRampCount };

  // Retargets in the order b0, b1, a1. A non-finite or unstable design
  // (|a1| > 1, from a negative or non-finite frequency or a sample rate
  // that is not positive) is replaced by pass-through.
  void setDesign(double b0, double b1, double a1);
  // e^(-2 pi f / fs), the pole both designs share.
  double pole() const;

  brRamp ramps[kRampCount];
  std::vector<brChannelState<1>> state;
  double b0 = 0.0, b1 = 0.0, a1 = 0.0;  // working coefficients
};

// Unity gain at 0 Hz.
class br6dbLowpassFilter : public brSinglePoleFilter {
 public:
  brFilter* newInstance() override { return new br6dbLowpassFilter; }
  const char* getName() override { return "1P Lowpass"; }
  void updateCoefficients() override;
};

// Unity gain at half the sample rate.
class br6dbHighpassFilter : public brSinglePoleFilter {
 public:
  brFilter* newInstance() override { return new br6dbHighpassFilter; }
  const char* getName() override { return "1P Highpass"; }
  void updateCoefficients() override;
};
