// Silence after loud input must cost what loud input costs: no subnormal
// numbers in the recursions. Compare the two benchmarks' per-block times.
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "engine/brPlugParam.h"
#include "formats/vst2/vst2Effect.h"

namespace {

VstIntPtr host(AEffect*, VstInt32 opcode, VstInt32, VstIntPtr, void*, float) {
  return opcode == audioMasterVersion ? 2400 : 0;
}

vst2Effect* makeEngine() {
  vst2Effect* fx = createEffectInstance(&host);
  fx->setSampleRate(48000);
  fx->setProgram(2);  // eight high-Q band-reject filters
  // Plus stacks of resonant peaks, the slowest to decay.
  for (int b = 9; b < 20; ++b) {
    auto plain = [&](int k, float v) {
      fx->setParameter(bandParamIndex(b, k), fx->getParam(bandParamIndex(b, k))->toNormalized(v));
    };
    plain(kBandType, 1);
    plain(kBandFrequency, 30.0f + 40.0f * b);
    plain(kBandGain, 40);
    plain(kBandBandwidth, 0.01f);
    plain(kBandStack, 3);
  }
  fx->setParameter(kParamFilterCount, 20.0f / 63.0f);
  return fx;
}

void runBlocks(benchmark::State& state, bool silentAfterLoud) {
  vst2Effect* fx = makeEngine();
  const int block = 512;
  std::vector<double> l(block), r(block);
  double* io[2] = {l.data(), r.data()};
  auto loud = [&] {
    for (int i = 0; i < block; ++i) l[i] = r[i] = 0.9 * std::sin(i * 0.3) * ((i % 17) ? 1 : -1);
  };
  for (int i = 0; i < 200; ++i) {
    loud();
    fx->processDoubleReplacing(io, io, block);
  }
  if (silentAfterLoud) {
    // About an hour's worth of silence first: whatever the state decays to, it stays there.
    for (int i = 0; i < 20000; ++i) {
      std::fill(l.begin(), l.end(), 0.0);
      std::fill(r.begin(), r.end(), 0.0);
      fx->processDoubleReplacing(io, io, block);
    }
  }
  for (auto _ : state) {
    if (silentAfterLoud) {
      std::fill(l.begin(), l.end(), 0.0);
      std::fill(r.begin(), r.end(), 0.0);
    } else {
      loud();
    }
    fx->processDoubleReplacing(io, io, block);
    benchmark::DoNotOptimize(l.data());
  }
  double tail = 0;
  for (double x : l) tail = std::max(tail, std::fabs(x));
  state.counters["last_block_peak"] = tail;
  delete fx;
}

void BM_LoudBlocks(benchmark::State& state) { runBlocks(state, false); }
void BM_SilentBlocksAfterLoud(benchmark::State& state) { runBlocks(state, true); }
BENCHMARK(BM_LoudBlocks);
BENCHMARK(BM_SilentBlocksAfterLoud);

}  // namespace

BENCHMARK_MAIN();
