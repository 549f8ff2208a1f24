#include "dsp/brCascadeKernel.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "dsp/brBiquadStep.h"
#include "dsp/brFilter.h"

// The wavefront. The sections of a chunk sit at positions 0..count-1 of a
// pipeline of H vectors. A two-lane SSE2 vector holds one section, a
// four-lane AVX2 vector two: position p sits in vector p % H, half p / H, and
// each half holds channel 0 and channel 1 of its section. In every tick each
// position filters one sample: position j < H the sample entered j ticks
// ago, on what vector j - 1 produced in the previous tick (vector 0 takes the
// new sample). An upper half continues the lower halves: its first position
// H takes what position H - 1 produced, the rest again the previous vector's
// output of the previous tick. So independent recursions overlap instead of
// each waiting for its own previous sample, while every section still runs
// biquadStep on every sample, in sample order.
//
// Inside a block every position is busy (the steady ticks). At its start and
// end the pipeline fills and drains, and a position without a sample of its
// own keeps its state (the edge ticks).
//
// Registers: a tick needs each vector's output and first state. The second
// state waits a whole tick before it is read, so it lives in memory, and the
// coefficients are memory operands. Up to six vectors the rest fits the
// sixteen vector registers; up to ten the few values the compiler spills
// cost less than a further chunk, which would pay the recursion's latency
// once more per sample (the cascadeKernel rows of bench_filters show both).
namespace {

using V2 = double __attribute__((vector_size(16)));
using V4 = double __attribute__((vector_size(32)));

// Most vectors one kernel call holds.
constexpr int kMaxVectors = 10;
static_assert(brCascadeKernel::kMaxChunk == 2 * kMaxVectors);

template <class V>
struct Lanes;
template <>
struct Lanes<V2> {
  static constexpr int kWidth = 2;
  static constexpr int kHalves = 1;
};
template <>
struct Lanes<V4> {
  static constexpr int kWidth = 4;
  static constexpr int kHalves = 2;
};

template <class V>
constexpr int vectorsFor(int count) {
  return (count + Lanes<V>::kHalves - 1) / Lanes<V>::kHalves;
}

template <class V, int H>
struct Work {
  V coef[H][5];  // b0 b1 b2 a1 a2 of each vector's sections
  V z1[H];       // first state of each vector's sections
  V z2[H];       // second state
  // The flush offset in every lane. Read from here, it is a value the
  // compiler cannot see, so adding and subtracting it share one register
  // (a known constant becomes two: +c and -c).
  V flush;
};

// The helpers take and give vectors by reference only: a four-lane vector
// passed by value outside AVX code would change the calling convention.

// Puts back the lanes of a half that had no sample of its own.
inline __attribute__((always_inline)) void keepHalf(V4& fresh, const V4& old, bool lowActive, bool highActive) {
  if (!lowActive)
    fresh = __builtin_shufflevector(fresh, old, 4, 5, 2, 3);
  else if (!highActive)
    fresh = __builtin_shufflevector(fresh, old, 0, 1, 6, 7);
}
inline __attribute__((always_inline)) void keepHalf(V2&, const V2&, bool, bool) {}

// The first vector's input: the new sample pair, and in the upper half the
// lower half of the last vector's output.
inline __attribute__((always_inline)) void firstInput(V4& in, double in0, double in1, const V4& last) {
  in = __builtin_shufflevector(V4{in0, in1, 0.0, 0.0}, last, 0, 1, 4, 5);
}
inline __attribute__((always_inline)) void firstInput(V2& in, double in0, double in1, const V2&) { in = V2{in0, in1}; }

// Lanes l and l + 1 of a vector.
template <int l>
inline __attribute__((always_inline)) void lanePair(V2& pair, const V4& v) {
  pair = __builtin_shufflevector(v, v, l, l + 1);
}
template <int l>
inline __attribute__((always_inline)) void lanePair(V2& pair, const V2& v) {
  pair = v;
}

// count sections over samples 0..n-1 of x0 and x1, in place.
template <class V, int count>
struct Wave {
  static constexpr int kHalves = Lanes<V>::kHalves;
  static constexpr int kWidth = Lanes<V>::kWidth;
  static constexpr int H = vectorsFor<V>(count);
  // From five vectors on, position H takes what position H - 1 produced in
  // the same tick (a tick runs the last vector first), so vector 0's input
  // need not wait in a register through the tick. With fewer vectors that
  // would make the lap around the ring of vectors slower than a section's
  // own recursion, so position H takes the previous tick's.
  static constexpr bool kSameTick = kHalves == 2 && H >= 5;
  // Ticks between a sample entering and position p filtering it.
  static constexpr int delay(int p) { return p < H ? p : p - (kSameTick ? 1 : 0); }
  static constexpr int kLast = count - 1;  // the output position
  static constexpr int kOutVector = kLast % H;
  static constexpr int kOutLane = 2 * (kLast / H);
  static constexpr int kDepth = delay(kLast);
  using Area = Work<V, H>;

