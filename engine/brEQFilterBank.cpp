// The filter bank: one live filter per band in use, built from the band's
// parameters at the processing rate, and the transitions that keep every
// structural change inaudible: a band that appears fades in from the
// unchanged signal, one that changes type cross-fades from its old filter,
// one that goes away fades out where it was. Bands that did not change keep
// their filters, memories and coefficients untouched. Filters come from a
// pool made with the effect, stocked for every band and a transition each;
// only a stock that runs dry (more bands in transition than that) makes a
// new filter, under the filter lock.
#include <algorithm>
#include <cmath>

#include "dsp/brBiquadFilter.h"
#include "dsp/brFilter.h"
#include "dsp/brFilterCascade.h"
#include "dsp/brFilterPool.h"
#include "engine/brEQ.h"
#include "engine/brPlugParam.h"
#include "os/brNumeric.h"

namespace {
// The count parameter may hold anything a host stored; the bank has 64 bands.
int bandCountFrom(float plain) { return std::clamp(brTruncate(plain), 0, kNumBands); }

// How long a band's fade or cross-fade lasts.
constexpr double kTransitionSeconds = 0.005;

// How long a band's coefficients glide to a new setting, at any rate. Longer
// than a host block of 1024 samples at 44.1 kHz: automation that moves a
// value once per block then moves the band at a steady pace instead of in a
// step per block.
constexpr double kGlideSeconds = 0.025;
}  // namespace

int brEQ::getOversamplingFactor() const { return runningFactor.load(std::memory_order_relaxed); }

int brEQ::transitionLength() const {
  const double rate = static_cast<double>(getSampleRate()) * getOversamplingFactor();
  return std::max(1, static_cast<int>(std::lround(rate * kTransitionSeconds)));
}

int brEQ::bandTypeSetting(int band) const {
  const int type = brTruncate(params[bandParamIndex(band, kBandType)]->getPlainValue());
  // Unknown types (including negative ones) fall back to "Master Gain".
  return type < 0 || type >= static_cast<int>(prototypes.size()) ? 0 : type;
}

void brEQ::bandSettingsToFilter(int band, brFilter* f) {
  // Glides last the same time at every processing rate.
  const double ticks = f->getSampleRate() * kGlideSeconds;
  if (ticks >= 1.0 && ticks < 1048576.0) f->setSmoothingSteps(static_cast<int>(std::lround(ticks)));
  f->setStack(static_cast<int>(bandSetting(band, kBandStack)) + 1);
  f->setValues(bandSetting(band, kBandFrequency), bandSetting(band, kBandGain), bandSetting(band, kBandQ),
               bandSetting(band, kBandBandwidth));
}

brFilter* brEQ::makeBandFilter(int type, int band) {
  brFilter* f = filterPool->acquire(type);
  f->setSampleRate(static_cast<double>(getSampleRate()) * getOversamplingFactor());
  bandSettingsToFilter(band, f);
  // A new band starts at its own design with silent memories: it never
  // glides there from another band's or a default design.
  f->completeGlide();
  f->reset();
  return f;
}

void brEQ::replaceBandFilter(int band, brFilter* fresh) {
  bandFade& fade = fades[band];
  brFilter* old = filters[band];
  filters[band] = fresh;
  if (fade.outgoing) filterPool->release(fade.outgoing);
  fade = {};
  if (audioRunning.load(std::memory_order_relaxed))
    fade = {old, 0, transitionLength()};
  else
    filterPool->release(old);
}

bool brEQ::crossfadeLargeJump(int band, int k, double value) {
  // A filter glides to a new setting nearby. One far away (a frequency
  // across the range, a gain from one end to the other) would sweep through
  // everything between, louder than either end where that passes more of
  // the signal; instead the band cross-fades from its filter, which goes on
  // at the old settings, to a new one at the new settings. A band whose
  // fade is still running glides.
  if (!audioRunning.load(std::memory_order_relaxed) || band < 0 || band >= static_cast<int>(filters.size()))
    return false;
  brFilter* f = filters[band];
  if (f->getBlockKernel() != brFilter::BlockKernel::biquad || fades[band].length > 0) return false;
  auto* biquad = static_cast<brBiquadFilter*>(f);
  brBiquadFilter::DesignPoint to{f->getFrequency(), f->getGain(), f->getQ(), f->getBandwidth(), f->getSampleRate()};
  switch (k) {
    case kBandFrequency:
      to.frequency = value;
      break;
    case kBandGain:
      to.gain = value;
      break;
    case kBandQ:
      to.q = value;
      break;
    case kBandBandwidth:
      to.bandwidth = value;
      break;
    default:
      return false;
  }
  if (biquad->glideStepsTo(to) <= 1) return false;
  replaceBandFilter(band, makeBandFilter(filterPool->typeOf(f), band));
  return true;
}

