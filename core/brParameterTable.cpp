/*
 * Creates the parameter objects with their names, units, defaults and ranges, and adapts the
 * frequency ranges when the sample rate changes. buildParameterTable fills the caller's array,
 * global parameters first and then the same set for each band. updateSampleRateRanges later works
 * on that filled array and replaces no object, so pointers to the parameters stay valid. Both take
 * 0.48 of the sample rate as the highest frequency and share defaultUpperDisplayFrequency, so a
 * table built at a rate and one moved to it agree.
 */
#include "core/brParameterTable.h"

#include "dsp/brAnalyzer.h"

#include <cstdio>

#include "core/brPlugParam.h"

namespace {

// The lists ending in nullptr go to setChoices, which is given no count. The others go through
// indexed, which is.
const char* const kOversampleChoices[] = {"1x", "2x", "4x", nullptr};
// The order must match kDecayValues in brEQParameters.cpp: "Frz" selects 0 and "Med", the default,
// selects 30.
const char* const kDecayChoices[] = {"Frz", "Slow", "Med", "Fast", nullptr};
// Names for left/right operation; changeStereoMode swaps in the M/S names while the choice numbers
// keep their meaning.
const char* const kViewModeChoices[] = {"L+R", "L&R", "L", "R"};
const char* const kPositionChoices[] = {"Off", "In", "Out"};
const char* const kClipChoices[] = {"Off", "Hard", "Soft", "Asym"};
// Records store the choice number, and readProgramRecord turns old nonzero values into 2, so
// "Mono" has to stay third.
const char* const kStereoChoices[] = {"L-R", "M-S", "Mono"};
const char* const kStackChoices[] = {"1x", "2x", "3x", "4x", nullptr};

// When names is given it must hold at least count entries, as it is read by count and not up to a
// terminator.
brPlugParamIndexed* indexed(const char* name, const char* label, int count, int def, bool automatable,
                            const char* const* names) {
  auto* p = new brPlugParamIndexed(name, label, count, def, automatable);
  if (names)
    for (int i = 0; i < count; ++i) p->setChoiceName(i, names[i]);
  return p;
}

}  // namespace

float defaultUpperDisplayFrequency(float sampleRate) {
  // The factor is 1/44100, so the result is 21000 Hz at 44100 and about 22857 Hz at 48000. From
  // 63000 upwards the 30000 limit applies. 21000/44100 is about 0.476, so the default stays below
  // the 0.48 maximum.
  float f = sampleRate * 2.2675737e-5f * 21000.0f;
  return f > 30000.0f ? 30000.0f : f;
}

