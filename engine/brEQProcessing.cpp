// The audio path of the effect: stereo conditioning, analyser taps,
// oversampling, the filter bank, clipping, latency and mid/side decoding.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "dsp/brAnalyzer.h"
#include "dsp/brClipper.h"
#include "dsp/brFilter.h"
#include "dsp/brFilterCascade.h"
#include "dsp/brOversampler.h"
#include "dsp/brSampleConversion.h"
#include "engine/brEQ.h"
#include "engine/brPlugParam.h"
#include "os/brNumeric.h"

namespace {

// How long the output takes to fade out before a switch and in after it.
constexpr double kSwitchFadeSeconds = 0.005;
// Rates the path runs at; a host that asks for another keeps the previous one.
constexpr float kLowestRate = 8000.0f;
constexpr float kHighestRate = 768000.0f;
// How long the output takes to cross-fade to a band listened to and back.
constexpr double kListenFadeSeconds = 0.01;
// The narrowest region a band is heard through, in octaves: narrower, the
// two edges' skirts would take the centre down.
constexpr double kNarrowestListenOctaves = 2.0 / 3.0;
// How long the latency delay takes to cross-fade to another length.
constexpr double kDelayFadeSeconds = 0.02;
// The longest latency delay: half the largest analyser length.
constexpr int kLongestDelay = kAnalyzerSizes[3] / 2;

int factorOfMode(int mode) { return mode == 2 ? 4 : mode == 1 ? 2 : 1; }

// The longest block the working buffers hold (the size setBlockSize prepared).
constexpr int kLongestPreparedBlock = 1 << 20;

// Pointers into the host's first channels, moved on by offset (a missing
// channel stays missing, the rest are left out).
template <typename T>
void offsetChannels(T** from, T** to, int offset, int channels) {
  for (int c = 0; c < 2; ++c) to[c] = c < channels && from[c] ? from[c] + offset : nullptr;
}

// Hands a block to `run` in pieces of at most `piece` frames.
template <typename T, typename Run>
void runInPieces(T** inputs, T** outputs, int frames, int piece, int channels, Run run) {
  for (int done = 0; done < frames; done += piece) {
    T* in[2];
    T* out[2];
    offsetChannels(inputs, in, done, channels);
    offsetChannels(outputs, out, done, channels);
    run(in, out, std::min(piece, frames - done));
  }
}

}  // namespace

int brEQ::longestPiece() const {
  // A block longer than the host announced runs in pieces of the announced
  // length, so that the working buffers never grow on the audio thread.
  return std::clamp<int>(getBlockSize(), 1, kLongestPreparedBlock);
}

void brEQ::processDoubleReplacing(double** inputs, double** outputs, int32_t frames) {
  if (!inputs || !outputs || frames <= 0) return;
  runInPieces(inputs, outputs, frames, longestPiece(), 2,
              [this](double** in, double** out, int n) { runPath(in, out, nullptr, n); });
}

void brEQ::runPath(double** inputs, double** outputs, float** floatOutputs, int frames) {
  brMutexGuard hold(processingLock, "processDoubleReplacing Begin", "processDoubleReplacing end");
  audioRunning.store(true, std::memory_order_relaxed);

  // Our own copy of the input: the host's buffers stay untouched and may
  // alias the outputs (processReplacing converts straight into the copies).
  double* in[2];
  for (int c = 0; c < 2; ++c) {
    in[c] = inputCopy[c].grow(frames);
    if (inputs[c] != in[c]) brSampleConversion::sanitiseDouble(inputs[c], in[c], frames);
  }

  // A switch the path cannot make under sound cuts the block: the old path
  // fades out, the switch happens in silence, the new path fades in.
  int done = 0;
  while (done < frames) {
    if (switchFade.isIdle() && switchPending()) switchFade.fadeOut(hostFadeLength());
    int n = frames - done;
    if (switchFade.samplesToSilence() > 0) n = std::min(n, switchFade.samplesToSilence());
    double* segmentIn[2] = {in[0] + done, in[1] + done};
    double* segmentOut[2] = {outputs[0] + done, outputs[1] ? outputs[1] + done : nullptr};
    float* segmentHost[2] = {nullptr, nullptr};
    if (floatOutputs)
      for (int c = 0; c < 2; ++c) segmentHost[c] = floatOutputs[c] ? floatOutputs[c] + done : nullptr;
    runSegment(segmentIn, segmentOut, floatOutputs ? segmentHost : nullptr, n);
    done += n;
    if (switchFade.reachedSilence()) {
      applySwitches();
      switchFade.fadeIn(hostFadeLength());
    }
  }
}

