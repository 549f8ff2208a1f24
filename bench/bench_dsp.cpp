// Costs of the signal-processing objects: oversampling per host sample and
// channel (block helpers and the per-sample calls), one analyser frame per FFT
// size, an analyser's size change, the raw transform, and the clippers.
#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <vector>

#include "dsp/brAnalyzer.h"
#include "dsp/brClipper.h"
#include "dsp/brOversampler.h"
#include "platform/fft/brRealFft.h"

namespace {

constexpr int hostBlock = 512;

std::unique_ptr<brOversampler> makeOversampler(int factor) {
  switch (factor) {
    case 2:
      return std::make_unique<brOversampler2IIR>();
    case 4:
      return std::make_unique<brOversampler4IIR>();
    default:
      return std::make_unique<brOversampler>();
  }
}

std::vector<double> noise(int count) {
  std::vector<double> x(static_cast<size_t>(count));
  unsigned s = 12345u;
  for (double& v : x) {
    s = s * 1664525u + 1013904223u;
    v = (static_cast<double>(s >> 8) / 16777216.0 - 0.5) * 1.5;
  }
  return x;
}

// Up and down for one channel, one host block per iteration, through the
// block helpers or through one virtual call per host sample each way; items
// are host samples, so the time per item is the cost per host sample and
// channel.
template <bool blockHelpers>
void oversample(benchmark::State& state) {
  const int factor = static_cast<int>(state.range(0));
  auto os = makeOversampler(factor);
  const std::vector<double> in = noise(hostBlock);
  std::vector<double> up(static_cast<size_t>(hostBlock * factor)), out(hostBlock);
  for (auto _ : state) {
    if constexpr (blockHelpers) {
      os->upsampleBlock(in.data(), up.data(), hostBlock);
      os->downsampleBlock(up.data(), out.data(), hostBlock);
    } else {
      for (int i = 0; i < hostBlock; ++i) {
        os->upsample(in[static_cast<size_t>(i)], up.data() + i * factor);
      }
      for (int i = 0; i < hostBlock; ++i) {
        out[static_cast<size_t>(i)] = (os->downsample(up.data() + i * factor) + 1e-18) - 1e-18;
      }
    }
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * hostBlock);
}
BENCHMARK(oversample<true>)->Name("oversampleBlocks")->Arg(1)->Arg(2)->Arg(4)->ArgName("factor");
BENCHMARK(oversample<false>)->Name("oversamplePerSample")->Arg(1)->Arg(2)->Arg(4)->ArgName("factor");

// One hop fed per iteration: exactly one frame (window and FFT) and one
// spectrum update, plus the copy into the ring.
void analyzerFrame(benchmark::State& state) {
  const int size = static_cast<int>(state.range(0));
  brSpectrumAnalyzer analyzer;
  analyzer.setFftSize(size);
  analyzer.setDecay(30.0f);
  const int hop = analyzer.getHop();
  const std::vector<double> in = noise(hop);
  analyzer.feed(in.data(), hop);  // past the first update
  analyzer.feed(in.data(), hop);
  for (auto _ : state) {
    analyzer.feed(in.data(), hop);
    benchmark::DoNotOptimize(analyzer.getSpectrum());
  }
  state.SetItemsProcessed(state.iterations());
  state.SetLabel("items = frames");
}
BENCHMARK(analyzerFrame)->Arg(4096)->Arg(8192)->Arg(16384)->Arg(32768)->ArgName("N")->Unit(benchmark::kMicrosecond);

// Hosts change the size on their audio thread: from 8192 points to N and
// back, one change per iteration (the ring cleared, the counters restarted).
void analyzerSizeChange(benchmark::State& state) {
  const int size = static_cast<int>(state.range(0));
  brSpectrumAnalyzer analyzer;
  bool toSize = false;
  for (auto _ : state) {
    toSize = !toSize;
    analyzer.setFftSize(toSize ? size : 8192);
    benchmark::DoNotOptimize(analyzer.getSpectrum());
  }
}
BENCHMARK(analyzerSizeChange)->Arg(4096)->Arg(32768)->ArgName("N")->Unit(benchmark::kMicrosecond);

void realFft(benchmark::State& state) {
  const int size = static_cast<int>(state.range(0));
  brRealFft fft(size);
  const std::vector<double> frame = noise(size);
  std::vector<double> data(frame);
  for (auto _ : state) {
    // A scaled refill rather than a copy: large copies between buffers whose
    // addresses differ by just over a multiple of 4 KiB are very slow on
    // some processors, and would be measured instead of the transform.
    for (size_t i = 0; i < frame.size(); ++i) {
      data[i] = 0.5 * frame[i];
    }
    fft.forward(data.data());
    benchmark::DoNotOptimize(data.data());
  }
}
BENCHMARK(realFft)->Arg(4096)->Arg(8192)->Arg(16384)->Arg(32768)->ArgName("N")->Unit(benchmark::kMicrosecond);

// Two channels, one block; items are samples per channel. Type 1 without
// drift is the output clipper.
void clipper(benchmark::State& state) {
  const int type = static_cast<int>(state.range(0));
  const bool drift = state.range(1) != 0;
  brClipper clip(176400.0);
  clip.setClipType(type);
  if (!drift) {
    clip.setDriftAmplitude(0.0);
  }
  const std::vector<double> source = noise(hostBlock);
  std::vector<double> left(source), right(source);
  double* buffers[2] = {left.data(), right.data()};
  int channels = 2;
  for (auto _ : state) {
    for (size_t i = 0; i < source.size(); ++i) {
      left[i] = 0.5 * source[i];
      right[i] = -0.5 * source[i];
    }
    clip.process(hostBlock, buffers, &channels);
    benchmark::DoNotOptimize(left.data());
    benchmark::DoNotOptimize(right.data());
  }
  state.SetItemsProcessed(state.iterations() * hostBlock);
}
BENCHMARK(clipper)->ArgsProduct({{1, 2, 3}, {0, 1}})->ArgNames({"type", "drift"});

}  // namespace

BENCHMARK_MAIN();
