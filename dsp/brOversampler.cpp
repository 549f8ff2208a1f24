#include "dsp/brOversampler.h"

#include <cfloat>
#include <cmath>
#include <cstring>

namespace {

// 2x decimator: elliptic low-pass, order 14, symmetric numerator.
constexpr int order2x = 14;
constexpr double b2x[order2x + 1] = {0.00053221444647824, 0.0024754351132539, 0.0078153378239562, 0.017792134795579,
                                     0.032543427518109,   0.048999740833875,  0.062282697214734,  0.067366083638149,
                                     0.062282697214734,   0.048999740833875,  0.032543427518109,  0.017792134795579,
                                     0.0078153378239562,  0.0024754351132539, 0.00053221444647824};
// Scaled so that a[0] is 1; the recursion starts at a[1] and never reads it.
constexpr double a2x[order2x + 1] = {1.0,
                                     -4.5555043118053,
                                     13.685221639382,
                                     -29.159832733175,
                                     49.20577830688,
                                     -67.299390861976,
                                     76.584834007182,
                                     -72.958669747268,
                                     58.372601151317,
                                     -38.966598605163,
                                     21.411908524424,
                                     -9.4317976560957,
                                     3.1772931162663,
                                     -0.74413674582528,
                                     0.095315582532825};

// Half-band low-passes as two parallel chains of first-order all-pass
// sections in z^2 (H = (A0(z^2) + z^-1 A1(z^2)) / 2), so that each chain runs
// at the lower of the two rates. Their pass band is flat to far below a
// thousandth of a decibel, so the chain's response up to 20 kHz is that of
// the elliptic decimator alone.
//
// Host rate to twice the rate: pass band up to 0.2268 of the doubled rate
// (20 kHz at 44.1 kHz), 104 dB down from 0.2733 of it (24.1 kHz, where the
// image of 20 kHz lies). Even coefficients belong to A0, odd ones to A1.
constexpr int halfBandWideSections = 8;
constexpr double halfBandWide[halfBandWideSections] = {0.037358376062309746, 0.13933870119659986, 0.28130536543865176,
                                                       0.43620995090558917,  0.5844075475882383,  0.7170190883784877,
                                                       0.8345501081768925,   0.944292118423108};
// Twice to four times the host rate, where only the host band (up to 0.125
// of the rate) has to pass: 117 dB down from 0.375 of the rate.
constexpr int halfBandNarrowSections = 4;
constexpr double halfBandNarrow[halfBandNarrowSections] = {0.04245470986526757, 0.17073985049749862,
                                                           0.39331989319032623, 0.7457135887202139};

// Values far below 1e-18 vanish in the rounding: 1e-40 + 1e-18 is 1e-18, so the result is exactly
// 0, while 0.5 comes back unchanged. This keeps denormals from lingering in the recursion. It
// depends on the two operations being done as written; a build that lets the compiler reassociate
// floating point could cancel them.
inline double flush(double x) { return (x + 1e-18) - 1e-18; }

// A comparison with NaN is false, so NaN fails the test just as the infinities do.
inline bool isFinite(double x) { return std::fabs(x) <= DBL_MAX; }

// The pass band of the elliptic decimator lies between 0 and -0.1 dB; the
// interpolator lifts it by half of that, so that the whole way up and down
// stays within 0.05 dB of the host-rate signal up to 20 kHz.
constexpr double interpolationGain = 1.0057730630017383;  // +0.05 dB

// After this many host samples of exact silence in, the decimator's memory is
// cleared: its rounding would otherwise keep a limit cycle of about 1e-31
// going for good, and silence in must give exact silence out. By then any
// real tail has decayed below that level.
constexpr int silenceBeforeClearing = 8192;

// Where an impulse comes out loudest, in host samples (measured).
constexpr int latency2x = 5;
constexpr int latency4x = 6;

// One chain of first-order all-pass sections (a + z^-1) / (1 + a z^-1) with
// every second coefficient of a; s holds its last input and the last output of
// every section.
template <int sections>
inline double allpassChain(const double* a, double* s, double x) {
  for (int k = 0; k < sections; ++k) {
    const double y = a[2 * k] * (x - s[k + 1]) + s[k];
    s[k] = x;
    x = y;
  }
  s[sections] = x;
  return x;
}

// A decaying memory would creep down into the slow subnormal range; every so
// many samples (counted, so every block size gives the same samples) values
// near zero are flushed to it. Between two flushes nothing decays from the
// flush's grain (1e-34) anywhere near the subnormals.
constexpr int samplesBetweenFlushes = 64;

template <int sections>
inline void flushNearZero(brHalfBandMemory<sections>& m) {
  if (++m.sinceFlush < samplesBetweenFlushes) {
    return;
  }
  m.sinceFlush = 0;
  for (double& v : m.even) {
    v = flush(v);
  }
  for (double& v : m.odd) {
    v = flush(v);
  }
}

// Zero-stuffing and the half-band filter in one: the two chains give the two
// output phases.
template <int sections>
inline void interpolatePair(const double* a, brHalfBandMemory<sections>& m, double x, double* out) {
  constexpr int n = brHalfBandMemory<sections>::perChain;
  out[0] = allpassChain<n>(a, m.even, x);
  out[1] = allpassChain<n>(a + 1, m.odd, x);
  flushNearZero(m);
}

// The half-band filter and keeping phase 0 in one.
template <int sections>
inline double decimatePair(const double* a, brHalfBandMemory<sections>& m, const double* in) {
  constexpr int n = brHalfBandMemory<sections>::perChain;
  const double y = 0.5 * (allpassChain<n>(a, m.even, in[0]) + allpassChain<n>(a + 1, m.odd, m.lastOdd));
  m.lastOdd = in[1];
  flushNearZero(m);
  return y;
}

template <int sections>
void clearMemory(brHalfBandMemory<sections>& m) {
  m = brHalfBandMemory<sections>();
}

// Two samples at twice the host rate through the transposed direct-form-II
// elliptic decimator; s holds s1..sN. Returns the first output. False when
// the memory went non-finite.
inline bool ellipticPair(double* s, const double* in, double& first) {
  constexpr int order = order2x;
  const double* b = b2x;
  const double* a = a2x;
  for (int f = 0; f < 2; ++f) {
    const double x = in[f];
    const double y = flush(b[0] * x + s[0]);
    for (int k = 1; k < order; ++k) {
      s[k - 1] = b[k] * x - a[k] * y + s[k];
    }
    s[order - 1] = b[order] * x - a[order] * y;
    if (f == 0) {
      first = y;
    }
  }
  return isFinite(s[0]) && isFinite(first);
}

}  // namespace

