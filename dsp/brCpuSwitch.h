// The one switch for the processor-specific code of the audio path: the
// fused section kernels and the sample conversion both take their four-lane
// AVX2 form when it is on and their two-lane SSE2 form otherwise. Both forms
// give the same bits, so the switch changes speed only.
#pragma once

namespace brCpuSwitch {

// Whether this processor runs AVX2 code.
bool processorHasAvx2();

// On by default when the processor has AVX2. Tests and benchmarks switch it
// off to run the SSE2 forms; switching it on has no effect without AVX2.
bool avx2Enabled();
void setAvx2Enabled(bool enabled);

}  // namespace brCpuSwitch
