// The 656 parameters: 16 globals, then 64 bands of 10 (slot 7 of each band empty).
#pragma once

class brPlugParam;

constexpr int kNumParams = 656;
constexpr int kNumGlobalParams = 16;
constexpr int kNumBands = 64;
constexpr int kParamsPerBand = 10;
constexpr int kNumPrograms = 8;

// Global parameter indices.
enum brGlobalParam : int {
  kParamOversample = 0,
  kParamFftDecay = 1,
  kParamFilterCount = 2,
  kParamViewMode = 3,
  kParamFilterView = 4,
  kParamFftPosition = 5,
  kParamFftRes = 6,
  kParamMatchFftDelay = 7,
  kParamClipType = 8,
  kParamStereoMode = 9,
  kParamLevelMin = 10,
  kParamLevelMax = 11,
  kParamFreqMin = 12,
  kParamFreqMax = 13,
  kParamNewSpectrum = 14,
  kParamEditorOpen = 15,
};

// Offsets k within a band.
enum brBandParam : int {
  kBandType = 0,
  kBandBypass = 1,
  kBandFrequency = 2,
  kBandGain = 3,
  kBandBandwidth = 4,
  kBandQ = 5,
  kBandStack = 6,
  kBandEmpty = 7,
  kBandOnCh1 = 8,
  kBandOnCh2 = 9,
};

constexpr int bandParamIndex(int band, int k) { return kNumGlobalParams + kParamsPerBand * band + k; }

// Fills params[0..655] (slots left null stay empty). typeNames are the
// filter type names in type-number order.
void buildParameterTable(brPlugParam** params, const char* const* typeNames, int typeCount,
                         float sampleRate);

// Moves the sample-rate-dependent ranges (and parameter 13's default) to a new rate.
void updateSampleRateRanges(brPlugParam** params, float sampleRate);

// Parameter 13's default: the rate scaled from 21 kHz at 44.1 kHz, at most 30 kHz.
float defaultUpperDisplayFrequency(float sampleRate);

// Choices of the global parameters the path reads.
enum : int { kFftPositionOff = 0, kFftPositionInput = 1, kFftPositionOutput = 2 };
enum : int { kViewMix = 0, kViewBoth = 1, kViewFirst = 2, kViewSecond = 3 };
enum : int { kStereoLeftRight = 0, kStereoMidSide = 1, kStereoMono = 2 };
// Filter View choices: the display's gain range, plus and minus this many dB.
inline constexpr float kFilterViewRanges[] = {10.0f, 20.0f, 40.0f};
