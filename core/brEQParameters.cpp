// Parameter entry points: storing, dispatching to the engine, host texts and
// the plain-value operations the editor uses.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "core/brEQ.h"
#include "core/brPlugParam.h"
#include "dsp/brAnalyzer.h"
#include "dsp/brClipper.h"
#include "dsp/brFilter.h"
#include "dsp/brFilterPool.h"
#include "editor/brEditorFactory.h"
#include "platform/os/brNumeric.h"

namespace {

const float kDecayValues[] = {0.0f, 10.0f, 30.0f, 120.0f};

// A choice number limited to the entries of a fixed table.
template <typename T, int N>
const T& tableEntry(const T (&table)[N], double choice) {
  return table[std::clamp(brTruncate(choice), 0, N - 1)];
}

}  // namespace

int fftSizeForChoice(double choice) { return tableEntry(kAnalyzerSizes, choice); }

void brEQ::setParameter(VstInt32 index, float value) {
  if (brPlugParam* param = getParam(index)) {
    // NaN is no value: the parameter keeps its own. Anything else is held
    // inside 0..1, and the editor hears what was stored.
    if (std::isnan(value)) return;
    param->setValue(value);
    value = param->getValue();
    const float p = param->getPlainValue();

    switch (index) {
      case kParamOversample:
        setOversamplerMode(brTruncate(p));
        break;
      case kParamFftDecay:
        for (auto* analyzer : analyzers) analyzer->setDecay(tableEntry(kDecayValues, p));
        break;
      case kParamFilterCount:
        if (brTruncate(p) == getLiveFilterCount() + 1)
          appendNewFilter();
        else
          recreateFilters();
        break;
      case kParamViewMode:
      case kParamEditorOpen: {
        brMutexGuard hold(analyzerLock, "setParam analyzer reset");
        for (auto* analyzer : analyzers) analyzer->reset();
        break;
      }
      case kParamFftRes:
        changeAnalyzerResolution(brTruncate(p));
        break;
      case kParamMatchFftDelay:
        setLatency(p > 0.0f ? fftSizeForChoice(getParameterPlain(kParamFftRes)) / 2 : 0);
        break;
      case kParamClipType:
        mainClipper->setClipType(brTruncate(p));
        break;
      case kParamStereoMode:
        changeStereoMode(brTruncate(p));
        break;
      default:
        if (index >= kNumGlobalParams) changeBand(index, p);
        break;
    }
  }
  notifyEditorParameter(index, value);
  reportLatencyChange();
}

void brEQ::changeAnalyzerResolution(int choice) {
  const int size = fftSizeForChoice(choice);
  analyzerLock.lock("setParam analyzer res");
  for (auto* analyzer : analyzers) analyzer->setFftSize(size);
  analyzerLock.unlock("setParam analyzer res");

  // The latency delay cross-fades to its new length.
  if (getParameterPlain(kParamMatchFftDelay) > 0.0f) setLatency(size / 2);
}

void brEQ::changeStereoMode(int mode) {
  {
    // While sound runs, the path switches once its output has faded out.
    brMutexGuard hold(processingLock, "stereo mode");
    activeInputChannels = (mode == kStereoMono) ? 1 : activeOutputChannels.load();
    if (!audioRunning.load(std::memory_order_relaxed) && switchPending()) applySwitches();
  }

  static const char* const kLR[] = {"L+R", "L&R", "L", "R"};
  static const char* const kMS[] = {"M+S", "M&S", "M", "S"};
  auto* viewMode = static_cast<brPlugParamIndexed*>(params[kParamViewMode]);
  for (int i = 0; i < 4; ++i) viewMode->setChoiceName(i, mode == kStereoMidSide ? kMS[i] : kLR[i]);

  notifyEditorRefresh();
}

