// Whole-path cost of the effect: peaking bands at 44.1 kHz stereo, and the
// filter stage on its own. Counters: rt_fraction = processing time / audio
// duration; per_sample = time per stereo host sample; per_band_sample = time
// per host sample, channel and stage (stack 4 counts four stages) for the
// whole path, per sample and stage for both channels for the filter stage.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "dsp/brBiquadFilter.h"
#include "dsp/brCpuSwitch.h"
#include "dsp/brFilterCascade.h"
#include "engine/brPlugParam.h"
#include "formats/vst2/vst2Effect.h"

namespace {

VstIntPtr host(AEffect*, VstInt32 opcode, VstInt32, VstIntPtr, void*, float) {
  return opcode == audioMasterVersion ? 2400 : 0;
}

void plain(vst2Effect* fx, int index, float value) {
  fx->setParameter(index, fx->getParam(index)->toNormalized(value));
}

vst2Effect* makeEngine(int bands, int stack, int oversample, bool clip, bool analyser, float rate) {
  vst2Effect* fx = createEffectInstance(&host);
  fx->setSampleRate(rate);
  fx->resume();
  // Band 0 stays the master gain; the others are peaking bells spread over the range.
  for (int b = 1; b <= bands; ++b) {
    plain(fx, bandParamIndex(b, kBandType), 1);
    plain(fx, bandParamIndex(b, kBandFrequency), 40.0f * std::pow(400.0f, (b - 1) / 63.0f));
    plain(fx, bandParamIndex(b, kBandGain), (b % 2) ? 3.0f : -3.0f);
    plain(fx, bandParamIndex(b, kBandStack), static_cast<float>(stack - 1));
  }
  plain(fx, kParamFilterCount, static_cast<float>(bands + 1));
  plain(fx, kParamOversample, static_cast<float>(oversample));
  plain(fx, kParamClipType, clip ? 1.0f : 0.0f);
  plain(fx, kParamFftPosition, analyser ? 2.0f : 0.0f);
  fx->setParameter(kParamEditorOpen, analyser ? 1.0f : 0.0f);
  return fx;
}

void runPath(benchmark::State& state, vst2Effect* fx, int block, int bandsCounted, float rate) {
  std::vector<double> l(block), r(block), outL(block), outR(block);
  for (int i = 0; i < block; ++i) {
    l[i] = 0.3 * std::sin(i * 0.05);
    r[i] = 0.3 * std::sin(i * 0.031);
  }
  // Separate output buffers: every block gets the same input, so the level
  // cannot run away over thousands of passes.
  double* in[2] = {l.data(), r.data()};
  double* out[2] = {outL.data(), outR.data()};
  for (int i = 0; i < 400; ++i) fx->processDoubleReplacing(in, out, block);  // glides end, buffers grow
  for (auto _ : state) {
    fx->processDoubleReplacing(in, out, block);
    benchmark::DoNotOptimize(outL.data());
  }
  const double samples = static_cast<double>(state.iterations()) * block;
  state.counters["rt_fraction"] =
      benchmark::Counter(samples / rate, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  // Printed as seconds with an SI prefix (n = nanoseconds).
  state.counters["per_sample"] = benchmark::Counter(samples, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  if (bandsCounted > 0)
    state.counters["per_band_sample"] =
        benchmark::Counter(samples * 2 * bandsCounted, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// The single-precision entry point most hosts call, as the side-by-side
// comparison drives it. Args: bands, block.
void BM_FloatPath(benchmark::State& state) {
  const int bands = static_cast<int>(state.range(0)), block = static_cast<int>(state.range(1));
  vst2Effect* fx = makeEngine(bands, 1, 0, false, false, 44100);
  std::vector<float> l(block), r(block), outL(block), outR(block);
  for (int i = 0; i < block; ++i) {
    l[i] = static_cast<float>(0.3 * std::sin(i * 0.05));
    r[i] = static_cast<float>(0.3 * std::sin(i * 0.031));
  }
  float* in[2] = {l.data(), r.data()};
  float* out[2] = {outL.data(), outR.data()};
  for (int i = 0; i < 400; ++i) fx->processReplacing(in, out, block);
  for (auto _ : state) {
    fx->processReplacing(in, out, block);
    benchmark::DoNotOptimize(outL.data());
  }
  state.counters["per_sample"] = benchmark::Counter(static_cast<double>(state.iterations()) * block,
                                                    benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  delete fx;
}
BENCHMARK(BM_FloatPath)->ArgsProduct({{0, 8, 16, 32}, {64, 512}});

// Args: bands, stack, block.
void BM_PeakingBands(benchmark::State& state) {
  const int bands = static_cast<int>(state.range(0));
  vst2Effect* fx = makeEngine(bands, static_cast<int>(state.range(1)), 0, false, false, 44100);
  runPath(state, fx, static_cast<int>(state.range(2)), bands * static_cast<int>(state.range(1)), 44100);
  delete fx;
}
BENCHMARK(BM_PeakingBands)->ArgsProduct({{0, 1, 8, 32, 63}, {1, 4}, {64, 512}});

// The filter stage alone, as the audio path runs it: peaking bands built as
// the filter bank builds them, glides over, on two channels. Args: bands,
// stack, block, AVX2, automated (the middle band gets a new frequency every
// block, as under automation, so it glides through the first 100 samples of
// each). Counter: per_band_sample, the time for one sample of one band stage
// on both channels (stack 4 counts four stages).
void BM_FilterStage(benchmark::State& state) {
  const int bands = static_cast<int>(state.range(0)), stack = static_cast<int>(state.range(1));
  const int block = static_cast<int>(state.range(2));
  const bool avx2 = state.range(3) != 0;
  const bool automated = state.range(4) != 0;
  if (avx2 && !brCpuSwitch::processorHasAvx2()) {
    state.SkipWithError("no AVX2");
    return;
  }
  const bool was = brCpuSwitch::avx2Enabled();
  brCpuSwitch::setAvx2Enabled(avx2);
  brPeakingEq prototype;
  std::vector<std::unique_ptr<brFilter>> bank;
  std::vector<brFilter*> filters;
  for (int b = 0; b < bands; ++b) {
    bank.emplace_back(prototype.newInstance());
    brFilter* f = bank.back().get();
    f->init(44100.0, 2);
    f->setStack(stack);
    f->setValues(40.0 * std::pow(400.0, b / 63.0), (b % 2) ? -3.0 : 3.0, 0.71, 1.0);
    filters.push_back(f);
  }
  std::vector<brBandRoute> routes(static_cast<size_t>(bands), brBandRoute::both);
  std::vector<double> sourceL(block), sourceR(block), l(block), r(block);
  for (int i = 0; i < block; ++i) {
    sourceL[i] = 0.3 * std::sin(i * 0.05);
    sourceR[i] = 0.3 * std::sin(i * 0.031);
  }
  // The stage filters in place: every block starts from the same signal
  // (a copy, small beside the filtering), so the level neither grows nor
  // decays from one iteration to the next.
  const auto run = [&] {
    std::copy(sourceL.begin(), sourceL.end(), l.begin());
    std::copy(sourceR.begin(), sourceR.end(), r.begin());
    brFilterCascade::processStage(filters.data(), routes.data(), bands, l.data(), r.data(), block);
  };
  for (int i = 0; i < 10; ++i) run();  // glides end
  bool flip = false;
  for (auto _ : state) {
    if (automated) {
      flip = !flip;
      filters[bands / 2]->setFrequency(flip ? 1100.0 : 1000.0);
    }
    run();
    benchmark::ClobberMemory();
  }
  state.counters["per_band_sample"] =
      benchmark::Counter(static_cast<double>(state.iterations()) * block * bands * stack,
                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  brCpuSwitch::setAvx2Enabled(was);
}
BENCHMARK(BM_FilterStage)
    ->ArgsProduct({{8, 16, 32, 63}, {1, 4}, {64, 512}, {0, 1}, {0}})
    ->ArgsProduct({{8, 32}, {1}, {64, 512}, {1}, {1}});

// The heaviest setting: 64 bands, 4x, stack 4, clipping and analyser on. Args: rate.
void BM_Heaviest(benchmark::State& state) {
  const float rate = static_cast<float>(state.range(0));
  vst2Effect* fx = makeEngine(63, 4, 2, true, true, rate);
  runPath(state, fx, 512, 0, rate);
  delete fx;
}
BENCHMARK(BM_Heaviest)->Arg(44100)->Arg(96000);

// Oversampling and clipping alone (one master-gain band). Args: mode.
void BM_Oversampled(benchmark::State& state) {
  vst2Effect* fx = makeEngine(0, 1, static_cast<int>(state.range(0)), true, false, 44100);
  runPath(state, fx, 512, 0, 44100);
  delete fx;
}
BENCHMARK(BM_Oversampled)->Arg(0)->Arg(1)->Arg(2);

// The same driven 12 dB over full scale, so that the clipping and the
// output's limiting work on every peak. Args: mode.
void BM_OversampledOverFullScale(benchmark::State& state) {
  vst2Effect* fx = makeEngine(0, 1, static_cast<int>(state.range(0)), true, false, 44100);
  plain(fx, bandParamIndex(0, kBandGain), 12.0f);
  runPath(state, fx, 512, 0, 44100);
  delete fx;
}
BENCHMARK(BM_OversampledOverFullScale)->Arg(0)->Arg(1)->Arg(2);

}  // namespace

BENCHMARK_MAIN();
