#include "dsp/brGainFilter.h"

#include <cmath>

brGainFilter::brGainFilter()
{
    // A new band starts at unity and glides to its gain.
    factorRamp.current = 1.0;
    factorRamp.target = 1.0;
}

// Once the glide ends inside a block the rest of it takes the plain multiply:
// the ticks left would change nothing.
void brGainFilter::processBlock(double** in, double** out, int* channelCount, int sampleFrames)
{
    const int channels = *channelCount;
    int i = 0;
    while (ramping && i < sampleFrames) {
        brGainFilter::tickSmoothing();
        for (int c = 0; c < channels; ++c)
            out[c][i] = in[c][i] * factor;
        ++i;
    }
    const double k = factor;
    for (int c = 0; c < channels; ++c) {
        const double* x = in[c];
        double* y = out[c];
        for (int j = i; j < sampleFrames; ++j)
            y[j] = x[j] * k;
    }
}

void brGainFilter::setSmoothingSteps(int steps) { factorRamp.setSteps(steps); }

// A gain whose factor does not fit a double (beyond about +6000 dB, or
// non-finite) gives unity, and a 0 dB curve, rather than an infinite or NaN
// output.
void brGainFilter::updateCoefficients()
{
    const double v = std::pow(10.0, 0.05 * gain);
    unityFallback = !std::isfinite(v);
    factorRamp.retarget(unityFallback ? 1.0 : v);
    ramping = true;
}

void brGainFilter::getResponse(float* values, int* count)
{
    for (int i = 0; i < *count; ++i)
        values[i] = brToFloat(unityFallback ? 0.0 : gain);
}

void brGainFilter::tickSmoothing()
{
    if (!ramping)
        return;
    const bool finished = factorRamp.tick();
    factor = factorRamp.current;
    if (finished)
        ramping = false;
}

double brGainFilter::processSample(double* x, int*) { return *x * factor; }
