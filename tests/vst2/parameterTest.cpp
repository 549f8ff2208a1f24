// The mapping classes and the 656-parameter table.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "engine/brParameterTable.h"
#include "engine/brPlugParam.h"
#include "tests/support/loadedPlugin.h"

namespace {

std::string displayOf(brPlugParam& p) {
  char text[64];
  p.getDisplay(text, sizeof text);
  return text;
}

}  // namespace

TEST(ParameterMapping, TableOfConversions) {
  brPlugParamIndexed four("i", "", 4, 0, false);
  brPlugParamBoolean boolean("b", "", 0.0f, false);
  brPlugParamExponential frequency("f", "Hz", 2000.0f, 20.0f, 0.48f * 44100.0f, true);
  brPlugParamQuadratic bandwidth("q", "8va", 1.0f, 0.01f, 8.0f, true);
  brPlugParam linear("l", "dB", 0.0f, -40.0f, 40.0f, true);

  struct Case {
    brPlugParam* p;
    bool toPlain;  // direction
    float in, out, tolerance;
  };
  const Case cases[] = {
      {&four, true, 0.5f, 2.0f, 0},
      {&four, true, 0.49f, 1.0f, 0},
      {&four, false, 2.7f, 2.0f / 3.0f, 1e-7f},
      {&boolean, true, 0.3f, 1.0f, 0},
      {&boolean, true, 0.0f, 0.0f, 0},
      {&boolean, false, -2.0f, 1.0f, 0},
      {&frequency, true, 0.0f, 20.0f, 1e-3f},
      {&frequency, true, 1.0f, 21168.0f, 0.05f},
      {&frequency, false, 0.0f, 0.0f, 0},
      {&frequency, false, -5.0f, 0.0f, 0},
      {&bandwidth, false, 1.0f, std::sqrt(0.99f / 7.99f), 1e-6f},
      {&bandwidth, false, 0.005f, 0.0f, 0},
      {&bandwidth, true, 1.0f, 8.0f, 1e-5f},
      {&linear, true, 0.75f, 20.0f, 1e-5f},
      {&linear, false, 80.0f, 1.5f, 1e-6f},  // no clamping
  };
  for (const Case& c : cases) {
    float got = c.toPlain ? c.p->toPlain(c.in) : c.p->toNormalized(c.in);
    EXPECT_NEAR(got, c.out, c.tolerance) << c.p->getName() << (c.toPlain ? " toPlain " : " toNormalized ") << c.in;
  }
  EXPECT_NEAR(bandwidth.getValue(), 0.352, 1e-3);
}

TEST(ParameterMapping, SetMaximumKeepsThePlainValue) {
  brPlugParamExponential f("F0 Freq", "Hz", 2000.0f, 20.0f, 21168.0f, true);
  for (float maximum : {46080.0f, 1000.0f, 25.0f, 96000.0f}) {
    f.setMaximum(maximum);
    EXPECT_NEAR(f.getPlainValue(), 2000.0f, 0.05f) << maximum;
    EXPECT_EQ(f.getPlainDefault(), 2000.0f);
  }
  // Above the new range: the plain value stays, the host reads the top.
  f.setMaximum(1000.0f);
  EXPECT_EQ(f.getValue(), 1.0f);
  EXPECT_EQ(f.getDefaultValue(), 1.0f);
  EXPECT_NEAR(f.getPlainValue(), 2000.0f, 0.05f);
}

