// What each parameter change does to the engine.
#include <gtest/gtest.h>

#include <cmath>
#include "dsp/brFilter.h"

#include "engineFixture.h"

// Each test builds its own Engine, moves parameters through it and checks the result on the live
// filter bank, in the text and numbers the effect returns, or in what RecordingHost noted. The
// plain and band helpers take values in a parameter's own units, while raw setParameter calls take
// the host's 0..1 scale and are used to go out of range. The bank starts with one filter, band 0,
// so the first band added gets index 1. The recorder is static and outlives an Engine, so the test
// that reads it clears it first.
TEST(Dispatch, FilterCountAppendsByOneOrRebuilds) {
  Engine e;
  e.addBand(1, 300, 3);
  e.addBand(1, 600, 3);
  auto& live = brEQTestAccess::filters(*e.fx);
  ASSERT_EQ(live.size(), 3u);
  // The pointers are copied because live is a reference that follows the change. Equal addresses
  // after the step from 3 to 4 show that the old filters were kept and not built again with equal
  // settings.
  std::vector<brFilter*> before(live.begin(), live.end());
  e.plain(kParamFilterCount, 4);
  ASSERT_EQ(live.size(), 4u);
  EXPECT_TRUE(std::equal(before.begin(), before.end(), live.begin()));  // kept, with their memory
  e.plain(kParamFilterCount, 2);
  ASSERT_EQ(live.size(), 2u);
  brFilter* first = live[0];
  e.plain(kParamFilterCount, 5);  // a jump rebuilds everything
  ASSERT_EQ(live.size(), 5u);
  (void)first;
  // A host value beyond 0..1 is held at the end of the range.
  e.fx->setParameter(kParamFilterCount, 1.5f);
  // The count has 64 choices, 0 to 63, so 1.5 is held at 1.0 and gives 63 filters.
  EXPECT_EQ(live.size(), 63u);
  e.fx->setParameter(kParamFilterCount, -3.0f);
  EXPECT_EQ(live.size(), 0u);
}

TEST(Dispatch, BandsAboveTheCountKeepTheirSettings) {
  Engine e;
  e.band(10, kBandType, 1);
  e.band(10, kBandGain, 9);
  e.band(10, kBandFrequency, 500);
  // Band 10 has settings but no filter yet, since the bank still holds only band 0. A count of 11
  // is the first that reaches index 10.
  EXPECT_EQ(brEQTestAccess::filters(*e.fx).size(), 1u);
  e.plain(kParamFilterCount, 11);
  auto& live = brEQTestAccess::filters(*e.fx);
  ASSERT_EQ(live.size(), 11u);
  EXPECT_STREQ(live[10]->getName(), "Peaking EQ");
  EXPECT_NEAR(live[10]->getGain(), 9, 1e-4);
  EXPECT_NEAR(live[10]->getFrequency(), 500, 0.01);
}

TEST(Dispatch, BandSettersReachTheLiveFilter) {
  Engine e;
  int b = e.addBand(8, 200, 4, 0.71f, 1.0f);
  auto& live = brEQTestAccess::filters(*e.fx);
  e.band(b, kBandFrequency, 350);
  e.band(b, kBandGain, -7);
  e.band(b, kBandQ, 2);
  e.band(b, kBandBandwidth, 3);
  e.band(b, kBandStack, 2);
  EXPECT_NEAR(live[b]->getFrequency(), 350, 0.01);
  EXPECT_NEAR(live[b]->getGain(), -7, 1e-4);
  EXPECT_NEAR(live[b]->getQ(), 2, 1e-4);
  EXPECT_NEAR(live[b]->getBandwidth(), 3, 1e-4);
  // The stack parameter counts from 0 and the filter from 1, so a plain 2 means three stages.
  EXPECT_EQ(live[b]->getStack(), 3);
  e.band(b, kBandType, 6);
  EXPECT_STREQ(live[b]->getName(), "Bandreject");
  EXPECT_NEAR(live[b]->getQ(), 2, 1e-4);  // the band's own Q, not the type's default
  e.band(b, kBandType, 12);               // beyond the list: its last type
  EXPECT_STREQ(live[b]->getName(), "High Shelf");
  // A host value beyond the range reaches the filter limited to the range.
  e.fx->setParameter(bandParamIndex(b, kBandFrequency), 1.7f);
  // The top of the frequency range is 0.48 of the sample rate, here 21168 Hz.
  EXPECT_NEAR(live[b]->getFrequency(), 0.48 * 44100, 0.1);
}

TEST(Dispatch, StereoModeRenamesTheViewModes) {
  Engine e;
  char text[64];
  e.plain(kParamStereoMode, 1);
  e.fx->getParameterDisplay(kParamViewMode, text);
  EXPECT_STREQ(text, "M+S");
  // The display call gives the name of the current choice; this one asks for choice 1 without
  // selecting it. Both follow the stereo mode.
  e.fx->getParameterChoiceName(kParamViewMode, 1, text);
  EXPECT_STREQ(text, "M&S");
  e.plain(kParamStereoMode, 0);
  e.fx->getParameterDisplay(kParamViewMode, text);
  EXPECT_STREQ(text, "L+R");
}

