#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>

#include "tests/support/guiTestSupport.h"
#include "tests/support/testPictures.h"
#include "tests/ui/display/drawingCanvas.h"
#include "ui/display/brDrawing.h"

TEST(TextPlacement, verticalAndHorizontalOffsets) {
  // A 14-pixel line in a 15-pixel box: (15 - 0.96 * 14) / 2.
  EXPECT_NEAR(textVerticalOffset(15, 14), 0.78f, 1e-6);
  EXPECT_FLOAT_EQ(textHorizontalOffset(100, 40, kLeftText), 0);
  EXPECT_FLOAT_EQ(textHorizontalOffset(100, 40, kCenterText), 30);
  EXPECT_FLOAT_EQ(textHorizontalOffset(100, 40, kRightText), 60);
  // Right-aligned text as wide as its box starts at the box's left edge; wider
  // text starts left of it.
  EXPECT_FLOAT_EQ(textHorizontalOffset(100, 100, kRightText), 0);
  EXPECT_FLOAT_EQ(textHorizontalOffset(100, 120, kCenterText), -10);
}

TEST(TextPaths, bothPathsDrawInsideTheirRectangle) {
  for (CFontRef font : {kNormalFontBig, kNormalFontVeryBig}) {
    Canvas canvas;
    canvas.context.setFont(font);
    CRect box(20, 20, 200, 60);
    drawTextInRect(&canvas.context, "Tonalith", box, kCenterText);
    EXPECT_TRUE(canvas.anyInk(box)) << font->size;
    EXPECT_FALSE(canvas.anyInk(CRect(0, 0, 240, 18))) << font->size;
    // Drawing leaves the context's font and colours as they were.
    EXPECT_EQ(canvas.context.getFontSize(), font->size);
    EXPECT_EQ(canvas.context.getFontColor(), kBlackCColor);
  }
}

TEST(TextPaths, largeTextIsClippedToItsBoxSmallTextIsNot) {
  const char* longText = "Tonalith Tonalith Tonalith";
  CRect box(10, 20, 70, 44);
  CRect rightOfBox(71, 0, 240, 80);

  Canvas large;
  large.context.setFont(kNormalFontVeryBig);
  drawTextInRect(&large.context, longText, box, kLeftText);
  ASSERT_TRUE(keepPicture(large.image, "text_supersampled.png"));
  EXPECT_TRUE(large.anyInk(box));
  EXPECT_FALSE(large.anyInk(rightOfBox));

  Canvas small;
  small.context.setFont(kNormalFontBig);  // exactly 14: the direct path
  drawTextInRect(&small.context, longText, box, kLeftText);
  ASSERT_TRUE(keepPicture(small.image, "text_direct.png"));
  EXPECT_TRUE(small.anyInk(box));
  EXPECT_TRUE(small.anyInk(rightOfBox));

  Canvas between;
  between.context.setFont(kNormalFontBig, 14.5f);  // just above 14: supersampled
  drawTextInRect(&between.context, longText, box, kLeftText);
  EXPECT_FALSE(between.anyInk(rightOfBox));
}

TEST(TextPaths, emptyTextDrawsNothing) {
  for (CFontRef font : {kNormalFont, kNormalFontVeryBig}) {
    Canvas canvas;
    canvas.context.setFont(font);
    drawTextInRect(&canvas.context, "", CRect(10, 10, 200, 60), kCenterText);
    drawTextInRect(&canvas.context, nullptr, CRect(10, 10, 200, 60), kCenterText);
    EXPECT_FALSE(canvas.anyInk(CRect(0, 0, 240, 80))) << font->size;
  }
}

