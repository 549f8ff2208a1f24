// The audio path of the effect: stereo conditioning, analyser taps,
// oversampling, the filter bank, clipping, latency and mid/side decoding.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "core/brEQ.h"
#include "core/brNumeric.h"
#include "core/brPlugParam.h"
#include "dsp/brClipper.h"
#include "dsp/brFilter.h"
#include "dsp/brFilterCascade.h"
#include "dsp/brOversampler.h"
#include "dsp/brAnalyzer.h"
#include "dsp/brSampleConversion.h"
#include "editor/brEQeditor.h"

namespace {

// How a band's filter runs this block: bypassed bands and bands on no channel
// are off; in mono every band filters the one channel; "On Ch2" alone runs
// the filter's first channel state on the second channel.
brBandRoute bandRoute(brPlugParam* const* params, int band, int inChannels) {
  if (params[bandParamIndex(band, kBandBypass)]->getValue() != 0.0f) return brBandRoute::off;
  // With one input channel the two channel switches are not consulted, so a band that is on
  // neither channel still filters in mono.
  if (inChannels != 2) return brBandRoute::first;
  const bool first = params[bandParamIndex(band, kBandOnCh1)]->getValue() != 0.0f;
  const bool second = params[bandParamIndex(band, kBandOnCh2)]->getValue() != 0.0f;
  if (first && second) return brBandRoute::both;
  if (first) return brBandRoute::first;
  return second ? brBandRoute::second : brBandRoute::off;
}

}  // namespace

void brEQ::processDoubleReplacing(double** inputs, double** outputs, VstInt32 frames) {
  if (!inputs || !outputs || frames <= 0) return;
  runPath(inputs, outputs, nullptr, frames);
}

