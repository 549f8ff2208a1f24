// Costs of the band filters: the block path of each family (stacks 1 and 4,
// one and two channels, blocks of 64 and 512, fixed and gliding
// coefficients), the bare latency of one biquad recursion, the fused cascade
// kernels, a design update and a response query. Counters: per_sample is the time for one sample of
// one channel through the whole filter, per_stage_sample that divided by the
// number of stages.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "dsp/brBiquadFilter.h"
#include "dsp/brCascadeKernel.h"
#include "dsp/brCpuSwitch.h"
#include "dsp/brGainFilter.h"
#include "dsp/brSinglePoleFilter.h"

namespace {

std::vector<double> noise(int count, unsigned seed) {
  std::vector<double> x(static_cast<size_t>(count));
  unsigned s = seed;
  for (double& v : x) {
    s = s * 1664525u + 1013904223u;
    v = (static_cast<double>(s >> 8) / 16777216.0 - 0.5) * 1.5;
  }
  return x;
}

// Seconds per item, printed with an SI prefix (1.5n = 1.5 ns).
benchmark::Counter perItem(double items) {
  return benchmark::Counter(items, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

enum Family { kBiquad, kSinglePole, kGain };

std::unique_ptr<brFilter> makeFamily(int family) {
  switch (family) {
    case kBiquad:
      return std::make_unique<brPeakingEq>();
    case kSinglePole:
      return std::make_unique<br6dbLowpassFilter>();
    default:
      return std::make_unique<brGainFilter>();
  }
}

// Arguments: family, stack, channels, block size, gliding. While gliding,
// every block starts a new glide (a setting alternates between two values,
// as under automation), so every block takes the per-sample path; the time
// includes that design update (see designUpdate for its own cost).
void blockPath(benchmark::State& state) {
  const int family = static_cast<int>(state.range(0));
  const int stack = static_cast<int>(state.range(1));
  int channels = static_cast<int>(state.range(2));
  const int block = static_cast<int>(state.range(3));
  const bool gliding = state.range(4) != 0;

  auto f = makeFamily(family);
  f->init(96000.0, channels);
  f->setStack(stack);
  f->setValues(1000.0, 6.0, 0.71, 1.0);
  f->reset();
  f->tickSmoothing();

  std::vector<std::vector<double>> data;
  std::vector<double*> ptr;
  for (int c = 0; c < channels; ++c) data.push_back(noise(block, 17u + c));
  for (auto& d : data) ptr.push_back(d.data());

  bool flip = false;
  for (auto _ : state) {
    if (gliding) {
      flip = !flip;
      if (family == kGain)
        f->setGain(flip ? 3.0 : 6.0);
      else
        f->setFrequency(flip ? 1100.0 : 1000.0);
    }
    f->processBlock(ptr.data(), ptr.data(), &channels, block);
    benchmark::ClobberMemory();
  }
  const int stages = family == kGain ? 1 : stack;
  const double samples = static_cast<double>(state.iterations()) * block * channels;
  state.counters["per_stage_sample"] = perItem(samples * stages);
  state.counters["per_sample"] = perItem(samples);
}

void blockPathArgs(benchmark::internal::Benchmark* b) {
  b->ArgNames({"family", "stack", "channels", "block", "gliding"});
  for (int family : {kBiquad, kSinglePole, kGain})
    for (int stack : {1, 4}) {
      if (family == kGain && stack != 1) continue;  // the gain has no stages
      for (int channels : {1, 2})
        for (int block : {64, 512})
          for (int gliding : {0, 1}) b->Args({family, stack, channels, block, gliding});
    }
}
BENCHMARK(blockPath)->Apply(blockPathArgs);

// The latency-bound floor: one transposed direct-form-II stage on one
// channel, written out plainly. Each sample waits for the previous one (from
// the first state through three additions to the output, then a multiply
// and two additions back to the first state), so this measures latency, not
// throughput.
void singleBiquadRecursion(benchmark::State& state) {
  const int block = 512;
  std::vector<double> x = noise(block, 5u);
  const double b0 = 1.02, b1 = -1.9, b2 = 0.9, a1 = -1.9, a2 = 0.92;
  double z1 = 0.0, z2 = 0.0;
  for (auto _ : state) {
    for (double& v : x) {
      const double in = v;
      const double y = ((in * b0 + z1) + 1e-18) - 1e-18;
      z1 = in * b1 - y * a1 + z2;
      z2 = in * b2 - y * a2;
      v = y;
    }
    benchmark::DoNotOptimize(x.data());
    benchmark::ClobberMemory();
  }
  state.counters["per_stage_sample"] = perItem(static_cast<double>(state.iterations()) * block);
}
BENCHMARK(singleBiquadRecursion);

// The fused cascade kernels on their own: sections of two channels, any
// count (a long run is cut into kernel calls as brCascadeKernel::nextChunk
// cuts it), blocks of 64 and 512. Arguments: sections, block, AVX2. Counter: per_section_sample, the
// time for one sample of one section on both channels.
void cascadeKernel(benchmark::State& state) {
  const int count = static_cast<int>(state.range(0));
  const int block = static_cast<int>(state.range(1));
  const bool avx2 = state.range(2) != 0;
  if (avx2 && !brCpuSwitch::processorHasAvx2()) {
    state.SkipWithError("no AVX2");
    return;
  }
  brPeakingEq design;
  design.init(96000.0, 2);
  std::vector<double> memory(static_cast<size_t>(4 * count));
  std::vector<brCascadeSection> sections;
  for (int k = 0; k < count; ++k) {
    design.setValues(40.0 * std::pow(400.0, k / std::max(1.0, count - 1.0)), k % 2 ? -6.0 : 6.0, 0.71, 1.4);
    design.reset();
    const brBiquadFilter::Coefficients c = design.workingCoefficients();
    sections.push_back({c.b0, c.b1, c.b2, c.a1, c.a2, {&memory[4 * k], &memory[4 * k + 2]}});
  }
  std::vector<double> x0 = noise(block, 3u), x1 = noise(block, 4u);
  const auto run = avx2 ? brCascadeKernel::runAvx2 : brCascadeKernel::runSse2;
  for (auto _ : state) {
    run(sections.data(), count, x0.data(), x1.data(), 0, block);
    benchmark::ClobberMemory();
  }
  state.counters["per_section_sample"] = perItem(static_cast<double>(state.iterations()) * block * count);
}
BENCHMARK(cascadeKernel)
    ->ArgNames({"sections", "block", "avx2"})
    ->ArgsProduct({{1, 2, 4, 8, 12, 16, 32, 64, 128}, {64, 512}, {0, 1}});

// One design update (new frequency) of each type.
void designUpdate(benchmark::State& state) {
  brPeakingEq peaking;
  brLowPassFilter lowPass;
  brHighPassFilter highPass;
  brBandPassFilter bandPass;
  brNotchFilter notch;
  brLowShelfFilter lowShelf;
  brHighShelfFilter highShelf;
  br6dbLowpassFilter lp1;
  br6dbHighpassFilter hp1;
  brGainFilter gain;
  brFilter* types[] = {&gain, &peaking, &lp1, &hp1, &lowPass, &highPass, &notch, &bandPass, &lowShelf, &highShelf};
  brFilter* f = types[state.range(0)];
  f->init(96000.0, 2);
  state.SetLabel(f->getName());
  bool flip = false;
  for (auto _ : state) {
    flip = !flip;
    f->setValues(flip ? 1100.0 : 1000.0, flip ? 3.0 : 6.0, 0.71, 1.0);
    benchmark::ClobberMemory();
  }
}
BENCHMARK(designUpdate)->DenseRange(0, 9)->ArgName("type");

// A curve query of 512 frequencies, as the display makes per band.
void responseQuery(benchmark::State& state) {
  brPeakingEq f;
  f.init(96000.0, 2);
  f.setStack(static_cast<int>(state.range(0)));
  std::vector<float> hz(512), values(512);
  for (int i = 0; i < 512; ++i) hz[i] = 20.0f * std::pow(1000.0f, i / 511.0f);
  for (auto _ : state) {
    values = hz;
    int n = 512;
    f.getResponse(values.data(), &n);
    benchmark::DoNotOptimize(values.data());
  }
  state.SetItemsProcessed(state.iterations() * 512);
}
BENCHMARK(responseQuery)->Arg(1)->Arg(4)->ArgName("stack");

}  // namespace

BENCHMARK_MAIN();