// A context at a scale is the same drawing at more pixels. Supersampled
// text at 2 matches the same text with every number doubled at 1: its image
// is made at the scaled resolution and only ever reduced. Made at the
// unscaled resolution and enlarged, it would be blurred instead.
TEST(ScaledContext, supersampledTextIsMadeAtTheScaledResolution) {
  auto scene = [](CDrawContext& c, float k) {
    c.setFillColor(kWhiteCColor);
    c.fillRect(CRect(0, 0, 240 * k, 80 * k));
    c.setFontColor(CColor{51, 51, 51, 255});
    c.setFont(kNormalFontVeryBig, 18 * k);
    drawTextInRect(&c, "Tonalith", CRect(10 * k, 8 * k, 140 * k, 40 * k), kLeftText);
  };
  COffscreenImage scaled(480, 160), doubled(480, 160);
  {
    CDrawContext c(scaled, 2.0f);
    EXPECT_EQ(c.getScale(), 2.0f);
    EXPECT_EQ(c.getClipRect(), CRect(0, 0, 240, 80));
    scene(c, 1);
  }
  {
    CDrawContext c(doubled);
    scene(c, 2);
  }
  int worst = 0;
  for (int y = 0; y < 160; ++y)
    for (int x = 0; x < 480; ++x) {
      const CColor a = scaled.getPixel(x, y), b = doubled.getPixel(x, y);
      worst = std::max({worst, std::abs(a.red - b.red), std::abs(a.green - b.green), std::abs(a.blue - b.blue)});
    }
  EXPECT_LE(worst, 2);
  // Nonsense scales draw unscaled.
  for (float bad : {0.0f, -1.0f, 100.0f, std::nanf("")}) {
    CDrawContext c(scaled, bad);
    EXPECT_EQ(c.getScale(), 1.0f) << bad;
  }
}

namespace {

// Rows of a text button at `scale` where the text's ink and the outline's
// bottom edge lie, measured column by column on two renders: the outline
// alone, and the outline with the text.
struct ButtonRows {
  int textBottom = -1;       // lowest row of the text's ink
  int outlineBottomTop = 0;  // highest row of the bottom edge, in the same column
  int textTop = 1 << 20;     // highest row of the text's ink
  int outlineTopBottom = 0;  // lowest row of the top edge, in the same column
};

int darkness(const CColor& c) { return 255 - (c.red + c.green + c.blue) / 3; }

ButtonRows measureButton(const char* text, const CRect& box, float scale) {
  const int w = static_cast<int>(std::ceil((box.right + 4) * scale));
  const int h = static_cast<int>(std::ceil((box.bottom + 4) * scale));
  auto render = [&](const char* t) {
    auto image = std::make_unique<COffscreenImage>(w, h);
    CDrawContext context(*image, scale);
    context.setFillColor(kWhiteCColor);
    context.fillRect(CRect(0, 0, box.right + 4, box.bottom + 4));
    drawTextButton(&context, t, false, inkColour, accentColour, box);
    return image;
  };
  const auto outline = render("");
  const auto withText = render(text);
  ButtonRows rows;
  const int middle = static_cast<int>((box.top + box.bottom) / 2 * scale);
  for (int x = static_cast<int>((box.left + 2) * scale); x < static_cast<int>((box.right - 3) * scale); ++x) {
    int bottom = -1, top = 1 << 20;
    for (int y = 0; y < h; ++y)
      if (darkness(withText->getPixel(x, y)) - darkness(outline->getPixel(x, y)) > 64) {
        bottom = std::max(bottom, y);
        top = std::min(top, y);
      }
    if (bottom < 0) continue;
    int edge = h;
    for (int y = middle; y < h; ++y)
      if (darkness(outline->getPixel(x, y)) > 64) {
        edge = y;
        break;
      }
    int topEdge = -1;
    for (int y = middle; y >= 0; --y)
      if (darkness(outline->getPixel(x, y)) > 64) {
        topEdge = y;
        break;
      }
    if (bottom > rows.textBottom) {
      rows.textBottom = bottom;
      rows.outlineBottomTop = edge;
    }
    if (top < rows.textTop) {
      rows.textTop = top;
      rows.outlineTopBottom = topEdge;
    }
  }
  return rows;
}

}  // namespace

// Descenders ("bypass", "Asym") keep a clear pixel row above the outline's
// bottom edge, and ascenders one below its top edge, at every editor size:
// for the rows' 15-pixel buttons and the information box's bottom strip.
TEST(TextButton, textClearsTheOutlineAtEverySize) {
  for (float scale : {1.0f, 1.25f, 1.5f, 1.75f, 2.0f, 2.5f, 3.0f})
    for (const CRect& box : {CRect(10, 10, 50, 25), CRect(10, 9.6f, 50, 24.6f)})
      for (const char* text : {"bypass", "Asym", "delete", "Hard"}) {
        const ButtonRows r = measureButton(text, box, scale);
        ASSERT_GE(r.textBottom, 0) << text << " drew nothing";
        EXPECT_GE(r.outlineBottomTop - r.textBottom, 2) << text << " at " << scale << " touches the bottom edge";
        EXPECT_GE(r.textTop - r.outlineTopBottom, 2) << text << " at " << scale << " touches the top edge";
      }
}
