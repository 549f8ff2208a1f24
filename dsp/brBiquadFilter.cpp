#include "dsp/brBiquadFilter.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "dsp/brBiquadStep.h"
#include "dsp/brFilterBlock.h"

// Settings outside a design's domain (frequency not strictly between 0 and
// half the sample rate, Q or bandwidth not above 0 where the design reads
// them, a non-finite value it reads, or coefficients that overflow) would
// give meaningless, unstable or NaN coefficients. Such a design is replaced
// by pass-through (b0 = 1, the rest 0): the band glides to unity and then
// leaves the signal unchanged, and its response reads 0 dB. Parameter ranges
// never produce these settings.

namespace {

constexpr double kHalfLn2 = 0.34657359027997264;
constexpr double kSqrt2 = std::numbers::sqrt2;
constexpr double kPi = std::numbers::pi;

// One stage; z[0] and z[1] are its two states.
template <class T>
struct BiquadKernel {
  T q[5];  // b0 b1 b2 a1 a2
  T operator()(T x, T* z) const {
    T y;
    biquadStep(y, x, q, z[0], z[1], kFilterFlushOffset);
    return y;
  }
};

template <class T>
BiquadKernel<T> makeKernel(double b0, double b1, double b2, double a1, double a2) {
  using brFilterBlock::splat;
  return {{splat<T>(b0), splat<T>(b1), splat<T>(b2), splat<T>(a1), splat<T>(a2)}};
}

// sinh-based bandwidth term shared by the peaking and band-pass designs.
double bandwidthAlpha(double w0, double octaves) {
  const double sn = std::sin(w0);
  return sn * std::sinh(kHalfLn2 * octaves * w0 / sn);
}

}  // namespace

brBiquadFilter::~brBiquadFilter() = default;

void brBiquadFilter::processBlock(double** in, double** out, int* channelCount, int sampleFrames) {
  if (sampleFrames <= 0) return;
  processSegment(in, out, channelCount, 0, sampleFrames);
  finishBlock(*channelCount);
}

void brBiquadFilter::processSegment(double** in, double** out, int* channelCount, int from, int to) {
  // Direct calls, no virtual dispatch; the ticks of a step stay free of
  // calls, and a walk moves on to its next step between runs of ticks.
  const auto tick = [this] {
    tickStep();
    return ramping;
  };
  const auto kernel = [this](auto lanes) { return makeKernel<decltype(lanes)>(b0, b1, b2, a1, a2); };
  const auto resume = [this] { return ramping || continueWalk(); };
  brFilterBlock::processFamilySegment(ramping, tick, kernel, resume, processingStages(), state, in, out, channelCount,
                                      from, to);
}

void brBiquadFilter::finishBlock(int channelCount) {
  brFilterBlock::finishFamilyBlock(state, channelCount, processingStages());
}

int brBiquadFilter::glideLength() const {
  if (!ramping) return 0;
  return std::max(1, remainingTicks(ramps) + (course->walk.steps - course->walk.taken) * course->walk.ticks);
}

namespace {

// The longest straight glide of the coefficients: an octave of frequency
// (relative to the rate), Q or bandwidth, or 12 dB of gain. Within these the
// designs in between stay close to the line between the two.
constexpr double kWalkOctaves = 1.0;
constexpr double kWalkRatio = 2.0;  // 2^kWalkOctaves
constexpr double kWalkDecibels = 12.0;
// A step of the walk lasts at least this long, so that a jump across the
// whole range becomes a quick sweep rather than a thump.
constexpr double kWalkStepSeconds = 0.001;
constexpr int kMaxWalkSteps = 64;

// to within a factor of kWalkRatio of from (both positive).
bool within(double from, double to) { return to <= from * kWalkRatio && to * kWalkRatio >= from; }

double octavesBetween(double from, double to) { return std::fabs(std::log2(to / from)); }

// Geometric interpolation: from at t = 0, to at t = 1.
double between(double from, double to, double t) { return from * std::pow(to / from, t); }

}  // namespace