brOversampler::~brOversampler() = default;

void brOversampler::upsample(double x, double* out) { out[0] = x; }

double brOversampler::downsample(double* in) { return in[0]; }

void brOversampler::reset() {}

int brOversampler::getFactor() { return 1; }

int brOversampler::getLatency() const { return 0; }

void brOversampler::upsampleBlock(const double* in, double* out, int frames) {
  // The test on frames also keeps a negative count from turning into a huge size.
  if (frames > 0 && in != out) {
    std::memmove(out, in, static_cast<size_t>(frames) * sizeof(double));
  }
}

void brOversampler::downsampleBlock(const double* in, double* out, int frames) {
  for (int i = 0; i < frames; ++i) {
    // Factor 1 has no decimator to do the flush, so it is done here.
    out[i] = flush(in[i]);
  }
}

void brOversamplerIIR::reset() {
  // Clears all 32 slots, so it need not know the order of the derived design.
  for (double& s : state) {
    s = 0.0;
  }
}

template <int factor>
void brDecimatingOversampler<factor>::clear() {
  brOversamplerIIR::reset();
  clearMemory(upWide);
  clearMemory(upNarrow);
  clearMemory(downNarrow);
  silentGroups = 0;
}

template <int factor>
void brDecimatingOversampler<factor>::reset() {
  clear();
}

// Kernels on the memories they are given: the block forms run them on local
// copies, which the compiler keeps in registers; the per-sample forms on the
// members. Both do the same operations, so they give the same bits.
template <int factor>
inline void interpolateWith(double x, double* out, brHalfBandMemory<8>& wide, brHalfBandMemory<4>& narrow) {
  if constexpr (factor == 2) {
    interpolatePair(halfBandWide, wide, x * interpolationGain, out);
  } else {
    double half[2];
    interpolatePair(halfBandWide, wide, x * interpolationGain, half);
    interpolatePair(halfBandNarrow, narrow, half[0], out);
    interpolatePair(halfBandNarrow, narrow, half[1], out + 2);
  }
}

