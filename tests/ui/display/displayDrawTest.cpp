// What the equaliser display draws, checked on the pixels of offscreen
// renders of the whole editor and on the curves it computed for them.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "tests/support/editorFixture.h"

namespace {

constexpr int kPeaking = 1;

bool isGrey(const CColor& c) { return std::abs(c.red - c.green) < 12 && std::abs(c.green - c.blue) < 12; }
bool isReddish(const CColor& c) { return c.red - c.green > 60 && c.red - c.blue > 60 && c.green < 200; }
bool isOrange(const CColor& c) { return c.red > 200 && c.green > 100 && c.green < 210 && c.blue + 40 < c.green; }
bool isBlueish(const CColor& c) { return c.blue > c.red + 30; }
bool isInk(const CColor& c) { return c.red < 110 && c.green < 110 && c.blue < 110; }

std::string describe(const CColor& c) {
  char text[32];
  std::snprintf(text, sizeof text, "(%d, %d, %d)", c.red, c.green, c.blue);
  return text;
}

class DisplayDraw : public EditorTest {
 protected:
  void SetUp() override {
    EditorTest::SetUp();
    if (HasFatalFailure()) return;
    setPlain(kParamFftPosition, 0);  // no spectrum unless a test asks for one
    openEditor();
  }
  CColor pixel(float x, float y) {
    return frame().getBackBuffer().getPixel(static_cast<int>(std::lround(x)), static_cast<int>(std::lround(y)));
  }
  float columnOf(float frequency) { return display().getViewSize().left + display().freqToX(frequency); }
  float rowOfGain(float gain) { return display().getViewSize().top + display().gainToY(gain); }
  // The topmost pixel row of column x (from `from` down to `to`) that passes `test`; -1 when none.
  template <typename Test>
  int topmostRow(float x, int from, int to, Test test) {
    for (int y = from; y <= to; ++y)
      if (test(pixel(x, static_cast<float>(y)))) return y;
    return -1;
  }
  // The curve column nearest a frequency.
  int curveColumn(float frequency) { return static_cast<int>(std::lround(display().freqToX(frequency) / 0.97f)); }
  // A broad +12 dB peak at 1 kHz, so that a few pixels beside the handle the
  // curve still sits at +12 dB.
  int addPeak(bool onFirst, bool onSecond) {
    int b = addBand(kPeaking, 1000, 12, onFirst, onSecond);
    setBand(b, kBandBandwidth, 3.0f);
    settle();
    return b;
  }
};

}  // namespace

TEST_F(DisplayDraw, PeakingCurvePassesThroughItsGainAtItsFrequency) {
  setPlain(kParamViewMode, 2);  // the summed curve shows channel 1 only: flat here
  const int b = addPeak(false, true);
  ASSERT_EQ(display().getBandViewCount(), 2);

  const brBandView& view = *display().getBandView(b);
  const int i = curveColumn(1000);
  ASSERT_LT(i, view.columnCount);
  EXPECT_NEAR(view.points[i].y, rowOfGain(12), 0.25);

  // The handle covers the peak itself; beside it the channel-2 curve (red)
  // runs at +12 dB.
  const int top = static_cast<int>(display().getViewSize().top);
  for (float dx : {-7.0f, 7.0f}) {
    const float x = columnOf(1000) + dx;
    const int row = topmostRow(x, top, static_cast<int>(rowOfGain(0)) - 3, isReddish);
    EXPECT_NEAR(row, rowOfGain(12), 1.5) << "column offset " << dx;
  }
  EXPECT_TRUE(isInk(pixel(columnOf(1000), rowOfGain(12)))) << describe(pixel(columnOf(1000), rowOfGain(12)));
}

TEST_F(DisplayDraw, SumInViewZeroWeighsEachChannelByHalf) {
  struct Case {
    bool onFirst, onSecond;
    float fraction;
  };
  const Case cases[] = {{true, true, 1.0f}, {true, false, 0.5f}, {false, true, 0.5f}, {false, false, 0.0f}};
  const int b = addPeak(true, true);
  for (const Case& c : cases) {
    SCOPED_TRACE("channels " + std::to_string(c.onFirst) + std::to_string(c.onSecond));
    setBand(b, kBandOnCh1, c.onFirst ? 1.0f : 0.0f);
    setBand(b, kBandOnCh2, c.onSecond ? 1.0f : 0.0f);
    settle();
    const brBandView& view = *display().getBandView(b);
    const int i = curveColumn(1000);
    EXPECT_NEAR(display().sumCurves[0][i], c.fraction * view.curve[i], 1e-3);
  }

  // On the pixels: a band on channel 1 only lifts the filled sum to +6 dB.
  setBand(b, kBandOnCh1, 1.0f);
  setBand(b, kBandOnCh2, 0.0f);
  settle();
  const int top = static_cast<int>(display().getViewSize().top);
  for (float dx : {-7.0f, 7.0f}) {
    const float x = columnOf(1000) + dx;
    const int row = topmostRow(x, top, static_cast<int>(rowOfGain(0)) - 3, isOrange);
    EXPECT_NEAR(row, rowOfGain(6), 2.0) << "column offset " << dx;
    EXPECT_TRUE(isOrange(pixel(x, rowOfGain(3)))) << describe(pixel(x, rowOfGain(3)));
  }
}