// A parameter keeps the plain value it was given, bit for bit, whatever its
// mapping would round it to; storing the normalised value it already holds
// keeps it too, and a range change moves only the normalised value.
TEST(ParameterMapping, PlainValuesAreKeptExactly) {
  brPlugParamExponential frequency("f", "Hz", 2000.0f, 20.0f, 0.48f * 44100.0f, true);
  brPlugParamExponential q("q", "", 0.71f, 0.01f, 40.0f, true);
  brPlugParamQuadratic bandwidth("b", "8va", 1.0f, 0.01f, 8.0f, true);
  brPlugParam linear("l", "dB", -80.0f, -120.0f, 30.0f, true);
  struct Case {
    brPlugParam* p;
    float defaultPlain;
    std::vector<float> plains;
  };
  const Case cases[] = {
      {&frequency, 2000.0f, {20.0f, 0.48f * 44100.0f, 2000.0f, 1234.567f, 20.0001f}},
      {&q, 0.71f, {0.01f, 40.0f, 0.71f, 0.72f, 39.99f}},
      {&bandwidth, 1.0f, {0.01f, 8.0f, 4.005f, 0.0100001f, 1.3f, 7.99999f}},
      {&linear, -80.0f, {-120.0f, 30.0f, -80.0f, -0.1f, 29.9999f}},
  };
  for (const Case& c : cases) {
    // The default as given, not as its normalised value maps back.
    c.p->setValue(0.5f);
    c.p->resetToDefault();
    EXPECT_EQ(c.p->getPlainValue(), c.defaultPlain) << c.p->getName();
    for (float plain : c.plains) {
      SCOPED_TRACE(testing::Message() << c.p->getName() << " " << plain);
      c.p->setPlainValue(plain);
      EXPECT_EQ(c.p->getPlainValue(), plain);
      // Inside 0..1 even where the mapping rounds just outside (Q 0.01
      // maps to -1.4e-8).
      EXPECT_EQ(c.p->getValue(), brPlugParam::unitRange(c.p->toNormalized(plain)));
      EXPECT_GE(c.p->getValue(), 0.0f);
      EXPECT_LE(c.p->getValue(), 1.0f);
      c.p->setValue(c.p->getValue());
      EXPECT_EQ(c.p->getPlainValue(), plain);
      // A new normalised value gives its own plain value.
      c.p->setValue(0.25f);
      EXPECT_EQ(c.p->getPlainValue(), c.p->toPlain(0.25f));
    }
  }
  frequency.setPlainValue(1234.567f);
  frequency.setMaximum(46080.0f);
  EXPECT_EQ(frequency.getPlainValue(), 1234.567f);
  EXPECT_EQ(frequency.getValue(), frequency.toNormalized(1234.567f));
}

TEST(ParameterMapping, DisplayTexts) {
  struct Case {
    float plain;
    const char* text;
  };
  const Case cases[] = {{2000, "2000.00"},  {40, "40.0000"}, {0.71f, "0.71000"}, {-80, "-80.0000"},
                        {21000, "21000.0"}, {0, "0.00000"},  {123456, "123456"}};
  for (const Case& c : cases) {
    // A range centred on the value keeps it exact through the float mapping.
    brPlugParam p("x", "", c.plain, c.plain - 1.0f, c.plain + 1.0f, true);
    EXPECT_EQ(displayOf(p), c.text) << c.plain;
  }
  brPlugParamBoolean on("b", "", 1.0f, true);
  EXPECT_EQ(displayOf(on), "1.00000");
  // Non-finite values still give a text.
  brPlugParam nan("n", "", 0.0f, 0.0f, 1.0f, true);
  nan.setValue(NAN);
  EXPECT_FALSE(displayOf(nan).empty());
}

TEST(ParameterMapping, ChoiceTexts) {
  brPlugParamIndexed p("p", "", 8, 0, false);
  const char* names[] = {"zero", "one", nullptr, "three"};
  p.setChoices(names);  // stops at the null entry
  EXPECT_EQ(p.getChoiceText(1), "one");
  EXPECT_EQ(p.getChoiceText(3), "3");
  EXPECT_EQ(p.getChoiceText(5), "5");
  p.setChoiceName(5, "five");
  p.setValue(5.0f / 7.0f);
  EXPECT_EQ(displayOf(p), "five");
  brPlugParamIndexed samples("s", "smp", 4, 0, false);
  EXPECT_EQ(samples.getChoiceText(3), "3 smp");
  EXPECT_EQ(samples.getNumChoices(), 4);
  // NaN is no value: the choice stays.
  p.setValue(NAN);
  EXPECT_EQ(displayOf(p), "five");
}

TEST(ParameterMapping, FormatNumber) {
  EXPECT_EQ(formatNumber(4, 3.5, " dB", true), "+3.500 dB");
  EXPECT_EQ(formatNumber(5, 1000, " Hz", false), "1000.0 Hz");
  EXPECT_EQ(formatNumber(2, 12345, nullptr, false), "12345");
  EXPECT_EQ(formatNumber(3, -0.25, "", true), "-0.25");
}

