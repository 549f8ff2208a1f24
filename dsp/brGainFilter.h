// "Master Gain": a gliding multiplication by a gain in dB, kept in the band
// list like any other band. No per-channel state.
#pragma once

#include "dsp/brFilter.h"

class brGainFilter : public brFilter {
 public:
  brGainFilter();

  void processBlock(double** in, double** out, int* channelCount, int sampleFrames) override;
  void setSmoothingSteps(int steps) override;
  brFilter* newInstance() override { return new brGainFilter; }
  const char* getName() override { return "Master Gain"; }
  uint32_t getFlags() override { return kFilterExtendsLow | kFilterMasterGain | kFilterUsesGain; }
  void setChannelCount(int) override {}
  void updateCoefficients() override;
  void getResponse(float* values, int* count) override;
  void tickSmoothing() override;
  void completeGlide() override;
  double processSample(double* x, int* channel) override;

  // Pieces of a block (brFilterCascade): the gain has nothing to finish,
  // so processBlock is processSegment over the whole block.
  void processSegment(double** in, double** out, int* channelCount, int from, int to);

  const brRamp& getRamp() const { return factorRamp; }
  double getFactor() const { return factor; }

 private:
  brRamp factorRamp;
  double factor = 1.0;         // working linear factor
  bool unityFallback = false;  // the gain had no finite factor
};