TEST_F(DisplayDraw, BandOnNeitherChannelShowsOnlyItsHandle) {
  const int b = addPeak(false, false);
  EXPECT_TRUE(isInk(pixel(columnOf(1000), rowOfGain(12))));
  // Nor does it move the sum.
  EXPECT_NEAR(display().sumCurves[0][curveColumn(1000)], 0.0f, 1e-3);

  // Beside the handle the plot looks exactly as with the band flat at 0 dB:
  // no curve runs up to +12 dB.
  const int top = static_cast<int>(display().getViewSize().top);
  const int bottom = static_cast<int>(rowOfGain(0)) - 3;
  auto columns = [&] {
    std::vector<CColor> seen;
    for (float dx : {-7.0f, 7.0f})
      for (int y = top; y < bottom; ++y) seen.push_back(pixel(columnOf(1000) + dx, static_cast<float>(y)));
    return seen;
  };
  const std::vector<CColor> raised = columns();
  setBand(b, kBandGain, 0.0f);
  settle();
  EXPECT_TRUE(raised == columns());

  // A band on a channel does draw there, so the comparison can see a curve.
  setBand(b, kBandGain, 12.0f);
  setBand(b, kBandOnCh1, 1.0f);
  settle();
  EXPECT_FALSE(raised == columns());
}

TEST_F(DisplayDraw, BandOutsideThePlottedRangeShowsAnOutlineOnTheEdge) {
  const int b = addBand(kPeaking, 25, 6);  // below the 40 Hz left edge
  settle();
  const brBandView& view = *display().getBandView(b);
  const CRect plot = display().getViewSize();
  EXPECT_EQ(view.handleX, plot.left + 1);
  EXPECT_TRUE(view.handleClamped);
  EXPECT_FALSE(isInk(pixel(view.handleX + 0.4f, view.handleY))) << "an outline has a hollow centre";
  EXPECT_TRUE(isInk(pixel(view.handleX + 4, view.handleY)));
}

TEST_F(DisplayDraw, SpectrumOnlyWhileFftPositionIsNotOff) {
  setPlain(kParamFftPosition, 2);
  settle();
  // Noise through the audio path, the editor idling in step.
  std::vector<float> l(512), r(512);
  uint32_t seed = 1;
  for (int block = 0; block < 120; ++block) {
    for (int i = 0; i < 512; ++i) {
      seed = seed * 1664525u + 1013904223u;
      l[static_cast<size_t>(i)] = r[static_cast<size_t>(i)] = static_cast<float>(seed) / 4294967296.0f - 0.5f;
    }
    float* io[2] = {l.data(), r.data()};
    fx->processReplacing(io, io, 512);
    tick();
  }
  const CRect plot = display().getViewSize();
  const float x = (plot.left + plot.right) / 2, y = plot.bottom - 12;
  EXPECT_TRUE(isBlueish(pixel(x, y))) << describe(pixel(x, y));

  setPlain(kParamFftPosition, 0);
  settle();
  EXPECT_TRUE(isGrey(pixel(x, y))) << describe(pixel(x, y));

  setPlain(kParamFftPosition, 1);
  settle();
  EXPECT_TRUE(isBlueish(pixel(x, y))) << describe(pixel(x, y));
}

TEST_F(DisplayDraw, HintTextOnlyWithFewerThanTwoBandsAndAFlatSumWithoutBands) {
  EXPECT_FALSE(display().textLines.empty());
  addBand(kPeaking, 1000, 6);
  settle();
  EXPECT_TRUE(display().textLines.empty());

  setPlain(kParamFilterCount, 0);
  settle();
  EXPECT_EQ(display().getBandViewCount(), 0);
  EXPECT_FALSE(display().textLines.empty());
  const CRect plot = display().getViewSize();
  EXPECT_TRUE(isOrange(pixel(plot.left + 100, rowOfGain(0)))) << describe(pixel(plot.left + 100, rowOfGain(0)));
}
