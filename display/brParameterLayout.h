// Where each parameter sits among the 656: 16 globals, then 64 bands of 10
// (slot 7 of each band empty). Pure data, below every user of the indices:
// the display and the editor address the effect's parameters with these as
// much as the effect itself does.
#pragma once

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
