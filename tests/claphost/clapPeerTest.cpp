// Our CLAP test host against a peer's CLAP build (Debian's zam-plugins
// equaliser, or the file TONALITH_CLAP_PEER names): the scan, the lifecycle
// on the main and audio threads, parameter events at their offsets, flush
// without processing, texts, and state where the peer offers it.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "tests/formathosts/clapHost.h"
#include "tests/formathosts/peerPlugins.h"

namespace {

using namespace formathost;

constexpr double kRate = 48000;
// This is both the maximum each 48 kHz activation here asks for and the length of every block
// rendered at that rate. Event offsets within such a block therefore run from 0 to 255.
constexpr uint32_t kBlock = 256;

// Each test gets a freshly loaded module and makes its instances through created() or running(),
// which leave them inactive or already processing. These helpers return values, so they can't use
// gtest's ASSERT macros. They record a failure and still return, and tests check HasFailure()
// before relying on the result.
class ClapPeer : public ::testing::Test {
 protected:
  void SetUp() override {
    path_ = peerPath("TONALITH_CLAP_PEER", "/usr/lib/clap/ZamEQ2.clap");
    TONALITH_NEED_PEER(path_, "The peer CLAP plug-in /usr/lib/clap/ZamEQ2.clap");
    ASSERT_TRUE(module_.load(path_)) << module_.error();
    ASSERT_FALSE(module_.descriptors().empty());
    // Held as a string of its own, so created() can still use it after a test has unloaded and
    // reloaded the module.
    id_ = module_.descriptors()[0].id;
  }
  void TearDown() override {
    // Instances go before the module, because destroying one runs code in the library that
    // unload() releases.
    instances_.clear();
    module_.unload();
  }
  ClapInstance& created() {
    // The vector holds pointers so that a returned reference survives later calls. A test can keep
    // one instance while push_back moves the vector's storage for the next.
    instances_.push_back(std::make_unique<ClapInstance>());
    EXPECT_TRUE(instances_.back()->create(module_, id_)) << instances_.back()->error();
    return *instances_.back();
  }
  ClapInstance& running() {
    ClapInstance& one = created();
    EXPECT_TRUE(one.activate(kRate, 1, kBlock)) << one.error();
    EXPECT_TRUE(one.startProcessing()) << one.error();
    return one;
  }
  clap::Id find(const ClapInstance& one, const std::string& name) {
    for (const auto& p : one.parameters())
      if (p.name() == name) return p.info.id;
    ADD_FAILURE() << "no parameter \"" << name << "\"";
    // Reached only when no name matched. The failure is already recorded, so a caller that checks
    // HasFailure() stops before sending events to this id.
    return clap::kInvalidId;
  }
  // Counts only the first input port, the one the scan test requires to be flagged as main. A
  // plug-in without inputs gives 0.
  size_t inputChannels(const ClapInstance& one) const {
    const auto ports = one.audioPorts(true);
    return ports.empty() ? 0 : ports[0].channel_count;
  }
  // Runs consecutive blocks and returns output channel 0 joined end to end, so 4 blocks give 1024
  // samples. Events go only to the block numbered eventBlock, with offsets counted from that
  // block's start. The default of -1 matches no block.
  std::vector<float> render(ClapInstance& one, int blocks, int eventBlock = -1,
                            const std::vector<ClapParamEvent>& events = {}) {
    std::vector<float> first;
    for (int b = 0; b < blocks; ++b) {
      // The start frame moves on by a block each turn (0, 256, 512 and so on), so the sine
      // continues across block borders. Widening b first does the multiplication in 64 bits.
      auto in = testSine(inputChannels(one), kBlock, int64_t{b} * kBlock);
      std::vector<std::vector<float>> out;
      EXPECT_TRUE(one.process(in, out, kBlock, b == eventBlock ? events : std::vector<ClapParamEvent>{}))
          << one.error();
      EXPECT_TRUE(allFinite(out));
      if (!out.empty()) first.insert(first.end(), out[0].begin(), out[0].end());
    }
    return first;
  }