namespace {
// The channels a chain of bands filters, as one route.
brBandRoute groupRoute(const brBandRoute* routes, int count) {
  bool first = false, second = false;
  for (int i = 0; i < count; ++i) {
    first |= routes[i] == brBandRoute::both || routes[i] == brBandRoute::first;
    second |= routes[i] == brBandRoute::both || routes[i] == brBandRoute::second;
  }
  if (first && second) return brBandRoute::both;
  if (first) return brBandRoute::first;
  return second ? brBandRoute::second : brBandRoute::off;
}
}  // namespace

brBandRoute brEQ::bandRoute(int band, int inChannels) const {
  // Bypassed bands and bands on no channel are off; in mono every band
  // filters the one channel; "On Ch2" alone runs the filter's first channel
  // state on the second channel.
  if (params[bandParamIndex(band, kBandBypass)]->getValue() != 0.0f) return brBandRoute::off;
  if (inChannels != 2) return brBandRoute::first;
  const bool first = params[bandParamIndex(band, kBandOnCh1)]->getValue() != 0.0f;
  const bool second = params[bandParamIndex(band, kBandOnCh2)]->getValue() != 0.0f;
  if (first && second) return brBandRoute::both;
  if (first) return brBandRoute::first;
  return second ? brBandRoute::second : brBandRoute::off;
}

void brEQ::departBand(int band) {
  const brBandRoute route = bandRoute(band, runningInputChannels);
  brFilter* f = filters[band];
  if (fades[band].outgoing) filterPool->release(fades[band].outgoing);
  filters.erase(filters.begin() + band);
  std::move(fades + band + 1, fades + kNumBands, fades + band);
  fades[kNumBands - 1] = {};
  std::move(heardRoutes + band + 1, heardRoutes + kNumBands, heardRoutes + band);
  std::move(routeHeard + band + 1, routeHeard + kNumBands, routeHeard + band);
  routeHeard[kNumBands - 1] = false;
  for (int i = 0; i < departingCount; ++i)
    if (departing[i].before > band) --departing[i].before;
  departFilter(f, band, route);
}

void brEQ::departFilter(brFilter* f, int before, brBandRoute route) {
  // A filter that changes nothing, or that nothing was heard through, goes
  // at once; any other fades out in its place.
  if (!audioRunning.load(std::memory_order_relaxed) || route == brBandRoute::off || f->leavesSignalUnchanged()) {
    filterPool->release(f);
    return;
  }
  departingFilter group;
  group.filters[0] = f;
  group.routes[0] = route;
  group.count = 1;
  group.before = before;
  addDeparting(group);
}

void brEQ::departTail(int count) {
  // Bands count.. leave as one chain at the end of the bank: mid-fade the
  // output lies between what the bank gave with them and what it gives
  // without them, however their gains combine.
  departingFilter group;
  group.before = count;
  const bool running = audioRunning.load(std::memory_order_relaxed);
  for (int band = count; band < static_cast<int>(filters.size()); ++band) {
    brFilter* f = filters[band];
    const brBandRoute route = bandRoute(band, runningInputChannels);
    if (fades[band].outgoing) filterPool->release(fades[band].outgoing);
    fades[band] = {};
    routeHeard[band] = false;
    if (!running || route == brBandRoute::off || f->leavesSignalUnchanged()) {
      filterPool->release(f);
      continue;
    }
    group.filters[group.count] = f;
    group.routes[group.count] = route;
    ++group.count;
  }
  filters.resize(static_cast<size_t>(count));
  // Those waiting further down the chain now wait at its end, before the group.
  for (int i = 0; i < departingCount; ++i) departing[i].before = std::min(departing[i].before, count);
  if (group.count > 0) addDeparting(group);
}