TEST(ParameterTable, GlobalsAtConstruction) {
  LoadedPlugin p;
  struct Row {
    int index;
    const char* name;
    const char* label;
    const char* display;
  };
  const Row rows[] = {
      {0, "Oversample", "", "1x"},
      {1, "FFT Decay", "", "Med"},
      {2, "Band Count", "", "1"},
      {3, "View Mode", "", "L+R"},
      {4, "Filter View", "", "40dB"},
      {5, "FFT Position", "", "Out"},
      {6, "FFT Res", "smp", "8k"},
      {7, "Match FFT Delay", "", "0.00000"},
      {8, "Clip Type", "", "Off"},
      {9, "Stereo Mode", "", "L-R"},
      {10, "Display Level Min", "dB", "-80.0000"},
      {11, "Display Level Max", "dB", "0.00000"},
      {12, "Display Freq Min", "Hz", "40.0000"},
      {13, "Display Freq Max", "Hz", "21000.0"},
      {14, "New Spectrum", "", "0.00000"},
      {15, "Editor Open", "", "0.00000"},
  };
  for (const Row& r : rows) {
    EXPECT_EQ(p.host.text(effGetParamName, r.index), r.name) << r.index;
    EXPECT_EQ(p.host.text(effGetParamLabel, r.index), r.label) << r.index;
    EXPECT_EQ(p.display(r.index), r.display) << r.index;
  }
}

TEST(ParameterTable, EveryBand) {
  LoadedPlugin p;
  for (int b = 0; b < 64; ++b) {
    const int base = 16 + 10 * b;
    auto name = [&](const char* pattern) {
      char text[32];
      snprintf(text, sizeof text, pattern, b);
      return std::string(text);
    };
    EXPECT_EQ(p.host.text(effGetParamName, base + 0), name("F%d Type"));
    EXPECT_EQ(p.host.text(effGetParamName, base + 1), name("F%d Bypass"));
    EXPECT_EQ(p.host.text(effGetParamName, base + 2), name("F%d Freq"));
    EXPECT_EQ(p.host.text(effGetParamName, base + 3), name("F%d Gain"));
    EXPECT_EQ(p.host.text(effGetParamName, base + 4), name("F%d Bandwidth"));
    EXPECT_EQ(p.host.text(effGetParamName, base + 5), name("F%d Q"));
    EXPECT_EQ(p.host.text(effGetParamName, base + 6), name("F%d Stack"));
    EXPECT_EQ(p.host.text(effGetParamName, base + 8), name("F%d On Ch1"));
    EXPECT_EQ(p.host.text(effGetParamName, base + 9), name("F%d On Ch2"));
    // The empty slot has a name of its own and answers like a missing parameter.
    EXPECT_EQ(p.host.text(effGetParamName, base + 7), name("F%d Unused"));
    EXPECT_EQ(p.host.text(effGetParamLabel, base + 7), "");
    EXPECT_EQ(p.host.text(effGetParamDisplay, base + 7), "");
    EXPECT_EQ(p.get(base + 7), 0.0f);

    EXPECT_EQ(p.display(base + 0), "Master Gain");
    EXPECT_EQ(p.display(base + 1), "0.00000");
    EXPECT_EQ(p.display(base + 2), "2000.00");
    EXPECT_EQ(p.display(base + 3), "0.00000");
    EXPECT_EQ(p.display(base + 4), "1.00000");
    EXPECT_EQ(p.display(base + 5), "0.71000");
    EXPECT_EQ(p.display(base + 6), "1x");
    EXPECT_EQ(p.display(base + 8), "1.00000");
    EXPECT_EQ(p.display(base + 9), "1.00000");
    EXPECT_EQ(p.host.text(effGetParamLabel, base + 2), "Hz");
    EXPECT_EQ(p.host.text(effGetParamLabel, base + 3), "dB");
    EXPECT_EQ(p.host.text(effGetParamLabel, base + 4), "8va");
  }
  EXPECT_NEAR(p.get(18), 0.6612, 1e-4);
  // Outside the table: "-", empty texts, value 0.
  for (int index : {-1, 656, 100000}) {
    EXPECT_EQ(p.host.text(effGetParamName, index), "-");
    EXPECT_EQ(p.host.text(effGetParamLabel, index), "");
    EXPECT_EQ(p.host.text(effGetParamDisplay, index), "");
    EXPECT_EQ(p.get(index), 0.0f);
  }
}

TEST(ParameterTable, RangesFollowTheSampleRate) {
  LoadedPlugin p(96000.0f);
  // Plain values are kept when the ranges move.
  EXPECT_EQ(p.display(13), "21000.0");
  EXPECT_EQ(p.display(18), "2000.00");
  p.set(13, 1.0f);
  EXPECT_EQ(p.display(13), "46080.0");
}