// One slot of each band is not written, so the array must arrive with null pointers there; the
// loops over params rely on that test to skip it.
void buildParameterTable(brPlugParam** params, const char* const* typeNames, int typeCount, float sampleRate) {
  const float maxFrequency = 0.48f * sampleRate;

  auto* oversample = new brPlugParamIndexed("Oversample", "", 3, 0, false);
  oversample->setChoices(kOversampleChoices);
  params[kParamOversample] = oversample;

  auto* decay = new brPlugParamIndexed("FFT Decay", "", 4, 2, false);
  decay->setChoices(kDecayChoices);
  params[kParamFftDecay] = decay;

  // The 64 choices are the counts 0 to 63. The default of 1 keeps band 0, the master gain, in use.
  params[kParamFilterCount] = new brPlugParamIndexed("-", "", 64, 1, false);
  params[kParamViewMode] = indexed("View Mode", "", 4, 0, false, kViewModeChoices);

  auto* filterView = new brPlugParamIndexed("Filter View", "", 3, 2, false);
  for (int i = 0; i < 3; ++i) {
    char text[16];
    snprintf(text, sizeof text, "%ddB", static_cast<int>(kFilterViewRanges[i]));
    filterView->setChoiceName(i, text);
  }
  params[kParamFilterView] = filterView;

  params[kParamFftPosition] = indexed("FFT Position", "", 3, 2, false, kPositionChoices);

  auto* fftRes = new brPlugParamIndexed("FFT Res", "smp", 4, 1, false);
  for (int i = 0; i < 4; ++i) {
    char text[16];
    // Integer division drops the remainder, so a size of 4096 would read "4k".
    snprintf(text, sizeof text, "%dk", kAnalyzerSizes[i] / 1000);
    fftRes->setChoiceName(i, text);
  }
  params[kParamFftRes] = fftRes;

  params[kParamMatchFftDelay] = new brPlugParamBoolean("Match FFT Delay", "", 0.0f, false);
  params[kParamClipType] = indexed("Clip Type", "", 4, 0, false, kClipChoices);
  params[kParamStereoMode] = indexed("Stereo Mode", "", 3, 0, false, kStereoChoices);
  params[kParamLevelMin] = new brPlugParam("-", "dB", -80.0f, -120.0f, 30.0f, false);
  params[kParamLevelMax] = new brPlugParam("-", "dB", 0.0f, -120.0f, 30.0f, false);
  params[kParamFreqMin] = new brPlugParamExponential("-", "Hz", 40.0f, 20.0f, maxFrequency, true);
  params[kParamFreqMax] =
      new brPlugParamExponential("-", "Hz", defaultUpperDisplayFrequency(sampleRate), 20.0f, maxFrequency, true);
  params[kParamNewSpectrum] = new brPlugParamBoolean("-", "", 0.0f, false);
  params[kParamEditorOpen] = new brPlugParamBoolean("-", "", 0.0f, false);

  for (int b = 0; b < kNumBands; ++b) {
    char name[32];
    // Every call overwrites the same buffer, so a returned name is good only until the next call
    // and the parameter has to keep its own copy.
    auto bandName = [&](const char* pattern) {
      snprintf(name, sizeof name, pattern, b);
      return name;
    };
    params[bandParamIndex(b, kBandBypass)] = new brPlugParamBoolean(bandName("F%d Bypass"), "", 0.0f, true);
    params[bandParamIndex(b, kBandFrequency)] =
        new brPlugParamExponential(bandName("F%d Freq"), "Hz", 2000.0f, 20.0f, maxFrequency, true);
    params[bandParamIndex(b, kBandGain)] = new brPlugParam(bandName("F%d Gain"), "dB", 0.0f, -40.0f, 40.0f, true);
    params[bandParamIndex(b, kBandQ)] = new brPlugParamExponential(bandName("F%d Q"), "", 0.71f, 0.01f, 40.0f, true);
    params[bandParamIndex(b, kBandBandwidth)] =
        new brPlugParamQuadratic(bandName("F%d Bandwidth"), "8va", 1.0f, 0.01f, 8.0f, true);
    auto* stack = new brPlugParamIndexed(bandName("F%d Stack"), "", 4, 0, true);
    stack->setChoices(kStackChoices);
    params[bandParamIndex(b, kBandStack)] = stack;
    params[bandParamIndex(b, kBandOnCh1)] = new brPlugParamBoolean(bandName("F%d On Ch1"), "", 1.0f, true);
    params[bandParamIndex(b, kBandOnCh2)] = new brPlugParamBoolean(bandName("F%d On Ch2"), "", 1.0f, true);
    auto* type = new brPlugParamIndexed("-", "", typeCount, 0, false);
    for (int t = 0; t < typeCount; ++t) type->setChoiceName(t, typeNames[t]);
    params[bandParamIndex(b, kBandType)] = type;
  }
}

void updateSampleRateRanges(brPlugParam** params, float sampleRate) {
  // Frequencies keep their plain values across rates (a band above the new
  // maximum still reaches its filter, limited by the filter's own rate); the
  // host's normalised view stays inside 0..1.
  const float maxFrequency = 0.48f * sampleRate;
  // For example, a band at 40000 Hz moved to a rate of 44100 gets a maximum of 21168 but keeps its
  // 40000. bandSetting then passes on 21168 without oversampling, and the full 40000 with a factor
  // of 2, where the limit is 42336.
  auto move = [&](brPlugParam* p) {
    if (!p) return;
    p->setMaximum(maxFrequency);
    p->limitNormalized();
  };
  move(params[kParamFreqMin]);
  move(params[kParamFreqMax]);
  // The default follows the rate too, because readProgramRecord resets this parameter when it
  // converts older records.
  if (params[kParamFreqMax]) params[kParamFreqMax]->setDefaultPlain(defaultUpperDisplayFrequency(sampleRate));
  for (int b = 0; b < kNumBands; ++b) move(params[bandParamIndex(b, kBandFrequency)]);
}