int brEQ::hostFadeLength() const {
  return std::max(1, static_cast<int>(std::lround(getSampleRate() * kSwitchFadeSeconds)));
}

bool brEQ::switchPending() const {
  const bool midSide = brTruncate(params[kParamStereoMode]->getPlainValue()) == kStereoMidSide;
  return requestedOversampling.load(std::memory_order_relaxed) != runningOversampling ||
         getActiveInputChannels() != runningInputChannels || midSide != runningMidSide;
}

void brEQ::applySwitches() {
  // Called with "processing" held, in silence (or before anything was heard).
  const int mode = std::clamp(requestedOversampling.load(std::memory_order_relaxed), 0, 2);
  runningOversampling = mode;
  for (int c = 0; c < 2; ++c) {
    oversamplers[c] = oversamplerChoices[mode][c];
    oversamplers[c]->reset();
  }
  runningFactor.store(factorOfMode(mode), std::memory_order_relaxed);
  runningInputChannels = getActiveInputChannels();
  runningMidSide = brTruncate(params[kParamStereoMode]->getPlainValue()) == kStereoMidSide;
  // Mid and side run at twice the level of the channels (L + R, L - R): the
  // clipper saturates where the decoded channels reach full scale.
  mainClipper->setFullScale(runningInputChannels == 2 && runningMidSide ? 2.0 : 1.0);

  const double processingRate = static_cast<double>(getSampleRate()) * getOversamplingFactor();
  {
    // Every memory starts afresh for the new signals; the filters land on
    // their designs at the new rate (their limits may follow the factor).
    brMutexGuard bank(filtersLock, "apply switches");
    dropTransitions();
    for (int band = 0; band < static_cast<int>(filters.size()); ++band) {
      brFilter* f = filters[band];
      f->setSampleRate(processingRate);
      bandSettingsToFilter(band, f);
      f->completeGlide();
      f->reset();
    }
  }
  listenFilter.setSampleRate(processingRate);
  mainClipper->setSampleRate(processingRate);
  mainClipper->reset();
  outputClipper->reset();
  outputLimiter.reset();
  latencyDelay.clear();
}