// A non-finite sample would leave NaN in the recursions for good; once one
// shows, the memories are cleared so the channel recovers at the next group
// (false tells the caller to clear the interpolator's as well), and a
// non-finite output is replaced by silence.
template <int factor>
inline bool decimateWith(const double* in, double* s, brHalfBandMemory<4>& narrow, int& silentGroups, double& first) {
  bool finite;
  if constexpr (factor == 2) {
    finite = ellipticPair(s, in, first);
  } else {
    const double half[2] = {decimatePair(halfBandNarrow, narrow, in), decimatePair(halfBandNarrow, narrow, in + 2)};
    finite = ellipticPair(s, half, first) && isFinite(narrow.lastOdd) && isFinite(narrow.even[0]);
  }
  bool silent = true;
  for (int f = 0; f < factor; ++f) {
    silent = silent && in[f] == 0.0;
  }
  if (!silent) {
    silentGroups = 0;
  } else if (silentGroups < silenceBeforeClearing && ++silentGroups == silenceBeforeClearing) {
    for (int k = 0; k < order2x; ++k) {
      s[k] = 0.0;
    }
    clearMemory(narrow);
  }
  if (!finite) {
    for (int k = 0; k < order2x; ++k) {
      s[k] = 0.0;
    }
    clearMemory(narrow);
    silentGroups = 0;
    if (!isFinite(first)) {
      first = 0.0;
    }
  }
  return finite;
}

template <int factor>
inline void brDecimatingOversampler<factor>::interpolate(double x, double* out) {
  interpolateWith<factor>(x, out, upWide, upNarrow);
}

template <int factor>
inline double brDecimatingOversampler<factor>::decimate(const double* in) {
  double first = 0.0;
  if (!decimateWith<factor>(in, state, downNarrow, silentGroups, first)) {
    clear();
  }
  return first;
}

template <int factor>
void brDecimatingOversampler<factor>::upsample(double x, double* out) {
  interpolate(x, out);
}

template <int factor>
double brDecimatingOversampler<factor>::downsample(double* in) {
  return decimate(in);
}

template <int factor>
int brDecimatingOversampler<factor>::getFactor() {
  return factor;
}

template <int factor>
int brDecimatingOversampler<factor>::getLatency() const {
  return factor == 2 ? latency2x : latency4x;
}

template <int factor>
void brDecimatingOversampler<factor>::upsampleBlock(const double* in, double* out, int frames) {
  if (frames <= 0) {
    return;
  }
  if (in == out) {
    // In place: the input moves to the end of the buffer, where each sample
    // is read before the outputs reach it.
    double* moved = out + (factor - 1) * frames;
    std::memmove(moved, in, static_cast<size_t>(frames) * sizeof(double));
    in = moved;
  }
  brHalfBandMemory<8> wide = upWide;
  brHalfBandMemory<4> narrow = upNarrow;
  for (int i = 0; i < frames; ++i) {
    interpolateWith<factor>(in[i], out + i * factor, wide, narrow);
  }
  upWide = wide;
  upNarrow = narrow;
}

template <int factor>
void brDecimatingOversampler<factor>::downsampleBlock(const double* in, double* out, int frames) {
  double s[order2x];
  for (int k = 0; k < order2x; ++k) {
    s[k] = state[k];
  }
  brHalfBandMemory<4> narrow = downNarrow;
  int silent = silentGroups;
  for (int i = 0; i < frames; ++i) {
    // Reading in[i * factor ..] before writing out[i] keeps in-place use safe.
    double first = 0.0;
    if (!decimateWith<factor>(in + i * factor, s, narrow, silent, first)) {
      clear();
    }
    out[i] = flush(first);
  }
  for (int k = 0; k < order2x; ++k) {
    state[k] = s[k];
  }
  downNarrow = narrow;
  silentGroups = silent;
}

// The member templates are defined only in this file, so these two instantiations are what other
// files link against.
template class brDecimatingOversampler<2>;
template class brDecimatingOversampler<4>;
