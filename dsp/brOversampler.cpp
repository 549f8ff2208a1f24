/*
 * Raises the sample rate by repeating samples and lowers it again with a recursive low-pass whose
 * coefficients are picked at compile time by factor. The per-sample and block forms both end in
 * decimateGroup and share the object's state array, so a stream can continue from one form to the
 * other. Each channel needs its own object, because that memory belongs to one signal, and reset
 * must come between unrelated signals.
 */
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

// 4x decimator: elliptic low-pass, order 16, symmetric numerator with
// alternating signs.
constexpr int order4x = 16;
constexpr double b4x[order4x + 1] = {
    1.5582379399342e-05,  -9.6712280514833e-05, 0.00032933732297232, -0.00075572875782856, 0.0013036821407604,
    -0.0017837759373788,  0.0020541010188078,   -0.0021196574358767, 0.0021192176571232,   -0.0021196574358767,
    0.0020541010188078,   -0.0017837759373788,  0.0013036821407604,  -0.00075572875782856, 0.00032933732297232,
    -9.6712280514833e-05, 1.5582379399342e-05};
constexpr double a4x[order4x + 1] = {1.0,
                                     -12.460179809719,
                                     74.873364867815,
                                     -287.41409871627,
                                     787.63918329923,
                                     -1632.0281388793,
                                     2642.5458679411,
                                     -3408.3770875302,
                                     3537.3324128565,
                                     -2962.793353683,
                                     1995.674151937,
                                     -1069.589834454,
                                     447.17389968897,
                                     -141.00844505101,
                                     31.638423884533,
                                     -4.5151129824693,
                                     0.30895965448768};

// Declared without a body, so a factor that has no specialisation below fails to compile.
template <int factor>
struct decimatorDesign;

template <>
struct decimatorDesign<2> {
  // The order must be one less than the length of both tables and must fit in the state array of
  // 32.
  static constexpr int order = order2x;
  static constexpr const double* b = b2x;
  static constexpr const double* a = a2x;
};

template <>
struct decimatorDesign<4> {
  static constexpr int order = order4x;
  static constexpr const double* b = b4x;
  static constexpr const double* a = a4x;
};

// Values far below 1e-18 vanish in the rounding: 1e-40 + 1e-18 is 1e-18, so the result is exactly
// 0, while 0.5 comes back unchanged. This keeps denormals from lingering in the recursion. It
// depends on the two operations being done as written; a build that lets the compiler reassociate
// floating point could cancel them.
inline double flush(double x) { return (x + 1e-18) - 1e-18; }

// A comparison with NaN is false, so NaN fails the test just as the infinities do.
inline bool isFinite(double x) { return std::fabs(x) <= DBL_MAX; }

// One group of factor oversampled samples through the transposed direct-form-II
// decimator; s holds s1..sN. Returns the first output of the group.
//
// A non-finite sample would leave NaN in the recursion for good; once it
// reaches s1 the memory is cleared so the channel recovers at the next group,
// and a non-finite output is replaced by silence.
template <int order, int factor>
inline double decimateGroup(const double* b, const double* a, double* s, const double* in) {
  double first = 0.0;
  // Every sample of the group has to run through the filter to advance its memory, although only
  // the first output is kept.
  for (int f = 0; f < factor; ++f) {
    const double x = in[f];
    const double y = flush(b[0] * x + s[0]);
    // Must go upwards: s[k - 1] needs the value s[k] had after the previous sample, and the next
    // pass overwrites s[k].
    for (int k = 1; k < order; ++k) {
      s[k - 1] = b[k] * x - a[k] * y + s[k];
    }
    s[order - 1] = b[order] * x - a[order] * y;
    if (f == 0) {
      first = y;
    }
  }
  // A non-finite y enters every memory slot through the a[k] * y terms, so the whole memory is
  // cleared, not just s[0].
  if (!isFinite(s[0]) || !isFinite(first)) {
    for (int k = 0; k < order; ++k) {
      s[k] = 0.0;
    }
    // A finite first output is kept even when a later sample of the same group spoiled the memory.
    if (!isFinite(first)) {
      first = 0.0;
    }
  }
  return first;
}

template <int order, int factor>
void decimateBlock(const double* b, const double* a, double* state, const double* in, double* out, int frames) {
  // A local copy lets the compiler keep the memory in registers for the block.
  double s[order];
  // Only the first order slots are in use, 14 for factor 2 and 16 for factor 4.
  for (int k = 0; k < order; ++k) {
    s[k] = state[k];
  }
  for (int i = 0; i < frames; ++i) {
    // Reading in[i * factor ..] before writing out[i] keeps in-place use safe.
    out[i] = flush(decimateGroup<order, factor>(b, a, s, in + i * factor));
  }
  // Written back once per block, so the next block or single-sample call continues where this one
  // stopped.
  for (int k = 0; k < order; ++k) {
    state[k] = s[k];
  }
}

template <int factor>
void holdBlock(const double* in, double* out, int frames) {
  // Backwards, so that out may equal in.
  for (int i = frames - 1; i >= 0; --i) {
    // Taken before the inner loop, which at i = 0 overwrites in[0] when working in place. With
    // factor 2 and 3 frames the writes go to 4 and 5, then 2 and 3, then 0 and 1, so no input is
    // lost before it is read.
    const double x = in[i];
    for (int f = 0; f < factor; ++f) {
      out[i * factor + f] = x;
    }
  }
}

}  // namespace

brOversampler::~brOversampler() = default;

void brOversampler::upsample(double x, double* out) { out[0] = x; }

double brOversampler::downsample(double* in) { return in[0]; }

void brOversampler::reset() {}

int brOversampler::getFactor() { return 1; }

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
void brDecimatingOversampler<factor>::upsample(double x, double* out) {
  for (int f = 0; f < factor; ++f) {
    out[f] = x;
  }
}

template <int factor>
double brDecimatingOversampler<factor>::downsample(double* in) {
  using design = decimatorDesign<factor>;
  // Works on the same state as downsampleBlock; in must hold one whole group of factor samples.
  return decimateGroup<design::order, factor>(design::b, design::a, state, in);
}

template <int factor>
int brDecimatingOversampler<factor>::getFactor() {
  return factor;
}

template <int factor>
void brDecimatingOversampler<factor>::upsampleBlock(const double* in, double* out, int frames) {
  holdBlock<factor>(in, out, frames);
}

template <int factor>
void brDecimatingOversampler<factor>::downsampleBlock(const double* in, double* out, int frames) {
  using design = decimatorDesign<factor>;
  decimateBlock<design::order, factor>(design::b, design::a, state, in, out, frames);
}

// The member templates are defined only in this file, so these two instantiations are what other
// files link against.
template class brDecimatingOversampler<2>;
template class brDecimatingOversampler<4>;