// The common path of the double and float entry points. With floatOutputs set, outputs are only
// working buffers and the finished samples are converted into the host's float arrays at the end.
void brEQ::runPath(double** inputs, double** outputs, float** floatOutputs, int frames) {
  // Held for the whole block, so setLatency, setOversamplerMode, setSampleRate and resume cannot
  // swap buffers or objects halfway through. The analyser and filter locks are taken inside it, in
  // that nesting order.
  processingLock.lock("processDoubleReplacing Begin");

  const int inChannels = activeInputChannels.load(std::memory_order_relaxed);
  const int outChannels = activeOutputChannels.load(std::memory_order_relaxed);
  const bool ms = brTruncate(params[kParamStereoMode]->getPlainValue()) == 1;

  // Stereo conditioning, on our own copy: the host's inputs stay untouched
  // and may alias the outputs.
  double* in[2];
  for (int c = 0; c < 2; ++c) {
    in[c] = inputCopy[c].grow(frames);
    // processReplacing converts straight into the copies.
    if (inputs[c] != in[c]) brSampleConversion::sanitiseDouble(inputs[c], in[c], frames);
  }
  // One channel feeding two outputs filters the average of both inputs: 0.4 and 0.2 become 0.3.
  // The result is copied to the second output near the end.
  if (inChannels == 1 && outChannels == 2) {
    for (int i = 0; i < frames; ++i) in[0][i] = (in[1][i] + in[0][i]) * 0.5;
  } else if (inChannels == 2 && ms) {
    // The sum and difference are left unscaled here and halved when decoding. With l = 0.6 and r =
    // 0.2 this stores 0.8 and 0.4, and decoding gives (0.8 + 0.4) / 2 = 0.6 and (0.8 - 0.4) / 2 =
    // 0.2.
    for (int i = 0; i < frames; ++i) {
      const double l = in[0][i], r = in[1][i];
      in[0][i] = l + r;
      in[1][i] = l - r;
    }
  }

  const int factor = getOversamplingFactor();
  // Everything between upsampling and downsampling counts in these frames: 64 host frames at
  // factor 4 are 256 here.
  const int osFrames = factor * frames;
  const int fftPosition = brTruncate(params[kParamFftPosition]->getPlainValue());
  const bool editorOpen = params[kParamEditorOpen]->getValue() != 0.0f;
  const int viewMode = brTruncate(params[kParamViewMode]->getPlainValue());

  // The input tap sees the signal after conditioning, so in mid/side mode the analysers receive
  // mid and side rather than left and right.
  if (fftPosition == 1 && editorOpen) {
    analyzerLock.lock("processDouble analyzer input");
    feedAnalyzers(in[0], in[1], frames, viewMode);
    analyzerLock.unlock("processDouble analyzer input");
  }

  double* os[2];
  for (int c = 0; c < inChannels; ++c) {
    // At the host rate the conditioned input is filtered where it is (the
    // pass-through upsampler leaves a buffer in place as it is).
    os[c] = factor == 1 ? in[c] : oversampled[c].grow(osFrames);
    if (oversamplers[c])
      oversamplers[c]->upsampleBlock(in[c], os[c], frames);
    else if (os[c] != in[c])
      std::copy(in[c], in[c] + frames, os[c]);
  }

  filtersLock.lock("processDouble filters");
  // Routes are read once per block; the stage fuses what it can and keeps
  // band order.
  const int bandCount = static_cast<int>(filters.size());
  // The routes array holds kNumBands entries, so the bank is handed over in chunks of at most that
  // size. An empty bank skips the loop and leaves the signal as it is.
  for (int start = 0; start < bandCount; start += kNumBands) {
    const int count = std::min(kNumBands, bandCount - start);
    brBandRoute routes[kNumBands];
    for (int i = 0; i < count; ++i) routes[i] = bandRoute(params, start + i, inChannels);
    brFilterCascade::processStage(filters.data() + start, routes, count, os[0], inChannels == 2 ? os[1] : nullptr,
                                  osFrames);
  }
  filtersLock.unlock("processDouble filters");

  const bool clipping = mainClipper->getClipType() > 0;
  int channelCount = inChannels;
  // The main clipper works on the oversampled signal, before downsampling and before any mid/side
  // decoding. The count is passed by pointer, hence the separate variable that is set again for
  // the output clipper.
  if (clipping) mainClipper->process(osFrames, os, &channelCount);

  // The common case, nothing between the filter stage and the host but the
  // host-rate flush: flush, finiteness probe and conversion in one pass.
  const bool analyzeOutput = fftPosition == 2 && editorOpen;
  // Each condition rules out a step that the short path leaves out: downsampling, clipping, the
  // output tap, the delay, the decoding, and the copy from one channel to two.
  if (factor == 1 && !clipping && !analyzeOutput && delayLength == 0 && !(inChannels == 2 && ms) &&
      inChannels == outChannels) {
    bool finite = true;
    for (int c = 0; c < inChannels; ++c) {
      float* host = floatOutputs ? floatOutputs[c] : nullptr;
      const bool done = host ? brSampleConversion::flushToFloat(os[c], host, frames)
                             : brSampleConversion::flush(os[c], outputs[c], frames);
      // The conversion has already run when its result is combined, so a bad first channel does
      // not keep the second from being written.
      finite = done && finite;
    }
    // The float conversion never wrote to outputs, so they are filled from the filtered signal
    // first. Recovery then zeroes the bad samples there, and the float arrays are written again
    // from the repaired data.
    if (!finite) {
      for (int c = 0; c < inChannels; ++c) brSampleConversion::flush(os[c], outputs[c], frames);
      recoverFromNonFinite(outputs, outChannels, frames);
      if (floatOutputs)
        for (int c = 0; c < outChannels; ++c)
          if (floatOutputs[c]) brSampleConversion::toFloatRange(outputs[c], floatOutputs[c], frames);
    }
    processingLock.unlock("processDoubleReplacing end");
    return;
  }

  for (int c = 0; c < inChannels; ++c) {
    if (oversamplers[c]) {
      oversamplers[c]->downsampleBlock(os[c], outputs[c], frames);
    } else {
      brSampleConversion::flush(os[c], outputs[c], frames);
    }
  }

  // This tap comes before the delay and the decoding, so the display does not lag by the latency,
  // and in mid/side mode it shows mid and side.
  if (fftPosition == 2 && editorOpen) {
    analyzerLock.lock("processDouble analyzer output");
    feedAnalyzers(outputs[0], outputs[inChannels > 1 ? 1 : 0], frames, viewMode);
    analyzerLock.unlock("processDouble analyzer output");
  }

  // A ring buffer per channel: the old value is read before the new one takes its place, so a
  // sample returns exactly length samples later. With length 3, the sample written at index 0
  // comes out when d wraps back to 0.
  if (delayLength > 0) {
    const int length = delayLength;
    int d = 0;
    for (int c = 0; c < inChannels; ++c) {
      double* line = delayLines[c].data();
      // Each channel starts from the same stored position, which is only moved on after the loop.
      // Advancing it per channel would put the second channel out of step with the first.
      d = delayPosition < length ? delayPosition : 0;
      double* x = outputs[c];
      for (int i = 0; i < frames; ++i) {
        const double y = line[d];
        line[d] = x[i];
        x[i] = y;
        if (++d == length) d = 0;
      }
    }
    delayPosition = d;
  }

  if (inChannels == 2 && ms) {
    for (int i = 0; i < frames; ++i) {
      const double m = outputs[0][i], s = outputs[1][i];
      outputs[0][i] = (m + s) * 0.5;
      outputs[1][i] = (m - s) * 0.5;
    }
  }

  // The second clipper runs at the host rate on the decoded signal, since downsampling and
  // decoding can both change the peaks that the first one limited.
  if (clipping) {
    channelCount = inChannels;
    outputClipper->process(frames, outputs, &channelCount);
  }

  if (inChannels == 1 && outChannels == 2) std::copy(outputs[0], outputs[0] + frames, outputs[1]);

  // Something inside went non-finite (an absurd setting, an overflow): the
  // host gets silence for those samples and the memories start afresh.
  bool finite = true;
  // allFinite stands before the && so that it runs for each output channel.
  for (int c = 0; c < outChannels; ++c) finite = brSampleConversion::allFinite(outputs[c], frames) && finite;
  if (!finite) recoverFromNonFinite(outputs, outChannels, frames);
  if (floatOutputs)
    for (int c = 0; c < outChannels; ++c)
      if (floatOutputs[c]) brSampleConversion::toFloatRange(outputs[c], floatOutputs[c], frames);

  processingLock.unlock("processDoubleReplacing end");
}