  std::string path_;
  std::string id_;
  ClapModule module_;
  std::vector<std::unique_ptr<ClapInstance>> instances_;
};

TEST_F(ClapPeer, ScanFindsAnAudioEffectWithMainPortsOnBothSides) {
  EXPECT_TRUE(clap::versionIsCompatible(module_.entry()->clap_version));
  const ClapDescriptor& d = module_.descriptors()[0];
  EXPECT_FALSE(d.name.empty());
  EXPECT_NE(std::find(d.features.begin(), d.features.end(), clap::kFeatureAudioEffect), d.features.end());
  // A second load gives the same ids: hosts key projects by them.
  module_.unload();
  ASSERT_TRUE(module_.load(path_)) << module_.error();
  EXPECT_EQ(module_.descriptors()[0].id, d.id);

  ClapInstance& one = created();
  // Inputs and outputs must both put their main port first, which inputChannels() relies on when
  // it reads port 0.
  for (bool input : {true, false}) {
    const auto ports = one.audioPorts(input);
    ASSERT_FALSE(ports.empty());
    EXPECT_NE(ports[0].flags & clap::kAudioPortIsMain, 0u);
    EXPECT_GE(ports[0].channel_count, 1u);
  }
}

TEST_F(ClapPeer, LifecycleRunsOnTheRightThreadsAndTheHostRefusesItsMisuse) {
  ClapInstance& one = created();
  std::vector<std::vector<float>> out;
  const auto in = testSine(inputChannels(one), kBlock, 0);
  // Out of order: processing before activation and start.
  EXPECT_FALSE(one.startProcessing());
  EXPECT_FALSE(one.process(in, out, kBlock));
  EXPECT_FALSE(one.activate(kRate, 8, 4));  // min above max
  ASSERT_TRUE(one.activate(kRate, 1, kBlock)) << one.error();
  EXPECT_FALSE(one.activate(kRate, 1, kBlock));  // twice
  // Activation alone is not enough: process() is refused until startProcessing() has succeeded.
  EXPECT_FALSE(one.process(in, out, kBlock));
  ASSERT_TRUE(one.startProcessing()) << one.error();
  EXPECT_FALSE(one.process(in, out, kBlock + 1));                  // beyond the activated maximum
  // Valid offsets in a 256-frame block end at 255, so 256 is the first one refused.
  EXPECT_FALSE(one.process(in, out, kBlock, {{0, kBlock, 0.0}}));  // an event beyond the block
  int32_t status = -1;
  EXPECT_TRUE(one.process(in, out, kBlock, {}, &status)) << one.error();
  EXPECT_NE(status, clap::kProcessError);
  one.stopProcessing();
  // The instance is still active here, so it is the stop alone that makes process() fail.
  EXPECT_FALSE(one.process(in, out, kBlock));
  // Restart: a second activation with another rate and block.
  one.deactivate();
  // The new limits replace the old ones: the 64-frame block below is exactly the new maximum.
  ASSERT_TRUE(one.activate(96000, 32, 64)) << one.error();
  ASSERT_TRUE(one.startProcessing());
  EXPECT_TRUE(one.process(testSine(inputChannels(one), 64, 0), out, 64));
  one.stopProcessing();
  one.deactivate();
  one.idle();
  // Calls the main thread owns are refused from elsewhere.
  bool refused = false;
  // The instance is inactive and the arguments are the ones accepted earlier, so only the calling
  // thread can cause the refusal. join() finishes before refused is read, so the two threads don't
  // race on it.
  std::thread([&] { refused = !one.activate(kRate, 1, kBlock); }).join();
  EXPECT_TRUE(refused);
  // Destroyed before the check, so that violations noted during teardown count too. The misuse the
  // host refused above must not appear among them.
  one.destroy();
  EXPECT_TRUE(one.violations().empty()) << one.violations().front();
}

TEST_F(ClapPeer, ParameterEventsReachThePluginInTheirBlock) {
  // Two fresh instances get the same input, so the event is the only difference between the runs
  // and the block before it can be compared for exact equality.
  ClapInstance& plain = running();
  ClapInstance& changed = running();
  ASSERT_FALSE(HasFailure());
  const clap::Id gain = find(changed, "Master Gain");
  ASSERT_FALSE(HasFailure());
  const std::vector<float> reference = render(plain, 4);
  // The event goes to block 1 at offset 100, which is sample 356 of the joined output.
  const std::vector<float> output = render(changed, 4, 1, {{gain, 100, 12.0}});  // plain decibels
  ASSERT_EQ(output.size(), reference.size());
  // The blocks before the event's are untouched, the later ones louder. (The
  // peer applies an event from the start of its block, not at its offset.)
  for (uint32_t i = 0; i < kBlock; ++i) ASSERT_EQ(output[i], reference[i]) << i;
  // Only block 3, samples 768 to 1023, is summed, two blocks after the event's own. A rise of 12
  // dB is about 3.98 times the amplitude, so asking for more than double leaves a wide margin.
  double before = 0, after = 0;
  for (size_t i = 3 * kBlock; i < output.size(); ++i) {
    before += std::fabs(reference[i]);
    after += std::fabs(output[i]);
  }
  EXPECT_GT(after, 2 * before);
  double value = 0;
  ASSERT_TRUE(changed.value(gain, &value));
  EXPECT_DOUBLE_EQ(value, 12.0);
  EXPECT_TRUE(changed.violations().empty());
}

TEST_F(ClapPeer, FlushWithoutProcessingSetsValuesOnEitherThread) {
  ClapInstance& one = created();
  const clap::Id gain = find(one, "Master Gain");
  ASSERT_FALSE(HasFailure());
  // Inactive: the main thread flushes.
  ASSERT_TRUE(one.flush({{gain, 0, -6.0}})) << one.error();
  double value = 0;
  // No block has been processed, so the value read here must come from the flush itself.
  ASSERT_TRUE(one.value(gain, &value));
  EXPECT_DOUBLE_EQ(value, -6.0);
  // Active: the audio thread does.
  ASSERT_TRUE(one.activate(kRate, 1, kBlock));
  ASSERT_TRUE(one.startProcessing());
  ASSERT_TRUE(one.flush({{gain, 0, 3.0}})) << one.error();
  ASSERT_TRUE(one.value(gain, &value));
  EXPECT_DOUBLE_EQ(value, 3.0);
  EXPECT_TRUE(one.violations().empty());
}

TEST_F(ClapPeer, ParameterInfoIsConsistentAndTextsGoBothWays) {
  ClapInstance& one = created();
  const auto list = one.parameters();
  ASSERT_FALSE(list.empty());
  std::vector<clap::Id> ids;
  for (const auto& p : list) {
    SCOPED_TRACE(p.name());
    EXPECT_FALSE(p.name().empty());
    EXPECT_TRUE(std::isfinite(p.info.min_value) && std::isfinite(p.info.max_value));
    // Together with the next check this keeps the default within the range. A NaN default fails as
    // well, since comparisons with NaN are false.
    EXPECT_LE(p.info.min_value, p.info.default_value);
    EXPECT_LE(p.info.default_value, p.info.max_value);
    double value = NAN;
    ASSERT_TRUE(one.value(p.info.id, &value));
    EXPECT_FALSE(one.valueText(p.info.id, value).empty());
    ids.push_back(p.info.id);
  }
  // Sorting puts equal ids side by side, where adjacent_find sees them: 3, 1, 3 becomes 1, 3, 3.
  std::sort(ids.begin(), ids.end());
  EXPECT_EQ(std::adjacent_find(ids.begin(), ids.end()), ids.end()) << "two parameters share an id";

  const clap::Id gain = find(one, "Master Gain");
  ASSERT_FALSE(HasFailure());
  for (double plain : {-12.0, -3.5, 0.0, 12.0}) {
    const std::string text = one.valueText(gain, plain);
    // If the call reported success without writing a value, the NaN would fail the comparison
    // below.
    double back = NAN;
    ASSERT_TRUE(one.valueFromText(gain, text, &back)) << text;
    // The text may hold fewer digits than the double, so the round trip is checked within a
    // tolerance.
    EXPECT_NEAR(back, plain, 1e-4) << text;
  }
}

TEST_F(ClapPeer, StateRestoresTheSettings) {
  ClapInstance& original = created();
  if (!original.extension(clap::kExtState))
    GTEST_SKIP() << path_ << " offers no " << clap::kExtState << " (zam-plugins 4.1's CLAP builds have none)";
  const clap::Id gain = find(original, "Master Gain");
  ASSERT_FALSE(HasFailure());
  ASSERT_TRUE(original.flush({{gain, 0, 4.5}}));
  std::vector<uint8_t> bytes;
  ASSERT_TRUE(original.saveState(&bytes));
  // A separate instance that never received the 4.5 event, so the value can't simply be left over
  // from the flush.
  ClapInstance& restored = created();
  ASSERT_TRUE(restored.loadState(bytes, 7));  // handed over in small pieces
  double value = 0;
  ASSERT_TRUE(restored.value(gain, &value));
  EXPECT_DOUBLE_EQ(value, 4.5);
}

}  // namespace

