// The CLAP test host against a fixture plug-in of our own (a stereo gain
// that applies events at their exact offsets and checks the host's threads):
// what the peers cannot show. Runs on Windows too.
#include <gtest/gtest.h>

#include "tests/formathosts/clapHost.h"
#include "tests/formathosts/peerPlugins.h"

namespace {

using namespace formathost;

constexpr clap::Id kGain = 1;
constexpr clap::Id kMisbehave = 2;
constexpr uint32_t kBlock = 256;

class ClapFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(module_.load(fixturePath(TONALITH_CLAP_FIXTURE))) << module_.error();
    ASSERT_EQ(module_.descriptors().size(), 1u);
    ASSERT_TRUE(one_.create(module_, module_.descriptors()[0].id)) << one_.error();
  }
  void run() {
    ASSERT_TRUE(one_.activate(48000, 1, kBlock)) << one_.error();
    ASSERT_TRUE(one_.startProcessing()) << one_.error();
  }

  ClapModule module_;
  ClapInstance one_;
};

TEST_F(ClapFixture, EventsTakeEffectAtTheirSampleOffsetsInAnyOrderGiven) {
  run();
  const auto in = testSine(2, kBlock, 0);
  std::vector<std::vector<float>> out;
  // Given out of order: the host sorts them by time. A modulation rides on
  // top of the value without changing it.
  ASSERT_TRUE(
      one_.process(in, out, kBlock, {{kGain, 200, 0.5}, {kGain, 0, 2.0}, {kGain, 37, 3.0}, {kGain, 100, 0.25, true}}))
      << one_.error();
  ASSERT_EQ(out.size(), 2u);
  for (uint32_t i = 0; i < kBlock; ++i) {
    const float gain = i < 37 ? 2.0f : i < 100 ? 3.0f : i < 200 ? 3.25f : 0.75f;
    for (size_t c = 0; c < 2; ++c) ASSERT_EQ(out[c][i], in[c][i] * gain) << "channel " << c << " frame " << i;
  }
  one_.stopProcessing();
  double value = 0;
  ASSERT_TRUE(one_.value(kGain, &value));
  EXPECT_EQ(value, 0.5);  // the modulation is not the value
  EXPECT_TRUE(one_.violations().empty()) << one_.violations().front();
}

TEST_F(ClapFixture, StateComesBackThroughAStreamOfSmallPieces) {
  ASSERT_TRUE(one_.flush({{kGain, 0, 1.75}}));
  std::vector<uint8_t> bytes;
  ASSERT_TRUE(one_.saveState(&bytes));
  ASSERT_EQ(bytes.size(), sizeof(double));
  ASSERT_TRUE(one_.flush({{kGain, 0, 0.0}}));
  for (size_t piece : {0, 1, 3, 8}) {
    ASSERT_TRUE(one_.loadState(bytes, piece)) << "pieces of " << piece;
    double value = 0;
    ASSERT_TRUE(one_.value(kGain, &value));
    EXPECT_EQ(value, 1.75);
  }
  // A short stream is refused.
  EXPECT_FALSE(one_.loadState(std::vector<uint8_t>(bytes.begin(), bytes.begin() + 5)));
  EXPECT_TRUE(one_.violations().empty()) << one_.violations().front();
}

TEST_F(ClapFixture, TheWholeLifecycleKeepsToTheThreadRules) {
  // The fixture logs every call it gets on a thread the interface does not
  // allow; the host notes those as violations.
  ASSERT_TRUE(one_.flush({{kGain, 0, 1.0}}));  // main thread, inactive
  run();
  ASSERT_TRUE(one_.flush({{kGain, 0, 1.5}}));  // audio thread, active
  uint32_t latency = 1;
  ASSERT_TRUE(one_.latency(&latency));
  EXPECT_EQ(latency, 0u);
  std::vector<std::vector<float>> out;
  ASSERT_TRUE(one_.process(testSine(2, kBlock, 0), out, kBlock));
  EXPECT_EQ(one_.parameters().size(), 2u);
  EXPECT_EQ(one_.valueText(kGain, 1.5), "1.500 x");
  one_.stopProcessing();
  one_.deactivate();
  EXPECT_FALSE(one_.latency(&latency));  // only while active
  one_.destroy();
  EXPECT_TRUE(one_.violations().empty()) << one_.violations().front();
}

TEST_F(ClapFixture, APluginCallingMainThreadFunctionsFromTheAudioThreadIsNoted) {
  run();
  std::vector<std::vector<float>> out;
  ASSERT_TRUE(one_.process(testSine(2, kBlock, 0), out, kBlock, {{kMisbehave, 0, 1.0}}));
  const auto seen = one_.violations();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_NE(seen[0].find("params.rescan"), std::string::npos) << seen[0];
}

}  // namespace