void brEQ::changeBand(int index, float plain) {
  const int band = (index - kNumGlobalParams) / kParamsPerBand;
  const int k = (index - kNumGlobalParams) % kParamsPerBand;
  if (k == kBandType) {
    // setFilterType checks the band against the live list itself.
    setFilterType(brTruncate(plain), band);
    return;
  }
  if (k != kBandFrequency && k != kBandGain && k != kBandBandwidth && k != kBandQ && k != kBandStack)
    return;  // bypass and channel switches are read by every block

  // The setters reach a filter the audio thread may be running: hold the
  // filter lock so that a change lands between blocks (it still glides).
  brMutexGuard hold(filtersLock, "set filter value");
  if (band >= static_cast<int>(filters.size())) return;
  brFilter* f = filters[band];
  const double v = bandSetting(band, k);
  if (k != kBandStack && crossfadeLargeJump(band, k, v)) return;
  switch (k) {
    case kBandFrequency:
      f->setFrequency(v);
      break;
    case kBandGain:
      f->setGain(v);
      break;
    case kBandBandwidth:
      f->setBandwidth(v);
      break;
    case kBandQ:
      f->setQ(v);
      break;
    case kBandStack:
      // A new stack starts from silent memories: while sound runs, the band
      // cross-fades to a filter with the new stack instead of jumping.
      if (audioRunning.load(std::memory_order_relaxed) && f->getStack() != static_cast<int>(v) + 1)
        replaceBandFilter(band, makeBandFilter(filterPool->typeOf(f), band));
      else
        f->setStack(static_cast<int>(v) + 1);
      break;
  }
}

double brEQ::bandSetting(int band, int k) const {
  // Values reach the filters inside their ranges: a host may store anything
  // (NaN, 1.5, -3), but a filter beyond its range is unstable. A frequency is
  // limited by the rate the filter runs at, so a band above the host-rate
  // range (a record from a higher rate, or a rate lowered since) keeps
  // working while oversampling makes room for it.
  brPlugParam* p = params[bandParamIndex(band, k)];
  float plain = p->getPlainValue();
  if (std::isnan(plain)) plain = p->toPlain(p->getDefaultValue());
  if (k == kBandStack) return std::clamp(brTruncate(plain), 0, 3);
  double upper = p->getMaximum();
  if (k == kBandFrequency) upper = static_cast<double>(0.48f * getSampleRate()) * getOversamplingFactor();
  const double lower = p->getMinimum();
  return std::clamp(static_cast<double>(plain), lower, std::max(upper, lower));
}

void brEQ::notifyEditorParameter(VstInt32 index, float value) { notifyParameterChanged(getEQEditor(), index, value); }

void brEQ::notifyEditorRefresh() { notifyAllParametersChanged(getEQEditor()); }

float brEQ::getParameter(VstInt32 index) {
  brPlugParam* p = getParam(index);
  return p ? p->getValue() : 0.0f;
}

void brEQ::getParameterName(VstInt32 index, char* text) {
  brPlugParam* p = getParam(index);
  copyToHost(text, p ? p->getName() : "-", kVstExtMaxParamStrLen);
}

void brEQ::getParameterLabel(VstInt32 index, char* text) {
  brPlugParam* p = getParam(index);
  copyToHost(text, p ? p->getLabel() : "", kVstExtMaxParamStrLen);
}

void brEQ::getParameterDisplay(VstInt32 index, char* text) {
  brPlugParam* p = getParam(index);
  if (!p) {
    copyToHost(text, "", kVstExtMaxParamStrLen);
    return;
  }
  if (text) p->getDisplay(text, kVstExtMaxParamStrLen);
}

void brEQ::setParameterPlainAutomated(VstInt32 index, float plain) {
  brPlugParam* p = getParam(index);
  float n = p ? p->toNormalized(plain) : plain;
  n = std::isnan(n) ? 0.0f : std::clamp(n, 0.0f, 1.0f);
  setParameterAutomated(index, n);
}

float brEQ::plainToNormalized(VstInt32 index, float plain) {
  brPlugParam* p = getParam(index);
  return p ? p->toNormalized(plain) : plain;
}

std::string brEQ::formatValue(int digits, double value, const char* suffix, bool forceSign) {
  return formatNumber(digits, value, suffix, forceSign);
}

bool brEQ::parameterFromText(VstInt32 index, const char* text, float* plain) {
  brPlugParam* p = getParam(index);
  return p && text && p->parseText(text, plain);
}

bool brEQ::string2parameter(VstInt32 index, char* text) {
  brPlugParam* p = getParam(index);
  float plain = 0;
  if (!p || !parameterFromText(index, text, &plain)) return false;
  setParameter(index, brPlugParam::unitRange(p->toNormalized(plain)));
  return true;
}

void brEQ::setParameterAutomated(VstInt32 index, float value) { AudioEffectX::setParameterAutomated(index, value); }

bool brEQ::beginEdit(VstInt32 index) { return AudioEffectX::beginEdit(index); }

bool brEQ::endEdit(VstInt32 index) { return AudioEffectX::endEdit(index); }

