// What the effect tells its host, and when: never while it holds one of its
// locks (a host may wait for its own audio thread inside a callback), never
// while the entry point is still building it, and a latency only when it
// changed. Sample rates the path cannot run at are refused.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <random>
#include <vector>

#include "engineFixture.h"
#include "os/brMutex.h"

namespace {

struct WatchingHost {
  static inline std::atomic<int> calls{0};
  static inline std::atomic<int> callsUnderLock{0};
  static inline std::atomic<int> ioChanged{0};

  static VstIntPtr callback(AEffect*, VstInt32 opcode, VstInt32, VstIntPtr, void*, float) {
    if (opcode == audioMasterVersion) return 2400;
    ++calls;
    if (brMutex::heldByThisThread() > 0) ++callsUnderLock;
    if (opcode == audioMasterIOChanged) ++ioChanged;
    return opcode == audioMasterAutomate || opcode == audioMasterIOChanged ? 1 : 0;
  }
  static void clear() { calls = callsUnderLock = ioChanged = 0; }
};

struct Watched {
  vst2Effect* fx;
  Watched() {
    WatchingHost::clear();
    fx = createEffectInstance(&WatchingHost::callback);
  }
  ~Watched() { delete fx; }
  void plain(int index, float value) { fx->setParameter(index, fx->getParam(index)->toNormalized(value)); }
  void run(int blocks) {
    std::vector<float> l(256, 0.1f), r(256, -0.1f);
    float* io[2] = {l.data(), r.data()};
    for (int b = 0; b < blocks; ++b) fx->processReplacing(io, io, 256);
  }
};

}  // namespace

TEST(HostCalls, NoneDuringConstructionAndLatencyOnlyWhenItChanges) {
  Watched w;
  EXPECT_EQ(WatchingHost::calls, 0) << "the host has no effect to be told about yet";
  w.fx->setSampleRate(48000);
  w.fx->resume();
  EXPECT_EQ(WatchingHost::ioChanged, 0) << "resume left the latency at 0";
  // A program that oversamples brings the oversamplers' delay with it; the
  // host hears of each change once.
  int changes = 0;
  int latency = w.fx->getAeffect()->initialDelay;
  for (int p = 0; p < kNumPrograms; ++p) {
    w.fx->setProgram(p);
    changes += w.fx->getAeffect()->initialDelay != latency ? 1 : 0;
    latency = w.fx->getAeffect()->initialDelay;
  }
  EXPECT_EQ(WatchingHost::ioChanged, changes);
  w.fx->setProgram(0);
  w.plain(kParamOversample, 0);
  ASSERT_EQ(w.fx->getAeffect()->initialDelay, 0);

  // Expected reports after each step, the latency being that of the step.
  struct Step {
    const char* what;
    int index;
    float plain;
    int reports;
  };
  const Step steps[] = {
      {"Match FFT Delay on", kParamMatchFftDelay, 1, 1},  {"the same again", kParamMatchFftDelay, 1, 0},
      {"another FFT length", kParamFftRes, 3, 1},         {"the same length", kParamFftRes, 3, 0},
      {"Match FFT Delay off", kParamMatchFftDelay, 0, 1}, {"a length while off", kParamFftRes, 0, 0}};
  for (const Step& s : steps) {
    WatchingHost::ioChanged = 0;
    w.plain(s.index, s.plain);
    EXPECT_EQ(WatchingHost::ioChanged, s.reports) << s.what;
  }
}

TEST(HostCalls, NoCallbackWhileALockIsHeld) {
  Watched w;
  w.fx->setSampleRate(44100);
  w.fx->setBlockSize(256);
  w.fx->resume();
  w.run(2);
  // Every path that reports latency or automation: parameters, programs,
  // chunks, resume, oversampling, the band deletion of the display.
  w.plain(kParamMatchFftDelay, 1);
  w.plain(kParamFftRes, 2);
  w.plain(kParamOversample, 2);
  w.run(2);
  w.fx->resume();
  w.fx->setProgram(6);
  void* data = nullptr;
  const int size = w.fx->getChunk(&data, false);
  std::vector<unsigned char> bank(static_cast<unsigned char*>(data), static_cast<unsigned char*>(data) + size);
  w.plain(kParamFftRes, 0);
  w.fx->setChunk(bank.data(), size, false);
  w.fx->setProgram(1);
  w.fx->setParameterAutomated(bandParamIndex(1, kBandGain), 0.3f);
  w.fx->deleteBand(1);
  w.run(2);
  EXPECT_GT(WatchingHost::calls, 3);
  EXPECT_GT(WatchingHost::ioChanged, 2);
  EXPECT_EQ(WatchingHost::callsUnderLock, 0);
}

// Rates outside what a path can run at leave the previous one in place; and
// no sequence of accepted calls leaves the output far above the input.
TEST(HostCalls, AbsurdSampleRatesAreRefused) {
  Engine e(48000);
  for (float rate : {1.0f, 1e-44f, 39.0f, 7999.0f, 768001.0f, 1e10f, -48000.0f, 0.0f, std::nanf(""), INFINITY}) {
    e.fx->setSampleRate(rate);
    EXPECT_EQ(e.fx->getSampleRate(), 48000.0f) << rate;
  }
  for (float rate : {8000.0f, 768000.0f, 44100.0f}) {
    e.fx->setSampleRate(rate);
    EXPECT_EQ(e.fx->getSampleRate(), rate);
  }

  std::mt19937 random(3);
  const float rates[] = {8000, 22050, 44100, 48000, 96000, 192000, 768000};
  std::uniform_real_distribution<double> level(-0.25, 0.25);
  for (int program = 0; program < kNumPrograms; ++program) {
    e.fx->setProgram(program);
    for (int step = 0; step < 6; ++step) {
      e.fx->setSampleRate(rates[random() % 7]);
      e.fx->resume();
      std::vector<double> l(4096), r(4096);
      for (int i = 0; i < 4096; ++i) l[i] = r[i] = level(random);
      e.process(l, r, 512);
    }
    e.fx->setSampleRate(48000);
    e.fx->resume();
    // A second of settling, then the level: the loudest program lifts its
    // resonances by 40 dB, and nothing is left over from the odd rates.
    std::vector<double> l(96000), r(96000);
    for (int i = 0; i < 96000; ++i) l[i] = r[i] = level(random);
    e.process(l, r, 512);
    double peak = 0;
    for (int i = 48000; i < 96000; ++i) peak = std::max({peak, std::fabs(l[i]), std::fabs(r[i])});
    EXPECT_LT(peak, 30.0) << "program " << program;
  }
}