namespace {

using namespace formathost;

// A stereo peer with a side-chain port besides its main one: the host gives
// every port buffers, the main ones carrying the caller's channels.
TEST(ClapStereoPeer, ProcessesBothChannelsBesideASideChainPort) {
  const std::string path = peerPath("TONALITH_CLAP_STEREO_PEER", "/usr/lib/clap/ZamCompX2.clap");
  TONALITH_NEED_PEER(path, "The stereo peer CLAP plug-in /usr/lib/clap/ZamCompX2.clap");
  ClapModule module;
  ASSERT_TRUE(module.load(path)) << module.error();
  ASSERT_FALSE(module.descriptors().empty());
  // Declared after the module, so it is destroyed first, while the library is still loaded.
  ClapInstance one;
  ASSERT_TRUE(one.create(module, module.descriptors()[0].id)) << one.error();
  const auto inputs = one.audioPorts(true);
  ASSERT_GE(inputs.size(), 2u);
  EXPECT_EQ(inputs[0].channel_count, 2u);
  // The second input must not be flagged as main, otherwise this peer would not exercise the
  // side-chain case.
  EXPECT_EQ(inputs[1].flags & clap::kAudioPortIsMain, 0u);
  ASSERT_TRUE(one.activate(44100, 1, 512));
  ASSERT_TRUE(one.startProcessing());
  // The lambda returns a bool, which rules out ASSERT macros inside it. It records the host's
  // error text and passes the result back to the helper.
  expectStereoThrough([&](const std::vector<std::vector<float>>& in, std::vector<std::vector<float>>& out) {
    const bool ok = one.process(in, out, 512);
    EXPECT_TRUE(ok) << one.error();
    return ok;
  });
  EXPECT_TRUE(one.violations().empty());
}

}  // namespace
