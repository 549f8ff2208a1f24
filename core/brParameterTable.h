// The 656 parameter objects: building the table and following the sample rate.
// The indices are in display/brParameterLayout.h.
#pragma once

#include "display/brParameterLayout.h"

class brPlugParam;

constexpr int kNumPrograms = 8;

// Fills params[0..655] (slots left null stay empty). typeNames are the
// filter type names in type-number order.
void buildParameterTable(brPlugParam** params, const char* const* typeNames, int typeCount, float sampleRate);

// Moves the sample-rate-dependent ranges (and parameter 13's default) to a new rate.
void updateSampleRateRanges(brPlugParam** params, float sampleRate);

// Parameter 13's default: the rate scaled from 21 kHz at 44.1 kHz, at most 30 kHz.
float defaultUpperDisplayFrequency(float sampleRate);
