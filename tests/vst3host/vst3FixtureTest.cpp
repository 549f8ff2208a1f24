// The VST3 test host against a fixture plug-in of our own (one object as
// component, processor and controller; a stereo gain whose queued changes
// take effect at their exact offsets): what the peers cannot show. Runs on
// Windows too, from the bundle layout of each platform.
#include <gtest/gtest.h>

#include "tests/formathosts/peerPlugins.h"
#include "tests/formathosts/vst3Host.h"

namespace {

using namespace formathost;

constexpr vst3::ParamId kGain = 1;
constexpr int32_t kBlock = 256;

class Vst3Fixture : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(module_.load(fixturePath(TONALITH_VST3_FIXTURE))) << module_.error();
    ASSERT_EQ(module_.classes().size(), 1u);
    ASSERT_TRUE(one_.create(module_, module_.classes()[0].cid)) << one_.error();
  }

  Vst3Module module_;
  Vst3Instance one_;
};

TEST_F(Vst3Fixture, ScanFindsTheBinaryInTheBundleAndReadsBothClassInfos) {
  // The fixture's factory exists only after the module's entry was called.
  const Vst3Class& c = module_.classes()[0];
  EXPECT_TRUE(c.cid == vst3::makeUid(0x54455354, 0x47414E31, 0x9A0B1C2D, 0x3E4F5061));
  EXPECT_EQ(c.category, vst3::kAudioEffectClass);
  EXPECT_EQ(c.name, "Test Gain");
  ASSERT_TRUE(c.hasInfo2);
  EXPECT_EQ(c.subCategories, "Fx|EQ");
  EXPECT_STREQ(module_.factoryInfo().vendor, "Tonalith tests");
  EXPECT_FALSE(one_.separateController());
}

TEST_F(Vst3Fixture, QueuedChangesTakeEffectAtTheirOffsetsInAnyOrderGiven) {
  ASSERT_TRUE(one_.start(44100, kBlock)) << one_.error();
  const auto in = testSine(2, kBlock, 0);
  std::vector<std::vector<float>> out;
  // Out of order, and two at one offset (the later replaces the earlier).
  ASSERT_TRUE(one_.process(in, out, kBlock, {{kGain, 120, 1.0}, {kGain, 0, 0.5}, {kGain, 50, 0.75}, {kGain, 50, 0.25}}))
      << one_.error();
  ASSERT_EQ(out.size(), 2u);
  for (int32_t i = 0; i < kBlock; ++i) {
    const float gain = i < 50 ? 2.0f : i < 120 ? 1.0f : 4.0f;
    for (size_t c = 0; c < 2; ++c)
      ASSERT_EQ(out[c][static_cast<size_t>(i)], in[c][static_cast<size_t>(i)] * gain) << "channel " << c << " " << i;
  }
  EXPECT_EQ(one_.normalized(kGain), 1.0);
  // Out of order for the host: beyond the set-up's block, or after stop.
  EXPECT_FALSE(one_.process(in, out, kBlock + 1));
  one_.stop();
  EXPECT_FALSE(one_.process(in, out, kBlock));
}

TEST_F(Vst3Fixture, StateAndTextsGoBothWays) {
  ASSERT_TRUE(one_.start(48000, kBlock));
  std::vector<std::vector<float>> out;
  ASSERT_TRUE(one_.process(testSine(2, kBlock, 0), out, kBlock, {{kGain, 0, 0.625}}));
  std::vector<uint8_t> component, controller;
  ASSERT_TRUE(one_.saveState(&component, &controller));
  EXPECT_EQ(component.size(), sizeof(double));
  EXPECT_TRUE(controller.empty());  // one object: the controller has no state of its own

  Vst3Instance other;
  ASSERT_TRUE(other.create(module_, module_.classes()[0].cid));
  ASSERT_TRUE(other.loadState(component, controller)) << other.error();
  EXPECT_EQ(other.normalized(kGain), 0.625);
  EXPECT_FALSE(other.loadState({1, 2, 3}, {}));  // a short stream is refused

  EXPECT_EQ(other.valueText(kGain, 0.625), "2.500");
  double normalized = -1;
  ASSERT_TRUE(other.valueFromText(kGain, "3", &normalized));
  EXPECT_EQ(normalized, 0.75);
  EXPECT_EQ(other.toPlain(kGain, 0.75), 3.0);
  const auto list = other.parameters();
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0].title, "Gain");
  EXPECT_EQ(list[0].units, "x");
  EXPECT_EQ(list[0].defaultNormalized, 0.25);
}

}  // namespace