// A host value outside 0..1 is held at the nearer end (1.5 on "Oversample"
// is 4x, not a fourth choice); NaN changes nothing.
TEST(ParameterTable, HostValuesAreHeldInsideTheUnitRange) {
  LoadedPlugin p;
  for (float v : {1.5f, -1.0f, NAN, INFINITY, -INFINITY, 0.25f}) {
    for (int index : {0, 2, 6, 9, 18, 19, 22, 655}) {
      const float before = p.get(index);
      p.set(index, v);
      float back = p.get(index);
      if (std::isnan(v))
        EXPECT_EQ(back, before) << index;
      else
        EXPECT_EQ(back, std::clamp(v, 0.0f, 1.0f)) << index;
      // The text stays a short printable one inside the host's buffer,
      // whatever the host stored.
      const std::string text = p.display(index);
      EXPECT_FALSE(text.empty()) << index << " " << v;
      EXPECT_LT(text.size(), static_cast<size_t>(kVstExtMaxParamStrLen)) << index << " " << v;
      for (char c : text) EXPECT_TRUE(c >= ' ' && c <= '~') << index << " " << v << ": " << text;
    }
  }
  p.set(kParamOversample, 1.5f);
  EXPECT_EQ(p.display(kParamOversample), "4x");
  // The instance still processes after all of that.
  std::vector<float> l(256, 0.1f), r(256, 0.1f);
  p.run(l, r, 128);
  for (float x : l) EXPECT_TRUE(std::isfinite(x));
}

// Values as people type them, through the host's text entry (the editor's
// value field reads them the same way): each parameter's unit with or
// without a space, "k" for thousands of hertz, decimal commas, choices by
// name. Text that is not a value is refused and changes nothing.
TEST(ParameterTable, TypedValues) {
  LoadedPlugin p;
  ASSERT_NE(p.e, nullptr);
  const int freq = bandParamIndex(1, kBandFrequency), gain = bandParamIndex(1, kBandGain);
  const int width = bandParamIndex(1, kBandBandwidth), q = bandParamIndex(1, kBandQ);
  struct Case {
    int index;
    const char* text;
    const char* shown;  // null: refused
  };
  const Case cases[] = {
      {freq, "3k", "3000.00"},
      {freq, "3 kHz", "3000.00"},
      {freq, " 3000 Hz ", "3000.00"},
      {freq, "3000hz", "3000.00"},
      {freq, "2,5K", "2500.00"},
      {freq, "440", "440.000"},
      {freq, "100000", "21168.0"},  // held at the top of the range
      {freq, "3 dB", nullptr},
      {freq, "3q", nullptr},
      {freq, "k", nullptr},
      {freq, "1e3", nullptr},
      {gain, "-4.5dB", "-4.50000"},
      {gain, "+6 dB", "6.00000"},
      {gain, "-4,5", "-4.50000"},
      {gain, "-4.5 Hz", nullptr},
      {gain, "", nullptr},
      {gain, "   ", nullptr},
      {gain, "abc", nullptr},
      {gain, "nan", nullptr},
      {gain, "inf dB", nullptr},
      {gain, "1.2.3", nullptr},
      {width, "1.5 oct", "1.50000"},
      {width, "2,25 8va", "2.25000"},
      {width, "3 octaves", "3.00000"},
      {q, "0.71", "0.71000"},
      {q, "2 dB", nullptr},
      {kParamOversample, "4x", "4x"},
      {kParamOversample, "2X", "2x"},
      {kParamOversample, "0", "1x"},  // a choice's number
      {kParamOversample, "3", nullptr},
      {kParamOversample, "1.5", nullptr},
      {kParamOversample, "8x", nullptr},
      {kParamStereoMode, "m-s", "M-S"},
      {kParamFftRes, "32k", "32k"},
      {kParamMatchFftDelay, "on", "1.00000"},
      {kParamMatchFftDelay, "OFF", "0.00000"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "parameter " << c.index << ", \"" << c.text << "\"");
    p.set(c.index, 0.3f);
    const float before = p.get(c.index);
    char text[64];
    snprintf(text, sizeof text, "%s", c.text);
    const VstIntPtr applied = p.e->dispatcher(p.e, effString2Parameter, c.index, 0, text, 0);
    EXPECT_EQ(applied, c.shown ? 1 : 0);
    if (c.shown) {
      EXPECT_EQ(p.display(c.index), c.shown);
    } else {
      EXPECT_EQ(p.get(c.index), before) << "a refused text changes nothing";
    }
  }
  // No text, no parameter.
  EXPECT_EQ(p.e->dispatcher(p.e, effString2Parameter, gain, 0, nullptr, 0), 0);
  char text[] = "3";
  EXPECT_EQ(p.e->dispatcher(p.e, effString2Parameter, bandParamIndex(1, 7), 0, text, 0), 0);
  EXPECT_EQ(p.e->dispatcher(p.e, effString2Parameter, kNumParams, 0, text, 0), 0);
}
