// What a host's generic parameter list learns of each parameter through the
// module: the parameters' names as labels, short names, switches as switches,
// choices as steps of the normalised range (never as integer bounds, which
// hosts take for the range of what they send), one category per band.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "engine/brParameterTable.h"
#include "tests/support/loadedPlugin.h"

namespace {

struct Expected {
  int index;
  const char* label;
  const char* shortLabel;
  int flags;  // the kind: switch, choices or continuous
  int maxChoice;
  int category;
  const char* categoryLabel;
};

constexpr int kSwitch = kVstParameterIsSwitch;
constexpr int kChoices = kVstParameterUsesFloatStep;
constexpr int kContinuous = kVstParameterCanRamp;

}  // namespace

TEST(ParameterProperties, ReadableLabelsSwitchesChoicesAndBandCategories) {
  LoadedPlugin p;
  ASSERT_NE(p.e, nullptr);
  const Expected table[] = {
      {kParamOversample, "Oversample", "Ovrsmpl", kChoices, 2, 1, "Global"},
      {kParamFilterCount, "Band Count", "Bands", kChoices, 63, 1, "Global"},
      {kParamMatchFftDelay, "Match FFT Delay", "Match", kSwitch, 0, 1, "Global"},
      {kParamEditorOpen, "Editor Open", "EdOpen", kSwitch, 0, 1, "Global"},
      {kParamFreqMax, "Display Freq Max", "FrqMax", kContinuous, 0, 1, "Global"},
      {bandParamIndex(0, kBandGain), "F0 Gain", "Gain", kContinuous, 0, 2, "Band 0"},
      {bandParamIndex(3, kBandType), "F3 Type", "Type", kChoices, 9, 5, "Band 3"},
      {bandParamIndex(3, kBandBypass), "F3 Bypass", "Bypass", kSwitch, 0, 5, "Band 3"},
      {bandParamIndex(63, kBandStack), "F63 Stack", "Stack", kChoices, 3, 65, "Band 63"},
      {bandParamIndex(63, kBandOnCh2), "F63 On Ch2", "Ch2", kSwitch, 0, 65, "Band 63"},
  };
  for (const Expected& x : table) {
    VstParameterProperties props;
    std::memset(&props, 0x5a, sizeof props);
    ASSERT_EQ(p.e->dispatcher(p.e, effGetParameterProperties, x.index, 0, &props, 0), 1) << x.label;
    EXPECT_STREQ(props.label, x.label);
    EXPECT_STREQ(props.shortLabel, x.shortLabel) << x.label;
    const int kind =
        props.flags & (kSwitch | kChoices | kContinuous | kVstParameterUsesIntegerMinMax | kVstParameterUsesIntStep);
    EXPECT_EQ(kind, x.flags) << x.label;
    EXPECT_TRUE(props.flags & kVstParameterSupportsDisplayCategory) << x.label;
    if (x.flags == kChoices) {
      EXPECT_EQ(props.stepFloat, 1.0f / static_cast<float>(x.maxChoice)) << x.label;
      EXPECT_EQ(props.smallStepFloat, props.stepFloat) << x.label;
      EXPECT_EQ(props.largeStepFloat, props.stepFloat) << x.label;
    }
    EXPECT_EQ(props.category, x.category) << x.label;
    EXPECT_STREQ(props.categoryLabel, x.categoryLabel) << x.label;
    EXPECT_EQ(props.numParametersInCategory, x.category == 1 ? kNumGlobalParams : kParamsPerBand - 1) << x.label;
  }
  // The name a host lists is the label: one name per parameter.
  for (const Expected& x : table) {
    char name[256] = {};
    p.e->dispatcher(p.e, effGetParamName, x.index, 0, name, 0);
    EXPECT_STREQ(name, x.label);
  }
  // Nothing to say for an empty slot, an index beyond the table or no record.
  VstParameterProperties props{};
  EXPECT_EQ(p.e->dispatcher(p.e, effGetParameterProperties, bandParamIndex(5, 7), 0, &props, 0), 0);
  EXPECT_EQ(p.e->dispatcher(p.e, effGetParameterProperties, kNumParams, 0, &props, 0), 0);
  EXPECT_EQ(p.e->dispatcher(p.e, effGetParameterProperties, -1, 0, &props, 0), 0);
  EXPECT_EQ(p.e->dispatcher(p.e, effGetParameterProperties, 0, 0, nullptr, 0), 0);
}
