// The parameter descriptors as every format reads them: one id and one name
// per index, the names hosts list, the type choices the filters name, and
// the parameter objects made to match them.
#include <gtest/gtest.h>

#include <cctype>
#include <set>
#include <string>

#include "engine/brParameterDescriptors.h"
#include "engine/brPlugParam.h"
#include "tests/support/effectInstance.h"

TEST(ParameterDescriptors, OneStableIdAndOneNamePerIndex) {
  std::set<std::string> ids, names;
  for (int i = 0; i < kNumParams; ++i) {
    const brParameterDescriptor* d = parameterDescriptor(i);
    ASSERT_NE(d, nullptr) << i;
    ASSERT_FALSE(d->id.empty()) << i;
    EXPECT_FALSE(std::isdigit(static_cast<unsigned char>(d->id[0]))) << d->id;
    for (char c : d->id)
      EXPECT_TRUE(std::islower(static_cast<unsigned char>(c)) || std::isdigit(c) || c == '_') << d->id;
    EXPECT_TRUE(ids.insert(d->id).second) << d->id << " repeats";
    EXPECT_TRUE(names.insert(d->name).second) << d->name << " repeats";
    EXPECT_NE(d->name, "-") << i;
    EXPECT_LE(d->shortName.size(), 7u) << d->name;
    EXPECT_EQ(parameterIndexOfId(d->id), i);
  }
  EXPECT_EQ(parameterDescriptor(-1), nullptr);
  EXPECT_EQ(parameterDescriptor(kNumParams), nullptr);
  EXPECT_EQ(parameterIndexOfId("no_such_id"), -1);
  // Ids hosts have stored already (LV2 sessions and presets key ports by them).
  EXPECT_EQ(parameterDescriptor(kParamFilterCount)->id, "band_count");
  EXPECT_EQ(parameterDescriptor(bandParamIndex(3, kBandGain))->id, "f3_gain");
  EXPECT_EQ(parameterDescriptor(bandParamIndex(63, kBandOnCh2))->id, "f63_on_ch2");
  EXPECT_EQ(parameterDescriptor(bandParamIndex(5, kBandEmpty))->id, "f5_unused");
}

TEST(ParameterDescriptors, TheEffectFollowsThem) {
  EffectInstance eq(96000.0f);
  char text[64];
  for (int i = 0; i < kNumParams; ++i) {
    const brParameterDescriptor& d = *parameterDescriptor(i);
    eq.fx->getParameterName(i, text);
    EXPECT_EQ(text, d.name);
    brPlugParam* p = eq.fx->getParam(i);
    EXPECT_EQ(p == nullptr, d.unused()) << d.name;
    if (!p) continue;
    EXPECT_EQ(std::string(p->getLabel()), d.unit) << d.name;
    EXPECT_EQ(p->isAutomatable(), d.automatable()) << d.name;
    EXPECT_FALSE(d.hidden() && d.automatable()) << d.name << " is hidden from the host's controls but automatable";
    EXPECT_EQ(p->getMinimum(), d.minimum) << d.name;
    EXPECT_EQ(p->getMaximum(), parameterMaximumAt(i, 96000.0f)) << d.name;
    EXPECT_EQ(p->getPlainDefault(), parameterDefaultAt(i, 96000.0f)) << d.name;
    EXPECT_EQ(eq.fx->getParameterNumChoices(i), d.mapping == brParamMapping::choice ? d.stepCount() + 1 : 0) << d.name;
    for (size_t c = 0; c < d.choices.size(); ++c) {
      ASSERT_TRUE(eq.fx->getParameterChoiceName(i, static_cast<int>(c), text));
      EXPECT_EQ(text, d.choices[c]) << d.name;
    }
  }
  // The band types are named as the filters name themselves.
  for (int t = 0; t < kNumFilterTypeNames; ++t) EXPECT_STREQ(eq.fx->getFilterTypeName(t), kFilterTypeNames[t]);
  // What follows the rate: the display's frequency range and every band's frequency.
  for (int i = 0; i < kNumParams; ++i) {
    const bool frequency = i == kParamFreqMin || i == kParamFreqMax ||
                           (i >= kNumGlobalParams && (i - kNumGlobalParams) % kParamsPerBand == kBandFrequency);
    EXPECT_EQ(parameterFollowsRate(i), frequency) << i;
  }
  EXPECT_EQ(parameterDefaultAt(kParamFreqMax, 96000.0f), 30000.0f);
  EXPECT_EQ(parameterMaximumAt(kParamFreqMax, 96000.0f), 46080.0f);
}
