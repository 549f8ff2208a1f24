// The A/B buttons under the title: switching and copying the two settings,
// what the host hears of it, and what is saved.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "tests/interaction/interactionFixture.h"
#include "ui/editor/brCompareButtons.h"

namespace {

std::vector<float> plainsOf(vst2Effect* e) {
  std::vector<float> out(kNumParams);
  for (int i = 0; i < kNumParams; ++i) out[i] = e->getParameterPlain(i);
  return out;
}

std::vector<unsigned char> presetOf(vst2Effect* e) {
  void* data = nullptr;
  const VstInt32 size = e->getChunk(&data, true);
  const auto* bytes = static_cast<const unsigned char*>(data);
  return std::vector<unsigned char>(bytes, bytes + size);
}

class Compare : public InteractionTest {
 public:
  brCompareButtons& buttons() { return *editor->getCompareButtons(); }
  void pressButton(brCompareButtons::Button which) {
    settle();  // the buttons' places come from their last draw
    click(centreOf(buttons().getEntries()[static_cast<size_t>(which)].rect));
    settle();
  }
  // The host's calls, checked to be one gesture (every begin before any value,
  // every end after, each begun parameter ended once), as parameter -> value.
  std::map<int, float> gestureValues() {
    std::map<int, float> values;
    std::map<int, int> open;
    int phase = 0;  // 0 begins, 1 values, 2 ends
    for (const HostRecord& r : EditorHost::take()) {
      EXPECT_FALSE(r.underLock) << r.opcode << " " << r.index;
      if (r.opcode == audioMasterBeginEdit) {
        EXPECT_EQ(phase, 0) << "begin " << r.index << " after the values";
        ++open[r.index];
      } else if (r.opcode == audioMasterAutomate) {
        EXPECT_LE(phase, 1);
        phase = 1;
        EXPECT_EQ(open[r.index], 1) << "value of " << r.index << " outside its gesture";
        values[r.index] = r.value;
      } else if (r.opcode == audioMasterEndEdit) {
        phase = 2;
        EXPECT_EQ(--open[r.index], 0) << "end of " << r.index << " unbalanced";
      } else {
        ADD_FAILURE() << "host call " << r.opcode;
      }
    }
    for (const auto& [index, count] : open) EXPECT_EQ(count, 0) << index << " never ended";
    return values;
  }
  // What changed between two settings, as the normalised values the host gets.
  std::map<int, float> differences(const std::vector<float>& from, const std::vector<float>& to) {
    std::map<int, float> out;
    for (int i = 0; i < kNumParams; ++i)
      if (std::memcmp(&from[i], &to[i], sizeof(float)) != 0) out[i] = fx->getParam(i)->toNormalized(to[i]);
    return out;
  }
};

TEST_F(Compare, SwitchingAndCopyingBringEachSideBackBitForBitAsOneGesture) {
  EXPECT_EQ(buttons().getSide(), 0);
  const std::vector<float> a = plainsOf(fx);

  // Before any copy the other side is the settings heard: B sounds as A did.
  pressButton(brCompareButtons::kSideB);
  EXPECT_EQ(buttons().getSide(), 1);
  EXPECT_EQ(buttons().getEntries()[brCompareButtons::kCopy].name, "Copy B to A");
  EXPECT_EQ(plainsOf(fx), a);
  EXPECT_TRUE(gestureValues().empty());

  // B differs from A in a band, a type, the count, the oversampling and the
  // display's range; the range is the editor's and stays at either side.
  setBand(kPeakBand, kBandGain, 12.0f);
  setBand(kShelfBand, kBandType, kPeakingType);
  addBand(kPeakingType, 5000, -9);
  setPlain(kParamOversample, 2);
  setPlain(kParamLevelMin, -60.0f);
  settle();
  EditorHost::take();
  const std::vector<float> b = plainsOf(fx);

  pressButton(brCompareButtons::kSideA);
  EXPECT_EQ(buttons().getSide(), 0);
  std::vector<float> expected = a;
  expected[kParamLevelMin] = -60.0f;
  EXPECT_EQ(plainsOf(fx), expected);
  const std::map<int, float> toA = differences(b, expected);
  EXPECT_EQ(toA.count(kParamLevelMin), 0u);
  EXPECT_GE(toA.size(), 5u);
  EXPECT_EQ(gestureValues(), toA);
  EXPECT_EQ(display().getBandViewCount(), 3) << "the editor shows A's bands";

  // Pressing the side heard changes nothing.
  pressButton(brCompareButtons::kSideA);
  EXPECT_TRUE(gestureValues().empty());

  pressButton(brCompareButtons::kSideB);
  EXPECT_EQ(plainsOf(fx), b);
  EXPECT_EQ(gestureValues(), differences(expected, b));
  EXPECT_EQ(display().getBandViewCount(), 4);

  // "Copy B to A": nothing heard changes, and A is B from then on.
  pressButton(brCompareButtons::kCopy);
  EXPECT_TRUE(gestureValues().empty());
  EXPECT_EQ(plainsOf(fx), b);
  pressButton(brCompareButtons::kSideA);
  EXPECT_EQ(plainsOf(fx), b);
  EXPECT_TRUE(gestureValues().empty());
  EXPECT_EQ(buttons().getEntries()[brCompareButtons::kCopy].name, "Copy A to B");
}

TEST_F(Compare, TheSavedStateIsTheSideHeardAndTheOtherSideOutlivesTheEditor) {
  const std::vector<unsigned char> a = presetOf(fx);
  pressButton(brCompareButtons::kCopy);
  setBand(kPeakBand, kBandGain, -12.0f);
  pressButton(brCompareButtons::kSideB);
  EditorHost::take();
  ASSERT_EQ(fx->getParameterPlain(bandParamIndex(kPeakBand, kBandGain)), 6.0f);
  const std::vector<unsigned char> b = presetOf(fx);
  EXPECT_EQ(b.size(), a.size());
  EXPECT_EQ(b, a) << "the preset saved is the side heard, nothing more";

  // Closed and opened again, the editor finds the instance on B, and A still kept.
  editor->close();
  openEditor();
  settle();
  EXPECT_EQ(buttons().getSide(), 1);
  pressButton(brCompareButtons::kSideA);
  EXPECT_EQ(fx->getParameterPlain(bandParamIndex(kPeakBand, kBandGain)), -12.0f);

  // A state loaded into another instance knows nothing of the other side.
  std::vector<unsigned char> saved = presetOf(fx);
  vst2Effect* other = createEffectInstance(&EditorHost::callback);
  ASSERT_NE(other, nullptr);
  other->setChunk(saved.data(), static_cast<VstInt32>(saved.size()), true);
  int32_t changed[kNumParams];
  EXPECT_EQ(other->getCompareSide(), 0);
  EXPECT_EQ(other->switchCompareSide(changed), 0) << "its other side starts as what it holds";
  delete other;
  EditorHost::take();
}

}  // namespace