void brEQ::addDeparting(const departingFilter& group) {
  if (departingCount == kMaxDeparting) {
    for (int i = 0; i < departing[0].count; ++i) filterPool->release(departing[0].filters[i]);
    std::move(departing + 1, departing + departingCount, departing);
    --departingCount;
  }
  // Kept in chain order: after those already waiting before the same band.
  int at = departingCount;
  while (at > 0 && departing[at - 1].before > group.before) --at;
  std::move_backward(departing + at, departing + departingCount, departing + departingCount + 1);
  departing[at] = group;
  departing[at].position = 0;
  departing[at].length = transitionLength();
  ++departingCount;
}

void brEQ::dropTransitions() {
  for (bandFade& fade : fades) {
    if (fade.outgoing) filterPool->release(fade.outgoing);
    fade = {};
  }
  for (int i = 0; i < departingCount; ++i)
    for (int k = 0; k < departing[i].count; ++k) filterPool->release(departing[i].filters[k]);
  departingCount = 0;
  for (int i = 0; i < outgoingBank.count; ++i) filterPool->release(outgoingBank.filters[i]);
  outgoingBank = bankFade();
  std::fill(std::begin(routeHeard), std::end(routeHeard), false);
}

void brEQ::beginBankCrossfade() {
  brMutexGuard hold(filtersLock, "bank crossfade");
  if (!audioRunning.load(std::memory_order_relaxed)) return;
  // Fades of the bank that goes are cut short: it fades out as a whole.
  dropTransitions();
  const int count = static_cast<int>(filters.size());
  for (int band = 0; band < count; ++band) {
    outgoingBank.filters[band] = filters[band];
    outgoingBank.routes[band] = bandRoute(band, runningInputChannels);
  }
  outgoingBank.count = count;
  outgoingBank.length = transitionLength();
  filters.clear();
  rebuildWholeBank = true;
}

void brEQ::recreateFilters() {
  brMutexGuard hold(filtersLock, "recreate filters");
  // A new bank cross-fading from the old one as a whole needs no fades of
  // its own bands.
  const bool running = audioRunning.load(std::memory_order_relaxed) && !rebuildWholeBank;
  rebuildWholeBank = false;
  const int n = bandCountFrom(params[kParamFilterCount]->getPlainValue());
  if (static_cast<int>(filters.size()) > n) departTail(n);
  // Bands that keep their type and stack keep their filter and follow their
  // settings as automation would; the others cross-fade to a new filter.
  for (int band = 0; band < static_cast<int>(filters.size()); ++band) {
    brFilter* f = filters[band];
    const int type = bandTypeSetting(band);
    const int stack = static_cast<int>(bandSetting(band, kBandStack)) + 1;
    if (filterPool->typeOf(f) != type || f->getStack() != stack) {
      replaceBandFilter(band, makeBandFilter(type, band));
      continue;
    }
    bandSettingsToFilter(band, f);
    if (!running) f->completeGlide();
  }
  while (static_cast<int>(filters.size()) < n) {
    const int band = static_cast<int>(filters.size());
    filters.push_back(makeBandFilter(bandTypeSetting(band), band));
    fades[band] = {};
    routeHeard[band] = false;
    if (running) fades[band] = {nullptr, 0, transitionLength()};
  }
}

void brEQ::appendNewFilter() {
  brMutexGuard hold(filtersLock, "append new filter");
  const int band = static_cast<int>(filters.size());
  if (band >= kNumBands) return;
  filters.push_back(makeBandFilter(bandTypeSetting(band), band));
  fades[band] = {};
  routeHeard[band] = false;
  if (audioRunning.load(std::memory_order_relaxed)) fades[band] = {nullptr, 0, transitionLength()};
}

void brEQ::setFilterType(int type, int band) {
  brMutexGuard hold(filtersLock, "set filter type");
  if (band < 0 || band >= static_cast<int>(filters.size())) return;
  if (type < 0 || type >= static_cast<int>(prototypes.size())) type = 0;
  // Writing the type a band already has changes nothing.
  if (filterPool->typeOf(filters[band]) == type) return;
  replaceBandFilter(band, makeBandFilter(type, band));
}

