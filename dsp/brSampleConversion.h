// The passes at the two ends of the audio path: host samples into the path's
// double-precision buffers, and the path's results back out, with the
// non-finite guards the path relies on.
//
// Each pass has a two-lane SSE2 form and a four-lane AVX2 form doing the same
// operation on every sample, so both give the same bits; brCpuSwitch chooses.
#pragma once

namespace brSampleConversion {

// Host single-precision samples to double; infinities and NaN become +0, a
// missing channel (null) silence.
void floatToDouble(const float* in, double* out, int frames);

// The same for double-precision host samples (out may not be in).
void sanitiseDouble(const double* in, double* out, int frames);

// Whether every sample is finite.
bool allFinite(const double* x, int frames);

// To single precision, limited to the float range (a host never gets an
// infinity it did not send); NaN stays NaN.
void toFloatRange(const double* in, float* out, int frames);

// The host-rate flush, ((x + 1e-18) - 1e-18) as the down-samplers round it,
// into out (which may be in); tells whether every result is finite.
bool flush(const double* in, double* out, int frames);
// The same, also keeping the flushed samples in kept.
bool flushKeeping(const double* in, double* out, double* kept, int frames);

// The flush straight to single precision, limited as toFloatRange limits.
bool flushToFloat(const double* in, float* out, int frames);
// The same, also keeping the flushed doubles in kept.
bool flushToFloatKeeping(const double* in, float* out, double* kept, int frames);

}  // namespace brSampleConversion
