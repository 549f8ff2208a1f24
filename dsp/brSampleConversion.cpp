/*
 * Moves host samples into and out of double precision, clearing infinities and NaN, limiting to
 * the float range, or flushing tiny values and reporting whether the results are finite. Each
 * public function ends up choosing a wide or narrow vector form through wideLanes, then finishes
 * the leftover samples in a scalar loop. A vector form returns how many samples it did, which is
 * where that loop starts; forms with a finite argument also hand over a verdict the loop carries
 * on. Vector and scalar arithmetic must match operation for operation, or a sample's bits would
 * depend on its place in the block.
 */
#include "dsp/brSampleConversion.h"

#include <cmath>

#include <immintrin.h>

#include "dsp/brCpuSwitch.h"
#include "dsp/brFilter.h"

// Every pass tests finiteness the same way: |x| <= largest fails exactly for
// infinities and NaN, and the compare mask either clears the sample (and-ed
// with it) or collects into an all-finite mask. The clamp to the float range
// is maxpd (low, v) then minpd (high, .): maxpd (a, b) is a > b ? a : b and
// minpd (a, b) a < b ? a : b, each giving b when either is NaN, so with the
// limits first it is exactly the scalar clamp, and NaN passes through.
namespace {

// Kept as a double so that the clamp compares before narrowing; the value is exactly representable
// in both types, so casting it to float loses nothing.
constexpr double kFloatMax = 3.4028234663852886e38;  // FLT_MAX
constexpr double kDoubleMax = 1.7976931348623157e308;

// Scalar twin of the vector clamp. 1e39 comes back as kFloatMax and minus infinity as -kFloatMax,
// while NaN fails both comparisons and is returned as it is. It has to run before the cast to
// float, because converting a finite double outside the float range is undefined in C++.
double clampToFloat(double v) {
  const double low = -kFloatMax > v ? -kFloatMax : v;
  return kFloatMax < low ? kFloatMax : low;
}

// Values too small to change the offset vanish: 1e-40 + 1e-18 rounds to 1e-18, and the subtraction
// leaves 0. For a sample such as 0.5 the offset itself is lost in the rounding, so it comes back
// unchanged. The two steps must stay separate and in this order; arithmetic that is allowed to
// reassociate would cancel them. Infinities and NaN survive, so finiteness can be tested
// afterwards.
double flushOne(double x) { return (x + kFilterFlushOffset) - kFilterFlushOffset; }

// Four lanes, eight samples per step where the pass is cheap.
namespace wide {

// The target attribute permits AVX2 instructions in this function alone, so call it only when
// wideLanes is true. It returns the samples done, a multiple of eight: for 20 frames it returns 16
// and the caller converts the last four.
__attribute__((target("avx2"))) int floatToDouble(const float* in, double* out, int frames) {
  const __m256 magnitude = _mm256_castsi256_ps(_mm256_set1_epi32(0x7fffffff));
  const __m256 largest = _mm256_set1_ps(static_cast<float>(kFloatMax));
  int i = 0;
  for (; i + 8 <= frames; i += 8) {
    const __m256 x = _mm256_loadu_ps(in + i);
    // And-ing with an all-zero mask clears the sign bit too, so minus infinity becomes +0 and not
    // -0.
    const __m256 kept = _mm256_and_ps(x, _mm256_cmp_ps(_mm256_and_ps(x, magnitude), largest, _CMP_LE_OQ));
    _mm256_storeu_pd(out + i, _mm256_cvtps_pd(_mm256_castps256_ps128(kept)));
    // Widening doubles the size, so each half of the eight floats fills a whole register and needs
    // its own store.
    _mm256_storeu_pd(out + i + 4, _mm256_cvtps_pd(_mm256_extractf128_ps(kept, 1)));
  }
  return i;
}

// Doubles need no widening, so a step is four samples and at most three are left for the caller.
__attribute__((target("avx2"))) int sanitiseDouble(const double* in, double* out, int frames) {
  const __m256d magnitude = _mm256_castsi256_pd(_mm256_set1_epi64x(0x7fffffffffffffffLL));
  const __m256d largest = _mm256_set1_pd(kDoubleMax);
  int i = 0;
  for (; i + 4 <= frames; i += 4) {
    const __m256d x = _mm256_loadu_pd(in + i);
    _mm256_storeu_pd(out + i, _mm256_and_pd(x, _mm256_cmp_pd(_mm256_and_pd(x, magnitude), largest, _CMP_LE_OQ)));
  }
  return i;
}

// Reports on the whole steps only. The verdict is gathered in masks and read once after the loop,
// so a bad sample does not end the pass early.
__attribute__((target("avx2"))) int allFinite(const double* x, int frames, bool* finite) {
  const __m256d magnitude = _mm256_castsi256_pd(_mm256_set1_epi64x(0x7fffffffffffffffLL));
  const __m256d largest = _mm256_set1_pd(kDoubleMax);
  // All bits set means nothing bad seen yet. With fewer than eight frames the loop never runs, the
  // verdict stays true and the caller's scalar loop decides alone. The two masks take alternate
  // groups of four, so neither has to wait for the other within a step.
  __m256d all0 = _mm256_castsi256_pd(_mm256_set1_epi32(-1)), all1 = all0;
  int i = 0;
  for (; i + 8 <= frames; i += 8) {
    all0 = _mm256_and_pd(all0, _mm256_cmp_pd(_mm256_and_pd(_mm256_loadu_pd(x + i), magnitude), largest, _CMP_LE_OQ));
    all1 =
        _mm256_and_pd(all1, _mm256_cmp_pd(_mm256_and_pd(_mm256_loadu_pd(x + i + 4), magnitude), largest, _CMP_LE_OQ));
  }
  *finite = _mm256_movemask_pd(_mm256_and_pd(all0, all1)) == 0xf;
  return i;
}

// The limits are applied while the samples are still doubles; narrowing first would already have
// turned 1e39 into infinity.
__attribute__((target("avx2"))) int toFloatRange(const double* in, float* out, int frames) {
  const __m256d low = _mm256_set1_pd(-kFloatMax), high = _mm256_set1_pd(kFloatMax);
  int i = 0;
  for (; i + 4 <= frames; i += 4) {
    const __m256d v = _mm256_min_pd(high, _mm256_max_pd(low, _mm256_loadu_pd(in + i)));
    _mm_storeu_ps(out + i, _mm256_cvtpd_ps(v));
  }
  return i;
}

// With keep false no write to kept is compiled in, so the pointer may then be null. Each step
// loads its samples before storing to the same positions, which is what lets out be the same
// buffer as in.
template <bool keep>
__attribute__((target("avx2"))) int flush(const double* in, double* out, double* kept, int frames, bool* finite) {
  const __m256d offset = _mm256_set1_pd(kFilterFlushOffset);
  const __m256d magnitude = _mm256_castsi256_pd(_mm256_set1_epi64x(0x7fffffffffffffffLL));
  const __m256d largest = _mm256_set1_pd(kDoubleMax);
  __m256d all = _mm256_castsi256_pd(_mm256_set1_epi32(-1));
  int i = 0;
  for (; i + 4 <= frames; i += 4) {
    const __m256d v = _mm256_sub_pd(_mm256_add_pd(_mm256_loadu_pd(in + i), offset), offset);
    // The flushed value is tested, not the input, so the verdict describes exactly what is stored.
    all = _mm256_and_pd(all, _mm256_cmp_pd(_mm256_and_pd(v, magnitude), largest, _CMP_LE_OQ));
    _mm256_storeu_pd(out + i, v);
    if constexpr (keep) _mm256_storeu_pd(kept + i, v);
  }
  *finite = _mm256_movemask_pd(all) == 0xf;
  return i;
}

// Differs from flush in what is stored, not in what is judged: finiteness is tested and kept is
// filled before the clamp. An infinity therefore makes the verdict false although out receives the
// largest float, whereas 1e39 is limited the same way and still counts as finite.
template <bool keep>
__attribute__((target("avx2"))) int flushToFloat(const double* in, float* out, double* kept, int frames, bool* finite) {
  const __m256d offset = _mm256_set1_pd(kFilterFlushOffset);
  const __m256d magnitude = _mm256_castsi256_pd(_mm256_set1_epi64x(0x7fffffffffffffffLL));
  const __m256d largest = _mm256_set1_pd(kDoubleMax);
  const __m256d low = _mm256_set1_pd(-kFloatMax), high = _mm256_set1_pd(kFloatMax);
  __m256d all = _mm256_castsi256_pd(_mm256_set1_epi32(-1));
  int i = 0;
  for (; i + 4 <= frames; i += 4) {
    const __m256d v = _mm256_sub_pd(_mm256_add_pd(_mm256_loadu_pd(in + i), offset), offset);
    all = _mm256_and_pd(all, _mm256_cmp_pd(_mm256_and_pd(v, magnitude), largest, _CMP_LE_OQ));
    if constexpr (keep) _mm256_storeu_pd(kept + i, v);
    _mm_storeu_ps(out + i, _mm256_cvtpd_ps(_mm256_min_pd(high, _mm256_max_pd(low, v))));
  }
  *finite = _mm256_movemask_pd(all) == 0xf;
  return i;
}

}  // namespace wide

// Two lanes: the baseline x86-64 forms.
namespace narrow {

// Four floats a step, which become two registers of two doubles.
int floatToDouble(const float* in, double* out, int frames) {
  const __m128 magnitude = _mm_castsi128_ps(_mm_set1_epi32(0x7fffffff));
  const __m128 largest = _mm_set1_ps(static_cast<float>(kFloatMax));
  int i = 0;
  for (; i + 4 <= frames; i += 4) {
    const __m128 x = _mm_loadu_ps(in + i);
    const __m128 kept = _mm_and_ps(x, _mm_cmple_ps(_mm_and_ps(x, magnitude), largest));
    _mm_storeu_pd(out + i, _mm_cvtps_pd(kept));
    // The conversion reads just the two low floats of its argument, so the upper pair is moved
    // down first.
    _mm_storeu_pd(out + i + 2, _mm_cvtps_pd(_mm_movehl_ps(kept, kept)));
  }
  return i;
}

int sanitiseDouble(const double* in, double* out, int frames) {
  const __m128d magnitude = _mm_castsi128_pd(_mm_set1_epi64x(0x7fffffffffffffffLL));
  const __m128d largest = _mm_set1_pd(kDoubleMax);
  int i = 0;
  for (; i + 2 <= frames; i += 2) {
    const __m128d x = _mm_loadu_pd(in + i);
    _mm_storeu_pd(out + i, _mm_and_pd(x, _mm_cmple_pd(_mm_and_pd(x, magnitude), largest)));
  }
  return i;
}

// Same scheme as the wide form with half the lanes: four samples a step, and a register has two
// sign bits, so a full mask reads 3 instead of 0xf.
int allFinite(const double* x, int frames, bool* finite) {
  const __m128d magnitude = _mm_castsi128_pd(_mm_set1_epi64x(0x7fffffffffffffffLL));
  const __m128d largest = _mm_set1_pd(kDoubleMax);
  __m128d all0 = _mm_castsi128_pd(_mm_set1_epi32(-1)), all1 = all0;
  int i = 0;
  for (; i + 4 <= frames; i += 4) {
    all0 = _mm_and_pd(all0, _mm_cmple_pd(_mm_and_pd(_mm_loadu_pd(x + i), magnitude), largest));
    all1 = _mm_and_pd(all1, _mm_cmple_pd(_mm_and_pd(_mm_loadu_pd(x + i + 2), magnitude), largest));
  }
  *finite = _mm_movemask_pd(_mm_and_pd(all0, all1)) == 3;
  return i;
}

int toFloatRange(const double* in, float* out, int frames) {
  const __m128d low = _mm_set1_pd(-kFloatMax), high = _mm_set1_pd(kFloatMax);
  int i = 0;
  for (; i + 2 <= frames; i += 2) {
    const __m128d v = _mm_min_pd(high, _mm_max_pd(low, _mm_loadu_pd(in + i)));
    // Stores just the two converted floats. A full four-float store would write two zeros beyond
    // them, past the end of out on the last step.
    _mm_storel_pi(reinterpret_cast<__m64*>(out + i), _mm_cvtpd_ps(v));
  }
  return i;
}

// Leaves at most one sample to the caller, where the wide form leaves up to three.
template <bool keep>
int flush(const double* in, double* out, double* kept, int frames, bool* finite) {
  const __m128d offset = _mm_set1_pd(kFilterFlushOffset);
  const __m128d magnitude = _mm_castsi128_pd(_mm_set1_epi64x(0x7fffffffffffffffLL));
  const __m128d largest = _mm_set1_pd(kDoubleMax);
  __m128d all = _mm_castsi128_pd(_mm_set1_epi32(-1));
  int i = 0;
  for (; i + 2 <= frames; i += 2) {
    const __m128d v = _mm_sub_pd(_mm_add_pd(_mm_loadu_pd(in + i), offset), offset);
    all = _mm_and_pd(all, _mm_cmple_pd(_mm_and_pd(v, magnitude), largest));
    _mm_storeu_pd(out + i, v);
    if constexpr (keep) _mm_storeu_pd(kept + i, v);
  }
  *finite = _mm_movemask_pd(all) == 3;
  return i;
}

template <bool keep>
int flushToFloat(const double* in, float* out, double* kept, int frames, bool* finite) {
  const __m128d offset = _mm_set1_pd(kFilterFlushOffset);
  const __m128d magnitude = _mm_castsi128_pd(_mm_set1_epi64x(0x7fffffffffffffffLL));
  const __m128d largest = _mm_set1_pd(kDoubleMax);
  const __m128d low = _mm_set1_pd(-kFloatMax), high = _mm_set1_pd(kFloatMax);
  __m128d all = _mm_castsi128_pd(_mm_set1_epi32(-1));
  int i = 0;
  for (; i + 2 <= frames; i += 2) {
    const __m128d v = _mm_sub_pd(_mm_add_pd(_mm_loadu_pd(in + i), offset), offset);
    all = _mm_and_pd(all, _mm_cmple_pd(_mm_and_pd(v, magnitude), largest));
    // Keeps the value before the clamp, so kept can hold doubles beyond the float range.
    if constexpr (keep) _mm_storeu_pd(kept + i, v);
    _mm_storel_pi(reinterpret_cast<__m64*>(out + i), _mm_cvtpd_ps(_mm_min_pd(high, _mm_max_pd(low, v))));
  }
  *finite = _mm_movemask_pd(all) == 3;
  return i;
}

}  // namespace narrow

// Asked anew in every pass; nothing is remembered here.
bool wideLanes() { return brCpuSwitch::avx2Enabled(); }

}  // namespace