int brBiquadFilter::walkSteps(const DesignPoint& from, const DesignPoint& to, uint32_t flags) {
  const bool gain = (flags & kFilterUsesGain) != 0, q = (flags & kFilterUsesQ) != 0;
  const bool octaves = (flags & kFilterUsesBandwidth) != 0;
  // The common case, a short move at one rate, without a division or a
  // logarithm.
  if (from.sampleRate == to.sampleRate && within(from.frequency, to.frequency) &&
      (!gain || std::fabs(to.gain - from.gain) <= kWalkDecibels) && (!q || within(from.q, to.q)) &&
      (!octaves || within(from.bandwidth, to.bandwidth)))
    return 1;
  double most = octavesBetween(from.frequency / from.sampleRate, to.frequency / to.sampleRate) / kWalkOctaves;
  if (gain) most = std::max(most, std::fabs(to.gain - from.gain) / kWalkDecibels);
  if (q) most = std::max(most, octavesBetween(from.q, to.q) / kWalkOctaves);
  if (octaves) most = std::max(most, octavesBetween(from.bandwidth, to.bandwidth) / kWalkOctaves);
  if (!(most > 1.0)) return 1;  // NaN too
  return most >= kMaxWalkSteps ? kMaxWalkSteps : static_cast<int>(std::ceil(most));
}

// As brRamp::retarget on each ramp, with one division for all five (every
// ramp of the family has the same length): perTick is 1 / ticks.
__attribute__((always_inline)) inline void brBiquadFilter::retargetRamps(const double* c, int ticks, double perTick) {
  for (int i = 0; i < kRampCount; ++i) {
    brRamp& r = ramps[i];
    if (c[i] == r.target) continue;
    r.target = c[i];
    r.remaining = ticks;
    r.step = (c[i] - r.current) * perTick;
  }
}

int brBiquadFilter::glideStepsTo(const DesignPoint& to) {
  if (!course->headingValid || !designInDomain(to)) return 1;
  return walkSteps(course->heading, to, typeFlags());
}

__attribute__((always_inline)) inline void brBiquadFilter::glideStraight(bool real) {
  retargetRamps(finalDesign, ramps[kB0].steps, course->perGlideTick);
  course->walk.steps = course->walk.taken = 1;
  course->heading = settings();
  course->headingValid = real;
}

__attribute__((always_inline)) inline void brBiquadFilter::glideToFinalDesign(bool real, uint32_t flags) {
  passThrough = !real;
  // The common case, a short move at one rate: a straight glide, decided
  // without a division or a call. With the type's flags known at compile
  // time only the settings it reads are compared.
  const DesignPoint& from = course->heading;
  const bool near = !real || !course->headingValid ||
                    (from.sampleRate == sampleRate && within(from.frequency, frequency) &&
                     (!(flags & kFilterUsesGain) || std::fabs(gain - from.gain) <= kWalkDecibels) &&
                     (!(flags & kFilterUsesQ) || within(from.q, Q)) &&
                     (!(flags & kFilterUsesBandwidth) || within(from.bandwidth, bandwidth)));
  if (near)
    glideStraight(real);
  else
    glideFar(flags);
  ramping = true;
}

void brBiquadFilter::glideFar(uint32_t flags) {
  const int steps = walkSteps(course->heading, settings(), flags);
  if (steps <= 1) {
    glideStraight(true);
    return;
  }
  course->walk.from = course->heading;
  course->walk.to = settings();
  course->walk.steps = steps;
  course->walk.taken = 0;
  nextWalkStep();
}

void brBiquadFilter::updateCoefficients() { glideToFinalDesign(designAt(settings(), finalDesign), typeFlags()); }

