// The section kernels of the fused filter stage: a run of second-order
// sections over two channels, pipelined so that the sections' recursions
// overlap, each section doing the arithmetic it would do on its own.
#pragma once

// One second-order section: coefficients, and per channel its {z1, z2}.
struct brCascadeSection {
  double b0, b1, b2, a1, a2;
  double* z[2];
};

namespace brCascadeKernel {

// Most sections one call of the AVX2 kernel takes whole; the SSE2 kernel
// takes half as many. A longer run is cut into calls of nearly equal length.
inline constexpr int kMaxChunk = 20;

// How many of `remaining` sections the next of those calls takes.
int nextChunk(int remaining, bool avx2);

// Runs samples from..to-1 of x0 and x1 in place through sections[0..count-1]
// in order, any count: the samples and states of each section run over the
// samples in turn. runAvx2 needs a processor with AVX2.
void runSse2(const brCascadeSection* sections, int count, double* x0, double* x1, int from, int to);
void runAvx2(const brCascadeSection* sections, int count, double* x0, double* x1, int from, int to);

}  // namespace brCascadeKernel
