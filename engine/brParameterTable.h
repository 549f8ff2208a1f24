// The 656 parameter objects, made from the descriptors
// (engine/brParameterDescriptors.h), and following the sample rate.
#pragma once

#include "engine/brParameterDescriptors.h"
#include "engine/brParameterLayout.h"

class brPlugParam;

constexpr int kNumPrograms = 8;

// Fills params[0..655] (the unused slots stay null) at a sample rate.
void buildParameterTable(brPlugParam** params, float sampleRate);

// Moves the ranges that follow the rate (and parameter 13's default) to a new rate.
void updateSampleRateRanges(brPlugParam** params, float sampleRate);
