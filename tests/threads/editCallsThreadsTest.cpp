// Gesture calls held for a host that takes them on its audio thread (Ardour),
// made by an editor thread while the host calls the processing entry on two
// threads at once: each call reaches the host once, whole, in a balanced
// order. The effect here processes nothing, so that only the held calls are
// shared between the two threads.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include "engine/brParameterLayout.h"
#include "formats/vst2/AudioEffect.h"

namespace {

struct Heard {
  VstInt32 opcode;
  VstInt32 index;
  float value;
};

std::mutex heardLock;
std::vector<Heard> heard;

VstIntPtr ardourHost(AEffect*, VstInt32 opcode, VstInt32 index, VstIntPtr, void*, float opt) {
  switch (opcode) {
    case audioMasterVersion:
      return 2400;
    case audioMasterAutomate:
    case audioMasterBeginEdit:
    case audioMasterEndEdit: {
      std::lock_guard<std::mutex> hold(heardLock);
      heard.push_back({opcode, index, opt});
      return 1;
    }
    default:
      return 0;
  }
}

class SilentEffect : public AudioEffectX {
 public:
  SilentEffect() : AudioEffectX(&ardourHost, 1, kNumParams) {
    canProcessReplacing();
    deferEditCallsToProcessing(true);
  }
  void processReplacing(float**, float**, VstInt32) override {}
};

void block(AEffect* e) {
  float l[64] = {}, r[64] = {};
  float* io[2] = {l, r};
  e->processReplacing(e, io, io, 64);
}

}  // namespace

TEST(EditCallThreads, TwoProcessingThreadsSendEachCallOnceAndWhole) {
  auto* fx = new SilentEffect;  // deleted by effClose
  AEffect* e = fx->getAeffect();

  // Gesture g moves parameter 16 + g % kParams to g / kGestures: a value
  // names its gesture, so a torn call shows as a value on the wrong index.
  constexpr int kGestures = 20000, kParams = 40;
  std::atomic<bool> editing{true};
  std::thread editor([&] {
    for (int g = 0; g < kGestures; ++g) {
      const VstInt32 index = kNumGlobalParams + g % kParams;
      fx->beginEdit(index);
      fx->setParameterAutomated(index, static_cast<float>(g) / kGestures);
      fx->endEdit(index);
    }
    editing.store(false);
  });
  auto audio = [&] {
    while (editing.load()) block(e);
  };
  std::thread first(audio), second(audio);
  editor.join();
  first.join();
  second.join();
  block(e);  // what the last gesture left

  std::map<VstInt32, int> open;
  std::vector<bool> seen(kGestures);
  for (const Heard& h : heard) {
    ASSERT_GE(h.index, kNumGlobalParams);
    ASSERT_LT(h.index, kNumGlobalParams + kParams);
    if (h.opcode == audioMasterBeginEdit) ++open[h.index];
    if (h.opcode == audioMasterEndEdit) {
      ASSERT_GE(--open[h.index], 0) << "an end before its begin";
    }
    if (h.opcode != audioMasterAutomate) continue;
    const int g = static_cast<int>(std::lround(h.value * kGestures));
    ASSERT_GE(g, 0);
    ASSERT_LT(g, kGestures);
    EXPECT_EQ(h.index, kNumGlobalParams + g % kParams) << "a torn call";
    EXPECT_FALSE(seen[g]) << "gesture " << g << " heard twice";
    seen[g] = true;
  }
  for (const auto& [index, n] : open) EXPECT_EQ(n, 0) << "parameter " << index << " left open";
  // The last value of every parameter reached the host.
  for (int g = kGestures - kParams; g < kGestures; ++g) EXPECT_TRUE(seen[g]) << g;
  e->dispatcher(e, effClose, 0, 0, nullptr, 0);
}
