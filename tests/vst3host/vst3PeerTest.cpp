// Our VST3 test host against a peer's VST3 build (Debian's zam-plugins
// equaliser, or the bundle TONALITH_VST3_PEER names): the scan, processing
// with sample-accurate parameter changes, state and the parameter list.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "tests/formathosts/peerPlugins.h"
#include "tests/formathosts/vst3Host.h"

namespace {

using namespace formathost;

constexpr double kRate = 48000;
constexpr int32_t kBlock = 256;

class Vst3Peer : public ::testing::Test {
 protected:
  void SetUp() override {
    path_ = peerPath("TONALITH_VST3_PEER", "/usr/lib/vst3/ZamEQ2.vst3");
    TONALITH_NEED_PEER(path_, "The peer VST3 bundle /usr/lib/vst3/ZamEQ2.vst3");
    ASSERT_TRUE(module_.load(path_)) << module_.error();
    effect_ = module_.firstOfCategory(vst3::kAudioEffectClass);
    ASSERT_NE(effect_, nullptr) << "no audio effect class in " << path_;
  }
  void TearDown() override {
    instances_.clear();
    module_.unload();
  }

  Vst3Instance& started() {
    instances_.push_back(std::make_unique<Vst3Instance>());
    Vst3Instance& one = *instances_.back();
    EXPECT_TRUE(one.create(module_, effect_->cid)) << one.error();
    EXPECT_TRUE(one.start(kRate, kBlock)) << one.error();
    return one;
  }
  size_t inputChannels(const Vst3Instance& one) const {
    const auto buses = one.audioBuses(vst3::kInput);
    return buses.empty() ? 0 : static_cast<size_t>(buses[0].channelCount);
  }
  // A parameter by title, or the end of the test.
  vst3::ParamId find(const Vst3Instance& one, const std::string& title) {
    for (const auto& p : one.parameters())
      if (p.title == title) return p.id;
    ADD_FAILURE() << "no parameter \"" << title << "\"";
    return 0;
  }
  // Renders blocks of the same sine; changes go into the block they name.
  std::vector<float> render(Vst3Instance& one, int blocks, int changeBlock = -1,
                            const std::vector<Vst3Change>& changes = {}) {
    std::vector<float> first;
    for (int b = 0; b < blocks; ++b) {
      auto in = testSine(inputChannels(one), kBlock, int64_t{b} * kBlock);
      std::vector<std::vector<float>> out;
      EXPECT_TRUE(one.process(in, out, kBlock, b == changeBlock ? changes : std::vector<Vst3Change>{})) << one.error();
      EXPECT_TRUE(allFinite(out));
      if (!out.empty()) first.insert(first.end(), out[0].begin(), out[0].end());
    }
    return first;
  }

