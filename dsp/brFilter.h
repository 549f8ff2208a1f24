// Abstract base of every filter: the settings each band carries, the rule by
// which a changed setting becomes new coefficients, the linear coefficient
// glide that keeps changes click-free, the per-sample processing path used
// while coefficients glide, and the magnitude-response query of the display.
#pragma once

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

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
inline float brToFloat(double v)
{
    constexpr double kMax = 3.4028234663852886e38;
    if (std::isfinite(v))
        v = v > kMax ? kMax : v < -kMax ? -kMax : v;
    return static_cast<float>(v);
}

// The highest stack count a filter runs; other counts pass the signal unchanged.
inline constexpr int kFilterMaxStages = 4;

// One linearly ramped coefficient. A tick is one sample at the filter's rate.
struct brRamp {
    double current = 0.0;  // value reached so far
    double target = 0.0;   // value being approached
    double step = 0.0;     // amount added per tick
    int32_t steps = 100;   // ramp length in ticks
    int32_t remaining = 0; // ticks left; 0 when idle

    // Head for v from wherever current is; an unchanged target keeps a ramp
    // in progress going.
    void retarget(double v)
    {
        if (v == target)
            return;
        target = v;
        remaining = steps;
        step = (v - current) / steps;
    }

    // One tick; the last one lands exactly on the target. Returns true when
    // the ramp has finished.
    bool tick()
    {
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
    void finish()
    {
        current = target;
        remaining = 0;
    }

    void setSteps(int n) { steps = n > 0 ? n : 1; }
};

// Ticks every ramp of a family once; true when all of them have finished.
template <size_t N> bool tickRamps(brRamp (&ramps)[N])
{
    bool finished = true;
    for (brRamp& r : ramps)
        finished = r.tick() && finished;
    return finished;
}

// The most ticks any ramp of a family still has to go.
template <size_t N> int remainingTicks(const brRamp (&ramps)[N])
{
    int most = 0;
    for (const brRamp& r : ramps)
        most = std::max(most, static_cast<int>(r.remaining));
    return most;
}

template <size_t N> void setRampSteps(brRamp (&ramps)[N], int steps)
{
    for (brRamp& r : ramps)
        r.setSteps(steps);
}

// A filter serves one band for up to its channel count: separate delay state
// per channel and stage, one set of coefficients. It has no lock of its own;
// its owner serialises setters, processing and response queries.
class brFilter {
public:
    brFilter() = default;
    brFilter(const brFilter&) = delete;
    brFilter& operator=(const brFilter&) = delete;

