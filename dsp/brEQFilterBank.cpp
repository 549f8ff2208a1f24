// The filter bank: one live filter per band in use, built from the band's
// parameters at the oversampled rate.
#include <algorithm>

#include "core/brEQ.h"
#include "core/brNumeric.h"
#include "core/brPlugParam.h"
#include "dsp/brFilter.h"
#include "dsp/brOversampler.h"

// Channel 0 answers for both, since setOversamplerMode gives the two channels the same kind.
// Without an oversampler the factor is 1.
int brEQ::getOversamplingFactor() const { return oversamplers[0] ? oversamplers[0]->getFactor() : 1; }

brFilter* brEQ::createBandFilter(int band) {
  return buildBandFilter(brTruncate(params[bandParamIndex(band, kBandType)]->getPlainValue()), band);
}

// The caller owns the returned filter. The bank functions store it under filtersLock and delete it
// when it is replaced.
brFilter* brEQ::buildBandFilter(int type, int band) {
  // Unknown types (including negative ones) fall back to "Master Gain".
  if (type < 0 || type >= static_cast<int>(prototypes.size())) type = 0;
  brFilter* f = prototypes[type]->newInstance();
  // init comes first because it sets the rate and resets the filter. At 48000 Hz and factor 4 the
  // design rate is 192000 Hz.
  f->init(static_cast<double>(getSampleRate()) * getOversamplingFactor(), 2);
  // The stack setting counts from zero: 0 runs one stage and 3 runs four, the most a filter
  // accepts.
  f->setStack(static_cast<int>(bandSetting(band, kBandStack)) + 1);
  f->setValues(bandSetting(band, kBandFrequency), bandSetting(band, kBandGain), bandSetting(band, kBandQ),
               bandSetting(band, kBandBandwidth));
  return f;
}

namespace {
// The count parameter may hold anything a host stored; the bank has 64 bands.
int bandCountFrom(float plain) { return std::clamp(brTruncate(plain), 0, kNumBands); }
}  // namespace

// The lock spans both deletion and rebuild, so the audio path never walks a half-filled bank or a
// deleted filter.
void brEQ::recreateFilters() {
  filtersLock.lock("recreate filters");
  for (brFilter* f : filters) delete f;
  filters.clear();
  const int n = bandCountFrom(params[kParamFilterCount]->getPlainValue());
  filters.reserve(kNumBands);
  for (int band = 0; band < n; ++band) filters.push_back(createBandFilter(band));
  filtersLock.unlock("recreate filters");
}

// The new band's index is the current size, so its settings come from the next unused band. A full
// bank stays as it is.
void brEQ::appendNewFilter() {
  filtersLock.lock("append new filter");
  if (filters.size() < static_cast<size_t>(kNumBands))
    filters.push_back(createBandFilter(static_cast<int>(filters.size())));
  filtersLock.unlock("append new filter");
}

// The type comes from the argument, the other settings from the band's parameters. The replacement
// is complete before the old filter is deleted, and a band outside the live bank is ignored.
void brEQ::setFilterType(int type, int band) {
  filtersLock.lock("set filter type");
  if (band >= 0 && band < static_cast<int>(filters.size())) {
    brFilter* f = buildBandFilter(type, band);
    brFilter* old = filters[band];
    filters[band] = f;
    delete old;
  }
  filtersLock.unlock("set filter type");
}

void brEQ::fetchFilterGains(int band, float* values, int* count) {
  if (!values || !count) return;
  filtersLock.lock("filter fetch gains");
  if (band >= 0 && band < static_cast<int>(filters.size())) filters[band]->getResponse(values, count);
  filtersLock.unlock("filter fetch gains");
}

void brEQ::getTypeDefaults(int type, float* q, float* bandwidth) {
  float qv = 0.71f, bw = 1.0f;
  if (type >= 0 && type < static_cast<int>(prototypes.size()) && prototypes[type]) {
    qv = static_cast<float>(prototypes[type]->getQ());
    bw = static_cast<float>(prototypes[type]->getBandwidth());
  }
  if (q) *q = qv;
  if (bandwidth) *bandwidth = bw;
}

int brEQ::getLiveFilterCount() {
  brMutexGuard hold(filtersLock, "filter count");
  return static_cast<int>(filters.size());
}

const char* brEQ::getFilterTypeName(int type) const {
  if (type < 0 || type >= static_cast<int>(prototypes.size())) return nullptr;
  return prototypes[type]->getName();
}

uint32_t brEQ::getFilterTypeFlags(int type) const {
  if (type < 0 || type >= static_cast<int>(prototypes.size())) return 0;
  return prototypes[type]->getFlags();
}

// The prototype is shared, so its redesign and the query stay under one lock. The values go in as
// frequencies and come back as levels.
bool brEQ::getTypeResponse(int type, float* values, int* count) {
  if (type < 0 || type >= static_cast<int>(prototypes.size()) || !values || !count) return false;
  brMutexGuard hold(filtersLock, "type response");
  prototypes[type]->updateCoefficients();
  prototypes[type]->getResponse(values, count);
  return true;
}
