// The filter stage of the audio path: the live bands applied in band order to
// one or two channels, with runs of consecutive two-channel biquad bands fused
// into one cascade of second-order sections.
//
// A biquad's recursion waits about eighteen cycles per sample for its own
// previous result, so one band at a time leaves most of the arithmetic units
// idle. The fused cascade pipelines the sections: section k filters sample n
// while section k + 1 filters sample n - 1, so independent recursions overlap
// and the cost approaches the machine's arithmetic throughput. Every section
// still performs exactly the operations of the plain loop in the same order on
// the same sample, so the output is bit-identical to band-by-band processing.
#pragma once

#include <cstdint>

class brFilter;

// How a live band is applied in a block.
enum class brBandRoute : uint8_t {
    off,    // bypassed or on no channel
    both,   // channels 0 and 1 with the filter's states 0 and 1
    first,  // channel 0 only
    second, // channel 1 only, with the filter's channel-0 state
};

// One second-order section: coefficients, and per channel its {z1, z2}.
struct brCascadeSection {
    double b0, b1, b2, a1, a2;
    double* z[2];
};

class brFilterCascade {
public:
    // Bands one fused run takes at most (a longer run continues as the next).
    static constexpr int kMaxBands = 64;

    // Applies filters[0..count-1] in order by routes, in place on ch0 and ch1
    // (ch1 may be null when no route needs it: a route on both channels then
    // filters ch0 alone, one on the second is off), frames samples: the
    // samples and filter states that each band's processBlock called in turn
    // would give. Allocates nothing.
    static void processStage(brFilter* const* filters, const brBandRoute* routes, int count, double* ch0,
                             double* ch1, int frames);

    // Runs samples from..to-1 of x0 and x1 in place through sections[0..count-1]
    // in order, any count; the same as running each section over the samples
    // in turn.
    static void runSections(const brCascadeSection* sections, int count, double* x0, double* x1, int from, int to);

    // The two implementations of runSections; runAvx2 needs a processor with
    // AVX2.
    static void runSse2(const brCascadeSection* sections, int count, double* x0, double* x1, int from, int to);
    static void runAvx2(const brCascadeSection* sections, int count, double* x0, double* x1, int from, int to);

    // Whether runSections takes the AVX2 kernel: by default when the
    // processor has it. Tests and benchmarks switch it off to run the SSE2
    // kernel; switching it on has no effect without AVX2.
    static bool avx2Enabled();
    static void setAvx2Enabled(bool enabled);
    static bool processorHasAvx2();
};
