// The parts of the drawing context that no backend changes: the font and pen
// state, the clip's extent without one, path checks and the kept layers. The
// pixels are drawn by cairoDrawContext.cpp (Linux) or gdiplusDrawContext.cpp
// (Windows).
#include "toolkit/CDrawContext.h"

#include <cmath>

#include "toolkit/drawingBackend.h"

using drawing::finite;

void CDrawContext::setFont(CFontRef newFont, float size, int style) {
  if (newFont) {
    // The name is copied into fontFamily, and font.family is pointed at that copy again below,
    // because the assignment may move its buffer. A null newFont keeps the current font and lets
    // size and style alone change it.
    fontFamily = newFont->family ? newFont->family : "Arial";
    font.size = newFont->size;
    font.style = newFont->style;
  }
  font.family = fontFamily.c_str();
  if (size > 0.0f) font.size = size;
  if (style >= 0) font.style = style;
}

float CDrawContext::getStringWidth(const char* text) { return measureText(text, font); }

CRect CDrawContext::wholeTarget() const {
  // In drawing units, not pixels: 600 pixels at scale 1.5 are 400 units wide.
  return CRect(0, 0, static_cast<float>(targetWidth) / scale, static_cast<float>(targetHeight) / scale);
}

void CDrawContext::lineTo(const CPoint& point) {
  drawLine(penPosition, point);
  penPosition = point;
}

bool CDrawContext::pathIsFinite(const CGraphicsPath& path) {
  // One bad number rejects the whole path; an empty path passes.
  for (const CGraphicsPath::Element& e : path.getElements()) {
    if (e.kind == CGraphicsPath::Element::kArc &&
        (!finite(e.box) || !std::isfinite(e.startAngle) || !std::isfinite(e.sweepAngle)))
      return false;
    if (e.kind == CGraphicsPath::Element::kLine && !finite(e.point)) return false;
  }
  return true;
}

void CDrawContext::resetState() {
  // Offset and clip are not touched here; CDrawLayer::begin sets them itself.
  frameColor = kBlackCColor;
  fillColor = kWhiteCColor;
  fontColor = kBlackCColor;
  lineWidth = 1.0f;
  setFont(kNormalFont);
  setDrawMode(kAntiAliasing);
  penPosition = CPoint();
}

// ---------------------------------------------------------------------------
bool CDrawLayer::isKeepable(const CRect& area, float scale) {
  // The picture must sit on whole pixels of the target at its scale.
  const auto whole = [scale](float v) {
    // At scale 1.25 an edge at 12 falls on pixel 15 and passes, while 10 falls on 12.5 and fails.
    // Infinity would equal its own floor, so finite(area) is tested first.
    const double device = static_cast<double>(v) * scale;
    return device == std::floor(device);
  };
  return !area.isEmpty() && finite(area) && scale > 0.0f && whole(area.left) && whole(area.top) && whole(area.right) &&
         whole(area.bottom);
}

CDrawContext* CDrawLayer::begin(const CRect& wanted, const CColor& backdrop, float scale) {
  // Cleared first, so that after a failed begin show() draws nothing instead of an outdated
  // picture.
  ready = false;
  if (!isKeepable(wanted, scale) || backdrop.alpha != 255) return nullptr;
  const int width = static_cast<int>(std::lround(static_cast<double>(wanted.width()) * scale));
  const int height = static_cast<int>(std::lround(static_cast<double>(wanted.height()) * scale));
  if (!image || image->getWidth() != width || image->getHeight() != height || !drawing ||
      drawing->getScale() != scale) {
    // The context was built on the old image, so it goes before that image is replaced.
    drawing.reset();
    image = std::make_unique<COffscreenImage>(width, height);
    if (!image->isValid()) {
      image.reset();
      return nullptr;
    }
    drawing = std::make_unique<CDrawContext>(*image, scale);
  }
  area = wanted;
  // The clip is reset and the backdrop painted without an offset. The offset set afterwards lets
  // callers keep their own coordinates: with area.left at 40, x = 40 lands in the image's first
  // column.
  drawing->setOffset(CPoint());
  drawing->resetClipRect();
  drawing->resetState();
  drawing->clearAll(backdrop);
  drawing->setOffset(CPoint(-area.left, -area.top));
  ready = true;
  // The layer keeps ownership; a later begin with another size or scale destroys this context.
  return drawing.get();
}

void CDrawLayer::show(CDrawContext& context) const {
  if (ready && image) context.copyImage(*image, CPoint(area.left, area.top));
}