void brEQ::runSegment(double** in, double** outputs, float** floatOutputs, int frames) {
  if (frames <= 0) return;
  const int inChannels = runningInputChannels;
  const int outChannels = activeOutputChannels.load(std::memory_order_relaxed);
  const int fftPosition = params[kParamEditorOpen]->getValue() != 0.0f
                              ? brTruncate(params[kParamFftPosition]->getPlainValue())
                              : kFftPositionOff;
  const int viewMode = brTruncate(params[kParamViewMode]->getPlainValue());

  conditionInput(in, inChannels, outChannels, frames);
  if (fftPosition == kFftPositionInput) tapAnalyzers(in[0], in[1], frames, viewMode, "processDouble analyzer input");

  double* os[2] = {nullptr, nullptr};
  upsample(in, os, inChannels, frames);
  const int osFrames = getOversamplingFactor() * frames;
  {
    brMutexGuard bank(filtersLock, "processDouble filters");
    double* ch1 = inChannels == 2 ? os[1] : nullptr;
    const bool listening = beginListening(os[0], ch1, osFrames, inChannels);
    runFilterStage(os[0], ch1, osFrames, inChannels);
    if (listening) mixListening(os[0], ch1, osFrames, inChannels);
  }
  const bool clipping = mainClipper->getClipType() != brClipper::clipOff;
  int channelCount = inChannels;
  if (clipping) mainClipper->process(osFrames, os, &channelCount);

  // The common case, nothing between the filter stage and the host but the
  // host-rate flush: flush, finiteness probe and conversion in one pass (the
  // flushed samples also go into the latency delay's history).
  if (getOversamplingFactor() == 1 && !clipping && fftPosition != kFftPositionOutput && latencyDelay.passesThrough() &&
      !(inChannels == 2 && runningMidSide) && inChannels == outChannels && switchFade.isIdle()) {
    bool finite = true;
    const bool toFloats = floatOutputs && floatOutputs[0] && (inChannels < 2 || floatOutputs[1]);
    for (int done = 0; done < frames;) {
      const int n = std::min(frames - done, latencyDelay.roomBeforeWrap());
      for (int c = 0; c < inChannels; ++c) {
        double* kept = latencyDelay.recordPosition(c);
        finite = (toFloats ? brSampleConversion::flushToFloatKeeping(os[c] + done, floatOutputs[c] + done, kept, n)
                           : brSampleConversion::flushKeeping(os[c] + done, outputs[c] + done, kept, n)) &&
                 finite;
      }
      latencyDelay.advance(n);
      done += n;
    }
    if (!finite)
      for (int c = 0; c < inChannels; ++c) brSampleConversion::flush(os[c], outputs[c], frames);
    deliver(outputs, floatOutputs, outChannels, frames, finite, toFloats);
    return;
  }

  downsample(os, outputs, inChannels, frames);
  if (fftPosition == kFftPositionOutput)
    tapAnalyzers(outputs[0], outputs[inChannels > 1 ? 1 : 0], frames, viewMode, "processDouble analyzer output");
  delayOutput(outputs, inChannels, frames);
  finishOutput(outputs, inChannels, outChannels, frames, clipping);
  bool finite = true;
  for (int c = 0; c < outChannels; ++c) finite = brSampleConversion::allFinite(outputs[c], frames) && finite;
  deliver(outputs, floatOutputs, outChannels, frames, finite, false);
}

void brEQ::listenRegion(int band, double* lower, double* upper) const {
  // Peaking, band-reject and band-pass bands: their width around their
  // frequency; the low-passes and the low shelf: below their frequency; the
  // high-passes and the high shelf: above it; the master gain: everything.
  const double f = bandSetting(band, kBandFrequency);
  double octaves = 0.0;
  *lower = *upper = 0.0;
  switch (bandTypeSetting(band)) {
    case 1:
    case 6:
      octaves = bandSetting(band, kBandBandwidth);
      break;
    case 7:
      octaves = 2.0 / std::log(2.0) * std::asinh(0.5 / bandSetting(band, kBandQ));
      break;
    case 2:
    case 4:
    case 8:
      *upper = f;
      return;
    case 3:
    case 5:
    case 9:
      *lower = f;
      return;
    default:
      return;
  }
  const double half = std::exp2(0.5 * std::max(octaves, kNarrowestListenOctaves));
  *lower = f / half;
  *upper = f * half;
}

bool brEQ::beginListening(double* ch0, double* ch1, int frames, int inChannels) {
  int asked = listenRequest.load(std::memory_order_relaxed);
  const int bandCount = static_cast<int>(filters.size());
  if (asked >= bandCount) asked = -1;
  if (asked >= 0 && listenBand != asked && (listenLevel == 0.0 || listenShare == 0.0)) {
    // Out of hearing: the band asked for takes the place, from silent
    // memories (fading in with the share when nothing was listened to).
    if (listenShare == 0.0) listenLevel = 1.0;
    listenBand = asked;
    double lower, upper;
    listenRegion(listenBand, &lower, &upper);
    listenFilter.setRegion(lower, upper);
    listenFilter.reset();
  }
  if (asked < 0 && listenShare == 0.0) listenBand = -1;
  if (listenBand < 0) return false;
  if (listenBand < bandCount) {
    double lower, upper;
    listenRegion(listenBand, &lower, &upper);
    listenFilter.setRegion(lower, upper);
  }
  // The band-pass runs on a copy of what the bank gets.
  double* copies[2] = {ch0, ch1};
  for (int c = 0; c < inChannels && c < 2; ++c) {
    double* scratch = listenScratch[c].grow(frames);
    if (copies[c]) std::copy(copies[c], copies[c] + frames, scratch);
  }
  return true;
}

