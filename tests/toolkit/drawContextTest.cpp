// The drawing context's geometry and colours, on whichever backend this build
// draws with. Pixels are checked where every rasteriser agrees: well inside
// or well outside a shape, and on exact pixel edges for rectangles. Smoothness
// is not checked (some GDI+ implementations draw shapes without
// antialiasing), so the colour tolerance is for blending only.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "tests/support/testPictures.h"
#include "toolkit/CDrawContext.h"

namespace {

constexpr int kTolerance = 8;  // per channel, for blending and rounding
constexpr CColor kRed{255, 0, 0, 255};
constexpr CColor kBlue{0, 0, 255, 255};
constexpr CColor kGreen{0, 255, 0, 255};

// The limit is inclusive and holds for each channel by itself: 247 passes for 255, 246 does not.
// Alpha counts like a colour.
bool near(const CColor& a, const CColor& b) {
  return std::abs(a.red - b.red) <= kTolerance && std::abs(a.green - b.green) <= kTolerance &&
         std::abs(a.blue - b.blue) <= kTolerance && std::abs(a.alpha - b.alpha) <= kTolerance;
}

// Makes a failed probe readable. With channels up to 255 the text is at most 20 characters, well
// within the buffer.
std::string describe(const CColor& c) {
  char text[48];
  std::snprintf(text, sizeof text, "(%d, %d, %d, %d)", c.red, c.green, c.blue, c.alpha);
  return text;
}

// Coordinates are pixels of the image, not units of the context, so a case drawn at scale 2 must
// double them.
struct Probe {
  int x;
  int y;
  CColor expected;
};

// A white picture that `draw` draws on, then the probes read back.
struct ShapeCase {
  const char* name;
  int width;
  int height;
  // Pixels per drawing unit. It applies to the context only: width and height above are already
  // pixels.
  float scale;
  std::function<void(CDrawContext&)> draw;
  std::vector<Probe> probes;
};

// GoogleTest finds this through the argument's namespace and prints the case's name in place of
// its raw bytes.
void PrintTo(const ShapeCase& c, std::ostream* out) { *out << c.name; }

class Shapes : public testing::TestWithParam<ShapeCase> {};

TEST_P(Shapes, landOnTheirPixels) {
  const ShapeCase& c = GetParam();
  COffscreenImage image(c.width, c.height);
  ASSERT_TRUE(image.isValid());
  {
    // The context ends with this block, before the picture is saved and probed. Clearing to opaque
    // white first means that an untouched pixel compares equal to W.
    CDrawContext context(image, c.scale);
    ASSERT_TRUE(context.isValid());
    context.clearAll(kWhiteCColor);
    c.draw(context);
  }
  keepPicture(image, (std::string("shape-") + c.name + ".png").c_str());
  for (const Probe& p : c.probes)
    EXPECT_PRED2(near, image.getPixel(p.x, p.y), p.expected)
        << "at (" << p.x << ", " << p.y << "): " << describe(image.getPixel(p.x, p.y));
}

const CColor W = kWhiteCColor;

INSTANTIATE_TEST_SUITE_P(
    DrawContext, Shapes,
    testing::Values(
        // Rectangles cover [left, right) x [top, bottom) exactly.
        ShapeCase{"fillRectCoversItsPixelsExactly",
                  20,
                  20,
                  1.0f,
                  [](CDrawContext& d) {
                    d.setFillColor(kRed);
                    // Left, top, right, bottom: columns 5 to 9 and rows 6 to 11 are filled. The
                    // probes take the first and last pixel inside and the neighbours just outside,
                    // so an error of one pixel fails.
                    d.fillRect(CRect(5, 6, 10, 12));
                  },
                  {{5, 6, kRed}, {9, 11, kRed}, {4, 6, W}, {10, 6, W}, {5, 5, W}, {5, 12, W}}},
        ShapeCase{"theOffsetMovesEveryShape",
                  20,
                  20,
                  1.0f,
                  [](CDrawContext& d) {
                    d.setOffset(CPoint(3, 4));
                    d.setFillColor(kRed);
                    // Moved by (3, 4) the square covers columns 3 and 4 and rows 4 and 5.
                    d.fillRect(CRect(0, 0, 2, 2));
                  },
                  {{3, 4, kRed}, {4, 5, kRed}, {2, 4, W}, {5, 4, W}, {3, 6, W}}},
        ShapeCase{"aScaledContextDrawsLargerNotBlurred",
                  20,
                  20,
                  2.0f,
                  [](CDrawContext& d) {
                    d.setFillColor(kRed);
                    // Units 2 to 5 become pixels 4 to 9. The neighbours at 3 and 10 must stay
                    // white, where a small picture enlarged with smoothing would leave mixed
                    // colours.
                    d.fillRect(CRect(2, 2, 5, 5));
                  },
                  {{4, 4, kRed}, {9, 9, kRed}, {3, 4, W}, {10, 9, W}, {9, 10, W}}},
        ShapeCase{"drawRectRunsAlongTheInnerEdge",
                  20,
                  20,
                  1.0f,
                  [](CDrawContext& d) {
                    d.setFrameColor(kBlue);
                    d.setLineWidth(2);
                    // The 2 pixel frame lies wholly inside the rectangle: columns 4 and 5 on the
                    // left, 14 and 15 on the right. A frame centred on the edge would colour
                    // columns 3 and 16 as well.
                    d.drawRect(CRect(4, 4, 16, 16));
                  },
                  {{4, 10, kBlue},
                   {5, 10, kBlue},
                   {14, 10, kBlue},
                   {15, 10, kBlue},
                   {10, 4, kBlue},
                   {10, 15, kBlue},
                   {3, 10, W},
                   {16, 10, W},
                   {6, 10, W},
                   {10, 10, W}}},
        // Whole-number coordinates are pixel centres for lines.
        ShapeCase{"aOnePixelLineCoversItsRow",
                  20,
                  20,
                  1.0f,
                  [](CDrawContext& d) {
                    d.setFrameColor(kBlue);
                    // The line runs through the middle of row 10, so at the default width it fills
                    // that row alone. Were whole numbers pixel edges, it would be spread over rows
                    // 9 and 10.
                    d.drawLine(CPoint(2, 10), CPoint(17, 10));
                  },
                  {{5, 10, kBlue}, {15, 10, kBlue}, {5, 9, W}, {5, 11, W}}},
        ShapeCase{"aScaledLineIsScaledInWidthToo",
                  40,
                  40,
                  2.0f,
                  [](CDrawContext& d) {
                    d.setFrameColor(kBlue);
                    d.setLineWidth(3);
                    // The centre of column 10 is at 10.5 units, which is 21 pixels at scale 2.
                    // Three units are 6 pixels, so the line covers 18 to 24, that is columns 18 to
                    // 23.
                    d.drawLine(CPoint(10, 2), CPoint(10, 17));
                  },
                  // 6 device pixels wide around device x = 21.
                  {{19, 20, kBlue}, {23, 20, kBlue}, {16, 20, W}, {26, 20, W}}},
        ShapeCase{"aZeroWidthLineDrawsNothing",
                  20,
                  20,
                  1.0f,
                  [](CDrawContext& d) {
                    d.setFrameColor(kBlue);
                    // Zero means no line at all here, although some drawing libraries take it as
                    // the thinnest line they can draw.
                    d.setLineWidth(0);
                    d.drawLine(CPoint(2, 10), CPoint(17, 10));
                  },
                  {{5, 10, W}, {15, 10, W}}},
        ShapeCase{"aFilledEllipseStaysInItsBox",
                  40,
                  40,
                  1.0f,
                  [](CDrawContext& d) {
                    d.setFillColor(kGreen);
                    // The circle has its centre at (20, 20) and radius 10. The pixel at (11, 11)
                    // is in the box, but its middle is about 12 from the centre, so it must stay
                    // white.
                    d.drawEllipse(CRect(10, 10, 30, 30), kDrawFilled);
                  },
                  {{20, 20, kGreen}, {12, 20, kGreen}, {20, 28, kGreen}, {11, 11, W}, {28, 28, W}, {8, 20, W}}},
        ShapeCase{"aStrokedEllipseLeavesItsMiddle",
                  40,
                  40,
                  1.0f,
                  [](CDrawContext& d) {
                    d.setFrameColor(kBlue);
                    // Three pixels are enough to cover each probed pixel whole, whether the curve
                    // runs along pixel edges or pixel centres.
                    d.setLineWidth(3);
                    d.drawEllipse(CRect(10, 10, 30, 30));
                  },
                  {{20, 20, W}, {20, 10, kBlue}, {30, 20, kBlue}, {20, 30, kBlue}, {10, 20, kBlue}, {20, 6, W}}},
        // Angles run clockwise from the positive x axis, y pointing down.
        ShapeCase{"aPieSliceOpensClockwiseOnScreen",
                  40,
                  40,
                  1.0f,
                  [](CDrawContext& d) {
                    d.setFillColor(kRed);
                    // The second angle is a sweep, not an end. From 0 through 90 the slice fills
                    // the lower right quarter, and a probe in each quarter tells a wrong direction
                    // from a wrong start.
                    d.drawArc(CRect(0, 0, 40, 40), 0, 90, kDrawFilled);
                  },
                  {{28, 28, kRed}, {12, 12, W}, {28, 12, W}, {12, 28, W}}},
        ShapeCase{"aNegativeSweepTurnsTheOtherWay",
                  40,
                  40,
                  1.0f,
                  [](CDrawContext& d) {
                    d.setFillColor(kRed);
                    // The same start with the sweep reversed fills the upper right quarter.
                    d.drawArc(CRect(0, 0, 40, 40), 0, -90, kDrawFilled);
                  },
                  {{28, 12, kRed}, {28, 28, W}, {12, 12, W}}},
        ShapeCase{"aStrokedArcIsOnlyItsCurve",
                  40,
                  40,
                  1.0f,
                  [](CDrawContext& d) {
                    d.setFrameColor(kBlue);
                    d.setLineWidth(3);
                    // From 180, which is the left, a quarter turn clockwise ends at the top. The
                    // probes at (12, 20) and (20, 12) lie where the two spokes of a pie slice
                    // would run, and (34, 34) lies on the opposite part of the circle.
                    d.drawArc(CRect(0, 0, 40, 40), 180, 90);
                  },
                  // The top-left quarter of the circle, no spokes to the centre.
                  {{6, 6, kBlue}, {34, 34, W}, {12, 20, W}, {20, 12, W}}},
        ShapeCase{"aStrokedPolygonStaysOpenAFilledOneCloses",
                  40,
                  40,
                  1.0f,
                  [](CDrawContext& d) {
                    d.setFrameColor(kBlue);
                    d.setLineWidth(2);
                    const std::vector<CPoint> open{{5, 5}, {35, 5}, {35, 35}};
                    // The last point isn't joined to the first: a closing side from (35, 35) to
                    // (5, 5) would run through the probe at (12, 12).
                    d.drawPolygon(open);
                    d.setFillColor(kGreen);
                    const std::vector<CPoint> triangle{{5, 20}, {20, 20}, {5, 35}};
                    // Filling closes the triangle, whose long side is x + y = 40. The probe at (8,
                    // 24) adds up to 32 and is inside, (18, 33) adds up to 51 and is outside.
                    d.drawPolygon(triangle, kDrawFilled);
                  },
                  {{20, 5, kBlue}, {35, 20, kBlue}, {12, 12, W}, {8, 24, kGreen}, {18, 33, W}}},
        ShapeCase{"aRoundRectPathFillsInsideItsCorners",
                  40,
                  40,
                  1.0f,
                  [](CDrawContext& d) {
                    CGraphicsPath path;
                    // With radius 10 the first corner's centre is (15, 15). The middle of pixel
                    // (6, 6) is about 12 away from it and stays white, while (6, 20) beside the
                    // straight edge is filled.
                    path.addRoundRect(CRect(5, 5, 35, 35), 10);
                    d.setFillColor(kGreen);
                    d.fillPath(path);
                  },
                  {{20, 20, kGreen}, {6, 20, kGreen}, {20, 6, kGreen}, {6, 6, W}, {34, 34, W}, {3, 20, W}}},
        ShapeCase{"theClipLimitsDrawingInTheContextsCoordinates",
                  20,
                  20,
                  1.0f,
                  [](CDrawContext& d) {
                    d.setOffset(CPoint(2, 0));
                    // The clip moves with the offset: units 3 to 8 become columns 5 to 9. Taken as
                    // plain pixels, it would let column 4 through and cut off column 9.
                    d.setClipRect(CRect(3, 4, 8, 9));
                    d.setFillColor(kRed);
                    // Far larger than the image, so the clip alone decides what is coloured.
                    d.fillRect(CRect(-100, -100, 100, 100));
                  },
                  {{5, 4, kRed}, {9, 8, kRed}, {4, 4, W}, {10, 4, W}, {5, 3, W}, {5, 9, W}}},
        ShapeCase{"resettingTheClipFreesTheWholeTarget",
                  20,
                  20,
                  1.0f,
                  [](CDrawContext& d) {
                    d.setClipRect(CRect(0, 0, 2, 2));
                    // Without the reset only the 2 x 2 corner would turn red, and the probe at
                    // (19, 19) would fail.
                    d.resetClipRect();
                    d.setFillColor(kRed);
                    d.fillRect(CRect(0, 0, 20, 20));
                  },
                  {{0, 0, kRed}, {19, 19, kRed}}},
        ShapeCase{"translucentFillsBlendOverWhatLiesBeneath",
                  20,
                  20,
                  1.0f,
                  [](CDrawContext& d) {
                    // An alpha of 128 is about half: green and blue fall from 255 to 255 - 128 =
                    // 127, red stays at 255, and the result is as opaque as the white beneath.
                    d.setFillColor(CColor{255, 0, 0, 128});
                    d.fillRect(CRect(0, 0, 10, 20));
                  },
                  {{5, 5, CColor{255, 127, 127, 255}}, {15, 5, W}}},
        // Shapes with coordinates that are not numbers are skipped, and the
        // context keeps drawing.
        ShapeCase{"nonFiniteShapesAreSkippedAndDrawingGoesOn",
                  20,
                  20,
                  1.0f,
                  [](CDrawContext& d) {
                    const float nan = std::nanf("");
                    d.setFillColor(kRed);
                    d.setFrameColor(kRed);
                    // The bad shapes are all red, so any that is drawn after all, or is taken to
                    // start at 0, can show up at the probes (2, 2) and (8, 8).
                    d.fillRect(CRect(nan, 0, 10, 10));
                    d.drawLine(CPoint(0, nan), CPoint(10, 10));
                    d.drawEllipse(CRect(0, 0, INFINITY, 10), kDrawFilled);
                    d.drawArc(CRect(0, 0, 10, 10), nan, 90, kDrawFilled);
                    CGraphicsPath path;
                    path.addLine(CPoint(nan, 1));
                    d.fillPath(path);
                    d.drawText("x", CPoint(nan, 0), kStandardFontNormal);
                    d.setFillColor(kBlue);
                    // The good shape comes last on purpose. A cairo context that has once met an
                    // error ignores all later drawing, so this blue square shows that the bad
                    // values never got that far.
                    d.fillRect(CRect(15, 15, 20, 20));
                  },
                  {{2, 2, W}, {8, 8, W}, {17, 17, kBlue}}}));

TEST(OffscreenImage, sizesOutOfRangeMakeAnInvalidImageThatDrawsNothing) {
  // Zero, negative and too large, with the fault in the width in some pairs and in the height in
  // others; the 10 beside it is a valid size.
  for (const auto& [w, h] : std::vector<std::pair<int, int>>{{0, 10}, {10, -1}, {20000, 10}, {10, 16385}}) {
    COffscreenImage image(w, h);
    EXPECT_FALSE(image.isValid()) << w << " x " << h;
    EXPECT_EQ(image.getWidth(), 0);
    // A context on an invalid image can still be made and called. Drawing has no effect, and
    // questions get neutral answers: width 0, a transparent pixel, false for the save.
    CDrawContext context(image);
    EXPECT_FALSE(context.isValid());
    context.setFillColor(kRed);
    context.fillRect(CRect(0, 0, 5, 5));
    context.drawText("text", CPoint(0, 0), kStandardFontNormal);
    EXPECT_EQ(context.measureText("text", kStandardFontNormal), 0.0f);
    EXPECT_EQ(image.getPixel(0, 0), kTransparentCColor);
    EXPECT_FALSE(image.saveToPNG("never.png"));
  }
}

TEST(OffscreenImage, startsTransparentAndReadsBackStraightAlpha) {
  COffscreenImage image(8, 8);
  ASSERT_TRUE(image.isValid());
  EXPECT_EQ(image.getPixel(3, 3), kTransparentCColor);
  {
    CDrawContext context(image);
    // Straight alpha means that the colour comes back as it was set, not multiplied by its alpha,
    // which would give about (100, 50, 25). A backend that stores the product in bytes loses a
    // little: 200 is kept as 100 and returns as 199, hence the tolerance.
    context.setFillColor(CColor{200, 100, 50, 128});
    context.fillRect(CRect(0, 0, 4, 8));
    context.setFillColor(kBlue);
    context.fillRect(CRect(4, 0, 8, 8));
  }
  EXPECT_PRED2(near, image.getPixel(1, 1), (CColor{200, 100, 50, 128}));
  // Opaque colours need no such conversion and must match exactly.
  EXPECT_EQ(image.getPixel(6, 6), kBlue);
  // Outside the image: transparent, not a neighbour.
  EXPECT_EQ(image.getPixel(-1, 0), kTransparentCColor);
  // Column 8 is the first one past a width of 8. Read without a range check, it could give the
  // first pixel of the next row.
  EXPECT_EQ(image.getPixel(8, 0), kTransparentCColor);
}

TEST(OffscreenImage, savesAPngFileAndFailsOnAFolderThatIsNotThere) {
  COffscreenImage image(6, 4);
  {
    CDrawContext context(image);
    context.clearAll(kRed);
  }
  const std::string path = testing::TempDir() + "drawContextSave.png";
  // A file left by an earlier run must not pass for the one saved now.
  std::remove(path.c_str());
  ASSERT_TRUE(image.saveToPNG(path.c_str()));
  FILE* file = std::fopen(path.c_str(), "rb");
  ASSERT_NE(file, nullptr);
  // A PNG begins with an 8 byte signature, then the header chunk's length and type at 4 bytes
  // each, then the width in bytes 16 to 19 and the height in 20 to 23. These 24 bytes are all the
  // test needs.
  unsigned char head[24] = {};
  const size_t got = std::fread(head, 1, sizeof head, file);
  std::fclose(file);
  // Removed before the checks on its contents, so that a failing one leaves no file behind.
  std::remove(path.c_str());
  ASSERT_EQ(got, sizeof head);
  // The length is given because the bytes are not a terminated string.
  EXPECT_EQ(std::string(reinterpret_cast<char*>(head), 8), std::string("\x89PNG\r\n\x1a\n", 8));
  // The header chunk's width and height, big-endian.
  EXPECT_EQ(head[19], 6);
  EXPECT_EQ(head[23], 4);
  EXPECT_FALSE(image.saveToPNG((testing::TempDir() + "no-such-folder/x.png").c_str()));
}

TEST(DrawContext, clearAllIgnoresClipAndOffsetAndTheClipStaysAfterwards) {
  COffscreenImage image(10, 10);
  CDrawContext context(image);
  context.setOffset(CPoint(5, 5));
  context.setClipRect(CRect(0, 0, 2, 2));
  // With the offset and clip above, ordinary drawing could reach only columns and rows 5 and 6,
  // yet both far corners must turn blue.
  context.clearAll(kBlue);
  EXPECT_EQ(image.getPixel(0, 0), kBlue);
  EXPECT_EQ(image.getPixel(9, 9), kBlue);
  context.setFillColor(kRed);
  // The offset turns this into the whole 10 x 10 image, so only a clip that outlived clearAll()
  // can hold the red to pixels 5 and 6.
  context.fillRect(CRect(-5, -5, 5, 5));
  EXPECT_EQ(image.getPixel(5, 5), kRed);
  EXPECT_EQ(image.getPixel(4, 4), kBlue);
  EXPECT_EQ(image.getPixel(7, 7), kBlue);
}

TEST(DrawContext, imagesAreScaledIntoTheirDestinationAndCopiedWithinTheClip) {
  COffscreenImage source(2, 2);
  {
    CDrawContext context(source);
    const CColor colours[4] = {kRed, kGreen, kBlue, kBlackCColor};
    for (int i = 0; i < 4; ++i) {
      context.setFillColor(colours[i]);
      // One pixel for each colour, row by row: red and green above, blue and black below. Four
      // different colours show up a picture that is mirrored or turned.
      context.fillRect(CRect(i % 2, i / 2, i % 2 + 1, i / 2 + 1));
    }
  }
  COffscreenImage target(40, 40);
  CDrawContext context(target);
  context.clearAll(kWhiteCColor);
  // Nearest pixel: each source pixel becomes a 10 x 10 block.
  context.drawImage(source, CRect(0, 0, 20, 20), kImageFilterFast);
  // The blocks meet at 10, so 4 and 15 are well inside them on any backend.
  EXPECT_PRED2(near, target.getPixel(4, 4), kRed);
  EXPECT_PRED2(near, target.getPixel(15, 4), kGreen);
  EXPECT_PRED2(near, target.getPixel(4, 15), kBlue);
  EXPECT_PRED2(near, target.getPixel(15, 15), kBlackCColor);
  EXPECT_EQ(target.getPixel(25, 5), kWhiteCColor);
  // The smooth filter, as supersampled drawings use it: shrinking keeps
  // each area's colour, and nothing lands outside the destination.
  COffscreenImage large(40, 40);
  {
    CDrawContext context(large);
    context.clearAll(kBlue);
    context.setFillColor(kRed);
    context.fillRect(CRect(0, 0, 20, 40));
  }
  // Four source pixels go into one. The seam at source column 20 lands at 20 + 20 / 4 = 25, and
  // the probes at 22 and 27 keep clear of it, because the filter may mix the colours there.
  context.drawImage(large, CRect(20, 0, 30, 10));
  EXPECT_PRED2(near, target.getPixel(22, 5), kRed);
  EXPECT_PRED2(near, target.getPixel(27, 5), kBlue);
  EXPECT_EQ(target.getPixel(30, 5), kWhiteCColor);
  EXPECT_EQ(target.getPixel(25, 10), kWhiteCColor);
  // A copy replaces what lies beneath, transparency included, but only
  // within the clip.
  COffscreenImage clear(10, 10);
  // Columns 0 to 4 from row 20 down. The copy below covers columns 0 to 9 and rows 25 to 34, so
  // (7, 27) is in the copy but outside the clip, and (2, 22) is in the clip but above the copy.
  context.setClipRect(CRect(0, 20, 5, 40));
  // Blending a fully transparent image would change nothing, so a transparent pixel afterwards
  // proves that the target was replaced.
  context.copyImage(clear, CPoint(0, 25));
  EXPECT_EQ(target.getPixel(2, 27), kTransparentCColor);
  EXPECT_EQ(target.getPixel(7, 27), kWhiteCColor);
  EXPECT_EQ(target.getPixel(2, 22), kWhiteCColor);
}

TEST(DrawContext, aKeptLayerShowsTheSamePixelsAsDrawingThemAgain) {
  // The same commands serve both ways of drawing. Curves, a fractional line width and text give
  // partly covered edge pixels, where a difference in position or blending would show first.
  const auto scene = [](CDrawContext& d) {
    d.setFillColor(kGreen);
    d.drawEllipse(CRect(12, 12, 28, 26), kDrawFilled);
    d.setFrameColor(kBlue);
    d.setLineWidth(1.5f);
    d.drawArc(CRect(10, 10, 30, 30), 30, 200);
    d.drawText("Ag", CPoint(12, 14), kStandardFontNormal);
  };
  for (float scale : {1.0f, 2.0f}) {
    const int side = static_cast<int>(40 * scale);
    COffscreenImage direct(side, side), viaLayer(side, side);
    CDrawLayer layer;
    {
      CDrawContext context(direct, scale);
      context.clearAll(kWhiteCColor);
      // The arc's box is the layer's whole area, so its stroke reaches past the edge. The layer
      // cuts that off at its bounds, and the direct drawing needs the same clip to match.
      context.setClipRect(CRect(10, 10, 30, 30));
      scene(context);
    }
    {
      CDrawContext context(viaLayer, scale);
      context.clearAll(kWhiteCColor);
      // The layer starts from the same opaque white as the target, so edge pixels blend with the
      // same colour in both. Its context takes the target's coordinates, which lets the scene run
      // unchanged.
      CDrawContext* drawing = layer.begin(CRect(10, 10, 30, 30), kWhiteCColor, scale);
      ASSERT_NE(drawing, nullptr);
      scene(*drawing);
      // A layer is ready for the scale it was begun at. There is no closing call between drawing
      // and show().
      ASSERT_TRUE(layer.isReadyAt(scale));
      layer.show(context);
    }
    int differing = 0;
    for (int y = 0; y < side; ++y)
      for (int x = 0; x < side; ++x)
        if (!(direct.getPixel(x, y) == viaLayer.getPixel(x, y))) ++differing;
    // Compared without tolerance: a kept layer must not be told apart from a fresh drawing by even
    // one level.
    EXPECT_EQ(differing, 0) << "at scale " << scale;
  }
  CDrawLayer layer;
  // A layer is refused when its bounds fall between whole units or its background is translucent.
  // The caller gets null and the layer stays unready.
  EXPECT_EQ(layer.begin(CRect(0.5f, 0, 10, 10), kWhiteCColor), nullptr);
  EXPECT_EQ(layer.begin(CRect(0, 0, 10, 10), CColor{255, 255, 255, 128}), nullptr);
  EXPECT_FALSE(layer.isReady());
}

// Where a text's ink lies: the box around every pixel that is not white.
struct Ink {
  // The start values lie beyond any pixel, so the first one found sets all four sides. If none is
  // found, count stays 0 and the box is inside out, which is why the test checks the count first.
  int left = 1 << 30, top = 1 << 30, right = -1, bottom = -1;
  int count = 0;
};

// The box is inclusive on all sides, in image pixels. Faint edge pixels within kTolerance of white
// are not counted as ink.
Ink inkOf(const COffscreenImage& image) {
  Ink ink;
  for (int y = 0; y < image.getHeight(); ++y)
    for (int x = 0; x < image.getWidth(); ++x)
      if (!near(image.getPixel(x, y), kWhiteCColor)) {
        ink.left = std::min(ink.left, x);
        ink.right = std::max(ink.right, x);
        ink.top = std::min(ink.top, y);
        ink.bottom = std::max(ink.bottom, y);
        ++ink.count;
      }
  return ink;
}

TEST(Text, measuresGrowWithTheTextAndTheFontAndBothRenderingsAgreeClosely) {
  COffscreenImage image(10, 10);
  CDrawContext context(image);
  const CFontDesc big{"Arial", 24.0f, kNormalFace};
  const float one = context.measureText("Frequency", kStandardFontNormal);
  EXPECT_GT(one, 40.0f);
  EXPECT_LT(one, 65.0f);
  EXPECT_GT(context.measureText("Frequency 20 Hz", kStandardFontNormal), one);
  EXPECT_GT(context.measureText("WWW", kStandardFontNormal), context.measureText("iii", kStandardFontNormal));
  // Twice the font size must give twice the width, within a tenth of the small text's width, since
  // fitting letters to the pixel grid can shift their advances a little.
  EXPECT_NEAR(context.measureText("Frequency", big), 2 * one, 0.1 * one);
  EXPECT_NEAR(context.measureText("Frequency", kStandardFontNormal, kTextAntiAlias), one, 0.1 * one);
  EXPECT_GT(context.measureText("Bold", CFontDesc{"Arial", 12.0f, kBoldFace}),
            context.measureText("Bold", kStandardFontNormal));
  // Trailing spaces take room, as in a text field before the caret.
  EXPECT_GT(context.measureText("a  ", kStandardFontNormal), context.measureText("a", kStandardFontNormal));
  EXPECT_EQ(context.measureText("", kStandardFontNormal), 0.0f);
  // A null text measures like an empty one.
  EXPECT_EQ(context.measureText(nullptr, kStandardFontNormal), 0.0f);
  // The design line spacing of an Arial-metric face: 1.15 em.
  EXPECT_NEAR(context.getLineHeight(kStandardFontNormal), 13.8f, 0.5f);
  // The same factor at 24 units: 24 x 1.15 = 27.6.
  EXPECT_NEAR(context.getLineHeight(big), 27.6f, 1.0f);
  // Unknown families and absurd sizes still measure, without failing.
  EXPECT_GT(context.measureText("x", CFontDesc{"No Such Family 123", 12.0f, kNormalFace}), 0.0f);
  // A size that is not a number must still give a real width. The comparison would fail if the NaN
  // came through, as any comparison with NaN is false.
  EXPECT_GT(context.measureText("x", CFontDesc{"Arial", std::nanf(""), kNormalFace}), 0.0f);
  EXPECT_GE(context.getLineHeight(CFontDesc{"Arial", -3.0f, kNormalFace}), 0.0f);
}

TEST(Text, inkLiesInTheLineBoxFromTheTopLeftCornerInTheFontColour) {
  for (CTextRendering rendering : {kTextGridFit, kTextAntiAlias}) {
    for (float scale : {1.0f, 2.0f}) {
      const int w = static_cast<int>(120 * scale), h = static_cast<int>(40 * scale);
      COffscreenImage image(w, h);
      float width = 0, lineHeight = 0;
      {
        CDrawContext context(image, scale);
        context.clearAll(kWhiteCColor);
        context.setFontColor(kRed);
        // The offset of 5 and the text's own x of 5 put its left edge at 10, the figure used in
        // the bounds below. It also shows that text follows the offset as shapes do.
        context.setOffset(CPoint(5, 0));
        context.drawText("Hg 1 kHz", CPoint(5, 10), kStandardFontNormal, rendering);
        width = context.measureText("Hg 1 kHz", kStandardFontNormal, rendering);
        lineHeight = context.getLineHeight(kStandardFontNormal);
      }
      const Ink ink = inkOf(image);
      SCOPED_TRACE(testing::Message() << "rendering " << rendering << ", scale " << scale);
      // Enough ink to make the box meaningful before its sides are compared.
      ASSERT_GT(ink.count, 20);
      // One pixel of overhang to the left is allowed at either scale. At scale 2 the ink must
      // start between 19 and 24.
      EXPECT_GE(ink.left, std::floor(10 * scale) - 1);
      EXPECT_LE(ink.left, (10 + 2) * scale);
      EXPECT_LE(ink.right, (10 + width + 1) * scale);
      // The ink may end up to 3 units short of the measured width, because a letter's advance
      // includes the empty space at its side.
      EXPECT_GE(ink.right, (10 + width - 3) * scale);
      // The y given to drawText is the top of the line box, not the baseline. Were it the
      // baseline, the capitals would stand above 10 and fail here.
      EXPECT_GE(ink.top, 10 * scale);
      EXPECT_LE(ink.top, (10 + 4) * scale);
      EXPECT_LE(ink.bottom, (10 + lineHeight) * scale);
      // The descender of g goes below the baseline, well under the cap tops.
      EXPECT_GE(ink.bottom, (10 + 10) * scale);
      // The darkest pixel is the font colour.
      int reddest = 255;
      for (int y = ink.top; y <= ink.bottom; ++y)
        for (int x = ink.left; x <= ink.right; ++x) {
          const CColor c = image.getPixel(x, y);
          // Red text over white keeps a high red channel while green falls from 255 towards 0 as
          // the letter covers more of the pixel, so the lowest green marks the fullest ink. The
          // test on red keeps black or blue text from passing, since their green is low too.
          if (c.green < reddest && c.red > 200) reddest = c.green;
        }
      EXPECT_LE(reddest, kTolerance);
    }
  }
}

}  // namespace