TEST(Dispatch, PlainValueOperations) {
  Engine e;
  EXPECT_FLOAT_EQ(e.fx->getParameterPlain(18), 2000);
  RecordingHost::clear();
  e.fx->setParameterPlainAutomated(18, 50000);
  ASSERT_FALSE(RecordingHost::automation.empty());
  // The plain 50000 lies above the parameter's range, so the host hears the normalised end, 1.0,
  // and not the plain value.
  EXPECT_EQ(RecordingHost::automation.back(), (std::pair<VstInt32, float>{18, 1.0f}));
  e.fx->setParameterPlainAutomated(700, 0.25f);  // outside: taken as normalised
  EXPECT_EQ(RecordingHost::automation.back(), (std::pair<VstInt32, float>{700, 0.25f}));
  e.fx->setParameterPlainAutomated(19, -100);
  EXPECT_EQ(RecordingHost::automation.back().second, 0.0f);

  EXPECT_EQ(e.fx->getParameterNumChoices(kParamFftRes), 4);
  EXPECT_EQ(e.fx->getParameterNumChoices(kParamFilterCount), 64);
  // Zero choices marks a parameter that has no list of named values.
  EXPECT_EQ(e.fx->getParameterNumChoices(18), 0);
  EXPECT_EQ(e.fx->getParameterNumChoices(23), 0);
  // The buffer is filled beforehand so that a refused call can be seen to leave it alone.
  char text[kChoiceNameCapacity] = "untouched";
  EXPECT_FALSE(e.fx->getParameterChoiceName(18, 0, text));
  EXPECT_STREQ(text, "untouched");
  EXPECT_TRUE(e.fx->getParameterChoiceName(kParamFftRes, 2, text));
  EXPECT_STREQ(text, "16k");
  EXPECT_EQ(e.fx->getParameterPlain(23), 0.0f);
  EXPECT_FLOAT_EQ(e.fx->getParameterDefault(kParamFftDecay), 2.0f / 3.0f);

  float q = 0, bw = 0;
  e.fx->getTypeDefaults(6, &q, &bw);
  EXPECT_FLOAT_EQ(q, 8);
  EXPECT_FLOAT_EQ(bw, 0.01f);
  e.fx->getTypeDefaults(1, &q, &bw);
  EXPECT_FLOAT_EQ(q, 0.71f);
  EXPECT_FLOAT_EQ(bw, 1.0f);
  e.fx->getTypeDefaults(99, &q, &bw);
  EXPECT_FLOAT_EQ(q, 0.71f);
}

TEST(Dispatch, FetchGainsOutsideTheBankLeavesValues) {
  Engine e;
  // The array carries frequencies in and gains out. With a band index outside the bank, the
  // frequencies must still be there afterwards.
  float values[2] = {100, 1000};
  int count = 2;
  e.fx->fetchFilterGains(1, values, &count);  // only band 0 exists
  EXPECT_EQ(values[0], 100);
  e.fx->fetchFilterGains(-1, values, &count);
  EXPECT_EQ(values[1], 1000);
  e.fx->fetchFilterGains(0, values, &count);
  EXPECT_EQ(values[0], 0.0f);  // master gain at 0 dB, flat
}

TEST(Dispatch, UpperDisplayFrequencyDefaultFollowsTheRate) {
  Engine e(96000);
  EXPECT_FLOAT_EQ(e.fx->getParam(kParamFreqMax)->toPlain(e.fx->getParameterDefault(kParamFreqMax)), 30000);
  // Normalised 1.0 is 0.48 of the rate: 0.48 * 96000 = 46080.
  EXPECT_FLOAT_EQ(e.fx->getParam(kParamFreqMax)->toPlain(1.0f), 46080);
  e.fx->setSampleRate(22050);
  // The default is asked for again after the rate change, because the range and the default both
  // move with it. At 22050 Hz the range ends at 10584, so 30000 would no longer fit.
  EXPECT_NEAR(e.fx->getParam(kParamFreqMax)->toPlain(e.fx->getParameterDefault(kParamFreqMax)), 10500, 0.01);
}

TEST(Dispatch, OversamplingRebuildsAtTheNewRate) {
  Engine e(48000);
  e.addBand(1, 1000, 6);
  e.plain(kParamOversample, 2);
  EXPECT_EQ(e.fx->getOversamplingFactor(), 4);
  // Mode 2 runs at four times the host rate, 4 * 48000 = 192000, and the filters must be designed
  // for that rate.
  for (brFilter* f : brEQTestAccess::filters(*e.fx)) EXPECT_EQ(f->getSampleRate(), 192000.0);
  testing::internal::CaptureStdout();
  e.fx->setOversamplerMode(7);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "Fatal Error. Tonalith entering undefined oversampling mode\n");
  // The path carries on with the parameter's own mode.
  EXPECT_EQ(e.fx->getOversamplingFactor(), 4);
  // A host that keeps sending undefined modes hears of it once.
  testing::internal::CaptureStdout();
  // Silence is expected here only because this same instance has already printed its message for
  // mode 7 above. The order of the two captures therefore matters.
  for (float value : {7.0f, -1.0f, 1e9f}) e.fx->setOversamplerMode(static_cast<int>(value));
  // NaN and a value above 1 take the parameter's route instead of the direct call, and must stay
  // silent too.
  e.fx->setParameter(kParamOversample, std::nanf(""));
  e.fx->setParameter(kParamOversample, 2.0f);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}
