// Cost of the editor's offscreen frames, the work the UI thread does per
// redraw: program 6 ("Master EQ") with the spectra of noise, the same
// with 63 bands, and a drag of one handle among 63 bands.
//
//  - BM_AnalyserFrame/<bands>: the audio thread hands over a new spectrum,
//    then one timer tick redraws what changed (the frame's idle).
//  - BM_DragFrame/<bands>: one pointer move of a dragged handle and the idle
//    that follows it; the spectrum is unchanged since the last frame.
//  - BM_FullFrame/<bands>: the whole display drawn afresh with caching off,
//    every curve computed and every picture drawn again.
//
// Time is the editor's clock, moved by hand, so the timer fires exactly when
// a frame asks for it.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "engine/brPlugParam.h"
#include "formats/vst2/vst2Effect.h"
#include "toolkit/CFrame.h"
#include "toolkit/guiClock.h"
#include "ui/display/brEQDisplay.h"
#include "ui/editor/brEQeditor.h"

namespace {

constexpr int kBlock = 512;
constexpr float kRate = 44100;
constexpr int kProgram = 6;
constexpr int kPeaking = 1;

VstIntPtr host(AEffect*, VstInt32 opcode, VstInt32, VstIntPtr, void*, float) {
  return opcode == audioMasterVersion ? 2400 : 0;
}

// White noise, a little below full scale.
class Noise {
 public:
  explicit Noise(uint32_t seed) : seed(seed) {}
  float next() {
    seed = seed * 1664525u + 1013904223u;
    return static_cast<float>(static_cast<double>(seed) / 4294967296.0 - 0.5) * 0.5f;
  }

 private:
  uint32_t seed;
};

// The effect with program 6 and its editor open offscreen, `bands` bands in
// use: the program's own, then peaking bells spread over the range.
class Session {
 public:
  // `percent`: the editor's scale.
  explicit Session(int bands, int percent = 100) {
    guiClock::useManualTime();
    fx = createEffectInstance(&host);
    fx->setSampleRate(kRate);
    fx->setBlockSize(kBlock);
    fx->resume();
    fx->setProgram(kProgram);
    const int own = static_cast<int>(fx->getParameterPlain(kParamFilterCount));
    for (int b = own; b < bands; ++b) {
      plain(bandParamIndex(b, kBandType), kPeaking);
      plain(bandParamIndex(b, kBandFrequency), 40.0f * std::pow(400.0f, static_cast<float>(b) / 63.0f));
      plain(bandParamIndex(b, kBandGain), (b % 2) ? 4.0f : -4.0f);
      plain(bandParamIndex(b, kBandBandwidth), 0.7f);
      plain(bandParamIndex(b, kBandOnCh1), 1);
      plain(bandParamIndex(b, kBandOnCh2), (b % 3) ? 1.0f : 0.0f);
    }
    if (bands > own) plain(kParamFilterCount, static_cast<float>(bands));
    editor = fx->getEQEditor();
    editor->setScalePercent(percent);
    editor->openOffscreen();
    // Two seconds of noise: the spectra settle and every glide has ended.
    for (int i = 0; i < 2 * static_cast<int>(kRate) / kBlock; ++i) {
      feed();
      tick();
    }
  }
  ~Session() {
    editor->close();
    delete fx;
    guiClock::useSystemTime();
  }
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  void plain(int index, float value) { fx->setParameter(index, fx->getParam(index)->toNormalized(value)); }
  void feed() {
    for (int i = 0; i < kBlock; ++i) {
      left[static_cast<size_t>(i)] = noiseLeft.next();
      right[static_cast<size_t>(i)] = noiseRight.next();
    }
    float* in[2] = {left.data(), right.data()};
    float* out[2] = {outLeft.data(), outRight.data()};
    fx->processReplacing(in, out, kBlock);
  }
  // Blocks until the audio path has raised the new-spectrum flag.
  void feedSpectrum() {
    for (int i = 0; i < 64 && fx->getParameter(kParamNewSpectrum) == 0.0f; ++i) feed();
  }
  void tick() {
    guiClock::advanceManualTime(brEQeditor::kTimerPeriodMs);
    editor->idle();
  }
  brEQDisplay& display() { return *editor->getDisplay(); }
  CFrame& frame() { return *editor->getFrame(); }

  vst2Effect* fx = nullptr;
  brEQeditor* editor = nullptr;

 private:
  Noise noiseLeft{12345}, noiseRight{67890};
  std::vector<float> left = std::vector<float>(kBlock), right = std::vector<float>(kBlock);
  std::vector<float> outLeft = std::vector<float>(kBlock), outRight = std::vector<float>(kBlock);
};

// Arguments: bands, scale in per cent.
void BM_AnalyserFrame(benchmark::State& state) {
  Session s(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
  for (auto _ : state) {
    state.PauseTiming();
    s.feedSpectrum();
    state.ResumeTiming();
    s.tick();
  }
}
BENCHMARK(BM_AnalyserFrame)
    ->Args({3, 100})
    ->Args({63, 100})
    ->Args({3, 200})
    ->Args({63, 200})
    ->Unit(benchmark::kMillisecond);

void BM_DragFrame(benchmark::State& state) {
  Session s(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
  const brBandView& view = *s.display().getBandView(s.display().getBandViewCount() / 2);
  const CPoint start(view.handleX, view.handleY);
  s.frame().mouseDown(start, kLButton);
  s.editor->idle();
  int step = 0;
  for (auto _ : state) {
    // Back and forth over 16 pixels, a new position every frame.
    const float dx = static_cast<float>((step % 16) < 8 ? step % 8 : 8 - step % 8);
    ++step;
    s.frame().mouseMoved(CPoint(start.x + 2 * dx, start.y - dx), kLButton);
    s.editor->idle();
  }
  s.frame().mouseUp(start, kLButton);
}
BENCHMARK(BM_DragFrame)->Args({63, 100})->Args({63, 200})->Unit(benchmark::kMillisecond);

void BM_FullFrame(benchmark::State& state) {
  Session s(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
  s.display().setCaching(false);
  for (auto _ : state) {
    s.display().setDirty();
    s.frame().redrawDirty();
  }
}
BENCHMARK(BM_FullFrame)->Args({3, 100})->Args({63, 100})->Args({63, 200})->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