void brBiquadFilter::nextWalkStep() {
  // The walk takes the glide length or its steps' shortest time, whichever
  // is longer; an owner that asks for shorter glides gets shorter steps.
  const int glide = ramps[kB0].steps;
  const int shortest = std::max(1, static_cast<int>(std::lround(course->walk.to.sampleRate * kWalkStepSeconds)));
  course->walk.ticks = std::max((glide + course->walk.steps - 1) / course->walk.steps, std::min(glide, shortest));
  ++course->walk.taken;
  double c[kRampCount];
  const double* design = finalDesign;
  if (course->walk.taken < course->walk.steps) {
    const double t = static_cast<double>(course->walk.taken) / course->walk.steps;
    const DesignPoint& from = course->walk.from;
    const DesignPoint& to = course->walk.to;
    const double place = between(from.frequency / from.sampleRate, to.frequency / to.sampleRate, t);
    const DesignPoint p{place * to.sampleRate, from.gain + (to.gain - from.gain) * t, between(from.q, to.q, t),
                        between(from.bandwidth, to.bandwidth, t), to.sampleRate};
    if (designAt(p, c)) {
      design = c;
      course->heading = p;
    } else {
      course->walk.taken = course->walk.steps;  // cannot happen between two real designs; end at the final one
    }
  }
  if (course->walk.taken >= course->walk.steps) course->heading = course->walk.to;
  retargetRamps(design, course->walk.ticks, 1.0 / course->walk.ticks);
}

void brBiquadFilter::setSmoothingSteps(int steps) {
  setRampSteps(ramps, steps);
  course->perGlideTick = 1.0 / ramps[kB0].steps;
}

void brBiquadFilter::setChannelCount(int channels) {
  state.assign(static_cast<size_t>(std::max(channels, 0)), brChannelState<2>{});
  reset();
}

void brBiquadFilter::reset() {
  for (auto& channel : state) channel = brChannelState<2>{};
  landOnFinalDesign();
}

void brBiquadFilter::landOnFinalDesign() {
  if (course->walk.taken < course->walk.steps) {
    // A walk is cut short: straight to its end.
    for (int i = 0; i < kRampCount; ++i) ramps[i].target = finalDesign[i];
    course->walk = Walk{};
    course->heading = settings();
  }
  for (brRamp& r : ramps) r.finish();
  b0 = ramps[kB0].current;
  b1 = ramps[kB1].current;
  b2 = ramps[kB2].current;
  a1 = ramps[kA1].current;
  a2 = ramps[kA2].current;
}

void brBiquadFilter::completeGlide() {
  if (!ramping) return;
  landOnFinalDesign();
  b0 = ramps[kB0].current;
  b1 = ramps[kB1].current;
  b2 = ramps[kB2].current;
  a1 = ramps[kA1].current;
  a2 = ramps[kA2].current;
  ramping = false;
}

void brBiquadFilter::getResponse(float* values, int* count) {
  const int stages = activeStages();
  const double tb0 = finalDesign[kB0], tb1 = finalDesign[kB1], tb2 = finalDesign[kB2];
  const double ta1 = finalDesign[kA1], ta2 = finalDesign[kA2];
  const double n0 = (tb0 + tb1 + tb2) * (tb0 + tb1 + tb2);
  const double n1 = -4.0 * tb1 * (tb0 + tb2) - 16.0 * tb0 * tb2;
  const double n2 = 16.0 * tb0 * tb2;
  const double d0 = (1.0 + ta1 + ta2) * (1.0 + ta1 + ta2);
  const double d1 = -4.0 * ta1 * (1.0 + ta2) - 16.0 * ta2;
  const double d2 = 16.0 * ta2;
  for (int i = 0; i < *count; ++i) {
    if (stages == 0) {  // a stack count the filter does not run: unchanged signal
      values[i] = 0.0f;
      continue;
    }
    const double s = std::sin(kPi * values[i] / sampleRate);
    const double phi = s * s;
    const double den = d0 + d1 * phi + d2 * phi * phi;
    double result = -1000.0;
    if (den != 0.0) {
      const double r = (n0 + n1 * phi + n2 * phi * phi) / den;
      if (!(r < 0.0)) result = 10.0 * stages * std::log10(r);
    }
    values[i] = brToFloat(result);
  }
}

