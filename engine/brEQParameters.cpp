// Parameter entry points: storing, dispatching to the engine, host texts and
// the plain-value operations the editor uses.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "dsp/brAnalyzer.h"
#include "dsp/brClipper.h"
#include "dsp/brFilter.h"
#include "dsp/brFilterPool.h"
#include "engine/brEQ.h"
#include "engine/brPlugParam.h"
#include "os/brNumeric.h"
#include "os/brString.h"

namespace {

const float kDecayValues[] = {0.0f, 10.0f, 30.0f, 120.0f};

// A choice number limited to the entries of a fixed table.
template <typename T, int N>
const T& tableEntry(const T (&table)[N], double choice) {
  return table[std::clamp(brTruncate(choice), 0, N - 1)];
}

}  // namespace

int fftSizeForChoice(double choice) { return tableEntry(kAnalyzerSizes, choice); }

void brEQ::setParameter(int32_t index, float value) {
  brPlugParam* param = getParam(index);
  if (param) {
    // NaN is no value: the parameter keeps its own. Anything else is held
    // inside 0..1, and the editor hears what was stored.
    if (std::isnan(value)) return;
    param->setValue(value);
    value = param->getValue();
  }
  applyParameter(index, param);
  notifyEditorParameter(index, value);
  reportLatencyChange();
}

void brEQ::setParameterPlain(int32_t index, float plain) {
  brPlugParam* param = getParam(index);
  if (!param) return;
  param->setPlainFromHost(plain);
  applyParameter(index, param);
  notifyEditorParameter(index, param->getValue());
  reportLatencyChange();
}

void brEQ::applyParameter(int32_t index, brPlugParam* param) {
  if (param) {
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

void brEQ::notifyEditorParameter(int32_t index, float value) {
  if (brEffectListener* l = listener.load(std::memory_order_acquire)) l->parameterChanged(index, value);
}

void brEQ::notifyEditorRefresh() {
  if (brEffectListener* l = listener.load(std::memory_order_acquire)) l->allParametersChanged();
}

float brEQ::getParameter(int32_t index) {
  brPlugParam* p = getParam(index);
  return p ? p->getValue() : 0.0f;
}

void brEQ::getParameterName(int32_t index, char* text) {
  const brParameterDescriptor* d = parameterDescriptor(index);
  brCopyText(text, d ? d->name.c_str() : "-", kParamTextCapacity);
}

void brEQ::getParameterLabel(int32_t index, char* text) {
  brPlugParam* p = getParam(index);
  brCopyText(text, p ? p->getLabel() : "", kParamTextCapacity);
}

void brEQ::getParameterDisplay(int32_t index, char* text) {
  brPlugParam* p = getParam(index);
  if (!p) {
    brCopyText(text, "", kParamTextCapacity);
    return;
  }
  if (text) p->getDisplay(text, kParamTextCapacity);
}

void brEQ::getParameterDisplayOf(int32_t index, float plain, char* text) {
  if (!text) return;
  brPlugParam* p = getParam(index);
  if (p)
    p->displayOf(plain, text, kParamTextCapacity);
  else
    brCopyText(text, "", kParamTextCapacity);
}

float brEQ::normalizedForHost(int32_t index, float plain) {
  brPlugParam* p = getParam(index);
  if (p) return p->toNormalizedClamped(plain);
  return std::isnan(plain) ? 0.0f : std::clamp(plain, 0.0f, 1.0f);
}

float brEQ::plainToNormalized(int32_t index, float plain) {
  brPlugParam* p = getParam(index);
  return p ? p->toNormalized(plain) : plain;
}

std::string brEQ::formatValue(int digits, double value, const char* suffix, bool forceSign) {
  return formatNumber(digits, value, suffix, forceSign);
}

bool brEQ::parameterFromText(int32_t index, const char* text, float* plain) {
  brPlugParam* p = getParam(index);
  return p && text && p->parseText(text, plain);
}

float brEQ::getParameterPlain(int32_t index) {
  brPlugParam* p = getParam(index);
  return p ? p->getPlainValue() : 0.0f;
}

float brEQ::getParameterDefault(int32_t index) {
  brPlugParam* p = getParam(index);
  return p ? p->getDefaultValue() : 0.0f;
}

int brEQ::getParameterNumChoices(int32_t index) {
  auto* p = dynamic_cast<brPlugParamIndexed*>(getParam(index));
  return p ? p->getNumChoices() : 0;
}

bool brEQ::getParameterChoiceName(int32_t index, int choice, char* text) {
  auto* p = dynamic_cast<brPlugParamIndexed*>(getParam(index));
  if (!p) return false;
  brCopyText(text, p->getChoiceText(choice).c_str(), kChoiceNameCapacity);
  return true;
}
