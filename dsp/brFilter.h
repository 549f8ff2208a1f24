// Abstract base of every filter: the settings each band carries, the rule by
// which a changed setting becomes new coefficients, the linear coefficient
// glide that keeps changes click-free, the per-sample processing path used
// while coefficients glide, and the magnitude-response query of the display.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>

// Capability flags returned by getFlags.
inline constexpr uint32_t kFilterUsesBandwidth = 0x1;    // design reads the bandwidth (octaves)
inline constexpr uint32_t kFilterUsesQ = 0x2;            // design reads Q
inline constexpr uint32_t kFilterUsesGain = 0x4;         // design reads the gain
inline constexpr uint32_t kFilterUsesStack = 0x8;        // cascades `stack` stages
inline constexpr uint32_t kFilterMasterGain = 0x8000;    // no frequency at all
inline constexpr uint32_t kFilterExtendsLow = 0x10000;   // level continues to the low plot edge
inline constexpr uint32_t kFilterExtendsHigh = 0x20000;  // level continues to the high plot edge
inline constexpr uint32_t kFilterHighPass = 0x100000;    // the two-pole high-pass
inline constexpr uint32_t kFilterLowPass = 0x200000;     // the two-pole low-pass

// Denormal flush of the recursions: ((v + kFilterFlushOffset) - kFilterFlushOffset) turns
// anything far below audibility into exact zero.
inline constexpr double kFilterFlushOffset = 1e-18;

// Response values are single precision; a finite double beyond float's range
// saturates to the largest float instead of overflowing the conversion
// (infinities and NaN convert as they are).
inline float brToFloat(double v) {
  constexpr double kMax = 3.4028234663852886e38;
  if (std::isfinite(v)) v = v > kMax ? kMax : v < -kMax ? -kMax : v;
  return static_cast<float>(v);
}

// The highest stack count a filter runs; other counts pass the signal unchanged.
inline constexpr int kFilterMaxStages = 4;

// Delay state of one channel of a recursive family: K values for each of up
// to 8 stages (the block paths run at most kFilterMaxStages of them).
template <int K>
struct brChannelState {
  double z[8][K];
};

// One linearly ramped coefficient. A tick is one sample at the filter's rate.
struct brRamp {
  double current = 0.0;   // value reached so far
  double target = 0.0;    // value being approached
  double step = 0.0;      // amount added per tick
  int32_t steps = 100;    // ramp length in ticks
  int32_t remaining = 0;  // ticks left; 0 when idle

  // Head for v from wherever current is, over steps ticks; an unchanged
  // target keeps a ramp in progress going.
  void retarget(double v) {
    if (v == target) return;
    target = v;
    remaining = steps;
    step = (v - current) / steps;
  }

  // One tick; the last one lands exactly on the target. Returns true when
  // the ramp has finished.
  bool tick() {
    if (remaining > 0) {
      --remaining;
      if (remaining > 0)
        current += step;
      else
        current = target;
    }
    return remaining == 0;
  }

  // Jump to the target at once.
  void finish() {
    current = target;
    remaining = 0;
  }

  void setSteps(int n) { steps = n > 0 ? n : 1; }
};

// Ticks every ramp of a family once; true when all of them have finished.
template <size_t N>
bool tickRamps(brRamp (&ramps)[N]) {
  bool finished = true;
  for (brRamp& r : ramps) finished = r.tick() && finished;
  return finished;
}

// The most ticks any ramp of a family still has to go.
template <size_t N>
int remainingTicks(const brRamp (&ramps)[N]) {
  int most = 0;
  for (const brRamp& r : ramps) most = std::max(most, static_cast<int>(r.remaining));
  return most;
}

template <size_t N>
void setRampSteps(brRamp (&ramps)[N], int steps) {
  for (brRamp& r : ramps) r.setSteps(steps);
}

// A filter serves one band for up to its channel count: separate delay state
// per channel and stage, one set of coefficients. It has no lock of its own;
// its owner serialises setters, processing and response queries.
class brFilter {
 public:
  brFilter() = default;
  brFilter(const brFilter&) = delete;
  brFilter& operator=(const brFilter&) = delete;

  virtual ~brFilter();
  // Learns whether the type stacks, then sets the channel count, the rate,
  // resets and designs, in that order.
  virtual void init(double sampleRate, int channelCount);
  virtual void setSampleRate(double rate);
  // in[c] and out[c] may be the same array; channels beyond the filter's own
  // channel count pass unchanged.
  virtual void processBlock(double** in, double** out, int* channelCount, int sampleFrames);
  virtual void setFrequency(double hz);
  virtual void setGain(double dB);
  virtual void setBandwidth(double octaves);
  virtual void setQ(double q);
  virtual void setStack(int stages);
  virtual void setSmoothingSteps(int steps);
  virtual brFilter* newInstance();
  virtual const char* getName();
  virtual uint32_t getFlags();
  virtual void setChannelCount(int channels) = 0;
  virtual void reset();
  virtual void updateCoefficients();
  // Frequencies in Hz in, magnitudes in dB out, cascade included, from the
  // glide targets; never touches the delay state.
  virtual void getResponse(float* values, int* count);
  virtual void tickSmoothing();
  virtual double processSample(double* x, int* channel);
  // Clears one channel's delay state only (coefficients and glides stay).
  virtual void resetChannel(int channel);

  double getFrequency() const { return frequency; }
  double getGain() const { return gain; }
  double getQ() const { return Q; }
  double getBandwidth() const { return bandwidth; }
  double getSampleRate() const { return sampleRate; }
  int getStack() const { return stack; }
  // Stores all four and recomputes once if any of them differs.
  void setValues(double frequency, double gain, double q, double bandwidth);
  // True while a coefficient glide may still be running.
  bool isRamping() const { return ramping; }
  // Lands every glide on its target at once (a filter that starts at its
  // own design rather than gliding there from an earlier one): what ticking
  // until the glide ends gives, without the ticks.
  virtual void completeGlide();
  // True when the design leaves the signal as it is, up to rounding: a
  // type whose gain is a level (not a resonance) at 0 dB, glides done.
  bool leavesSignalUnchanged();

  // The block path a filter's processBlock reduces to. A stage that runs a
  // block in pieces or fuses bands (brFilterCascade) relies on it: a family
  // names itself here only if its processBlock is exactly its
  // processSegment over the whole block followed by finishBlock. Anything
  // else (a class that overrides processBlock on its own) stays opaque.
  enum class BlockKernel : uint8_t { opaque, biquad, singlePole, gain };
  BlockKernel getBlockKernel() const { return blockKernel; }

 protected:
  // Stages the filter runs: 1 for types that do not stack, else the stack
  // count, or 0 (pass the signal unchanged) when that count is outside 1..4.
  int activeStages();
  // activeStages for the block paths, without a virtual call: whether the
  // type stacks is learnt by init (its flags never change). A filter given
  // its channels without init runs one stage.
  int processingStages() const { return stagesIf(stacks); }
  // Stage count the designs divide the gain by: activeStages, at least 1.
  int designStages();

  bool ramping = false;
  double frequency = 1000.0;
  double gain = 6.0;
  double Q = 0.71;
  double bandwidth = 1.0;
  double sampleRate = 44100.0;
  int32_t stack = 1;
  BlockKernel blockKernel = BlockKernel::opaque;

 private:
  int stagesIf(bool stacking) const {
    if (!stacking) return 1;
    return stack >= 1 && stack <= kFilterMaxStages ? stack : 0;
  }
  bool stacks = false;  // the type has kFilterUsesStack (set by init)
};
