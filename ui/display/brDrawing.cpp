/*
 * Draws rounded boxes, single lines of text and small text buttons onto a drawing context, with
 * every position worked out from the rectangle passed in. The button sets the font, colours and
 * line width on the context first and then calls the box routine and the text routine, so those
 * take their look from the context's state. Text goes one of two ways by font size: straight onto
 * the context, or through a temporary image that is scaled into place.
 */
#include "ui/display/brDrawing.h"

#include <cmath>

#include "toolkit/CGraphicsPath.h"

// The context adds its own origin offset to every position, so the routines
// here work in the context's coordinates as they stand.

void drawRoundRect(CDrawContext* context, const CRect& rect, float radius, int style) {
  if (!context || !context->isValid()) return;
  float x1 = rect.left, x2 = rect.right;
  float y1 = rect.top - 1, y2 = rect.bottom - 1;
  float d = 2 * radius;
  CGraphicsPath path;
  path.addArc(x1, y1, d, d, 180, 90);
  path.addArc(x2 - d, y1, d, d, 270, 90);
  path.addArc(x2 - d, y2 - d, d, d, 0, 90);
  path.addArc(x1, y2 - d, d, d, 90, 90);
  path.closeFigure();
  if (style == kDrawFilled || style == kDrawFilledAndStroked) context->fillPath(path);
  if (style == kDrawStroked || style == kDrawFilledAndStroked) context->strokePath(path);
}

float textHorizontalOffset(float boxWidth, float textWidth, int alignment) {
  if (alignment == kCenterText) return (boxWidth - textWidth) * 0.5f;
  if (alignment == kRightText) return boxWidth - textWidth;
  return 0.0f;
}

float textVerticalOffset(float boxHeight, float lineHeight) { return (boxHeight - 0.96f * lineHeight) * 0.5f; }

void drawTextInRect(CDrawContext* context, const char* text, const CRect& rect, int alignment) {
  if (!context || !context->isValid() || !text) return;
  const CFontDesc& font = context->getFont();
  float width = rect.width(), height = rect.height();
  if (font.size <= kDirectTextMaxSize) {
    float w = context->measureText(text, font, kTextGridFit);
    float h = context->getLineHeight(font);
    CPoint at(rect.left + textHorizontalOffset(width, w, alignment), rect.top + textVerticalOffset(height, h));
    context->drawText(text, at, font, kTextGridFit);
    return;
  }
  CFontDesc doubled = font;
  doubled.size = font.size * 2;
  float w = context->measureText(text, doubled, kTextAntiAlias) + 1;
  float h = context->getLineHeight(doubled);
  // At the context's scale, so that the image is only ever reduced.
  const float scale = context->getScale();
  COffscreenImage image(static_cast<int>(std::floor(2 * width * scale + 0.5f)),
                        static_cast<int>(std::floor(2 * height * scale + 0.5f)));
  if (!image.isValid()) return;
  {
    // The inner block ends the image's context before the image itself is drawn. All measures in
    // here are twice those of the rectangle.
    CDrawContext imageContext(image, scale);
    imageContext.setFontColor(context->getFontColor());
    CPoint at(textHorizontalOffset(2 * width, w, alignment), textVerticalOffset(2 * height, h));
    imageContext.drawText(text, at, doubled, kTextAntiAlias);
  }
  context->drawImage(image, rect, kImageFilterHighQuality);
}

void drawTextButton(CDrawContext* context, const char* text, bool selected, const CColor& lineColour,
                    const CColor& fillColour, const CRect& rect) {
  if (!context) return;
  auto round = [](float v) { return std::floor(v + 0.5f); };
  CRect r(round(rect.left), round(rect.top), round(rect.right), round(rect.bottom));
  context->setDrawMode(kAntiAliasing);
  context->setFont(kNormalFontVerySmall);
  context->setFontColor(lineColour);
  context->setFrameColor(lineColour);
  context->setFillColor(fillColour);
  context->setLineWidth(0.75f);
  // Allows for the pixel by which drawRoundRect lifts its shape: a button from y 10 to 30 gets an
  // outline from 11 to 29.
  drawRoundRect(context, CRect(r.left, r.top + 2, r.right - 1, r.bottom), 1.5f,
                selected ? kDrawFilledAndStroked : kDrawStroked);
  drawTextInRect(context, text, CRect(r.left, r.top + 1, r.right, r.bottom - 2), kCenterText);
}
