// The filter stage of the audio path: the live bands applied in band order to
// one or two channels. Runs of consecutive two-channel biquad bands with
// steady coefficients go to the section kernels (brCascadeKernel) as one
// cascade; the others run through their own block paths; a block is cut
// where glides end, so that the steady part fuses too.
//
// One band at a time a biquad's recursion waits for its own previous result
// and leaves most arithmetic units idle (singleBiquadRecursion in
// bench_filters measures that floor). The fused cascade overlaps independent
// sections instead, while every section still performs the plain step on
// every sample in sample order, so the output is bit-identical to
// band-by-band processing.
#pragma once

#include <cstdint>

class brFilter;

// How a live band is applied in a block.
enum class brBandRoute : uint8_t {
  off,     // bypassed or on no channel
  both,    // channels 0 and 1 with the filter's states 0 and 1
  first,   // channel 0 only
  second,  // channel 1 only, with the filter's channel-0 state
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
  static void processStage(brFilter* const* filters, const brBandRoute* routes, int count, double* ch0, double* ch1,
                           int frames);
};