void brBiquadFilter::tickSmoothing() {
  if (!ramping) return;
  tickStep();
  if (!ramping) continueWalk();
}

bool brBiquadFilter::continueWalk() {
  if (course->walk.taken >= course->walk.steps) return false;
  nextWalkStep();
  ramping = true;
  return true;
}

double brBiquadFilter::processSample(double* x, int* channel) {
  return brFilterBlock::processFamilySample(makeKernel<double>(b0, b1, b2, a1, a2), state, processingStages(), *x,
                                            *channel);
}

namespace {

using DesignPoint = brBiquadFilter::DesignPoint;

// The settings a type with these flags reads lie where every second-order
// design is defined (brBiquadFilter::designInDomain).
__attribute__((always_inline)) inline bool inDomain(const DesignPoint& p, uint32_t flags) {
  const auto positive = [](double v) { return v > 0.0 && std::isfinite(v); };
  return std::isfinite(p.sampleRate) && p.frequency > 0.0 && p.frequency < 0.5 * p.sampleRate &&
         (!(flags & kFilterUsesGain) || std::isfinite(p.gain)) && (!(flags & kFilterUsesQ) || positive(p.q)) &&
         (!(flags & kFilterUsesBandwidth) || positive(p.bandwidth));
}

// Designs end with this: normalises the raw coefficients by A0 into c
// {b0, b1, b2, a1, a2}. A design that came out non-finite, or the raw
// pass-through, gives pass-through and false.
__attribute__((always_inline)) inline bool normalise(double B0, double B1, double B2, double A0, double A1, double A2,
                                                     double* c) {
  const double n[5] = {B0 / A0, B1 / A0, B2 / A0, A1 / A0, A2 / A0};
  // All five finite: v - v is 0 for a finite v and NaN for an infinite or
  // NaN one, and a NaN in the sum stays NaN.
  const bool finite = ((n[0] - n[0]) + (n[1] - n[1]) + (n[2] - n[2]) + (n[3] - n[3]) + (n[4] - n[4])) == 0.0;
  const bool pass = !finite || (B0 == 1.0 && A0 == 1.0 && B1 == 0.0 && B2 == 0.0 && A1 == 0.0 && A2 == 0.0);
  for (int i = 0; i < 5; ++i) c[i] = pass ? (i == 0 ? 1.0 : 0.0) : n[i];
  return !pass;
}

// Pass-through in c; false.
bool passThroughDesign(double* c) { return normalise(1.0, 0.0, 0.0, 1.0, 0.0, 0.0, c); }

double omega(const DesignPoint& p) { return 2.0 * kPi * p.frequency / p.sampleRate; }

// The types' designs: settings and the stage count the gain is divided by
// in, normalised coefficients out (false: pass-through, out of the domain).

__attribute__((always_inline)) inline bool peakingDesign(const DesignPoint& p, int stages, double* c) {
  if (!inDomain(p, brPeakingEq::kFlags)) return passThroughDesign(c);
  const double w0 = omega(p);
  const double A = std::pow(10.0, p.gain / (40.0 * stages));
  const double alpha = bandwidthAlpha(w0, p.bandwidth);
  const double cs = std::cos(w0);
  return normalise(1.0 + alpha * A, -2.0 * cs, 1.0 - alpha * A, 1.0 + alpha / A, -2.0 * cs, 1.0 - alpha / A, c);
}

__attribute__((always_inline)) inline bool lowPassDesign(const DesignPoint& p, int stages, double* c) {
  if (!inDomain(p, brLowPassFilter::kFlags)) return passThroughDesign(c);
  const double K = 1.0 / std::tan(kPi * p.frequency / p.sampleRate);
  const double R = std::pow(10.0, -0.05 * (p.gain / stages + kPi * std::sqrt(0.025 * std::fabs(p.gain))));
  const double D = kSqrt2 * R * K;
  const double g = 1.0 / (1.0 + D + K * K);
  return normalise(g, 2.0 * g, g, 1.0, 2.0 * g * (1.0 - K * K), g * (1.0 - D + K * K), c);
}

__attribute__((always_inline)) inline bool highPassDesign(const DesignPoint& p, int stages, double* c) {
  if (!inDomain(p, brHighPassFilter::kFlags)) return passThroughDesign(c);
  const double Qh =
      kSqrt2 * std::pow(10.0, 0.05 * (p.gain / stages - 2.0 * kPi + kPi * std::sqrt(0.025 * std::fabs(p.gain))));
  const double w0 = omega(p);
  const double alpha = std::sin(w0) / (2.0 * Qh);
  const double cs = std::cos(w0);
  return normalise((1.0 + cs) / 2.0, -(1.0 + cs), (1.0 + cs) / 2.0, 1.0 + alpha, -2.0 * cs, 1.0 - alpha, c);
}

__attribute__((always_inline)) inline bool bandPassDesign(const DesignPoint& p, int, double* c) {
  if (!inDomain(p, brBandPassFilter::kFlags)) return passThroughDesign(c);
  const double w0 = omega(p);
  const double alpha = bandwidthAlpha(w0, p.bandwidth);
  return normalise(alpha, 0.0, -alpha, 1.0 + alpha, -2.0 * std::cos(w0), 1.0 - alpha, c);
}

__attribute__((always_inline)) inline bool notchDesign(const DesignPoint& p, int, double* c) {
  if (!inDomain(p, brNotchFilter::kFlags)) return passThroughDesign(c);
  const double w0 = omega(p);
  const double alpha = std::sin(w0) / (8.0 * p.q);
  const double cs = std::cos(w0);
  return normalise(1.0, -2.0 * cs, 1.0, 1.0 + alpha, -2.0 * cs, 1.0 - alpha, c);
}

struct ShelfTerms {
  double A, cs, T;
};

ShelfTerms shelfTerms(double gain, int stages, double Q, double w0) {
  const double A = std::pow(10.0, gain / (40.0 * stages));
  const double alpha = std::sin(w0) / (2.0 * Q);
  return {A, std::cos(w0), 2.0 * std::sqrt(A) * alpha};
}

__attribute__((always_inline)) inline bool lowShelfDesign(const DesignPoint& p, int stages, double* c) {
  if (!inDomain(p, brLowShelfFilter::kFlags)) return passThroughDesign(c);
  const auto [A, cs, T] = shelfTerms(p.gain, stages, p.q, omega(p));
  return normalise(A * ((A + 1.0) - (A - 1.0) * cs + T), 2.0 * A * ((A - 1.0) - (A + 1.0) * cs),
                   A * ((A + 1.0) - (A - 1.0) * cs - T), (A + 1.0) + (A - 1.0) * cs + T,
                   -2.0 * ((A - 1.0) + (A + 1.0) * cs), (A + 1.0) + (A - 1.0) * cs - T, c);
}

__attribute__((always_inline)) inline bool highShelfDesign(const DesignPoint& p, int stages, double* c) {
  if (!inDomain(p, brHighShelfFilter::kFlags)) return passThroughDesign(c);
  const auto [A, cs, T] = shelfTerms(p.gain, stages, p.q, omega(p));
  return normalise(A * ((A + 1.0) + (A - 1.0) * cs + T), -2.0 * A * ((A - 1.0) + (A + 1.0) * cs),
                   A * ((A + 1.0) + (A - 1.0) * cs - T), (A + 1.0) - (A - 1.0) * cs + T,
                   2.0 * ((A - 1.0) - (A + 1.0) * cs), (A + 1.0) - (A - 1.0) * cs - T, c);
}

}  // namespace