  std::string path_;
  Vst3Module module_;
  const Vst3Class* effect_ = nullptr;
  std::vector<std::unique_ptr<Vst3Instance>> instances_;
};

TEST_F(Vst3Peer, ScanFindsAnEffectAndItsControllerWithStableIds) {
  EXPECT_NE(module_.factoryInfo().flags & vst3::PFactoryInfo::kUnicode, 0);
  EXPECT_GT(std::string(module_.factoryInfo().vendor).size(), 0u);
  EXPECT_EQ(effect_->cardinality, vst3::kManyInstances);
  ASSERT_TRUE(effect_->hasInfo2);
  EXPECT_EQ(effect_->subCategories.rfind("Fx", 0), 0u) << effect_->subCategories;
  const vst3::ClassId id = effect_->cid;

  // A second scan gives the same class ids: hosts key projects by them.
  module_.unload();
  ASSERT_TRUE(module_.load(path_)) << module_.error();
  const Vst3Class* again = module_.firstOfCategory(vst3::kAudioEffectClass);
  ASSERT_NE(again, nullptr);
  EXPECT_TRUE(again->cid == id);
  EXPECT_NE(module_.firstOfCategory(vst3::kComponentControllerClass), nullptr);
}

TEST_F(Vst3Peer, ProcessesFiniteAudioThatFollowsAQueuedParameterChange) {
  Vst3Instance& plain = started();
  Vst3Instance& changed = started();
  ASSERT_FALSE(HasFailure());
  const vst3::ParamId gain = find(changed, "Master Gain");
  ASSERT_FALSE(HasFailure());
  EXPECT_TRUE(changed.separateController());  // the peer has two objects, connected by the host

  constexpr int32_t offset = 100;
  const std::vector<float> reference = render(plain, 4);
  const std::vector<float> output = render(changed, 4, 1, {{gain, offset, 1.0}});  // +12 dB
  ASSERT_EQ(output.size(), reference.size());
  // Block 0 is untouched; later blocks are louder. (The peer applies a
  // queued change from the next block on, not at its offset.)
  for (int32_t i = 0; i < kBlock; ++i)
    ASSERT_EQ(output[static_cast<size_t>(i)], reference[static_cast<size_t>(i)]) << i;
  double before = 0, after = 0;
  for (size_t i = 3 * kBlock; i < output.size(); ++i) {
    before += std::fabs(reference[i]);
    after += std::fabs(output[i]);
  }
  EXPECT_GT(after, 2 * before);
  // The controller heard the value the processor was sent.
  EXPECT_DOUBLE_EQ(changed.normalized(gain), 1.0);
}

TEST_F(Vst3Peer, StateRestoresTheSettingsAndTheSound) {
  Vst3Instance& original = started();
  ASSERT_FALSE(HasFailure());
  const vst3::ParamId boost = find(original, "Boost/Cut 1");
  const vst3::ParamId frequency = find(original, "Frequency 1");
  ASSERT_FALSE(HasFailure());
  render(original, 1, 0, {{boost, 0, 0.9}, {frequency, 0, 0.2}});
  std::vector<uint8_t> component, controller;
  ASSERT_TRUE(original.saveState(&component, &controller)) << original.error();
  ASSERT_FALSE(component.empty());

  Vst3Instance& restored = started();
  ASSERT_FALSE(HasFailure());
  ASSERT_TRUE(restored.loadState(component, controller)) << restored.error();
  EXPECT_NEAR(restored.normalized(boost), 0.9, 1e-6);
  EXPECT_NEAR(restored.normalized(frequency), 0.2, 1e-6);
  // Both instances have heard one block before; the next ones sound alike.
  render(restored, 1);
  EXPECT_EQ(render(restored, 3), render(original, 3));

  // A stream cut short is refused or ignored, never crashed on.
  std::vector<uint8_t> cut(component.begin(), component.begin() + static_cast<long>(component.size() / 2));
  restored.loadState(cut, {});
  EXPECT_TRUE(allFinite({render(restored, 1)}));
}

TEST_F(Vst3Peer, ParameterListHasTextsBothWays) {
  Vst3Instance& one = started();
  ASSERT_FALSE(HasFailure());
  const auto list = one.parameters();
  ASSERT_FALSE(list.empty());
  std::vector<vst3::ParamId> ids;
  for (const auto& p : list) {
    SCOPED_TRACE(p.title);
    EXPECT_FALSE(p.title.empty());
    EXPECT_GE(p.defaultNormalized, 0.0);
    EXPECT_LE(p.defaultNormalized, 1.0);
    EXPECT_GE(p.stepCount, 0);
    EXPECT_FALSE(one.valueText(p.id, one.normalized(p.id)).empty());
    ids.push_back(p.id);
  }
  std::sort(ids.begin(), ids.end());
  EXPECT_EQ(std::adjacent_find(ids.begin(), ids.end()), ids.end()) << "two parameters share an id";

  // Text to value and back, on a continuous parameter.
  const vst3::ParamId gain = find(one, "Master Gain");
  ASSERT_FALSE(HasFailure());
  for (double normalized : {0.0, 0.25, 0.5, 1.0}) {
    const std::string text = one.valueText(gain, normalized);
    double back = -1;
    ASSERT_TRUE(one.valueFromText(gain, text, &back)) << text;
    EXPECT_NEAR(back, normalized, 1e-4) << text;
  }
  EXPECT_NEAR(one.toPlain(gain, 1.0), 12.0, 1e-9);
}

}  // namespace

namespace {

using namespace formathost;

// A stereo peer with a side-chain input besides its main one: the host
// gives every bus buffers, the main ones carrying the caller's channels.
TEST(Vst3StereoPeer, ProcessesBothChannelsBesideASideChainBus) {
  const std::string path = peerPath("TONALITH_VST3_STEREO_PEER", "/usr/lib/vst3/ZamCompX2.vst3");
  TONALITH_NEED_PEER(path, "The stereo peer VST3 bundle /usr/lib/vst3/ZamCompX2.vst3");
  Vst3Module module;
  ASSERT_TRUE(module.load(path)) << module.error();
  const Vst3Class* effect = module.firstOfCategory(vst3::kAudioEffectClass);
  ASSERT_NE(effect, nullptr);
  Vst3Instance one;
  ASSERT_TRUE(one.create(module, effect->cid)) << one.error();
  const auto inputs = one.audioBuses(vst3::kInput);
  ASSERT_GE(inputs.size(), 2u);
  EXPECT_EQ(inputs[0].channelCount, 2);
  EXPECT_EQ(inputs[1].busType, vst3::kAux);
  ASSERT_TRUE(one.start(44100, 512)) << one.error();
  expectStereoThrough([&](const std::vector<std::vector<float>>& in, std::vector<std::vector<float>>& out) {
    const bool ok = one.process(in, out, 512);
    EXPECT_TRUE(ok) << one.error();
    return ok;
  });
}

}  // namespace
