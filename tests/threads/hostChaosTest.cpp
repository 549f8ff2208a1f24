// A careless host: three threads each send any parameter value (also outside
// 0..1, NaN and infinities), programs and program names, and preset and bank
// chunks (valid and damaged) while a fourth runs audio through both entry
// points with varying block lengths. Nothing may crash or race, and the
// instance must still make sane sound afterwards. Runs for
// TONALITH_CHAOS_SECONDS (2 s by default).
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <random>
#include <thread>
#include <vector>

#include "engine/brPlugParam.h"
#include "formats/vst2/vst2Effect.h"
#include "tests/support/effectInstance.h"

namespace {

constexpr int kBlockSize = 512;

double chaosSeconds() {
  const char* text = std::getenv("TONALITH_CHAOS_SECONDS");
  const double seconds = text ? std::atof(text) : 2.0;
  return seconds > 0 ? seconds : 2.0;
}

using Bytes = std::vector<unsigned char>;

Bytes chunkOf(vst2Effect* fx, bool preset) {
  void* data = nullptr;
  const VstInt32 size = fx->getChunk(&data, preset);
  const auto* bytes = static_cast<const unsigned char*>(data);
  return Bytes(bytes, bytes + (size > 0 ? size : 0));
}

// Values a host may send: ordinary ones most of the time, the rest absurd.
float anyValue(std::mt19937& random) {
  static const float kAbsurd[] = {-1.0f,
                                  2.0f,
                                  std::numeric_limits<float>::quiet_NaN(),
                                  std::numeric_limits<float>::infinity(),
                                  -std::numeric_limits<float>::infinity(),
                                  0.0f,
                                  1.0f};
  const unsigned pick = random() % 8;
  if (pick < 5) return std::uniform_real_distribution<float>(0.0f, 1.0f)(random);
  return kAbsurd[random() % (sizeof kAbsurd / sizeof kAbsurd[0])];
}

// Sane output for ordinary input: renders settle + check seconds of two sines
// through processReplacing, returns the largest magnitude in the checked
// part (infinity when a sample is not finite).
double peakForOrdinaryInput(vst2Effect* fx, double settleSeconds, double checkSeconds) {
  const float rate = fx->getSampleRate();
  const long settle = static_cast<long>(rate * settleSeconds), total = settle + static_cast<long>(rate * checkSeconds);
  std::vector<float> l(kBlockSize), r(kBlockSize);
  double peak = 0;
  for (long n = 0; n < total; n += kBlockSize) {
    for (int i = 0; i < kBlockSize; ++i) {
      l[i] = 0.3f * std::sin(static_cast<float>(n + i) * 0.031f);
      r[i] = 0.3f * std::sin(static_cast<float>(n + i) * 0.017f);
    }
    float* io[2] = {l.data(), r.data()};
    fx->processReplacing(io, io, kBlockSize);
    if (n < settle) continue;
    for (int i = 0; i < kBlockSize; ++i) {
      if (!std::isfinite(l[i]) || !std::isfinite(r[i])) return std::numeric_limits<double>::infinity();
      peak = std::max({peak, std::fabs(static_cast<double>(l[i])), std::fabs(static_cast<double>(r[i]))});
    }
  }
  return peak;
}

}  // namespace