void brEQ::mixListening(double* ch0, double* ch1, int frames, int inChannels) {
  double* heard[2] = {listenScratch[0].grow(frames), ch1 ? listenScratch[1].grow(frames) : nullptr};
  listenFilter.process(heard[0], heard[1], frames);
  // The band's channels carry the band-pass, the others fall silent; a band
  // on no channel is heard on both.
  bool on[2] = {true, inChannels == 2};
  if (inChannels == 2 && listenBand < static_cast<int>(filters.size())) {
    const bool first = params[bandParamIndex(listenBand, kBandOnCh1)]->getValue() != 0.0f;
    const bool second = params[bandParamIndex(listenBand, kBandOnCh2)]->getValue() != 0.0f;
    if (first != second) on[0] = first, on[1] = second;
  }
  // The share of the output listened to glides to 1 while a band is asked
  // for and to 0 when none is; moving to another band, the listened signal
  // fades out and the new one in, with the bank kept out of it.
  int asked = listenRequest.load(std::memory_order_relaxed);
  if (asked >= static_cast<int>(filters.size())) asked = -1;
  const double shareTarget = asked >= 0 ? 1.0 : 0.0;
  const double levelTarget = asked < 0 || asked == listenBand ? 1.0 : 0.0;
  const double rate = static_cast<double>(getSampleRate()) * getOversamplingFactor();
  const double step = 1.0 / std::max(1.0, std::round(rate * kListenFadeSeconds));
  const auto toward = [step](double value, double target) {
    return target > value ? std::min(target, value + step) : std::max(target, value - step);
  };
  double* bank[2] = {ch0, ch1};
  double share = listenShare, level = listenLevel;
  for (int i = 0; i < frames; ++i) {
    share = toward(share, shareTarget);
    level = toward(level, levelTarget);
    for (int c = 0; c < 2; ++c) {
      if (!bank[c]) continue;
      const double listened = on[c] ? level * heard[c][i] : 0.0;
      bank[c][i] = (1.0 - share) * bank[c][i] + share * listened;
    }
  }
  listenShare = share;
  listenLevel = level;
}

void brEQ::conditionInput(double** in, int inChannels, int outChannels, int frames) {
  // Mono: the mix of both inputs; mid/side: the sum and the difference.
  if (inChannels == 1 && outChannels == 2) {
    for (int i = 0; i < frames; ++i) in[0][i] = (in[1][i] + in[0][i]) * 0.5;
  } else if (inChannels == 2 && runningMidSide) {
    for (int i = 0; i < frames; ++i) {
      const double l = in[0][i], r = in[1][i];
      in[0][i] = l + r;
      in[1][i] = l - r;
    }
  }
}

void brEQ::tapAnalyzers(double* ch0, double* ch1, int frames, int viewMode, const char* label) {
  brMutexGuard hold(analyzerLock, label);
  feedAnalyzers(ch0, ch1, frames, viewMode);
}

void brEQ::upsample(double** in, double** os, int channels, int frames) {
  const int factor = getOversamplingFactor();
  for (int c = 0; c < channels; ++c) {
    // At the host rate the conditioned input is filtered where it is (the
    // pass-through upsampler leaves a buffer in place as it is).
    os[c] = factor == 1 ? in[c] : oversampled[c].grow(factor * frames);
    oversamplers[c]->upsampleBlock(in[c], os[c], frames);
  }
}

void brEQ::downsample(double** os, double** outputs, int channels, int frames) {
  for (int c = 0; c < channels; ++c) oversamplers[c]->downsampleBlock(os[c], outputs[c], frames);
}

void brEQ::delayOutput(double** outputs, int channels, int frames) { latencyDelay.process(outputs, channels, frames); }