  // Coefficients and states of the sections into the work area. With two
  // halves and an odd count the last vector's upper half is idle: zero
  // coefficients, state discarded.
  static void load(const brCascadeSection* s, Area* w) {
    w->flush = V{} + kFilterFlushOffset;
    for (int j = 0; j < H; ++j) {
      double lane[5][kWidth], first[kWidth], second[kWidth];
      for (int h = 0; h < kHalves; ++h) {
        const int p = j + h * H;
        const bool real = p < count;
        for (int c = 0; c < 2; ++c) {
          const int l = 2 * h + c;
          lane[0][l] = real ? s[p].b0 : 0.0;
          lane[1][l] = real ? s[p].b1 : 0.0;
          lane[2][l] = real ? s[p].b2 : 0.0;
          lane[3][l] = real ? s[p].a1 : 0.0;
          lane[4][l] = real ? s[p].a2 : 0.0;
          first[l] = real ? s[p].z[c][0] : 0.0;
          second[l] = real ? s[p].z[c][1] : 0.0;
        }
      }
      for (int k = 0; k < 5; ++k) std::memcpy(&w->coef[j][k], lane[k], sizeof(V));
      std::memcpy(&w->z1[j], first, sizeof(V));
      std::memcpy(&w->z2[j], second, sizeof(V));
    }
  }

  static void store(const brCascadeSection* s, const Area* w) {
    for (int j = 0; j < H; ++j) {
      double first[kWidth], second[kWidth];
      std::memcpy(first, &w->z1[j], sizeof(V));
      std::memcpy(second, &w->z2[j], sizeof(V));
      for (int h = 0; h < kHalves; ++h) {
        const int p = j + h * H;
        if (p >= count) continue;
        for (int c = 0; c < 2; ++c) {
          s[p].z[c][0] = first[2 * h + c];
          s[p].z[c][1] = second[2 * h + c];
        }
      }
    }
  }

  // All ticks. Every vector index is a constant (J), so that the outputs
  // and first states stay in registers.
  template <int... J>
  static inline __attribute__((always_inline)) void run(double* x0, double* x1, int n, Area* w,
                                                        std::integer_sequence<int, J...>) {
    V z1[H] = {w->z1[J]...};
    V y[H] = {};
    const V flush = w->flush;
    const int fill = std::min(kDepth, n + kDepth);
    int t = 0;
    for (; t < fill; ++t) edgeTick(x0, x1, n, t, z1, y, w, flush, std::integer_sequence<int, J...>{});
    for (; t < n; ++t) {
      V in;
      if constexpr (!kSameTick) firstInput(in, x0[t], x1[t], y[H - 1]);
      (step<H - 1 - J>(in, x0[t], x1[t], z1, y, w, flush), ...);  // last vector first
      emit(x0, x1, t - kDepth, y[kOutVector]);
    }
    for (; t < n + kDepth; ++t) edgeTick(x0, x1, n, t, z1, y, w, flush, std::integer_sequence<int, J...>{});
    ((w->z1[J] = z1[J]), ...);
  }

  // Vector j's part of a tick; vector 0 gets its input here when position H
  // takes this tick's output of position H - 1.
  template <int j>
  static inline __attribute__((always_inline)) void step(V& in, double in0, double in1, V (&z1)[H], V (&y)[H], Area* w,
                                                         const V& flush) {
    if constexpr (j > 0) {
      biquadStep(y[j], y[j - 1], w->coef[j], z1[j], w->z2[j], flush);
    } else {
      if constexpr (kSameTick) firstInput(in, in0, in1, y[H - 1]);
      biquadStep(y[0], in, w->coef[0], z1[0], w->z2[0], flush);
    }
  }

  // A tick while the pipeline fills or drains: a position whose sample
  // t - delay lies outside the block keeps its state. The idle half of an
  // odd count counts as busy; its lanes are never read.
  template <int... J>
  static inline __attribute__((always_inline)) void edgeTick(double* x0, double* x1, int n, int t, V (&z1)[H],
                                                             V (&y)[H], Area* w, const V& flush,
                                                             std::integer_sequence<int, J...>) {
    const auto busy = [n, t](int p) { return p >= count || (t - delay(p) >= 0 && t - delay(p) < n); };
    const double in0 = t < n ? x0[t] : 0.0, in1 = t < n ? x1[t] : 0.0;
    V in;
    if constexpr (!kSameTick) firstInput(in, in0, in1, y[H - 1]);
    const auto vector = [&]<int j>() __attribute__((always_inline)) {
      const bool low = busy(j);
      const bool high = kHalves == 1 ? low : busy(j + H);
      if (!low && !high) return;
      const V old1 = z1[j], old2 = w->z2[j];
      step<j>(in, in0, in1, z1, y, w, flush);
      keepHalf(z1[j], old1, low, high);
      keepHalf(w->z2[j], old2, low, high);
    };
    (vector.template operator()<H - 1 - J>(), ...);
    if (t >= kDepth && t - kDepth < n) emit(x0, x1, t - kDepth, y[kOutVector]);
  }

