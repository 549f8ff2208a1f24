// The block paths of the recursive families (brBiquadFilter,
// brSinglePoleFilter), templates over a family's one-stage kernel; only the
// families' sources include this.
//
// Each sample runs through all stages before the next sample, and channels
// go two at a time in one SSE2 register; every stage still does the same IEEE
// operations in the same order as a plain stage-by-stage loop, so results are
// bit-identical to it.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "dsp/brFilter.h"

namespace brFilterBlock {

using Pair = double __attribute__((vector_size(16)));

template <class T>
inline T splat(double v);
template <>
inline double splat<double>(double v) {
  return v;
}
template <>
inline Pair splat<Pair>(double v) {
  return Pair{v, v};
}

// S stages over one channel. Kernel: T operator()(T x, T* z) const, one stage.
template <int S, int K, class Kernel>
inline void runMono(const Kernel& kernel, const double* in, double* out, int n, brChannelState<K>& st) {
  double z[S][K];
  for (int s = 0; s < S; ++s)
    for (int k = 0; k < K; ++k) z[s][k] = st.z[s][k];
  for (int i = 0; i < n; ++i) {
    double x = in[i];
    for (int s = 0; s < S; ++s) x = kernel(x, z[s]);
    out[i] = x;
  }
  for (int s = 0; s < S; ++s)
    for (int k = 0; k < K; ++k) st.z[s][k] = z[s][k];
}

// S stages over two channels at once, one per lane.
template <int S, int K, class Kernel>
inline void runPair(const Kernel& kernel, const double* in0, const double* in1, double* out0, double* out1, int n,
                    brChannelState<K>& st0, brChannelState<K>& st1) {
  Pair z[S][K];
  for (int s = 0; s < S; ++s)
    for (int k = 0; k < K; ++k) z[s][k] = Pair{st0.z[s][k], st1.z[s][k]};
  for (int i = 0; i < n; ++i) {
    Pair x = {in0[i], in1[i]};
    for (int s = 0; s < S; ++s) x = kernel(x, z[s]);
    out0[i] = x[0];
    out1[i] = x[1];
  }
  for (int s = 0; s < S; ++s)
    for (int k = 0; k < K; ++k) {
      st0.z[s][k] = z[s][k][0];
      st1.z[s][k] = z[s][k][1];
    }
}

// Samples from..n-1 of every channel.
template <int S, int K, class Mono, class Duo>
inline void runChannels(const Mono& mono, const Duo& duo, double** in, double** out, int channels, int from, int n,
                        brChannelState<K>* st) {
  int c = 0;
  for (; c + 1 < channels; c += 2)
    runPair<S>(duo, in[c] + from, in[c + 1] + from, out[c] + from, out[c + 1] + from, n - from, st[c], st[c + 1]);
  if (c < channels) runMono<S>(mono, in[c] + from, out[c] + from, n - from, st[c]);
}

// Channels fromChannel..toChannel-1, samples from..n-1, unchanged.
inline void copyThrough(double** in, double** out, int fromChannel, int toChannel, int from, int n) {
  for (int c = fromChannel; c < toChannel; ++c)
    if (in[c] != out[c]) std::memmove(out[c] + from, in[c] + from, sizeof(double) * static_cast<size_t>(n - from));
}

// The fixed-coefficient block path for `stages` stages (0 or more than 4:
// the signal passes unchanged) over samples from..n-1. Kernel<T> is the
// family's one-stage recursion.
template <template <class> class Kernel, int K>
void runStages(const Kernel<double>& mono, const Kernel<Pair>& duo, int stages, double** in, double** out, int channels,
               int from, int n, brChannelState<K>* st) {
  switch (stages) {
    case 1:
      runChannels<1>(mono, duo, in, out, channels, from, n, st);
      break;
    case 2:
      runChannels<2>(mono, duo, in, out, channels, from, n, st);
      break;
    case 3:
      runChannels<3>(mono, duo, in, out, channels, from, n, st);
      break;
    case 4:
      runChannels<4>(mono, duo, in, out, channels, from, n, st);
      break;
    default:
      copyThrough(in, out, 0, channels, from, n);
      break;
  }
}

// The gliding path over samples from..n-1: one tick before each sample, then
// every channel through the stages with the coefficients the tick produced.
// Stops after the sample whose tick ended the glide and returns the index of
// the next sample to filter (n when the glide outlasts the samples).
template <int K, class Tick, class MakeKernel>
int runRamped(Tick tick, MakeKernel makeKernel, int stages, double** in, double** out, int channels, int from, int n,
              brChannelState<K>* st) {
  if (stages < 0 || stages > kFilterMaxStages) stages = 0;
  for (int i = from; i < n; ++i) {
    const bool gliding = tick();
    const auto kernel = makeKernel();
    for (int c = 0; c < channels; ++c) {
      double x = in[c][i];
      for (int s = 0; s < stages; ++s) x = kernel(x, st[c].z[s]);
      out[c][i] = x;
    }
    if (!gliding) return i + 1;
  }
  return n;
}

// End-of-block housekeeping of the stages in use of a channel. A non-finite
// state (from non-finite input) would silence the band for good; and the
// 1e-18 flush alone leaves tiny limit cycles (around 1e-30, never subnormal)
// circulating after the input falls silent. Either way those stages are
// cleared, so silence in gives exact silence out. At -400 dB the threshold
// lies far below any real signal and far above those limit cycles.
inline constexpr double kFilterSilentState = 1e-20;

template <int K>
inline __attribute__((always_inline)) void settleState(brChannelState<K>* st, int channels, int stages) {
  for (int c = 0; c < channels; ++c) {
    // Without a branch per value: |v| <= DBL_MAX fails exactly for
    // infinities and NaN, and a NaN is never loud.
    bool bad = false, loud = false;
    for (int s = 0; s < stages; ++s)
      for (int k = 0; k < K; ++k) {
        const double a = std::fabs(st[c].z[s][k]);
        bad |= !(a <= 1.7976931348623157e308);
        loud |= a >= kFilterSilentState;
      }
    if (bad || !loud)
      for (int s = 0; s < stages; ++s)
        for (int k = 0; k < K; ++k) st[c].z[s][k] = 0.0;
  }
}

// Samples from..n-1 of a block of a recursive family, without the
// end-of-block settling: processBlock is this over the whole block followed
// by settleState, and running a block in consecutive pieces gives the same
// samples and state as running it whole. Channels without state of their
// own pass unchanged; a glide in progress takes the per-sample path,
// otherwise the fixed-coefficient path runs. Once a glide ends the rest of
// the piece takes the fixed path: the ticks left would change nothing, so the
// samples are the same as with ticks throughout. tick() is the family's
// tickSmoothing and returns whether it still glides; make(0.0) and
// make(Pair{}) build the family's one-stage kernel for one channel and for a
// channel pair.
//
// A glide may come in steps (brBiquadFilter's walk through the settings):
// tick() then reports the end of each step, and resume(), called after the
// ticks stop, starts the next one and returns whether the glide goes on.
template <int K, class Tick, class Make, class Resume>
void processFamilySegment(bool ramping, Tick tick, Make make, Resume resume, int stages,
                          std::vector<brChannelState<K>>& state, double** in, double** out, int* channelCount, int from,
                          int n) {
  if (n <= from || from < 0) return;
  const int channels = std::max(*channelCount, 0);
  const int own = std::min(channels, static_cast<int>(state.size()));
  copyThrough(in, out, own, channels, from, n);
  int done = from;
  for (bool gliding = ramping; gliding && done < n; gliding = resume())
    done = runRamped(
        tick, [&make] { return make(0.0); }, stages, in, out, own, done, n, state.data());
  if (done < n) runStages(make(0.0), make(Pair{}), stages, in, out, own, done, n, state.data());
}

// The end of a block of a recursive family: settles the stages in use.
template <int K>
inline __attribute__((always_inline)) void finishFamilyBlock(std::vector<brChannelState<K>>& state, int channelCount,
                                                             int stages) {
  const int own = std::min(std::max(channelCount, 0), static_cast<int>(state.size()));
  settleState(state.data(), own, stages >= 0 && stages <= kFilterMaxStages ? stages : 0);
}

// processSample of a recursive family; a channel without state passes.
template <int K, class Kernel>
double processFamilySample(const Kernel& kernel, std::vector<brChannelState<K>>& state, int stages, double x, int c) {
  if (c < 0 || c >= static_cast<int>(state.size())) return x;
  for (int s = 0; s < stages; ++s) x = kernel(x, state[c].z[s]);
  return x;
}

}  // namespace brFilterBlock