// Called with processingLock held and filtersLock free, because it takes filtersLock itself. The
// delay lines are cleared as well, since bad samples stored there would come out again one latency
// later.
void brEQ::recoverFromNonFinite(double** outputs, int channels, int frames) {
  for (int c = 0; c < channels; ++c)
    for (int i = 0; i < frames; ++i)
      if (!std::isfinite(outputs[c][i])) outputs[c][i] = 0.0;
  filtersLock.lock("processDouble filters");
  for (brFilter* f : filters) f->reset();
  filtersLock.unlock("processDouble filters");
  for (auto* o : oversamplers)
    if (o) o->reset();
  mainClipper->reset();
  outputClipper->reset();
  for (auto& line : delayLines) line.fill(0.0);
}

void brEQ::processReplacing(float** inputs, float** outputs, VstInt32 frames) {
  if (!inputs || !outputs || frames <= 0) return;
  const int outChannels = activeOutputChannels.load(std::memory_order_relaxed);
  // The inputs go straight into the path's own input copies, converted and
  // sanitised in one pass (processDoubleReplacing then leaves them as they
  // are); the outputs come back in the conversion buffers.
  double* in[2];
  double* out[2];
  for (int c = 0; c < 2; ++c) {
    // runPath recognises converted input by comparing pointers, so its own grow call for the same
    // frame count has to return this same buffer.
    in[c] = inputCopy[c].grow(frames);
    if (c < outChannels) {
      out[c] = conversion[c].grow(frames);
      brSampleConversion::floatToDouble(inputs[c], in[c], frames);
    }
  }
  // With one output channel only inputs[0] is read, and the second slots are filled from the first
  // so that runPath finds valid pointers in both.
  if (outChannels == 1) {
    out[1] = out[0];
    std::copy(in[0], in[0] + frames, in[1]);
  }
  float* host[2] = {outputs[0], outChannels > 1 ? outputs[1] : nullptr};
  runPath(in, out, host, frames);
}

void brEQ::process(float** inputs, float** outputs, VstInt32 frames) {
  if (!inputs || !outputs || frames <= 0) return;
  // Save what the host's outputs hold, render over them, then add it back.
  float* saved[2] = {nullptr, nullptr};
  for (int c = 0; c < 2; ++c) {
    // A missing output has nothing to save, and its null entry in saved makes the final loop pass
    // it over.
    if (!outputs[c]) continue;
    saved[c] = accumulation[c].grow(frames);
    std::copy(outputs[c], outputs[c] + frames, saved[c]);
  }
  processReplacing(inputs, outputs, frames);
  for (int c = 0; c < 2; ++c)
    if (saved[c])
      for (int i = 0; i < frames; ++i) outputs[c][i] += saved[c][i];
}