float brEQ::getParameterPlain(VstInt32 index) {
  brPlugParam* p = getParam(index);
  return p ? p->getPlainValue() : 0.0f;
}

float brEQ::getParameterDefault(VstInt32 index) {
  brPlugParam* p = getParam(index);
  return p ? p->getDefaultValue() : 0.0f;
}

int brEQ::getParameterNumChoices(VstInt32 index) {
  auto* p = dynamic_cast<brPlugParamIndexed*>(getParam(index));
  return p ? p->getNumChoices() : 0;
}

bool brEQ::getParameterChoiceName(VstInt32 index, int choice, char* text) {
  auto* p = dynamic_cast<brPlugParamIndexed*>(getParam(index));
  if (!p) return false;
  copyToHost(text, p->getChoiceText(choice).c_str(), kChoiceNameCapacity);
  return true;
}

namespace {

// Readable names for what the parameter table calls "-", and short ones for
// hosts that show eight characters.
const char* const kGlobalLabels[kNumGlobalParams] = {nullptr,
                                                     nullptr,
                                                     "Bands in Use",
                                                     nullptr,
                                                     nullptr,
                                                     nullptr,
                                                     nullptr,
                                                     nullptr,
                                                     nullptr,
                                                     nullptr,
                                                     "Display Level Min",
                                                     "Display Level Max",
                                                     "Display Freq Min",
                                                     "Display Freq Max",
                                                     "New Spectrum",
                                                     "Editor Open"};
const char* const kBandLabels[kParamsPerBand] = {"Type", "Bypass", "Freq",  "Gain",   "Bandwidth",
                                                 "Q",    "Stack",  nullptr, "On Ch1", "On Ch2"};
const char* const kBandShortLabels[kParamsPerBand] = {"Type", "Bypass", "Freq",  "Gain", "BW",
                                                      "Q",    "Stack",  nullptr, "Ch1",  "Ch2"};
constexpr int kParamsInUsePerBand = kParamsPerBand - 1;  // one slot of each band is empty

// As much of the text as fits, always terminated.
void copyText(char* to, size_t capacity, const char* from) {
  const size_t n = from ? std::min(strlen(from), capacity - 1) : 0;
  if (n) memcpy(to, from, n);
  to[n] = 0;
}

}  // namespace

bool brEQ::getParameterProperties(VstInt32 index, VstParameterProperties* properties) {
  brPlugParam* p = getParam(index);
  if (!p || !properties) return false;
  *properties = VstParameterProperties{};
  char label[64];
  if (index < kNumGlobalParams) {
    copyText(label, sizeof label, kGlobalLabels[index] ? kGlobalLabels[index] : p->getName());
    copyText(properties->shortLabel, sizeof properties->shortLabel, label);
    properties->category = 1;
    properties->numParametersInCategory = kNumGlobalParams;
    copyText(properties->categoryLabel, sizeof properties->categoryLabel, "Global");
  } else {
    const int band = (index - kNumGlobalParams) / kParamsPerBand;
    const int k = (index - kNumGlobalParams) % kParamsPerBand;
    snprintf(label, sizeof label, "F%d %s", band, kBandLabels[k]);
    copyText(properties->shortLabel, sizeof properties->shortLabel, kBandShortLabels[k]);
    properties->category = static_cast<VstInt16>(band + 2);
    properties->numParametersInCategory = kParamsInUsePerBand;
    snprintf(label, sizeof label, "Band %d", band);
    copyText(properties->categoryLabel, sizeof properties->categoryLabel, label);
    snprintf(label, sizeof label, "F%d %s", band, kBandLabels[k]);
  }
  copyText(properties->label, sizeof properties->label, label);
  properties->flags = kVstParameterSupportsDisplayCategory;
  if (dynamic_cast<brPlugParamBoolean*>(p)) {
    properties->flags |= kVstParameterIsSwitch;
  } else if (auto* choices = dynamic_cast<brPlugParamIndexed*>(p)) {
    // Choices as steps of the normalised range. Integer bounds would be
    // read by some hosts (Ardour among them) as the range of the values
    // they send, which then arrive as choice numbers instead of 0..1.
    properties->flags |= kVstParameterUsesFloatStep;
    const float step = 1.0f / static_cast<float>(choices->getNumChoices() - 1);
    properties->stepFloat = step;
    properties->smallStepFloat = step;
    properties->largeStepFloat = step;
  } else {
    properties->flags |= kVstParameterCanRamp;
  }
  return true;
}
