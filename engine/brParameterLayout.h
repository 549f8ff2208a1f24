// Where each parameter sits among the 656: 16 globals, then 64 bands of 10
// (slot 7 of each band empty). Pure data, below every user of the indices:
// the display and the editor address the effect's parameters with these as
// much as the effect itself does.
#pragma once

#include <cstdint>

constexpr int kNumParams = 656;
constexpr int kNumGlobalParams = 16;
constexpr int kNumBands = 64;
constexpr int kParamsPerBand = 10;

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

// The tag of a control bound to no single parameter.
inline constexpr int32_t kNoParameterTag = 9999;

// Choices of the global parameters the path and the display read.
enum : int { kFftPositionOff = 0, kFftPositionInput = 1, kFftPositionOutput = 2 };
enum : int { kViewMix = 0, kViewBoth = 1, kViewFirst = 2, kViewSecond = 3 };
enum : int { kStereoLeftRight = 0, kStereoMidSide = 1, kStereoMono = 2 };
// Filter View choices: the display's gain range, plus and minus this many dB.
inline constexpr float kFilterViewRanges[] = {10.0f, 20.0f, 40.0f};