void brEQ::finishOutput(double** outputs, int inChannels, int outChannels, int frames, bool clipping) {
  if (inChannels == 2 && runningMidSide) {
    for (int i = 0; i < frames; ++i) {
      const double m = outputs[0][i], s = outputs[1][i];
      outputs[0][i] = (m + s) * 0.5;
      outputs[1][i] = (m - s) * 0.5;
    }
  }
  if (getOversamplingFactor() > 1) {
    // Oversampled, the output is limited rather than clipped again, and
    // delayed by the limiter's look-ahead whether clipping is on or not (the
    // latency then depends on the mode alone, and clipping switches on with
    // the limiter's gain already where it belongs).
    outputLimiter.process(outputs, inChannels, frames, clipping);
  } else if (clipping) {
    int channelCount = inChannels;
    outputClipper->process(frames, outputs, &channelCount);
  }
  if (inChannels == 1 && outChannels == 2) std::copy(outputs[0], outputs[0] + frames, outputs[1]);
  switchFade.apply(outputs, outChannels, frames);
}

void brEQ::deliver(double** outputs, float** floatOutputs, int channels, int frames, bool finite, bool floatsWritten) {
  // Something inside went non-finite (an absurd setting, an overflow): the
  // host gets silence for those samples and the memories start afresh.
  if (!finite) recoverFromNonFinite(outputs, channels, frames);
  if (!floatOutputs || (finite && floatsWritten)) return;
  for (int c = 0; c < channels; ++c)
    if (floatOutputs[c]) brSampleConversion::toFloatRange(outputs[c], floatOutputs[c], frames);
}

void brEQ::recoverFromNonFinite(double** outputs, int channels, int frames) {
  // Only what the spoilt channel went through starts afresh; the other
  // channel goes on as if nothing had happened. Mid/side and mono mix the
  // two inside, so there both start afresh.
  bool spoilt[2] = {false, false};
  for (int c = 0; c < channels && c < 2; ++c)
    for (int i = 0; i < frames; ++i)
      if (!std::isfinite(outputs[c][i])) {
        outputs[c][i] = 0.0;
        spoilt[c] = true;
      }
  if (runningMidSide || runningInputChannels != 2 || channels != 2) spoilt[0] = spoilt[1] = spoilt[0] || spoilt[1];
  for (int c = 0; c < 2; ++c) {
    if (!spoilt[c]) continue;
    {
      brMutexGuard bank(filtersLock, "processDouble filters");
      // "On Ch2" alone runs a filter's first state on the second channel.
      for (int band = 0; band < static_cast<int>(filters.size()); ++band) {
        brFilter* f = filters[band];
        const brBandRoute route = bandRoute(band, runningInputChannels);
        if (c == 0 && route != brBandRoute::second) f->resetChannel(0);
        if (c == 1) f->resetChannel(route == brBandRoute::second ? 0 : 1);
      }
      dropTransitions();
      listenFilter.reset();
    }
    oversamplers[c]->reset();
    mainClipper->resetChannel(c);
    outputClipper->resetChannel(c);
    outputLimiter.resetChannel(c);
    latencyDelay.clearChannel(c);
  }
}

void brEQ::processReplacing(float** inputs, float** outputs, int32_t frames) {
  if (!inputs || !outputs || frames <= 0) return;
  const int piece = longestPiece();
  if (frames > piece) {
    runInPieces(inputs, outputs, frames, piece, activeOutputChannels.load(std::memory_order_relaxed),
                [this](float** in, float** out, int n) { processReplacing(in, out, n); });
    return;
  }
  const int outChannels = activeOutputChannels.load(std::memory_order_relaxed);
  // The inputs go straight into the path's own input copies, converted and
  // sanitised in one pass (processDoubleReplacing then leaves them as they
  // are); the outputs come back in the conversion buffers.
  double* in[2];
  double* out[2];
  for (int c = 0; c < 2; ++c) {
    in[c] = inputCopy[c].grow(frames);
    if (c < outChannels) {
      out[c] = conversion[c].grow(frames);
      brSampleConversion::floatToDouble(inputs[c], in[c], frames);
    }
  }
  if (outChannels == 1) {
    out[1] = out[0];
    std::copy(in[0], in[0] + frames, in[1]);
  }
  float* host[2] = {outputs[0], outChannels > 1 ? outputs[1] : nullptr};
  runPath(in, out, host, frames);
}