// Each pass: the vector form over as many whole steps as fit, the scalar
// form over the rest.
namespace {

// Host samples of either precision in: silence for a missing channel, the
// vector form, then the scalar form over the tail.
template <class T>
void sanitiseInto(const T* in, double* out, int frames, int (*wideForm)(const T*, double*, int),
                  int (*narrowForm)(const T*, double*, int)) {
  if (!in) {
    for (int i = 0; i < frames; ++i) out[i] = 0.0;
    return;
  }
  // For 11 doubles the wide form returns 8 and the narrow one 10. With zero or negative frames
  // both return 0 and the tail loop does nothing either.
  int i = wideLanes() ? wideForm(in, out, frames) : narrowForm(in, out, frames);
  for (; i < frames; ++i) out[i] = std::isfinite(in[i]) ? static_cast<double>(in[i]) : 0.0;
}

}  // namespace

void brSampleConversion::floatToDouble(const float* in, double* out, int frames) {
  sanitiseInto(in, out, frames, wide::floatToDouble, narrow::floatToDouble);
}

void brSampleConversion::sanitiseDouble(const double* in, double* out, int frames) {
  sanitiseInto(in, out, frames, wide::sanitiseDouble, narrow::sanitiseDouble);
}

// An empty block counts as finite.
bool brSampleConversion::allFinite(const double* x, int frames) {
  bool finite = true;
  int i = wideLanes() ? wide::allFinite(x, frames, &finite) : narrow::allFinite(x, frames, &finite);
  for (; i < frames; ++i) finite = finite && std::isfinite(x[i]);
  return finite;
}