    // Virtual operations, in this slot order.
    virtual ~brFilter();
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
    // own design rather than gliding there from an earlier one).
    void completeGlide();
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
    // activeStages for the block paths, which never run while an object is
    // still being constructed (when a virtual call would answer for a base
    // class): the type's flags are asked once and kept.
    int processingStages()
    {
        const int8_t stacks = stacksCache.load(std::memory_order_relaxed);
        return stagesIf(stacks < 0 ? learnStacking() : stacks);
    }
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
    int stagesIf(bool stacks) const
    {
        if (!stacks)
            return 1;
        return stack >= 1 && stack <= kFilterMaxStages ? stack : 0;
    }
    int learnStacking();
    // Whether the type stacks (its flags never change): -1 until
    // processingStages first asks. Atomic: threads may ask at once.
    std::atomic<int8_t> stacksCache{-1};
};

// Block path shared by the recursive families. Each sample runs through all
// stages before the next sample, and channels go two at a time in one SSE2
// register; every stage still does the same IEEE operations in the same order
// as a plain stage-by-stage loop, so results are bit-identical to it.
namespace brFilterBlock {

using Pair = double __attribute__((vector_size(16)));

template <class T> inline T splat(double v);
template <> inline double splat<double>(double v) { return v; }
template <> inline Pair splat<Pair>(double v) { return Pair{v, v}; }

// Delay state of one channel: K values for each of up to 8 stages.
template <int K> struct ChannelState {
    double z[8][K];
};

// S stages over one channel. Kernel: T operator()(T x, T* z) const, one stage.
template <int S, int K, class Kernel>
inline void runMono(const Kernel& kernel, const double* in, double* out, int n, ChannelState<K>& st)
{
    double z[S][K];
    for (int s = 0; s < S; ++s)
        for (int k = 0; k < K; ++k)
            z[s][k] = st.z[s][k];
    for (int i = 0; i < n; ++i) {
        double x = in[i];
        for (int s = 0; s < S; ++s)
            x = kernel(x, z[s]);
        out[i] = x;
    }
    for (int s = 0; s < S; ++s)
        for (int k = 0; k < K; ++k)
            st.z[s][k] = z[s][k];
}

// S stages over two channels at once, one per lane.
template <int S, int K, class Kernel>
inline void runPair(const Kernel& kernel, const double* in0, const double* in1, double* out0, double* out1, int n,
                    ChannelState<K>& st0, ChannelState<K>& st1)
{
    Pair z[S][K];
    for (int s = 0; s < S; ++s)
        for (int k = 0; k < K; ++k)
            z[s][k] = Pair{st0.z[s][k], st1.z[s][k]};
    for (int i = 0; i < n; ++i) {
        Pair x = {in0[i], in1[i]};
        for (int s = 0; s < S; ++s)
            x = kernel(x, z[s]);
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
                        ChannelState<K>* st)
{
    int c = 0;
    for (; c + 1 < channels; c += 2)
        runPair<S>(duo, in[c] + from, in[c + 1] + from, out[c] + from, out[c + 1] + from, n - from, st[c], st[c + 1]);
    if (c < channels)
        runMono<S>(mono, in[c] + from, out[c] + from, n - from, st[c]);
}

// Channels fromChannel..toChannel-1, samples from..n-1, unchanged.
inline void copyThrough(double** in, double** out, int fromChannel, int toChannel, int from, int n)
{
    for (int c = fromChannel; c < toChannel; ++c)
        if (in[c] != out[c])
            std::memmove(out[c] + from, in[c] + from, sizeof(double) * static_cast<size_t>(n - from));
}

// The fixed-coefficient block path for `stages` stages (0 or more than 4:
// the signal passes unchanged) over samples from..n-1. Kernel<T> is the
// family's one-stage recursion.
template <template <class> class Kernel, int K>
void runStages(const Kernel<double>& mono, const Kernel<Pair>& duo, int stages, double** in, double** out,
               int channels, int from, int n, ChannelState<K>* st)
{
    switch (stages) {
    case 1: runChannels<1>(mono, duo, in, out, channels, from, n, st); break;
    case 2: runChannels<2>(mono, duo, in, out, channels, from, n, st); break;
    case 3: runChannels<3>(mono, duo, in, out, channels, from, n, st); break;
    case 4: runChannels<4>(mono, duo, in, out, channels, from, n, st); break;
    default: copyThrough(in, out, 0, channels, from, n); break;
    }
}

// The gliding path over samples from..n-1: one tick before each sample, then
// every channel through the stages with the coefficients the tick produced.
// Stops after the sample whose tick ended the glide and returns the index of
// the next sample to filter (n when the glide outlasts the samples).
template <int K, class Tick, class MakeKernel>
int runRamped(Tick tick, MakeKernel makeKernel, int stages, double** in, double** out, int channels, int from, int n,
              ChannelState<K>* st)
{
    if (stages < 0 || stages > kFilterMaxStages)
        stages = 0;
    for (int i = from; i < n; ++i) {
        const bool gliding = tick();
        const auto kernel = makeKernel();
        for (int c = 0; c < channels; ++c) {
            double x = in[c][i];
            for (int s = 0; s < stages; ++s)
                x = kernel(x, st[c].z[s]);
            out[c][i] = x;
        }
        if (!gliding)
            return i + 1;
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

template <int K> inline __attribute__((always_inline)) void settleState(ChannelState<K>* st, int channels, int stages)
{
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
                for (int k = 0; k < K; ++k)
                    st[c].z[s][k] = 0.0;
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
template <int K, class Tick, class Make>
void processFamilySegment(bool ramping, Tick tick, Make make, int stages, std::vector<ChannelState<K>>& state,
                          double** in, double** out, int* channelCount, int from, int n)
{
    if (n <= from || from < 0)
        return;
    const int channels = std::max(*channelCount, 0);
    const int own = std::min(channels, static_cast<int>(state.size()));
    copyThrough(in, out, own, channels, from, n);
    const int done = ramping ? runRamped(tick, [&make] { return make(0.0); }, stages, in, out, own, from, n, state.data())
                             : from;
    if (done < n)
        runStages(make(0.0), make(Pair{}), stages, in, out, own, done, n, state.data());
}

// The end of a block of a recursive family: settles the stages in use.
template <int K>
inline __attribute__((always_inline)) void finishFamilyBlock(std::vector<ChannelState<K>>& state, int channelCount,
                                                             int stages)
{
    const int own = std::min(std::max(channelCount, 0), static_cast<int>(state.size()));
    settleState(state.data(), own, stages >= 0 && stages <= kFilterMaxStages ? stages : 0);
}

// processBlock of a recursive family: the whole block as one piece, then the
// end of the block.
template <int K, class Tick, class Make>
void processFamilyBlock(bool ramping, Tick tick, Make make, int stages, std::vector<ChannelState<K>>& state,
                        double** in, double** out, int* channelCount, int n)
{
    if (n <= 0)
        return;
    processFamilySegment(ramping, tick, make, stages, state, in, out, channelCount, 0, n);
    finishFamilyBlock(state, *channelCount, stages);
}

// processSample of a recursive family; a channel without state passes.
template <int K, class Kernel>
double processFamilySample(const Kernel& kernel, std::vector<ChannelState<K>>& state, int stages, double x, int c)
{
    if (c < 0 || c >= static_cast<int>(state.size()))
        return x;
    for (int s = 0; s < stages; ++s)
        x = kernel(x, state[c].z[s]);
    return x;
}

} // namespace brFilterBlock