void brEQ::process(float** inputs, float** outputs, int32_t frames) {
  if (!inputs || !outputs || frames <= 0) return;
  const int piece = longestPiece();
  if (frames > piece) {
    runInPieces(inputs, outputs, frames, piece, activeOutputChannels.load(std::memory_order_relaxed),
                [this](float** in, float** out, int n) { process(in, out, n); });
    return;
  }
  // Save what the host's outputs hold, render over them, then add it back.
  float* saved[2] = {nullptr, nullptr};
  for (int c = 0; c < 2; ++c) {
    if (!outputs[c]) continue;
    saved[c] = accumulation[c].grow(frames);
    std::copy(outputs[c], outputs[c] + frames, saved[c]);
  }
  processReplacing(inputs, outputs, frames);
  for (int c = 0; c < 2; ++c)
    if (saved[c])
      for (int i = 0; i < frames; ++i) outputs[c][i] += saved[c][i];
}

void brEQ::feedAnalyzers(double* ch0, double* ch1, int frames, int viewMode) {
  if (runningInputChannels == 1)
    viewMode = kViewFirst;
  else if (viewMode < kViewMix || viewMode > kViewSecond)
    return;

  // Mid and side run as L + R and L - R inside; shown at half that, they
  // read at the level of the channels they come from.
  const double gain = runningInputChannels == 2 && runningMidSide ? 0.5 : 1.0;
  bool signal = false;
  switch (viewMode) {
    case kViewMix: {
      double* mix = analyzerMix.grow(frames);
      for (int i = 0; i < frames; ++i) mix[i] = (ch0[i] + ch1[i]) * 0.5;
      analyzers[0]->feed(mix, frames, gain);
      signal = analyzers[0]->readAndClearSignalFlag();
      break;
    }
    case kViewBoth:
      analyzers[0]->feed(ch0, frames, gain);
      analyzers[1]->feed(ch1, frames, gain);
      signal = analyzers[0]->readAndClearSignalFlag();
      signal = analyzers[1]->readAndClearSignalFlag() || signal;
      break;
    case kViewFirst:
      analyzers[0]->feed(ch0, frames, gain);
      signal = analyzers[0]->readAndClearSignalFlag();
      break;
    case kViewSecond:
      analyzers[0]->feed(ch1, frames, gain);
      signal = analyzers[0]->readAndClearSignalFlag();
      break;
  }
  if (signal && params[kParamNewSpectrum]->getValue() == 0.0f) setParameter(kParamNewSpectrum, 1.0f);
}

int brEQ::getAnalyzerCurve(int analyzer, float fmin, float fmax, int count, float* xOut, float* dbOut) {
  if (analyzer < 0 || analyzer > 1 || !xOut || !dbOut) return 0;
  brMutexGuard hold(analyzerLock, "analyzer curve");
  return analyzers[analyzer]->getCurve(fmin, fmax, count, xOut, dbOut);
}

void brEQ::setLatency(int samples) {
  samples = std::clamp(samples, 0, kLongestDelay);
  {
    // The audio thread cross-fades to the new length from its next block;
    // with no sound running there is nothing to fade.
    brMutexGuard hold(processingLock, "set latency");
    latencyDelay.setFadeLength(std::max(1, static_cast<int>(std::lround(getSampleRate() * kDelayFadeSeconds))));
    latencyDelay.setDelay(samples);
    if (!audioRunning.load(std::memory_order_relaxed)) latencyDelay.clear();
    updateInitialDelay();
  }
  reportLatencyChange();
}

void brEQ::updateInitialDelay() {
  // The host compensates the delay line, the oversamplers' own delay and the
  // output limiter's look-ahead (those of the mode asked for: the path
  // switches to it within a fade).
  const int mode = std::clamp(requestedOversampling.load(std::memory_order_relaxed), 0, 2);
  const brOversampler* chosen = oversamplerChoices[mode][0];
  const int samples =
      latencyDelay.getDelay() + (chosen ? chosen->getLatency() : 0) + (mode > 0 ? brPeakLimiter::latency : 0);
  latencySamples.store(samples, std::memory_order_relaxed);
  latencyToReport.store(samples, std::memory_order_relaxed);
}

