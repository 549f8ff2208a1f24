// The effect's process call on a host's audio thread, counted from inside
// (the call counters interpose allocations and locks): asking Ardour for a
// new latency from the end of it allocates nothing and takes no lock beyond
// the host's own and those the engine's block takes anyway.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "engine/brParameterDescriptors.h"
#include "formats/vst3/vst3Effect.h"
#include "tests/formathosts/vst3Host.h"
#include "tests/support/allocationCounter.h"

namespace {

using namespace formathost;

TEST(Vst3AudioThread, AskingArdourForTheLatencyFromProcessAllocatesNothingAndTakesNoFurtherLock) {
  Vst3Module module;
  ASSERT_TRUE(module.load(TONALITH_VST3_BUNDLE)) << module.error();
  Vst3Instance host;
  host.setHostName("Ardour");
  ASSERT_TRUE(host.create(module, module.classes()[0].cid)) << host.error();
  ASSERT_TRUE(host.start(48000, 256)) << host.error();
  void* found = nullptr;
  ASSERT_EQ(host.component()->queryInterface(vst3::IAudioProcessor::iid.data(), &found), vst3::kResultOk);
  auto* processor = static_cast<vst3::IAudioProcessor*>(found);

  std::vector<float> left(256, 0.25f), right(256, -0.25f);
  float* channels[2] = {left.data(), right.data()};
  vst3::AudioBusBuffers in{2, 0, {channels}}, out{2, 0, {channels}};
  vst3::ProcessData data{};
  data.symbolicSampleSize = vst3::kSample32;
  data.numSamples = 256;
  data.numInputs = data.numOutputs = 1;
  data.inputs = &in;
  data.outputs = &out;
  // The host's log keeps its own lock; room for its entries is made here.
  setOwnLocks({firstLockTakenBy([&] { host.clearHandlerLog(); })});

  // One audio thread for the whole run, as hosts keep theirs (its first
  // block makes the thread's own storage in the module); the changes come
  // from this thread between its blocks.
  const vst3::ParamId match = vst3ParamIdOf(parameterDescriptor(kParamMatchFftDelay)->id.c_str());
  // The second block asks for nothing (no change): the engine's own locks.
  const std::vector<double> values = {1.0, 1.0, 0.0, 1.0};
  std::vector<CallCounts> counts(values.size());
  std::atomic<int> turn{-1}, done{-2};
  std::thread audio([&] {
    for (int t = -1; t < static_cast<int>(values.size()); ++t) {
      while (turn.load() != t) std::this_thread::yield();
      if (t < 0) {
        processor->process(data);
      } else {
        CountedScope counted;
        processor->process(data);
        counts[static_cast<size_t>(t)] = counted.counts();
      }
      done = t;
    }
  });
  for (int t = -1; t < static_cast<int>(values.size()); ++t) {
    if (t >= 0) host.controller()->setParamNormalized(match, values[static_cast<size_t>(t)]);
    turn = t;
    while (done.load() != t) std::this_thread::yield();
  }
  audio.join();
  for (const auto& c : counts) {
    EXPECT_EQ(c.allocations, 0) << c;
    EXPECT_EQ(c.fileOpens, 0) << c;
    EXPECT_EQ(c.locks, counts[1].locks) << c << ", where a block that asks nothing takes " << counts[1];
  }
  setOwnLocks({});
  const auto log = host.handlerLog();
  ASSERT_EQ(log.restarts.size(), 3u);
  for (const auto& r : log.restarts) EXPECT_EQ(r.flags, vst3::kLatencyChanged);
  processor->release();
}

}  // namespace