bool brBiquadFilter::designAt(const DesignPoint&, double* c) { return passThroughDesign(c); }

bool brBiquadFilter::designInDomain(const DesignPoint& p) { return inDomain(p, typeFlags()); }

template <bool (*Design)(const DesignPoint&, int, double*), uint32_t Flags>
__attribute__((always_inline)) inline void brBiquadFilter::designAndGlide() {
  glideToFinalDesign(Design(settings(), designStagesFor(Flags), finalDesign), Flags);
}

// Each type's setter path designs inline, without a virtual call; designAt
// (the walk's steps) is the same design.

void brPeakingEq::updateCoefficients() { designAndGlide<peakingDesign, kFlags>(); }
bool brPeakingEq::designAt(const DesignPoint& p, double* c) { return peakingDesign(p, designStagesFor(kFlags), c); }

// Shows the exact set gain at the sampled point nearest the centre, so a
// sampled curve never looks lower than the peak really is (not for a band
// that passes the signal unchanged).
void brPeakingEq::getResponse(float* values, int* count) {
  int nearest = 0;
  double best = 0.0;
  for (int i = 0; i < *count; ++i) {
    const double d = std::fabs(values[i] - frequency);
    if (i == 0 || d < best) {
      best = d;
      nearest = i;
    }
  }
  brBiquadFilter::getResponse(values, count);
  if (nearest > 0 && nearest < *count - 1 && activeStages() > 0 && !passThrough) values[nearest] = brToFloat(gain);
}