int brEQ::deleteBand(int band, int32_t* changedOut) {
  int changed[kMaxDeleteBandChanges];
  int changes = 0;
  {
    brMutexGuard hold(filtersLock, "delete band");
    const int count = static_cast<int>(filters.size());
    if (band < 0 || band >= count || bandCountFrom(params[kParamFilterCount]->getPlainValue()) != count) return 0;
    const int last = count - 1;
    if (band == last) {
      departBand(last);
    } else {
      // The band's filter fades out where it was; the last band's filter
      // moves into its place with its memories, and the parameters follow,
      // so that writing them below finds every filter already as they say.
      const brBandRoute route = bandRoute(band, runningInputChannels);
      brFilter* gone = filters[band];
      if (fades[band].outgoing) filterPool->release(fades[band].outgoing);
      filters[band] = filters[last];
      fades[band] = fades[last];
      fades[last] = {};
      heardRoutes[band] = heardRoutes[last];
      routeHeard[band] = routeHeard[last];
      routeHeard[last] = false;
      filters.pop_back();
      for (int k = 0; k < kParamsPerBand; ++k) {
        brPlugParam* to = params[bandParamIndex(band, k)];
        brPlugParam* from = params[bandParamIndex(last, k)];
        if (to && from) to->setValue(from->getValue());
        changed[changes++] = bandParamIndex(band, k);
      }
      departFilter(gone, band, route);
    }
    brPlugParam* countParam = params[kParamFilterCount];
    countParam->setValue(countParam->toNormalized(static_cast<float>(last)));
    changed[changes++] = kParamFilterCount;
  }
  // The editor learns of each change after the lock is released; the engine
  // finds nothing left to do for them.
  for (int i = 0; i < changes; ++i) {
    setParameter(changed[i], getParameter(changed[i]));
    if (changedOut) changedOut[i] = changed[i];
  }
  return changes;
}

void brEQ::runFilterStage(double* ch0, double* ch1, int frames, int inChannels) {
  const int bandCount = static_cast<int>(filters.size());
  brBandRoute routes[kNumBands];
  for (int i = 0; i < bandCount; ++i) routes[i] = bandRoute(i, inChannels);

  double* b0 = nullptr;
  double* b1 = nullptr;
  if (outgoingBank.length > 0) {
    // The outgoing bank runs on a copy of the input; its output is mixed
    // with the new bank's at the end.
    b0 = bankScratch[0].grow(frames);
    std::copy(ch0, ch0 + frames, b0);
    if (ch1) {
      b1 = bankScratch[1].grow(frames);
      std::copy(ch1, ch1 + frames, b1);
    }
    brFilterCascade::processStage(outgoingBank.filters, outgoingBank.routes, outgoingBank.count, b0, b1, frames);
  }
  runBandTransitions(routes, ch0, ch1, frames);
  if (b0) {
    bankFade& fade = outgoingBank;
    for (int i = 0; i < frames; ++i) {
      const double w = std::min(1.0, static_cast<double>(fade.position + i + 1) / fade.length);
      ch0[i] = (1.0 - w) * b0[i] + w * ch0[i];
      if (ch1) ch1[i] = (1.0 - w) * b1[i] + w * ch1[i];
    }
    fade.position += frames;
    if (fade.position >= fade.length) {
      for (int i = 0; i < fade.count; ++i) filterPool->release(fade.filters[i]);
      fade = bankFade();
    }
  }
}

void brEQ::followRouteChanges(const brBandRoute* routes, int bandCount) {
  for (int band = 0; band < bandCount; ++band) {
    const brBandRoute was = heardRoutes[band];
    const bool changed = routeHeard[band] && was != routes[band];
    heardRoutes[band] = routes[band];
    routeHeard[band] = true;
    if (!changed) continue;
    bandFade& fade = fades[band];
    if (fade.outgoing) filterPool->release(fade.outgoing);
    if (was != brBandRoute::off) {
      fade = {nullptr, 0, transitionLength(), true, was};
    } else {
      // Memories from before the band was switched off are stale.
      filters[band]->reset();
      fade = {nullptr, 0, transitionLength()};
    }
  }
}