void brEQ::reportLatencyChange() {
  // Never during construction (the host has no effect yet), never with one
  // of our locks held (a host may wait for its audio thread in the call),
  // and only when the figure changed.
  if (!hostReady.load(std::memory_order_acquire) || brMutex::heldByThisThread()) return;
  const int latency = latencyToReport.load(std::memory_order_relaxed);
  if (latencyReported.exchange(latency, std::memory_order_relaxed) != latency && host) host->latencyChanged(latency);
}

void brEQ::setOversamplerMode(int mode) {
  if (mode < 0 || mode > 2) {
    // A host that keeps sending such values hears of it once. The path
    // carries on with the parameter's own mode (the host rate if that is no
    // mode either), as a resume would leave it.
    {
      brMutexGuard hold(processingLock, "set oversampler mode");
      if (!oversamplingComplaintMade) {
        oversamplingComplaintMade = true;
        fputs("Fatal Error. Tonalith entering undefined oversampling mode\n", stdout);
        fflush(stdout);
      }
    }
    mode = brTruncate(params[kParamOversample]->getPlainValue());
    if (mode < 0 || mode > 2) mode = 0;
  }
  {
    requestedOversampling.store(mode, std::memory_order_relaxed);
    // While sound runs, the audio thread switches once its output has faded
    // out; before, the switch happens here.
    brMutexGuard hold(processingLock, "set oversampler mode");
    if (!audioRunning.load(std::memory_order_relaxed) && switchPending()) applySwitches();
    updateInitialDelay();
  }
  reportLatencyChange();
}

void brEQ::suspend() {
  brMutexGuard hold(processingLock, "suspend");
  audioRunning.store(false, std::memory_order_relaxed);
  // A switch waiting for a fade takes effect now: nothing is heard until
  // the next resume.
  if (switchPending()) applySwitches();
  switchFade = brSwitchFade();
}

void brEQ::resume() {
  {
    brMutexGuard hold(processingLock, "resume");
    if (resumeGuard) return;
    resumeGuard = true;
    recreateFilters();
    for (int i = 0; i < kNumGlobalParams; ++i)
      if (i != kParamFilterCount && params[i]) setParameter(i, params[i]->getValue());
    if (!audioRunning.load(std::memory_order_relaxed) && switchPending()) applySwitches();
    mainClipper->reset();
    outputClipper->reset();
    notifyEditorRefresh();
    resumeGuard = false;
  }
  reportLatencyChange();
}

void brEQ::setSampleRate(float rate) {
  // NaN fails both comparisons.
  if (!(rate >= kLowestRate && rate <= kHighestRate)) return;
  {
    brMutexGuard hold(processingLock, "set sample rate");
    if (rate != getSampleRate()) {
      sampleRate.store(rate, std::memory_order_relaxed);
      {
        brMutexGuard analysers(analyzerLock, "set sample rate");
        for (auto* analyzer : analyzers) analyzer->setSampleRate(rate);
      }
      outputClipper->setSampleRate(rate);
      outputLimiter.setSampleRate(rate);
      updateSampleRateRanges(params, rate);
      // Memories from the old rate mean nothing at the new one: everything
      // starts afresh, and a stream already running fades in from silence.
      applySwitches();
      if (audioRunning.load(std::memory_order_relaxed)) switchFade.fadeIn(hostFadeLength());
    }
    notifyEditorRefresh();
  }
}

void brEQ::setBlockSize(int32_t size) {
  if (size <= 0) return;
  brMutexGuard hold(processingLock, "set block size");
  blockSize.store(size, std::memory_order_relaxed);
  const int frames = std::min<int>(size, 1 << 20);
  for (int c = 0; c < 2; ++c) {
    inputCopy[c].grow(frames);
    conversion[c].grow(frames);
    accumulation[c].grow(frames);
    oversampled[c].grow(4 * frames);
    transitionScratch[c].grow(4 * frames);
    bankScratch[c].grow(4 * frames);
    listenScratch[c].grow(4 * frames);
  }
  analyzerMix.grow(frames);
  mainClipper->prepare(4 * frames);
  outputClipper->prepare(frames);
}
