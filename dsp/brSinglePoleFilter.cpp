/*
 * Runs a chain of identical first-order stages per channel, with coefficients that glide to each
 * new design. The subclasses turn frequency and sample rate into coefficients, and setDesign makes
 * them the targets of three ramps. While ramping is set, each tick copies the ramps' current
 * values into b0, b1 and a1, from which the kernels are built. The block path runs a segment and
 * then finishBlock, while processSample takes one sample through the same kernel.
 */
#include "dsp/brSinglePoleFilter.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "dsp/brFilterBlock.h"

namespace {

constexpr double kPi = std::numbers::pi;

// One first-order stage; z[0] is its state.
template <class T>
struct SinglePoleKernel {
  T b0, b1, a1;
  T operator()(T x, T* z) const {
    // The state already holds everything the past contributes. With b0 = 0.1, b1 = 0 and a1 =
    // -0.9, an input of 1 gives 0.1 and leaves 0.09, which is the next output for silence. The
    // flush comes before y is fed back, so a decaying tail reaches zero.
    T y = ((x * b0 + z[0]) + kFilterFlushOffset) - kFilterFlushOffset;
    z[0] = x * b1 - y * a1;
    return y;
  }
};

template <class T>
SinglePoleKernel<T> makeKernel(double b0, double b1, double a1) {
  using brFilterBlock::splat;
  return {splat<T>(b0), splat<T>(b1), splat<T>(a1)};
}

}  // namespace

brSinglePoleFilter::brSinglePoleFilter() {
  blockKernel = BlockKernel::singlePole;
  reset();
}

brSinglePoleFilter::~brSinglePoleFilter() = default;

void brSinglePoleFilter::processBlock(double** in, double** out, int* channelCount, int sampleFrames) {
  if (sampleFrames <= 0) return;
  processSegment(in, out, channelCount, 0, sampleFrames);
  finishBlock(*channelCount);
}

void brSinglePoleFilter::processSegment(double** in, double** out, int* channelCount, int from, int to) {
  // Direct call, no virtual dispatch.
  const auto tick = [this] {
    brSinglePoleFilter::tickSmoothing();
    return ramping;
  };
  const auto kernel = [this](auto lanes) { return makeKernel<decltype(lanes)>(b0, b1, a1); };
  const auto resume = [this] { return ramping; };
  brFilterBlock::processFamilySegment(ramping, tick, kernel, resume, processingStages(), state, in, out, channelCount,
                                      from, to);
}

void brSinglePoleFilter::finishBlock(int channelCount) {
  brFilterBlock::finishFamilyBlock(state, channelCount, processingStages());
}

void brSinglePoleFilter::setSmoothingSteps(int steps) { setRampSteps(ramps, steps); }

void brSinglePoleFilter::setChannelCount(int channels) {
  state.assign(static_cast<size_t>(std::max(channels, 0)), brChannelState<1>{});
  reset();
}

// Clears only the stages in use; the others are cleared by the reset that
// follows any change of the stack count.
void brSinglePoleFilter::reset() {
  const int stages = activeStages();
  for (auto& channel : state)
    for (int s = 0; s < stages; ++s) channel.z[s][0] = 0.0;
  for (int i : {kB0, kB1, kA1}) ramps[i].finish();
  b0 = ramps[kB0].current;
  b1 = ramps[kB1].current;
  a1 = ramps[kA1].current;
}

// Unlike reset, this leaves the stages' memory alone.
void brSinglePoleFilter::completeGlide() {
  if (!ramping) return;
  for (brRamp& r : ramps) r.finish();
  b0 = ramps[kB0].current;
  b1 = ramps[kB1].current;
  a1 = ramps[kA1].current;
  ramping = false;
}

// Replaces each frequency in values by the gain in decibels there, computed from the ramp targets,
// so a glide under way does not show.
void brSinglePoleFilter::getResponse(float* values, int* count) {
  const int stages = activeStages();
  const double tb0 = ramps[kB0].target, tb1 = ramps[kB1].target, ta1 = ramps[kA1].target;
  for (int i = 0; i < *count; ++i) {
    const double s = std::sin(kPi * values[i] / sampleRate);
    const double phi = s * s;
    // Squared magnitude of b0 + b1/z on the unit circle, hence the factor 10 and not 20 below.
    const double num = (tb0 + tb1) * (tb0 + tb1) - 4.0 * tb0 * tb1 * phi;
    const double den = (1.0 + ta1) * (1.0 + ta1) - 4.0 * ta1 * phi;
    // A stack count the filter does not run leaves the signal unchanged.
    values[i] = stages == 0 ? 0.0f : brToFloat(10.0 * stages * (std::log10(num) - std::log10(den)));
  }
}

void brSinglePoleFilter::tickSmoothing() {
  if (!ramping) return;
  const bool finished = tickRamps(ramps);  // a1, b0, b1
  b0 = ramps[kB0].current;
  b1 = ramps[kB1].current;
  a1 = ramps[kA1].current;
  if (finished) ramping = false;
}

double brSinglePoleFilter::processSample(double* x, int* channel) {
  return brFilterBlock::processFamilySample(makeKernel<double>(b0, b1, a1), state, processingStages(), *x, *channel);
}

// One unusable coefficient replaces all three by a pass-through. NaN in na1 is caught as well,
// since its comparison fails.
void brSinglePoleFilter::setDesign(double nb0, double nb1, double na1) {
  if (!(std::isfinite(nb0) && std::isfinite(nb1) && std::fabs(na1) <= 1.0)) {
    nb0 = 1.0;
    nb1 = 0.0;
    na1 = 0.0;
  }
  ramps[kB0].retarget(nb0);
  ramps[kB1].retarget(nb1);
  ramps[kA1].retarget(na1);
  ramping = true;
}

// For example, 1000 Hz at 48000 Hz gives about 0.877.
double brSinglePoleFilter::pole() const { return std::exp(-2.0 * kPi * frequency / sampleRate); }

void br6dbLowpassFilter::updateCoefficients() {
  const double p = pole();
  // At 0 Hz the gain is (1 - p) / (1 - p) = 1.
  setDesign(1.0 - p, 0.0, -p);
}

void br6dbHighpassFilter::updateCoefficients() {
  const double p = pole();
  const double nb0 = (1.0 + p) / 2.0;
  // The opposite signs cancel at 0 Hz, and the halving makes the gain 1 at half the sample rate.
  setDesign(nb0, -nb0, -p);
}

// Clears every stage, in use or not, and leaves the ramps shared by all channels untouched.
void brSinglePoleFilter::resetChannel(int channel) {
  if (channel >= 0 && channel < static_cast<int>(state.size()))
    state[static_cast<size_t>(channel)] = brChannelState<1>{};
}
