// Sixteen instances in one process, each on its own audio thread, while a UI
// thread churns half of them and creates and destroys more. The untouched
// half must produce exactly what the same instance produces alone.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <memory>
#include <random>
#include <thread>
#include <vector>

#include "engine/brPlugParam.h"
#include "formats/vst2/vst2Effect.h"
#include "tests/support/effectInstance.h"

namespace {

constexpr int kBlocks = 120;
constexpr int kBlock = 256;

vst2Effect* makeInstance(int seed) {
  vst2Effect* fx = createEffectInstance(&quietHost);
  fx->setSampleRate(48000);
  fx->setProgram(seed % 8);
  fx->setParameter(kParamEditorOpen, 1.0f);  // analysers fed, as with an open editor
  return fx;
}

// Renders the instance's fixed input; returns its output.
std::vector<float> render(vst2Effect* fx, int seed) {
  std::vector<float> out;
  out.reserve(kBlocks * kBlock * 2);
  std::vector<float> l(kBlock), r(kBlock);
  unsigned n = static_cast<unsigned>(seed) * 977u;
  for (int b = 0; b < kBlocks; ++b) {
    for (int i = 0; i < kBlock; ++i, ++n) {
      l[i] = 0.4f * std::sin(n * (0.01f + 0.003f * seed));
      r[i] = 0.4f * std::sin(n * (0.02f + 0.001f * seed));
    }
    float* io[2] = {l.data(), r.data()};
    fx->processReplacing(io, io, kBlock);
    out.insert(out.end(), l.begin(), l.end());
    out.insert(out.end(), r.begin(), r.end());
  }
  return out;
}

}  // namespace

TEST(Threads, SixteenInstancesStayIndependent) {
  constexpr int kInstances = 16;
  std::vector<vst2Effect*> instances;
  for (int i = 0; i < kInstances; ++i) instances.push_back(makeInstance(i));

  // References for the even instances, each rendered alone.
  std::vector<std::vector<float>> expected(kInstances);
  for (int i = 0; i < kInstances; i += 2) {
    std::unique_ptr<vst2Effect> alone(makeInstance(i));
    expected[i] = render(alone.get(), i);
  }

  std::vector<std::vector<float>> got(kInstances);
  std::atomic<int> running{kInstances};
  std::vector<std::thread> audio;
  for (int i = 0; i < kInstances; ++i)
    audio.emplace_back([&, i] {
      got[i] = render(instances[i], i);
      running.fetch_sub(1);
    });

  // The UI thread: changes the odd instances, loads chunks into them, and
  // builds and destroys further instances (their analysers plan FFTs).
  std::mt19937 random(99);
  std::uniform_real_distribution<float> unit(0.0f, 1.0f);
  void* chunk = nullptr;
  VstInt32 size = instances[1]->getChunk(&chunk, true);
  std::vector<unsigned char> preset(static_cast<unsigned char*>(chunk), static_cast<unsigned char*>(chunk) + size);
  int round = 0;
  while (running.load() > 0) {
    vst2Effect* target = instances[1 + 2 * (round % (kInstances / 2))];
    target->setParameter(bandParamIndex(1, kBandGain), unit(random));
    target->setParameter(kParamFftRes, unit(random));
    if (round % 5 == 0) target->setChunk(preset.data(), static_cast<VstInt32>(preset.size()), true);
    if (round % 7 == 0) {
      std::unique_ptr<vst2Effect> extra(makeInstance(round));
      extra->setParameter(kParamFftRes, 1.0f);
    }
    ++round;
  }
  for (auto& t : audio) t.join();

  for (int i = 0; i < kInstances; ++i) {
    for (float x : got[i]) ASSERT_TRUE(std::isfinite(x)) << "instance " << i;
    if (i % 2 == 0) {
      EXPECT_EQ(got[i], expected[i]) << "instance " << i << " differs from its run alone";
    }
  }
  for (vst2Effect* fx : instances) delete fx;
}