TEST(Threads, CarelessHostCallsFromFourThreads) {
  vst2Effect* fx = createEffectInstance(&quietHost);
  ASSERT_NE(fx, nullptr);
  fx->setSampleRate(48000);
  fx->setBlockSize(kBlockSize);
  fx->resume();

  // Valid chunks of every program, taken before the chaos.
  std::vector<Bytes> presets;
  for (int p = 0; p < kNumPrograms; ++p) {
    fx->setProgram(p);
    presets.push_back(chunkOf(fx, true));
  }
  const Bytes bank = chunkOf(fx, false);
  fx->setProgram(0);
  fx->setParameter(kParamEditorOpen, 1.0f);  // analysers fed, as with an open editor

  std::atomic<bool> stop{false};
  std::atomic<long> audioBlocks{0}, nonFinite{0};
  struct HostThreadCalls {
    std::atomic<long> parameters{0}, programs{0}, chunks{0};
  };
  constexpr int kHostThreads = 3;
  HostThreadCalls calls[kHostThreads];

  // Every host thread does everything, so that any two kinds of call meet.
  auto host = [&](int id) {
    std::mt19937 random(static_cast<unsigned>(id) + 1u);
    char name[64];
    Bytes data;
    while (!stop.load(std::memory_order_relaxed)) {
      // Mostly parameters, as hosts send them; now and then a program or a chunk.
      const unsigned kind = random() % 100;
      if (kind < 96) {
        static const int kStructural[] = {kParamOversample, kParamFilterCount, kParamFftRes,
                                          kParamStereoMode, kParamEditorOpen,  kParamMatchFftDelay};
        int index;
        const unsigned target = random() % 16;
        if (target < 8)
          index = static_cast<int>(random() % kNumParams);
        else if (target < 10)  // the ones that rebuild things (and are slow)
          index = kStructural[random() % (sizeof kStructural / sizeof kStructural[0])];
        else if (target < 12)  // it replaces the oversamplers, which band rebuilds read
          index = kParamOversample;
        else
          index = bandParamIndex(static_cast<int>(random() % 16), kBandType);
        fx->setParameter(index, anyValue(random));
        calls[id].parameters.fetch_add(1, std::memory_order_relaxed);
      } else if (kind < 98) {
        if (random() % 3 == 0) {
          const int length = static_cast<int>(random() % (sizeof name - 1));
          for (int i = 0; i < length; ++i) name[i] = static_cast<char>(32 + random() % 95);
          name[length] = 0;
          fx->setProgramName(name);
        } else {
          fx->setProgram(static_cast<VstInt32>(random() % (kNumPrograms + 2)) - 1);  // also -1 and 8
        }
        calls[id].programs.fetch_add(1, std::memory_order_relaxed);
      } else {
        const bool preset = random() % 2 == 0;
        data = preset ? presets[random() % presets.size()] : bank;
        switch (random() % 6) {
          case 0:
            data.resize(random() % data.size());
            break;  // short
          case 1:
            data.resize(data.size() + 1 + random() % 4096, 0x5a);
            break;  // long
          case 2:   // random bytes
            for (auto& b : data) b = static_cast<unsigned char>(random());
            break;
          case 3:  // damaged in a few places
            for (int i = 0; i < 8; ++i) data[random() % data.size()] = static_cast<unsigned char>(random());
            break;
          default:
            break;  // valid
        }
        if (random() % 4 == 0) {
          (void)chunkOf(fx, random() % 2 == 0);  // the host saving state meanwhile
        } else {
          if (data.empty()) data.push_back(0);  // the host's buffer still has an address
          fx->setChunk(data.data(), static_cast<VstInt32>(random() % 8 == 0 ? 0 : data.size()), preset);
        }
        calls[id].chunks.fetch_add(1, std::memory_order_relaxed);
      }
    }
  };
  std::vector<std::thread> hosts;
  for (int id = 0; id < kHostThreads; ++id) hosts.emplace_back(host, id);

  std::thread audio([&] {
    std::mt19937 random(4);
    std::vector<float> fl(kBlockSize), fr(kBlockSize);
    std::vector<double> dl(kBlockSize), dr(kBlockSize);
    unsigned long n = 0;
    while (!stop.load(std::memory_order_relaxed)) {
      const int frames = 1 + static_cast<int>(random() % kBlockSize);
      const bool single = random() % 2 == 0;
      for (int i = 0; i < frames; ++i, ++n) {
        const double x = 0.4 * std::sin(static_cast<double>(n) * 0.05),
                     y = 0.4 * std::sin(static_cast<double>(n) * 0.013);
        fl[i] = static_cast<float>(x), fr[i] = static_cast<float>(y);
        dl[i] = x, dr[i] = y;
      }
      long bad = 0;
      if (single) {
        float* io[2] = {fl.data(), fr.data()};
        fx->processReplacing(io, io, frames);
        for (int i = 0; i < frames; ++i) bad += !std::isfinite(fl[i]) + !std::isfinite(fr[i]);
      } else {
        double* io[2] = {dl.data(), dr.data()};
        fx->processDoubleReplacing(io, io, frames);
        for (int i = 0; i < frames; ++i) bad += !std::isfinite(dl[i]) + !std::isfinite(dr[i]);
      }
      nonFinite.fetch_add(bad, std::memory_order_relaxed);
      audioBlocks.fetch_add(1, std::memory_order_relaxed);
    }
  });

  std::this_thread::sleep_for(std::chrono::duration<double>(chaosSeconds()));
  stop = true;
  for (auto& t : hosts) t.join();
  audio.join();

  for (int id = 0; id < kHostThreads; ++id) {
    printf("host chaos thread %d: %ld parameter, %ld program, %ld chunk calls\n", id, calls[id].parameters.load(),
           calls[id].programs.load(), calls[id].chunks.load());
    ::testing::Test::RecordProperty("thread " + std::to_string(id) + " calls",
                                    std::to_string(calls[id].parameters + calls[id].programs + calls[id].chunks));
  }
  printf("host chaos audio thread: %ld blocks in %.1f s\n", audioBlocks.load(), chaosSeconds());
  ::testing::Test::RecordProperty("audio blocks", std::to_string(audioBlocks.load()));
  EXPECT_GT(audioBlocks.load(), 0);
  EXPECT_EQ(nonFinite.load(), 0) << "non-finite samples sent to the host during the chaos";

  // Whatever settings the chaos left (they may be a legitimate +160 dB),
  // ordinary input gives finite output.
  const double leftOver = peakForOrdinaryInput(fx, 0.5, 0.5);
  printf("host chaos: output peak %.4g in the settings it left\n", leftOver);
  EXPECT_TRUE(std::isfinite(leftOver)) << "in the settings the chaos left";

  // A valid preset then brings it back to ordinary levels.
  for (int p : {0, 6}) {
    Bytes preset = presets[p];
    fx->setChunk(preset.data(), static_cast<VstInt32>(preset.size()), true);
    const double peak = peakForOrdinaryInput(fx, 0.5, 0.5);
    printf("host chaos: output peak %.4g after the preset of program %d\n", peak, p);
    EXPECT_LT(peak, 1e4) << "after loading the preset of program " << p;
  }
  delete fx;
}