// The caller holds analyzerLock. A single input channel forces view 2, which reads only ch0;
// otherwise an unknown view feeds nothing.
void brEQ::feedAnalyzers(double* ch0, double* ch1, int frames, int viewMode) {
  if (getActiveInputChannels() == 1)
    viewMode = 2;
  else if (viewMode < 0 || viewMode > 3)
    return;

  bool signal = false;
  switch (viewMode) {
    case 0: {
      double* mix = analyzerMix.grow(frames);
      for (int i = 0; i < frames; ++i) mix[i] = (ch0[i] + ch1[i]) * 0.5;
      analyzers[0]->feed(mix, frames);
      signal = analyzers[0]->readAndClearSignalFlag();
      break;
    }
    case 1:
      analyzers[0]->feed(ch0, frames);
      analyzers[1]->feed(ch1, frames);
      signal = analyzers[0]->readAndClearSignalFlag();
      // The call stands before the || so that the second analyser's flag is cleared even when the
      // first had a signal. The other order would leave it set for a later block.
      signal = analyzers[1]->readAndClearSignalFlag() || signal;
      break;
    case 2:
      analyzers[0]->feed(ch0, frames);
      signal = analyzers[0]->readAndClearSignalFlag();
      break;
    case 3:
      analyzers[0]->feed(ch1, frames);
      signal = analyzers[0]->readAndClearSignalFlag();
      break;
  }
  // The parameter is raised only from 0, so further blocks do not set it again until something has
  // put it back.
  if (signal && params[kParamNewSpectrum]->getValue() == 0.0f) setParameter(kParamNewSpectrum, 1.0f);
}

// Shares analyzerLock with the audio path, so a curve is not read while a block is being fed. Bad
// arguments return 0 points.
int brEQ::getAnalyzerCurve(int analyzer, float fmin, float fmax, int count, float* xOut, float* dbOut) {
  if (analyzer < 0 || analyzer > 1 || !xOut || !dbOut) return 0;
  brMutexGuard hold(analyzerLock, "analyzer curve");
  return analyzers[analyzer]->getCurve(fmin, fmax, count, xOut, dbOut);
}

void brEQ::setLatency(int samples) {
  if (samples < 0) samples = 0;
  setInitialDelay(samples);
  ioChanged();
  // Length, position and buffers change together under the lock; otherwise runPath could index a
  // line with a length it has not yet grown to. A length of 0 turns the delay off.
  brMutexGuard hold(processingLock, "set latency");
  delayLength = samples;
  delayPosition = 0;
  for (int c = 0; c < 2; ++c) {
    delayLines[c].grow(samples);
    delayLines[c].fill(0.0);
  }
}

void brEQ::setOversamplerMode(int mode) {
  processingLock.lock("set oversampler mode");
  for (int c = 0; c < 2; ++c) {
    brOversampler* fresh = nullptr;
    switch (mode) {
      case 0: fresh = new brOversampler(); break;
      case 1: fresh = new brOversampler2IIR(); break;
      case 2: fresh = new brOversampler4IIR(); break;
      default:
        if (c == 0) {
          fputs("Fatal Error. Tonalith entering undefined oversampling mode\n", stdout);
          fflush(stdout);
        }
        // Carry on at the host rate rather than with no oversampler at all.
        fresh = new brOversampler();
        break;
    }
    // The new object is in place before the old one is deleted, and the lock keeps the audio path
    // out meanwhile.
    brOversampler* old = oversamplers[c];
    oversamplers[c] = fresh;
    delete old;
  }
  processingLock.unlock("set oversampler mode");
  // The factor may have changed, so the filters and the main clipper need the new processing rate
  // before resume rebuilds the bank. Both calls take processingLock themselves.
  setSampleRate(getSampleRate());
  resume();
}

void brEQ::resume() {
  brMutexGuard hold(processingLock, "resume");
  // A call that arrives while resume is still at work, for instance by way of setParameter,
  // returns here instead of rebuilding the bank again.
  if (resumeGuard) return;
  resumeGuard = true;
  recreateFilters();
  // Sends each global parameter's present value through setParameter once more. The filter count
  // is left out because recreateFilters has just read it.
  for (int i = 0; i < kNumGlobalParams; ++i)
    if (i != kParamFilterCount && params[i]) setParameter(i, params[i]->getValue());
  mainClipper->reset();
  outputClipper->reset();
  notifyEditorRefresh();
  resumeGuard = false;
}

void brEQ::setSampleRate(float rate) {
  brMutexGuard hold(processingLock, "set sample rate");
  AudioEffectX::setSampleRate(rate);
  {
    brMutexGuard analysers(analyzerLock, "set sample rate");
    for (auto* analyzer : analyzers) analyzer->setSampleRate(rate);
  }
  // The filters and the main clipper run inside the oversampled section, the output clipper and
  // the analysers outside it. At 48000 Hz and factor 2 the former get 96000 and the latter 48000.
  const double processingRate = static_cast<double>(rate) * getOversamplingFactor();
  {
    brMutexGuard bank(filtersLock, "set sample rate");
    for (brFilter* f : filters) f->setSampleRate(processingRate);
  }
  mainClipper->setSampleRate(processingRate);
  outputClipper->setSampleRate(rate);
  updateSampleRateRanges(params, rate);
  notifyEditorRefresh();
}