void brLowPassFilter::updateCoefficients() { designAndGlide<lowPassDesign, kFlags>(); }
bool brLowPassFilter::designAt(const DesignPoint& p, double* c) { return lowPassDesign(p, designStagesFor(kFlags), c); }

void brHighPassFilter::updateCoefficients() { designAndGlide<highPassDesign, kFlags>(); }
bool brHighPassFilter::designAt(const DesignPoint& p, double* c) {
  return highPassDesign(p, designStagesFor(kFlags), c);
}

void brBandPassFilter::updateCoefficients() { designAndGlide<bandPassDesign, kFlags>(); }
bool brBandPassFilter::designAt(const DesignPoint& p, double* c) {
  return bandPassDesign(p, designStagesFor(kFlags), c);
}

brNotchFilter::brNotchFilter() {
  // The defaults a new band-reject band starts from.
  setBandwidth(0.01);
  setQ(8.0);
}

void brNotchFilter::updateCoefficients() { designAndGlide<notchDesign, kFlags>(); }
bool brNotchFilter::designAt(const DesignPoint& p, double* c) { return notchDesign(p, designStagesFor(kFlags), c); }

// Pulls the lowest sampled point down to the plot floor, so the drawn curve
// always reaches the bottom at the notch however coarse the sampling.
void brNotchFilter::getResponse(float* values, int* count) {
  brBiquadFilter::getResponse(values, count);
  int lowest = -1;
  float best = 1000000.0f;
  for (int i = 0; i < *count; ++i) {
    if (values[i] < best) {
      best = values[i];
      lowest = i;
    }
  }
  if (lowest > 0 && lowest < *count - 1) values[lowest] = -1000000.0f;
}

void brLowShelfFilter::updateCoefficients() { designAndGlide<lowShelfDesign, kFlags>(); }
bool brLowShelfFilter::designAt(const DesignPoint& p, double* c) {
  return lowShelfDesign(p, designStagesFor(kFlags), c);
}

void brHighShelfFilter::updateCoefficients() { designAndGlide<highShelfDesign, kFlags>(); }
bool brHighShelfFilter::designAt(const DesignPoint& p, double* c) {
  return highShelfDesign(p, designStagesFor(kFlags), c);
}

void brBiquadFilter::resetChannel(int channel) {
  if (channel >= 0 && channel < static_cast<int>(state.size()))
    state[static_cast<size_t>(channel)] = brChannelState<2>{};
}
