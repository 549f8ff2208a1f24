/*
 * Drives one frequency display with no editor around it, checking how it converts frequencies,
 * gains and levels to pixels and what grid, labels and hint lines it keeps. Drawing is what works
 * out the grid's reference, step and labels, so a test sets the ranges, draws into an offscreen
 * image, and then reads the display's fields or the image's pixels. The tests of the fade between
 * two grids also replace the clock with manual time, so that they can stop at an exact
 * millisecond, and return to system time at their end.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <set>

#include "tests/support/guiTestSupport.h"
#include "toolkit/guiClock.h"
#include "ui/display/brFreqDisplay.h"

namespace {

// The plot is 711 pixels wide and 381 high. It starts at column 9, which has to be added to a
// result of freqToX before it can address a pixel of the image.
const CRect kPlot(9, 0, 720, 381);  // the editor's display rectangle

// Frequencies in Hz, then levels and gains in dB, in the order the display's setRanges takes them.
struct Ranges {
  float fMin, fMax, lMin, lMax, gMin, gMax;
};

void setRanges(brFreqDisplay& d, Ranges r) { d.setRanges(r.fMin, r.fMax, r.lMin, r.lMax, r.gMin, r.gMax); }

// Draws the plot alone into an image of the editor's size.
void drawPlot(brFreqDisplay& display, COffscreenImage& image) {
  CDrawContext context(image);
  // The white ground lets a test take any pixel that is not white as drawn by the display.
  context.setFillColor(kWhiteCColor);
  context.fillRect(CRect(0, 0, static_cast<float>(image.getWidth()), static_cast<float>(image.getHeight())));
  display.draw(&context);
}

// Alignment tells the two kinds of label apart: centred ones belong to frequency lines,
// right-aligned ones to level and gain lines.
std::vector<std::string> frequencyLabels(const brFreqDisplay& display) {
  std::vector<std::string> texts;
  for (const GridLabel& label : display.labels)
    if (label.alignment == kCenterText) texts.push_back(label.text);
  return texts;
}

std::set<std::string> asSet(const std::vector<std::string>& v) { return {v.begin(), v.end()}; }

}  // namespace

// Positions count from the plot's own corner, and frequency runs logarithmically: the middle
// column, 355.5, is 30 * sqrt(700), about 794 Hz. Gains may leave the plot, so +60 dB lands at
// -95.25. Levels are held between two pixels above the top and the bottom edge, where NaN and
// minus infinity also end up.
TEST(FreqDisplayMapping, defaultRangesMapAsTheTableSays) {
  brFreqDisplay d(kPlot, nullptr);
  const double w = 711, h = 381, span = std::log2(21000.0 / 30.0);
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  struct Case {
    const char* what;
    float got;
    double want;
  } cases[] = {
      {"freqToX(30)", d.freqToX(30), 0},
      {"freqToX(21000)", d.freqToX(21000), w},
      {"freqToX(1000)", d.freqToX(1000), std::log2(1000.0 / 30.0) / span * w},
      {"xToFreq(0)", d.xToFreq(0), 30},
      {"xToFreq(width)", d.xToFreq(711), 21000},
      {"xToFreq(width/2)", d.xToFreq(355.5f), 30 * std::sqrt(700.0)},
      {"octavesToWidth(1)", d.octavesToWidth(1), w / span},
      {"widthToOctaves(width)", d.widthToOctaves(711), span},
      {"gainToY(0)", d.gainToY(0), h / 2},
      {"gainToY(+40)", d.gainToY(40), 0},
      {"gainToY(-40)", d.gainToY(-40), h},
      {"gainToY(+60) unclamped", d.gainToY(60), -h / 4},
      {"yToGain(0)", d.yToGain(0), 40},
      {"yToGain(h/4)", d.yToGain(95.25f), 20},
      {"levelToY(0)", d.levelToY(0), 0},
      {"levelToY(-20)", d.levelToY(-20), h / 4},
      {"levelToY(-80)", d.levelToY(-80), h},
      {"levelToY above the range", d.levelToY(3), -2},
      {"levelToY below the range", d.levelToY(-200), h},
      {"levelToY(NaN)", d.levelToY(nan), h},
      {"levelToY(-inf)", d.levelToY(-inf), h},
      {"yToLevel(h/2)", d.yToLevel(190.5f), -40},
      {"gainDeltaToHeight(20)", d.gainDeltaToHeight(20), h / 4},
      {"levelDeltaToHeight(40)", d.levelDeltaToHeight(40), h / 2},
  };
  // The tolerance is a thousandth of the wanted value, but never below 0.001, so that rows wanting
  // 0 still have some room.
  for (const Case& c : cases) EXPECT_NEAR(c.got, c.want, 1e-3 * std::max(1.0, std::fabs(c.want))) << c.what;
}

// Both results are in dB of level. The reference is the level at the height of 0 dB gain: with
// -30..10 that is three quarters up, -80 + 0.75 * 80 = -20. The step is the level between two gain
// lines: 2 dB lines cut a 20 dB range into 10 parts, and 80 / 10 = 8.
TEST(FreqDisplayGrid, referenceSitsOnZeroGainAndStepFollowsTheGainRange) {
  struct Case {
    float gMin, gMax, wantRef, wantStep;
  } cases[] = {
      {-40, 40, -40, 10},  // 80 dB of gain: 10 dB lines, 10 dB of level each
      {-20, 20, -40, 10},  // 40 dB: 5 dB lines
      {-10, 10, -40, 8},   // 20 dB: 2 dB lines
      {-30, 10, -20, 10},  // 0 dB gain three quarters of the way up
  };
  for (const Case& c : cases) {
    brFreqDisplay d(kPlot, nullptr);
    setRanges(d, {30, 21000, -80, 0, c.gMin, c.gMax});
    COffscreenImage image(720, 445);
    drawPlot(d, image);
    EXPECT_FLOAT_EQ(d.gridRef, c.wantRef) << c.gMin << ".." << c.gMax;
    EXPECT_FLOAT_EQ(d.gridStep, c.wantStep) << c.gMin << ".." << c.gMax;
  }
}

TEST(FreqDisplayGrid, levelLinesAndTheirLabels) {
  brFreqDisplay d(kPlot, nullptr);
  COffscreenImage image(720, 445);
  drawPlot(d, image);
  std::vector<std::string> left, right;
  for (const GridLabel& label : d.labels) {
    if (label.alignment != kRightText) continue;
    (label.x1 < 100 ? left : right).push_back(label.text);
  }
  // -80 dB maps onto the bottom edge and 0 dB onto the top: neither is drawn.
  EXPECT_EQ(left, (std::vector<std::string>{"-70dB ", "-60dB ", "-50dB ", "-40dB ", "-30dB ", "-20dB ", "-10dB "}));
  // Each line carries a level on the left and a gain on the right: -70 dB of level is the line of
  // -30 dB gain.
  EXPECT_EQ(right, (std::vector<std::string>{"-30dB ", "-20dB ", "-10dB ", " 0db", "+10dB ", "+20dB ", "+30dB "}));
  // The -40 dB line lies on pixel row floor(190.5 - 0.4999) = 190, drawn crisp.
  CColor onLine = image.getPixel(200, 190), nextRow = image.getPixel(200, 191);
  EXPECT_LT(onLine.red, 200);
  EXPECT_EQ(nextRow, kWhiteCColor);
}

TEST(FreqDisplayGrid, frequencyLabelsDependOnTheOctaveSpan) {
  struct Case {
    const char* what;
    float fMin, fMax;
    std::set<std::string> labels;
  } cases[] = {
      {"9 octaves: 1, 2, 3, 5", 40, 21000, {"50", "100", "200", "300", "500", "1k", "2k", "3k", "5k", "10k", "20k"}},
      {"3.3 octaves: whole mantissas",
       100,
       1000,
       {"100", "200", "300", "400", "500", "600", "700", "800", "900", "1k"}},
      {"1.58 octaves: whole and half mantissas", 1000, 3000, {"1k", "1.5k", "2k", "2.5k", "3k"}},
  };
  for (const Case& c : cases) {
    brFreqDisplay d(kPlot, nullptr);
    setRanges(d, {c.fMin, c.fMax, -80, 0, -40, 40});
    COffscreenImage image(720, 445);
    drawPlot(d, image);
    EXPECT_EQ(asSet(frequencyLabels(d)), c.labels) << c.what;
  }
  // The limits belong to the finer step: exactly 5 octaves already gives 0.5, and exactly 2 gives
  // 0.25. Lines can therefore be closer than labels, as at 3.3 octaves, where only whole mantissas
  // are labelled.
  EXPECT_EQ(brFreqDisplay::mantissaStep(5.01f), 1.0f);
  EXPECT_EQ(brFreqDisplay::mantissaStep(5.0f), 0.5f);
  EXPECT_EQ(brFreqDisplay::mantissaStep(2.0f), 0.25f);
}

TEST(FreqDisplayGrid, quarterStepLinesAreDrawnBetweenTheLabels) {
  brFreqDisplay d(kPlot, nullptr);
  setRanges(d, {1000, 3000, -80, 0, -40, 40});
  COffscreenImage image(720, 445);
  drawPlot(d, image);
  // Row 300 lies clear of the level lines, which fall near rows 285 and 333 here, so ink in it
  // comes from a frequency line. 1250 Hz maps to 144.4, which rounds to 144 and gives column 153.
  for (float f : {1250.0f, 1750.0f, 2750.0f}) {
    int x = static_cast<int>(kPlot.left + std::floor(d.freqToX(f) + 0.5f));
    EXPECT_LT(image.getPixel(x, 300).red, 200) << f;
    EXPECT_EQ(image.getPixel(x + 2, 300), kWhiteCColor) << f;
  }
}

TEST(FreqDisplayGrid, labelTexts) {
  EXPECT_EQ(brFreqDisplay::frequencyLabelText(1000), "1k");
  EXPECT_EQ(brFreqDisplay::frequencyLabelText(1500), "1.5k");
  EXPECT_EQ(brFreqDisplay::frequencyLabelText(20000), "20k");
  EXPECT_EQ(brFreqDisplay::frequencyLabelText(500), "500");
  EXPECT_EQ(brFreqDisplay::frequencyLabelText(2500), "2.5k");
}

TEST(FreqDisplayGrid, labelsLeavingTheViewAreDroppedNotClipped) {
  // 20 kHz lies 5 pixels from the right edge with the default range: its label
  // is collected but its box leaves the view, so its white backing is absent.
  brFreqDisplay d(kPlot, nullptr);
  COffscreenImage image(720, 445);
  drawPlot(d, image);
  auto it = std::find_if(d.labels.begin(), d.labels.end(), [](const GridLabel& l) { return l.text == "20k"; });
  ASSERT_NE(it, d.labels.end());
  // Confirms that the box really crosses the edge; with a label that fits, the pixel check below
  // would prove nothing.
  EXPECT_GT(it->x2, kPlot.right);
  int line = static_cast<int>(kPlot.left + std::floor(d.freqToX(20000) + 0.5f));
  for (int y = 2; y < 12; ++y)
    for (int x = static_cast<int>(it->x1); x < 720; ++x)
      if (x != line) {
        EXPECT_EQ(image.getPixel(x, y), kWhiteCColor) << x << "," << y;
      }
}

TEST(FreqDisplayHint, textSplitsIntoLines) {
  brFreqDisplay d(kPlot, nullptr);
  struct Case {
    const char* text;
    std::vector<std::string> lines;
  } cases[] = {
      {"", {}}, {"one", {"one"}}, {"one\ntwo", {"one", "two"}}, {"one\n", {"one", ""}}, {"\n\n", {"", "", ""}},
  };
  for (const Case& c : cases) {
    // The same display takes every text in turn, so each call has to replace the lines of the one
    // before.
    d.setHintText(c.text);
    EXPECT_EQ(d.textLines, c.lines) << '"' << c.text << '"';
  }
  // A null text leaves the lines alone: these three empty ones are still those of the last case.
  d.setHintText(nullptr);
  EXPECT_EQ(d.textLines, (std::vector<std::string>{"", "", ""}));
}

TEST(FreqDisplayRanges, unchangedRangesNeitherDirtyNorEndAFade) {
  guiClock::useManualTime(5000);
  brFreqDisplay d(kPlot, nullptr);
  COffscreenImage image(720, 445);
  d.setRangeDragging(true);
  drawPlot(d, image);
  // Ending a drag starts a fade even though no range has changed.
  d.setRangeDragging(false);
  ASSERT_NE(d.fadeStart, 0u);
  // This draw clears the dirty flag, so a flag seen later can only come from setRanges.
  drawPlot(d, image);
  ASSERT_FALSE(d.isDirty());
  Ranges same{30, 21000, -80, 0, -40, 40};
  setRanges(d, same);
  EXPECT_FALSE(d.isDirty());
  EXPECT_NE(d.fadeStart, 0u);
  Ranges other{30, 21000, -60, 0, -40, 40};
  setRanges(d, other);
  EXPECT_TRUE(d.isDirty());
  EXPECT_EQ(d.fadeStart, 0u);
  guiClock::useSystemTime();
}

// Gives the first match, or -1, which is no valid alpha. During a fade both grids can hold the
// same text, such as -30 dB, so ask only for one that a single grid has.
float labelAlpha(const brFreqDisplay& d, const char* text) {
  for (const GridLabel& label : d.labels)
    if (label.text == text) return label.alpha;
  return -1;
}

TEST(FreqDisplayFade, crossFadesAfterARangeDragAndEndsAfter500ms) {
  guiClock::useManualTime(10000);
  brFreqDisplay d(kPlot, nullptr);
  COffscreenImage image(720, 445);
  drawPlot(d, image);  // steady: -40 dB reference, 10 dB step
  d.setRangeDragging(true);
  setRanges(d, {30, 21000, -60, 0, -40, 40});
  drawPlot(d, image);
  // While dragging the reference stays and 63.5-pixel spacing needs no rescale.
  EXPECT_FLOAT_EQ(d.gridRef, -40);
  EXPECT_FLOAT_EQ(d.gridStep, 10);
  d.setRangeDragging(false);
  EXPECT_EQ(d.fadeStart, 10000u);

  guiClock::advanceManualTime(75);
  // The fade advances only when drawn, so the idle call has to ask for the next frame.
  d.onIdle();
  EXPECT_TRUE(d.isDirty());
  drawPlot(d, image);
  // The new placement: 0 dB gain at -30 dB level, 7.5 dB apart.
  EXPECT_FLOAT_EQ(d.gridRef, -30);
  EXPECT_FLOAT_EQ(d.gridStep, 7.5f);
  EXPECT_FLOAT_EQ(labelAlpha(d, "-50dB "), 0.75f);  // the old grid fading out
  EXPECT_FLOAT_EQ(labelAlpha(d, "-45dB "), 0.25f);  // the new one fading in

  guiClock::advanceManualTime(325);  // 400 ms: new grid full, fade still on
  drawPlot(d, image);
  EXPECT_FLOAT_EQ(labelAlpha(d, "-45dB "), 1.0f);
  EXPECT_NE(d.fadeStart, 0u);
  guiClock::advanceManualTime(101);  // 501 ms: the fade ends with this draw
  drawPlot(d, image);
  EXPECT_EQ(d.fadeStart, 0u);
  // With the fade over, idling asks for no more redraws.
  d.onIdle();
  EXPECT_FALSE(d.isDirty());
  guiClock::useSystemTime();
}
