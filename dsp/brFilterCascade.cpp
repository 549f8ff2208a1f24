#include "dsp/brFilterCascade.h"

#include <algorithm>

#include "dsp/brBiquadFilter.h"
#include "dsp/brCascadeKernel.h"
#include "dsp/brCpuSwitch.h"
#include "dsp/brGainFilter.h"
#include "dsp/brSinglePoleFilter.h"

namespace {

// The buffers and channel count of a route; 0 channels: the band is off.
int routeBuffers(brBandRoute route, double* ch0, double* ch1, double** buffers) {
  switch (route) {
    case brBandRoute::both:
      buffers[0] = ch0;
      buffers[1] = ch1;
      return ch1 ? 2 : 1;
    case brBandRoute::first:
      buffers[0] = ch0;
      return 1;
    case brBandRoute::second:
      buffers[0] = ch1;
      return ch1 ? 1 : 0;
    default:
      return 0;
  }
}

// A band joins a fused run when it is a biquad on both channels whose
// coefficients stay fixed for the samples at hand.
bool fusable(brFilter* f, brBandRoute route, const double* ch1) {
  return route == brBandRoute::both && ch1 && f->getBlockKernel() == brFilter::BlockKernel::biquad && !f->isRamping();
}

// One band on its own over samples from..to-1.
void runBand(brFilter* f, brBandRoute route, double* ch0, double* ch1, int from, int to) {
  double* buffers[2] = {nullptr, nullptr};
  int channels = routeBuffers(route, ch0, ch1, buffers);
  if (channels == 0) return;
  switch (f->getBlockKernel()) {
    case brFilter::BlockKernel::biquad:
      static_cast<brBiquadFilter*>(f)->processSegment(buffers, buffers, &channels, from, to);
      break;
    case brFilter::BlockKernel::singlePole:
      static_cast<brSinglePoleFilter*>(f)->processSegment(buffers, buffers, &channels, from, to);
      break;
    case brFilter::BlockKernel::gain: {
      auto* g = static_cast<brGainFilter*>(f);
      // A steady factor of exactly 1 changes no sample (the stage's input
      // never holds a signalling NaN, the one value a multiply by 1 alters).
      if (g->isRamping() || g->getFactor() != 1.0) g->processSegment(buffers, buffers, &channels, from, to);
      break;
    }
    case brFilter::BlockKernel::opaque:
      break;  // never split (see processStage)
  }
}

// Bands first..end-1, all fusable, as one cascade over samples from..to-1,
// gathered a kernel call at a time.
void runFused(brFilter* const* filters, int first, int end, double* ch0, double* ch1, int from, int to) {
  int stages[brFilterCascade::kMaxBands];
  int total = 0;
  for (int b = first; b < end; ++b)
    total += stages[b - first] = static_cast<brBiquadFilter*>(filters[b])->blockStages();
  const bool avx2 = brCpuSwitch::avx2Enabled();
  const auto kernel = avx2 ? brCascadeKernel::runAvx2 : brCascadeKernel::runSse2;
  brCascadeSection chunk[brCascadeKernel::kMaxChunk];
  int band = first, stage = 0;
  for (int done = 0; done < total;) {
    const int size = brCascadeKernel::nextChunk(total - done, avx2);
    for (int i = 0; i < size; ++i) {
      while (stage >= stages[band - first]) {
        ++band;
        stage = 0;
      }
      auto* f = static_cast<brBiquadFilter*>(filters[band]);
      const brBiquadFilter::Coefficients c = f->workingCoefficients();
      chunk[i] = {c.b0, c.b1, c.b2, c.a1, c.a2, {f->stageState(0, stage), f->stageState(1, stage)}};
      ++stage;
    }
    kernel(chunk, size, ch0, ch1, from, to);
    done += size;
  }
}

// Every band in order over samples from..to-1, consecutive fusable bands as
// one cascade.
void runSegment(brFilter* const* filters, const brBandRoute* routes, int count, double* ch0, double* ch1, int from,
                int to) {
  for (int b = 0; b < count;) {
    if (!fusable(filters[b], routes[b], ch1)) {
      runBand(filters[b], routes[b], ch0, ch1, from, to);
      ++b;
      continue;
    }
    // A run of at most kMaxBands bands; a longer one continues as the next.
    int end = b + 1;
    while (end < count && end - b < brFilterCascade::kMaxBands && fusable(filters[end], routes[end], ch1)) ++end;
    runFused(filters, b, end, ch0, ch1, from, to);
    b = end;
  }
}

}  // namespace

// A block may be cut in time anywhere: every band filters its samples in
// order and carries its state across the cut, so running all bands over
// samples 0..m-1 and then all bands over m..n-1 gives what running each band
// over 0..n-1 in turn gives (the end-of-block settling runs once, at the end).
// The stage cuts where the last glide of a band that could join a fused run
// ends: before the cut the gliding bands take their per-sample path and the
// steady ones between them run fused; after it every such band is steady.
void brFilterCascade::processStage(brFilter* const* filters, const brBandRoute* routes, int count, double* ch0,
                                   double* ch1, int frames) {
  if (frames <= 0 || count <= 0 || !ch0) return;
  bool splittable = true;
  int cut = 0;
  for (int b = 0; b < count; ++b) {
    brFilter* f = filters[b];
    if (routes[b] == brBandRoute::off) continue;
    if (f->getBlockKernel() == brFilter::BlockKernel::opaque) splittable = false;
    if (routes[b] != brBandRoute::both || f->getBlockKernel() != brFilter::BlockKernel::biquad) continue;
    auto* biquad = static_cast<brBiquadFilter*>(f);
    const int glide = biquad->glideLength();
    // The flag is up but every ramp has landed: the first sample's tick
    // would change no coefficient and end the glide, so take it now.
    if (glide == 1)
      biquad->brBiquadFilter::tickSmoothing();
    else
      cut = std::max(cut, glide);
  }

  if (!splittable) {
    // A filter whose block path is unknown: each band's own processBlock.
    for (int b = 0; b < count; ++b) {
      double* buffers[2] = {nullptr, nullptr};
      int channels = routeBuffers(routes[b], ch0, ch1, buffers);
      if (channels > 0) filters[b]->processBlock(buffers, buffers, &channels, frames);
    }
    return;
  }

  cut = std::min(cut, frames);
  if (cut > 0) runSegment(filters, routes, count, ch0, ch1, 0, cut);
  if (cut < frames) runSegment(filters, routes, count, ch0, ch1, cut, frames);

  for (int b = 0; b < count; ++b) {
    double* buffers[2] = {nullptr, nullptr};
    const int channels = routeBuffers(routes[b], ch0, ch1, buffers);
    if (channels == 0) continue;
    if (filters[b]->getBlockKernel() == brFilter::BlockKernel::biquad)
      static_cast<brBiquadFilter*>(filters[b])->finishBlock(channels);
    else if (filters[b]->getBlockKernel() == brFilter::BlockKernel::singlePole)
      static_cast<brSinglePoleFilter*>(filters[b])->finishBlock(channels);
  }
}
