/*
 * Tests the information box in stages: the interval set, the placement of the box among curves,
 * its row count and height, and last the drawn box with its regions and pixels. The early tests
 * pass hand-made curves, flags and handles straight to the functions. The fixture tests draw
 * through a host over a real effect, and each draw leaves its result in a cache rectangle and a
 * region list, which the checks read and the next draw receives. Coordinates grow downwards, so a
 * box above its handle has the smaller y.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "dsp/brFilter.h"
#include "menuTestSupport.h"
#include "tests/support/guiTestSupport.h"
#include "tests/support/testPictures.h"
#include "ui/display/brDrawing.h"

namespace {

// Capability sets passed in directly, so the layout is tested without a filter object. Peaking has
// a bandwidth but no Q, the notch has Q but no gain, and the shelf has both Q and gain; the
// expected rows follow from these differences.
constexpr uint32_t kMasterFlags = kFilterExtendsLow | kFilterMasterGain | kFilterUsesGain;
constexpr uint32_t kPeakingFlags = kFilterUsesBandwidth | kFilterUsesGain | kFilterUsesStack;
constexpr uint32_t kNotchFlags = kFilterUsesQ;
constexpr uint32_t kShelfFlags = kFilterExtendsLow | kFilterUsesQ | kFilterUsesGain | kFilterUsesStack;

// Columns of a curve across the editor's plot: one per 0.97 pixel.
const int kColumns = static_cast<int>(std::floor(kPlotRect.width() * 1.0309278f + 0.5f));

// Offsets are pixels from the 0 dB line, negative upwards: with that line at y = 190.5, -150 means
// y = 40.5. The plot is 711 wide, so floor(732.99 + 0.5) gives 733 columns.
std::vector<float> flatCurve(float offset = 0) { return std::vector<float>(static_cast<size_t>(kColumns), offset); }

std::vector<int32_t> kinds(const std::vector<InfoRegion>& regions) {
  std::vector<int32_t> k;
  for (const InfoRegion& r : regions) k.push_back(r.kind);
  return k;
}

}  // namespace

TEST(IntervalSet, overlappingAndTouchingIntervalsMerge) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // The steps build on one set, so their order matters. An expected list is flat: start, end,
  // start, end. With 0..10 and 20..30 present, adding 5..25 overlaps both and leaves {0, 30}.
  struct Step {
    float lo, hi;
    std::vector<float> after;
  } steps[] = {
      {0, 10, {0, 10}},          {20, 30, {0, 10, 20, 30}},  {5, 25, {0, 30}},
      {30, 40, {0, 40}},                                                            // touching the end
      {-5, -1, {-5, -1, 0, 40}}, {-1, 0, {-5, 40}},                                 // bridging a gap exactly
      {3, 3, {-5, 40}},                                                             // empty
      {9, 2, {-5, 40}},                                                             // reversed
      {nan, 50, {-5, 40}},       {45, 50, {-5, 40, 45, 50}}, {-10, 60, {-10, 60}},  // swallows everything
  };
  IntervalSet set;
  for (const Step& s : steps) {
    set.addInterval(s.lo, s.hi);
    EXPECT_EQ(set.boundaries(), s.after) << s.lo << ".." << s.hi;
  }
}

// gapAbove looks towards smaller values for an interval start with enough free space before it,
// gapBelow towards larger values for an end with enough space after it. With space 50 and target
// -50, the end 10 has just 20 free before 30 and is passed over; the end 40 has 60 free before 100
// and is returned.
TEST(IntervalSet, gapsAreSearchedOutwardsFromTheTarget) {
  IntervalSet set;
  set.addInterval(0, 10);
  set.addInterval(30, 40);
  set.addInterval(100, 110);
  struct Case {
    bool above;
    float space, target, want;
  } cases[] = {
      {true, 15, 200, 100},  // 60 free above 100
      {true, 70, 200, 0},    // only the topmost start has room
      {true, 15, 35, 30},    // starts below the target are skipped
      {true, 15, -5, 0},     // none at or above the target: the topmost boundary
      {false, 15, -50, 10}, {false, 50, -50, 40},  {false, 70, -50, 110},  // the last end has unlimited room
      {false, 15, 50, 110}, {false, 15, 200, 110},  // none at or below the target: the bottommost boundary
  };
  for (const Case& c : cases) {
    float got = c.above ? set.gapAbove(c.space, c.target) : set.gapBelow(c.space, c.target);
    EXPECT_FLOAT_EQ(got, c.want) << (c.above ? "above " : "below ") << c.space << " " << c.target;
  }
  // With no intervals in the way, the target itself comes back.
  IntervalSet none;
  EXPECT_FLOAT_EQ(none.gapAbove(10, 5), 5);
  EXPECT_FLOAT_EQ(none.gapBelow(10, 5), 5);
}

TEST(InfoBoxPlacement, curveExtentCoversTheColumnsUnderTheRange) {
  // A column's value is its own index, so the extent shows which columns were read. The result is
  // one pixel wider at both ends: columns 0 to 10 give -1 and 11, and the NaN in column 5 must not
  // disturb them.
  std::vector<float> ramp(static_cast<size_t>(kColumns));
  for (int i = 0; i < kColumns; ++i) ramp[static_cast<size_t>(i)] = static_cast<float>(i);
  ramp[5] = std::numeric_limits<float>::quiet_NaN();
  const brCurveOffsets curve{ramp.data(), kColumns};
  const float w = kPlotRect.width();
  struct Case {
    float xa, xb, lo, hi;
  } cases[] = {
      {0, 10, -1, 11},                       // columns 0 .. floor(10.3 + 0.5)
      {100, 260, 102, 269},                  // floor(103.09) .. floor(268.5)
      {-50, 2000, -1, kColumns},             // clamped to the plot, the last column limits
      {w, w + 160, kColumns - 2, kColumns},  // only the last column
  };
  for (const Case& c : cases) {
    float lo = 0, hi = 0;
    ASSERT_TRUE(curveExtent(curve, c.xa, c.xb, w, lo, hi)) << c.xa;
    EXPECT_FLOAT_EQ(lo, c.lo) << c.xa;
    EXPECT_FLOAT_EQ(hi, c.hi) << c.xa;
  }
  float lo, hi;
  EXPECT_FALSE(curveExtent(brCurveOffsets{ramp.data() + 5, 1}, 0, 10, w, lo, hi));  // only a NaN
  EXPECT_FALSE(curveExtent(brCurveOffsets{}, 0, 10, w, lo, hi));
}

TEST(InfoBoxPlacement, candidatesAndObstaclesGiveTheseBoxes) {
  // The editor's plot with the default gain range: 0 dB at y = 190.5.
  const std::vector<float> flat = flatCurve();
  // Summed curves: one that swings between 0 dB and y = 40.5 in every
  // column, one that steps up to y = 40.5 at the handle (x = 400).
  std::vector<float> swing = flatCurve(), step = flatCurve();
  // Alternating columns make the swing span y = 40.5 to 190.5 wherever a box is tried. The step
  // starts at column 404: 9 + 0.97 * 403 = 399.91 is still left of the handle, while column 404
  // lies at 400.88.
  for (int i = 0; i < kColumns; ++i) {
    if (i % 2) swing[static_cast<size_t>(i)] = -150;
    if (kPlotRect.left + 0.97f * static_cast<float>(i) >= 400) step[static_cast<size_t>(i)] = -150;
  }
  // Boxes are 160 wide and, for two channels, 64 high with the notch flags and 90 with the peaking
  // flags. A notch handle at (400, 150) thus gives 320..480 across, bottom 150 - 20 = 130 and top
  // 130 - 64 = 66. In the last case the centre lies 0.382 * 50 = 19.1 down the small plot, and
  // 19.1 - 32 = -12.9 becomes -13.
  struct Case {
    const char* what;
    uint32_t flags;
    CPoint handle;
    const std::vector<float>* sum;
    CRect plot;
    CRect want;
  } cases[] = {
      {"Q band, free above: centred, bottom 20 px above the handle",
       kNotchFlags,
       {400, 150},
       nullptr,
       kPlotRect,
       {320, 66, 480, 130}},
      {"band without Q, free above: bottom 8 px above the handle",
       kPeakingFlags,
       {400, 150},
       nullptr,
       kPlotRect,
       {320, 52, 480, 142}},
      {"no room above the top edge: centred below", kNotchFlags, {400, 40}, nullptr, kPlotRect, {320, 60, 480, 124}},
      {"a summed curve over the handle's height: centred below it",
       kNotchFlags,
       {400, 150},
       &swing,
       kPlotRect,
       {320, 196, 480, 260}},
      {"a step of the summed curve at the handle: the nearest place, left of it",
       kNotchFlags,
       {400, 150},
       &step,
       kPlotRect,
       {220, 122, 380, 186}},
      {"at the left edge: right of the handle", kNotchFlags, {20, 150}, nullptr, kPlotRect, {40, 122, 200, 186}},
      {"at the right edge: left of the handle", kNotchFlags, {700, 150}, nullptr, kPlotRect, {520, 122, 680, 186}},
      {"no placement fits the plot: centred at the golden section",
       kNotchFlags,
       {50, 20},
       nullptr,
       CRect(0, 0, 100, 50),
       {-30, -13, 130, 51}},
  };
  for (const Case& c : cases) {
    brFreqDisplay plot(c.plot, nullptr);
    brInfoBoxPlacement in;
    in.plot = c.plot;
    // gainToY counts from the top of the display, so the plot's top is added to get the same
    // coordinates as the handle.
    in.zeroY = c.plot.top + plot.gainToY(0);
    in.handleX = c.handle.x;
    in.handleY = c.handle.y;
    in.flags = c.flags;
    in.ownCurve = brCurveOffsets{flat.data(), kColumns};
    if (c.sum) {
      in.sums[0] = brCurveOffsets{c.sum->data(), kColumns};
      in.sumCount = 1;
    }
    EXPECT_EQ(placeInfoBox(in, infoBoxHeight(c.flags, 2)), c.want) << c.what;
  }
}

// The channels row needs two channels, but the master gain box keeps its single row either way.
// Height is 13 pixels a row plus 25: 38 for one row, 64 for three, 90 for five.
TEST(InfoBoxLayout, rowsFollowTheBandsCapabilities) {
  struct Case {
    const char* what;
    uint32_t flags;
    int channels, rows;
  } cases[] = {
      {"master gain", kMasterFlags, 2, 1},
      {"master gain, mono", kMasterFlags, 1, 1},
      {"peaking: frequency, channels, gain, width, stack", kPeakingFlags, 2, 5},
      {"peaking, mono: no channels row", kPeakingFlags, 1, 4},
      {"notch: frequency, channels, Q", kNotchFlags, 2, 3},
      {"shelf: frequency, channels, gain, Q, stack", kShelfFlags, 2, 5},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(infoBoxRowCount(c.flags, c.channels), c.rows) << c.what;
    EXPECT_FLOAT_EQ(infoBoxHeight(c.flags, c.channels), 13.0f * c.rows + 25) << c.what;
  }
}

namespace {

// The image is declared before the context because the context is constructed from it. The curve
// lives here because band descriptions hold a pointer into it.
struct BoxFixture : ::testing::Test {
  TestOverlayHost host;
  COffscreenImage image{720, 445};
  CDrawContext context{image};
  std::vector<float> curve = flatCurve();
  std::vector<InfoRegion> regions;
  // Left beyond right marks the cache as stale, so the first draw must place the box. drawInfoBox
  // writes the placed rectangle back into it.
  CRect cache{1, 0, 0, 0};

  void SetUp() override {
    drawPlotBackground(host.plot, context, image);
    host.sums[0] = flatCurve();
    host.sumCount = 1;
  }

  brInfoBoxBand band(int index, uint32_t flags, CPoint handle) {
    brInfoBoxBand b;
    b.band = index;
    b.flags = flags;
    b.handleX = handle.x;
    b.handleY = handle.y;
    b.curve = brCurveOffsets{curve.data(), kColumns};
    return b;
  }

  // Writes plain values without entries in the host's log. Bypass and channel parameters are left
  // as they were, so a test that depends on them sets them itself.
  void setBand(int b, int type, float frequency, float gain, float q, float bandwidth, float stack) {
    host.plain(bandParamIndex(b, kBandType), static_cast<float>(type));
    host.plain(bandParamIndex(b, kBandFrequency), frequency);
    host.plain(bandParamIndex(b, kBandGain), gain);
    host.plain(bandParamIndex(b, kBandQ), q);
    host.plain(bandParamIndex(b, kBandBandwidth), bandwidth);
    host.plain(bandParamIndex(b, kBandStack), stack);
  }
};

}  // namespace

TEST_F(BoxFixture, theMasterGainBoxHasOneRowAndNoButtons) {
  host.plain(bandParamIndex(0, kBandType), 0);
  host.plain(bandParamIndex(0, kBandGain), -3.5f);
  drawInfoBox(&context, host, band(0, kMasterFlags, CPoint(715, 200)), cache, regions);
  EXPECT_FLOAT_EQ(cache.height(), 38);
  EXPECT_EQ(kinds(regions), (std::vector<int32_t>{kInfoRegionBox, kInfoRegionTypeName, kInfoRegionGain}));
  EXPECT_EQ(regions[2].valueText, "-3.500 dB");
  EXPECT_TRUE(regions[2].editable);
  EXPECT_EQ(regions[2].hitBox, CRect(cache.left + 3, cache.top, cache.right - 3, cache.top + 14.5f));
  EXPECT_EQ(regions[2].editBox, CRect(cache.left + 67, cache.top, cache.right - 3, cache.top + 14.5f));
}

TEST_F(BoxFixture, aPeakingBandsRegionsComeInDrawingOrderWithTheirTexts) {
  setBand(1, 1, 1200, 6, 0.71f, 1.5f, 2);
  drawInfoBox(&context, host, band(1, kPeakingFlags, CPoint(300, 150)), cache, regions);
  // The indices used below rely on this order. So does the press search: the box comes first and
  // the type name second, yet the buttons lying over them are the ones found.
  EXPECT_EQ(kinds(regions),
            (std::vector<int32_t>{kInfoRegionBox, kInfoRegionTypeName, kInfoRegionBypass, kInfoRegionDelete,
                                  kInfoRegionFrequency, kInfoRegionListen, kInfoRegionGain, kInfoRegionWidth,
                                  kInfoRegionBothChannels, kInfoRegionChannel1, kInfoRegionChannel2, kInfoRegionStack1,
                                  kInfoRegionStack2, kInfoRegionStack3, kInfoRegionStack4}));
  EXPECT_EQ(regions[4].valueText, "1200.0 Hz");
  EXPECT_EQ(regions[6].valueText, "+6.000 dB");
  EXPECT_EQ(regions[7].valueText, "1.500 8va");
  const float X1 = cache.left, Y1 = cache.top, X2 = cache.right, Y2 = cache.bottom;
  EXPECT_FLOAT_EQ(cache.width(), 160);
  EXPECT_FLOAT_EQ(cache.height(), 90);
  // The type name spans the whole bottom strip; bypass and delete lie over its right part, 38 and
  // 36 pixels wide with 2 pixels between them.
  EXPECT_EQ(regions[1].hitBox, CRect(X1 + 2, Y2 - 17, X2 - 2, Y2 - 2));
  EXPECT_EQ(regions[2].hitBox, CRect(X2 - 41, Y2 - 17, X2 - 3, Y2 - 2));
  EXPECT_EQ(regions[3].hitBox, CRect(X2 - 79, Y2 - 17, X2 - 43, Y2 - 2));
  EXPECT_EQ(regions[5].hitBox, CRect(X2 - 41, Y1, X2 - 3, Y1 + 14.5f));           // "listen", ending the first row
  // Value rows are 13 pixels apart but 14.5 high, so neighbours overlap by 1.5. Three rows take 39
  // pixels, and the extra one puts the channel buttons at 40.
  EXPECT_FLOAT_EQ(regions[7].hitBox.top, Y1 + 26);                                // third value row
  EXPECT_EQ(regions[8].hitBox, CRect(X1 + 67, Y1 + 40, X1 + 89, Y1 + 54.5f));     // after 1 more pixel
  EXPECT_EQ(regions[14].hitBox, CRect(X1 + 121, Y1 + 54, X1 + 137, Y1 + 68.5f));  // "4x", 14 pixels lower
  for (const InfoRegion& r : regions) {
    EXPECT_EQ(r.hitBox.intersection(cache), r.hitBox) << r.kind;  // all inside the box
  }

  // A press finds the buttons and rows before the box under them.
  EXPECT_EQ(findInfoRegion(regions, CPoint(X2 - 20, Y2 - 8))->kind, kInfoRegionBypass);
  EXPECT_EQ(findInfoRegion(regions, CPoint(X1 + 100, Y1 + 20))->kind, kInfoRegionGain);
  EXPECT_EQ(findInfoRegion(regions, CPoint(X2 - 20, Y1 + 7))->kind, kInfoRegionListen);
  EXPECT_EQ(findInfoRegion(regions, CPoint(X1 + 100, Y1 + 7))->kind, kInfoRegionFrequency);
  EXPECT_EQ(findInfoRegion(regions, CPoint(X1 + 1, Y1 + 1))->kind, kInfoRegionBox);
  // The right edge is outside the box: a press exactly at X2 finds no region, and the result is
  // null.
  EXPECT_EQ(findInfoRegion(regions, CPoint(X2, Y1)), nullptr);
}

TEST_F(BoxFixture, aQBandBoxSitsTwentyPixelsAboveItsHandleUnlessHeld) {
  setBand(1, 6, 500, 0, 4, 1, 0);  // Bandreject: Q only
  brInfoBoxBand b = band(1, kNotchFlags, CPoint(400, 150));
  drawInfoBox(&context, host, b, cache, regions);
  EXPECT_FLOAT_EQ(cache.bottom, 130);
  EXPECT_FLOAT_EQ((cache.left + cache.right) / 2, 400);
  EXPECT_EQ(kinds(regions),
            (std::vector<int32_t>{kInfoRegionBox, kInfoRegionTypeName, kInfoRegionBypass, kInfoRegionDelete,
                                  kInfoRegionFrequency, kInfoRegionListen, kInfoRegionQ, kInfoRegionBothChannels,
                                  kInfoRegionChannel1, kInfoRegionChannel2}));
  EXPECT_EQ(regions[6].valueText, "4.000");

  // While the button is held the box stays where it was; a stale cache is
  // placed anew even then.
  const CRect held = cache;
  // Placed anew, the box would end at 300 - 20 = 280; while held, the cached rectangle has to win
  // over the moved handle.
  b.holdInfoBox = true;
  b.handleY = 300;
  drawInfoBox(&context, host, b, cache, regions);
  EXPECT_EQ(cache, held);
  cache = CRect(1, 0, 0, 0);
  drawInfoBox(&context, host, b, cache, regions);
  EXPECT_FLOAT_EQ(cache.bottom, 280);
}

TEST_F(BoxFixture, drawnBoxesShowTheirPanelsAndToggles) {
  host.plain(kParamFilterCount, 3);
  setBand(1, 1, 120, 9, 0.71f, 1, 1);
  setBand(2, 8, 4000, -6, 0.71f, 1, 0);
  host.plain(bandParamIndex(2, kBandBypass), 1);
  host.plain(bandParamIndex(2, kBandOnCh2), 0);
  std::set<int32_t> touched{bandParamIndex(1, kBandGain)};
  brInfoBoxBand peak = band(1, kPeakingFlags, CPoint(150, 120));
  peak.touchedParams = &touched;
  drawInfoBox(&context, host, peak, cache, regions);
  // Copies, because the following draws overwrite both the cache and the region list.
  const CRect peakBox = cache;
  const std::vector<InfoRegion> peakRegions = regions;

  host.plain(kParamStereoMode, 1);  // M-S: the channel buttons are renamed
  cache = CRect(1, 0, 0, 0);
  drawInfoBox(&context, host, band(2, kShelfFlags, CPoint(560, 260)), cache, regions);
  const CRect shelfBox = cache;
  cache = CRect(1, 0, 0, 0);
  drawInfoBox(&context, host, band(0, kMasterFlags, CPoint(715, 190.5f)), cache, regions);
  ASSERT_TRUE(keepPicture(image, "info_boxes.png"));
  CRect detail = shelfBox;
  detail.inset(-4, -4);
  ASSERT_TRUE(saveZoomed(image, detail, 4, "info_box_zoomed.png"));
  EXPECT_FALSE(peakBox.intersects(shelfBox));

  // The bypass toggle of the bypassed shelf is filled, the peaking band's is
  // not; the "2x" stack toggle of the peaking band is filled.
  auto inside = [&](const CRect& r) {
    // Samples one pixel near the button's lower left corner. Blue tells the states apart: low on a
    // filled toggle, high on the light panel.
    return image.getPixel(static_cast<int>(r.left + 1), static_cast<int>(r.bottom - 3));
  };
  // The region list now belongs to the master gain box, so the shelf's bypass button is rebuilt
  // from its fixed offsets to the box's bottom right corner.
  CRect shelfBypass(shelfBox.right - 41, shelfBox.bottom - 17, shelfBox.right - 3, shelfBox.bottom - 2);
  CRect peakBypass = peakRegions[2].hitBox;
  CRect peakStack2 = peakRegions.back().hitBox;
  // The last region is the "4x" button, and "2x" lies two steps of 18 pixels to its left. The
  // stack parameter is 1 here, so its choices count from 0.
  peakStack2.offset(-36, 0);
  EXPECT_LT(inside(shelfBypass).blue, 150);
  EXPECT_GT(inside(peakBypass).blue, 200);
  EXPECT_LT(inside(peakStack2).blue, 150);
}
