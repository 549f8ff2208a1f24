// Drawing-helper pictures that hold only where shapes are antialiased and
// text advances are fractional (cairo and pango; GDI+ on Windows itself, not
// under wine, whose GDI+ draws aliased shapes and whole-pixel advances). The
// Windows build leaves this file out (linux-only).
#include <gtest/gtest.h>

#include "tests/ui/display/drawingCanvas.h"
#include "ui/display/brDrawing.h"

TEST(Fonts, arialResolvesToAMetricCompatibleFace) {
  Canvas canvas;
  CFontDesc twenty{"Arial", 20, kNormalFace};
  // Arial's digits advance 1139/2048 em and its lines are 2355/2048 em apart.
  EXPECT_NEAR(canvas.context.measureText("0000000000", twenty, kTextAntiAlias), 10 * 20 * 1139.0 / 2048, 0.5);
  for (CFontRef font :
       {kNormalFontVeryBig, kNormalFontBig, kNormalFont, kNormalFontSmall, kNormalFontSmaller, kNormalFontVerySmall})
    EXPECT_NEAR(canvas.context.getLineHeight(*font), font->size * 2355.0 / 2048, 0.3) << font->size;
  canvas.context.setFont(kNormalFontSmall);
  EXPECT_FLOAT_EQ(canvas.context.getFontSize(), 11);
  canvas.context.setFont(kNormalFontSmall, 0, kBoldFace);
  EXPECT_GT(canvas.context.getStringWidth("Width:"), canvas.context.measureText("Width:", kStandardFontSmall));
}

TEST(RoundRect, cornersFollowTheRadiusAndTheShapeSitsOnePixelUp) {
  struct Case {
    float radius;
    bool cornerFilled;
  } cases[] = {{0, true}, {8, false}};
  for (const Case& c : cases) {
    Canvas canvas;
    canvas.context.setFillColor(kBlackCColor);
    drawRoundRect(&canvas.context, CRect(20, 20, 60, 60), c.radius, kDrawFilled);
    EXPECT_EQ(canvas.image.getPixel(40, 40), kBlackCColor) << c.radius;
    EXPECT_EQ(canvas.image.getPixel(21, 20) == kBlackCColor, c.cornerFilled) << c.radius;
    // One pixel up: edges at y 19 and 59 on pixel centres half cover those
    // rows and leave row 60 alone.
    EXPECT_NE(canvas.image.getPixel(40, 19), kWhiteCColor) << c.radius;
    EXPECT_EQ(canvas.image.getPixel(40, 18), kWhiteCColor) << c.radius;
    EXPECT_NE(canvas.image.getPixel(40, 59), kWhiteCColor) << c.radius;
    EXPECT_EQ(canvas.image.getPixel(40, 60), kWhiteCColor) << c.radius;
  }
  Canvas outlined;
  outlined.context.setFrameColor(kBlackCColor);
  outlined.context.setFillColor(CColor{255, 0, 0, 255});
  drawRoundRect(&outlined.context, CRect(20, 20, 60, 60), 4, kDrawStroked);
  EXPECT_EQ(outlined.image.getPixel(40, 40), kWhiteCColor);  // outline only
  EXPECT_NE(outlined.image.getPixel(40, 19), kWhiteCColor);
}
