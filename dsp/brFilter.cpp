/*
 * Stores a filter's settings and turns them into coefficients through the virtual
 * updateCoefficients, which derived types fill in. Setters that see an unchanged value return
 * early, so repeating a setting costs no redesign. The default hooks do nothing and the default
 * processSample returns its input, so a type overrides only what it needs.
 */
#include "dsp/brFilter.h"

brFilter::~brFilter() = default;

void brFilter::init(double rate, int channelCount) {
  // Set before the design calls below, because processingStages reports one stage until this flag
  // is set.
  stacks = (getFlags() & kFilterUsesStack) != 0;
  setChannelCount(channelCount);
  setSampleRate(rate);
  reset();
  updateCoefficients();
}

void brFilter::setSampleRate(double rate) {
  sampleRate = rate;
  updateCoefficients();
}

// The per-sample path: one tick of every glide, then each channel's sample.
void brFilter::processBlock(double** in, double** out, int* channelCount, int sampleFrames) {
  for (int i = 0; i < sampleFrames; ++i) {
    tickSmoothing();
    for (int c = 0; c < *channelCount; ++c) {
      // Copied before the output is written, so in[c] and out[c] may be one array.
      double x = in[c][i];
      out[c][i] = processSample(&x, &c);
    }
  }
}

void brFilter::setFrequency(double hz) {
  if (hz == frequency) return;
  frequency = hz;
  updateCoefficients();
}

void brFilter::setGain(double dB) {
  if (dB == gain) return;
  gain = dB;
  updateCoefficients();
}

void brFilter::setBandwidth(double octaves) {
  if (octaves == bandwidth) return;
  bandwidth = octaves;
  updateCoefficients();
}

void brFilter::setQ(double q) {
  if (q == Q) return;
  Q = q;
  updateCoefficients();
}

void brFilter::setStack(int stages) {
  if (stages == stack) return;
  stack = stages;
  updateCoefficients();
  // Going from 4 stages to 2 and back would otherwise resume stages 3 and 4 from stale delay
  // state.
  reset();
}

void brFilter::setSmoothingSteps(int) {}

brFilter* brFilter::newInstance() { return nullptr; }

const char* brFilter::getName() { return nullptr; }

uint32_t brFilter::getFlags() { return 0; }

void brFilter::reset() {}

void brFilter::updateCoefficients() {}

void brFilter::getResponse(float*, int*) {}

void brFilter::tickSmoothing() {}

double brFilter::processSample(double* x, int*) { return *x; }

void brFilter::resetChannel(int) {}

void brFilter::completeGlide() {
  // Every family clears the flag once its ramps have landed; the bound only
  // guards against a family that never does.
  for (int tick = 0; ramping && tick < (1 << 20); ++tick) tickSmoothing();
}

bool brFilter::leavesSignalUnchanged() {
  const uint32_t flags = getFlags();
  return !ramping && (flags & kFilterUsesGain) && !(flags & (kFilterHighPass | kFilterLowPass)) && gain == 0.0;
}

void brFilter::setValues(double newFrequency, double newGain, double q, double newBandwidth) {
  // One combined test, so changing all four values costs one design instead of four.
  if (newFrequency == frequency && newGain == gain && q == Q && newBandwidth == bandwidth) return;
  frequency = newFrequency;
  gain = newGain;
  Q = q;
  bandwidth = newBandwidth;
  updateCoefficients();
}

int brFilter::activeStages() { return stagesIf((getFlags() & kFilterUsesStack) != 0); }

int brFilter::designStages() {
  int s = activeStages();
  // A stack of 6 gives 0 active stages; returning 1 keeps the designs from dividing the gain by
  // zero.
  return s > 0 ? s : 1;
}