void brEQ::runBandTransitions(const brBandRoute* routes, double* ch0, double* ch1, int frames) {
  const int bandCount = static_cast<int>(filters.size());
  followRouteChanges(routes, bandCount);
  bool transitions = departingCount > 0;
  for (int i = 0; i < bandCount && !transitions; ++i) transitions = fades[i].length > 0;
  if (!transitions) {
    brFilterCascade::processStage(filters.data(), routes, bandCount, ch0, ch1, frames);
    return;
  }

  double* s0 = transitionScratch[0].grow(frames);
  double* s1 = ch1 ? transitionScratch[1].grow(frames) : nullptr;
  // The unchanged signal saved before a filter in transition runs; then
  // out = (1 - w) * from + w * to with w rising to 1 over the fade.
  const auto save = [&] {
    std::copy(ch0, ch0 + frames, s0);
    if (ch1) std::copy(ch1, ch1 + frames, s1);
  };
  // Only the channels the band filters are mixed: the others pass exactly.
  const auto mix = [&](double* from0, double* from1, double* to0, double* to1, int position, int length,
                       brBandRoute route) {
    const bool first = route == brBandRoute::both || route == brBandRoute::first;
    const bool second = to1 && (route == brBandRoute::both || route == brBandRoute::second);
    for (int i = 0; i < frames; ++i) {
      const double w = std::min(1.0, static_cast<double>(position + i + 1) / length);
      if (first) to0[i] = (1.0 - w) * from0[i] + w * to0[i];
      if (second) to1[i] = (1.0 - w) * from1[i] + w * to1[i];
    }
  };

  int runStart = 0;
  int next = 0;  // the next departing filter in chain order
  for (int p = 0; p <= bandCount; ++p) {
    const bool departsHere = next < departingCount && departing[next].before <= p;
    const bool fadesHere = p < bandCount && fades[p].length > 0;
    if (!departsHere && !fadesHere && p < bandCount) continue;
    brFilterCascade::processStage(filters.data() + runStart, routes + runStart, p - runStart, ch0, ch1, frames);
    runStart = p;
    for (; next < departingCount && departing[next].before <= p; ++next) {
      departingFilter& d = departing[next];
      save();
      brFilterCascade::processStage(d.filters, d.routes, d.count, ch0, ch1, frames);
      // Towards the unchanged signal: the filtered one is the "from" side.
      mix(ch0, ch1, s0, s1, d.position, d.length, groupRoute(d.routes, d.count));
      std::copy(s0, s0 + frames, ch0);
      if (ch1) std::copy(s1, s1 + frames, ch1);
      d.position += frames;
    }
    if (fadesHere && fades[p].leaving) {
      bandFade& fade = fades[p];
      save();
      brFilterCascade::processStage(&filters[p], &fade.heldRoute, 1, ch0, ch1, frames);
      mix(ch0, ch1, s0, s1, fade.position, fade.length, fade.heldRoute);
      std::copy(s0, s0 + frames, ch0);
      if (ch1) std::copy(s1, s1 + frames, ch1);
      fade.position += frames;
      if (fade.position >= fade.length) {
        // Out on the old channels: in on the new ones, if any.
        fade = {};
        if (routes[p] != brBandRoute::off) {
          filters[p]->reset();
          fade = {nullptr, 0, transitionLength()};
        }
      }
      runStart = p + 1;
    } else if (fadesHere) {
      bandFade& fade = fades[p];
      save();
      if (fade.outgoing) brFilterCascade::processStage(&fade.outgoing, &routes[p], 1, s0, s1, frames);
      brFilterCascade::processStage(&filters[p], &routes[p], 1, ch0, ch1, frames);
      mix(s0, s1, ch0, ch1, fade.position, fade.length, routes[p]);
      fade.position += frames;
      if (fade.position >= fade.length) {
        if (fade.outgoing) filterPool->release(fade.outgoing);
        fade = {};
      }
      runStart = p + 1;
    }
  }
  int kept = 0;
  for (int i = 0; i < departingCount; ++i) {
    if (departing[i].position >= departing[i].length) {
      for (int k = 0; k < departing[i].count; ++k) filterPool->release(departing[i].filters[k]);
    } else {
      if (kept != i) departing[kept] = departing[i];
      ++kept;
    }
  }
  departingCount = kept;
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

bool brEQ::getTypeResponse(int type, float* values, int* count) {
  if (type < 0 || type >= static_cast<int>(prototypes.size()) || !values || !count) return false;
  brMutexGuard hold(filtersLock, "type response");
  prototypes[type]->updateCoefficients();
  prototypes[type]->getResponse(values, count);
  return true;
}