  // The output position's two lanes of v as sample i.
  static inline __attribute__((always_inline)) void emit(double* x0, double* x1, int i, const V& v) {
    V2 pair;
    lanePair<kOutLane>(pair, v);
    x0[i] = pair[0];
    x1[i] = pair[1];
  }
};

// The kernels proper. The work area comes from the caller so that the second
// states stay in memory (see above); noipa keeps the compiler from seeing
// through that. Clang has no noipa; it gets noinline, the nearest it has.
#if defined(__clang__)
#define TONALITH_KERNEL_ENTRY noinline
#else
#define TONALITH_KERNEL_ENTRY noipa
#endif

template <int count>
__attribute__((TONALITH_KERNEL_ENTRY)) void waveSse2(double* x0, double* x1, int n, typename Wave<V2, count>::Area* w) {
  Wave<V2, count>::run(x0, x1, n, w, std::make_integer_sequence<int, Wave<V2, count>::H>{});
}

template <int count>
__attribute__((TONALITH_KERNEL_ENTRY, target("avx2"))) void waveAvx2(double* x0, double* x1, int n,
                                                                     typename Wave<V4, count>::Area* w) {
  Wave<V4, count>::run(x0, x1, n, w, std::make_integer_sequence<int, Wave<V4, count>::H>{});
}

#undef TONALITH_KERNEL_ENTRY

template <class V, int count>
void callWave(const brCascadeSection* s, double* x0, double* x1, int n) {
  using W = Wave<V, count>;
  alignas(32) typename W::Area w;
  W::load(s, &w);
  if constexpr (Lanes<V>::kHalves == 2)
    waveAvx2<count>(x0, x1, n, &w);
  else
    waveSse2<count>(x0, x1, n, &w);
  W::store(s, &w);
}

using Kernel = void (*)(const brCascadeSection*, double*, double*, int);

// The length of the next chunk when remaining sections are left: as few
// chunks as the kernel's limit allows, all of nearly the same number of
// vectors, and every vector full but the last one's (an idle half costs as
// much as a busy one).
int chunkLength(int remaining, int limit, int perVector) {
  const int chunks = (remaining + limit - 1) / limit;
  if (chunks <= 1) return remaining;
  const int vectors = (remaining + perVector - 1) / perVector;
  return vectors / chunks * perVector;
}

void runChunks(const brCascadeSection* s, int count, double* x0, double* x1, int n, int limit, int perVector,
               const Kernel* kernels) {
  if (n <= 0) return;
  for (int done = 0; done < count;) {
    const int size = chunkLength(count - done, limit, perVector);
    kernels[size - 1](s + done, x0, x1, n);
    done += size;
  }
}

// Kernels by section count.
const Kernel kSse2Kernels[kMaxVectors] = {callWave<V2, 1>, callWave<V2, 2>, callWave<V2, 3>, callWave<V2, 4>,
                                          callWave<V2, 5>, callWave<V2, 6>, callWave<V2, 7>, callWave<V2, 8>,
                                          callWave<V2, 9>, callWave<V2, 10>};
const Kernel kAvx2Kernels[2 * kMaxVectors] = {callWave<V4, 1>,  callWave<V4, 2>,  callWave<V4, 3>,  callWave<V4, 4>,
                                              callWave<V4, 5>,  callWave<V4, 6>,  callWave<V4, 7>,  callWave<V4, 8>,
                                              callWave<V4, 9>,  callWave<V4, 10>, callWave<V4, 11>, callWave<V4, 12>,
                                              callWave<V4, 13>, callWave<V4, 14>, callWave<V4, 15>, callWave<V4, 16>,
                                              callWave<V4, 17>, callWave<V4, 18>, callWave<V4, 19>, callWave<V4, 20>};

}  // namespace

int brCascadeKernel::nextChunk(int remaining, bool avx2) {
  return avx2 ? chunkLength(remaining, 2 * kMaxVectors, 2) : chunkLength(remaining, kMaxVectors, 1);
}

void brCascadeKernel::runSse2(const brCascadeSection* sections, int count, double* x0, double* x1, int from, int to) {
  runChunks(sections, count, x0 + from, x1 + from, to - from, kMaxVectors, 1, kSse2Kernels);
}

void brCascadeKernel::runAvx2(const brCascadeSection* sections, int count, double* x0, double* x1, int from, int to) {
  runChunks(sections, count, x0 + from, x1 + from, to - from, 2 * kMaxVectors, 2, kAvx2Kernels);
}