void brSampleConversion::toFloatRange(const double* in, float* out, int frames) {
  int i = wideLanes() ? wide::toFloatRange(in, out, frames) : narrow::toFloatRange(in, out, frames);
  for (; i < frames; ++i) out[i] = static_cast<float>(clampToFloat(in[i]));
}

namespace {

// The tail continues the vector form's verdict by and-ing into it, so a bad sample found earlier
// cannot be forgotten.
template <bool keep>
bool flushInto(const double* in, double* out, double* kept, int frames) {
  bool finite = true;
  int i = wideLanes() ? wide::flush<keep>(in, out, kept, frames, &finite)
                      : narrow::flush<keep>(in, out, kept, frames, &finite);
  for (; i < frames; ++i) {
    out[i] = flushOne(in[i]);
    if constexpr (keep) kept[i] = out[i];
    finite = finite && std::isfinite(out[i]);
  }
  return finite;
}

template <bool keep>
bool flushIntoFloat(const double* in, float* out, double* kept, int frames) {
  bool finite = true;
  int i = wideLanes() ? wide::flushToFloat<keep>(in, out, kept, frames, &finite)
                      : narrow::flushToFloat<keep>(in, out, kept, frames, &finite);
  for (; i < frames; ++i) {
    const double v = flushOne(in[i]);
    if constexpr (keep) kept[i] = v;
    out[i] = static_cast<float>(clampToFloat(v));
    // Tests v, since the clamp has already made out[i] finite for an infinite v.
    finite = finite && std::isfinite(v);
  }
  return finite;
}

}  // namespace

// The null pointer is never touched, because the false instantiation has no writes to kept.
bool brSampleConversion::flush(const double* in, double* out, int frames) {
  return flushInto<false>(in, out, nullptr, frames);
}

bool brSampleConversion::flushKeeping(const double* in, double* out, double* kept, int frames) {
  return flushInto<true>(in, out, kept, frames);
}

bool brSampleConversion::flushToFloat(const double* in, float* out, int frames) {
  return flushIntoFloat<false>(in, out, nullptr, frames);
}

bool brSampleConversion::flushToFloatKeeping(const double* in, float* out, double* kept, int frames) {
  return flushIntoFloat<true>(in, out, kept, frames);
}
