/*
 * Draws shapes, text and images with cairo and Pango into an offscreen ARGB image, and keeps
 * finished pictures for reuse. Shape methods add the offset to their coordinates, build a cairo
 * path and paint it with the current colours, leaving the path empty for the next shape. The path
 * survives cairo_restore(), so curves are built under a temporary transform and painted after it
 * is undone. Text goes through two cached Pango layouts, one per rendering mode. CDrawLayer hands
 * out a context on its own image in begin(), and show() copies that image into another context.
 */
#include "platform/gui/CDrawContext.h"

#include <cairo.h>
#include <pango/pangocairo.h>

#include <cmath>
#include <cstring>

namespace {

constexpr double kPi = 3.14159265358979323846;
// Whole-number coordinates on pixel centres (see the header).
constexpr double kPixelCentre = 0.5;
constexpr int kMaxImageSide = 16384;
constexpr float kMinScale = 0.25f;
constexpr float kMaxScale = 16.0f;

double toRadians(double degrees) { return degrees * kPi / 180.0; }

// Cairo drops into a lasting error state on a coordinate that is not a
// number, which would lose the rest of the redraw; such shapes are skipped.
bool finite(const CPoint& p) { return std::isfinite(p.x) && std::isfinite(p.y); }
bool finite(const CRect& r) {
  return std::isfinite(r.left) && std::isfinite(r.top) && std::isfinite(r.right) && std::isfinite(r.bottom);
}

// The caller frees the result. An absolute size counts in units of 1 / PANGO_SCALE pixel, so 12
// becomes 12 * 1024 = 12288; a size that is zero, negative or not finite becomes 1, and a finite
// one over 1000 becomes 1000.
PangoFontDescription* makeFontDescription(const CFontDesc& font) {
  PangoFontDescription* description = pango_font_description_new();
  pango_font_description_set_family(description, font.family ? font.family : "Arial");
  double size = std::isfinite(font.size) && font.size > 0.0f ? font.size : 1.0;
  if (size > 1000.0) size = 1000.0;
  pango_font_description_set_absolute_size(description, size * PANGO_SCALE);
  pango_font_description_set_weight(description, (font.style & kBoldFace) ? PANGO_WEIGHT_BOLD : PANGO_WEIGHT_NORMAL);
  pango_font_description_set_style(description, (font.style & kItalicFace) ? PANGO_STYLE_ITALIC : PANGO_STYLE_NORMAL);
  return description;
}

}  // namespace

// ---------------------------------------------------------------------------
COffscreenImage::COffscreenImage(int width, int height) : width(width), height(height) {
  // A refused image keeps width and height 0 and never gets a surface, which the other methods
  // test before use.
  if (width <= 0 || height <= 0 || width > kMaxImageSide || height > kMaxImageSide) {
    this->width = this->height = 0;
    return;
  }
  cairo_surface_t* made = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
  if (cairo_surface_status(made) != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(made);
    this->width = this->height = 0;
    return;
  }
  surface = made;  // cairo clears new image surfaces to transparent
}

COffscreenImage::~COffscreenImage() {
  if (surface) cairo_surface_destroy(surface);
}

CColor COffscreenImage::getPixel(int x, int y) const {
  if (!surface || x < 0 || y < 0 || x >= width || y >= height) return kTransparentCColor;
  // Cairo may hold drawing back; the flush brings the pixel memory up to date before it is read.
  cairo_surface_flush(surface);
  const unsigned char* data = cairo_image_surface_get_data(surface);
  int stride = cairo_image_surface_get_stride(surface);
  uint32_t argb;
  std::memcpy(&argb, data + y * stride + x * 4, 4);
  uint32_t a = argb >> 24;
  // Cairo stores colours multiplied by alpha. This divides it out again, rounded to nearest: c =
  // 64 at a = 128 gives (64 * 255 + 64) / 128 = 128. Alpha 0 has no colour left and would divide
  // by zero.
  auto unmultiply = [a](uint32_t c) -> uint8_t {
    if (a == 0) return 0;
    return static_cast<uint8_t>((c * 255 + a / 2) / a);
  };
  return CColor{unmultiply((argb >> 16) & 255), unmultiply((argb >> 8) & 255), unmultiply(argb & 255),
                static_cast<uint8_t>(a)};
}

bool COffscreenImage::saveToPNG(const char* path) const {
  if (!surface || !path) return false;
  return cairo_surface_write_to_png(surface, path) == CAIRO_STATUS_SUCCESS;
}

// ---------------------------------------------------------------------------
CDrawContext::CDrawContext(COffscreenImage& target, float scale)
    : scale(std::isfinite(scale) && scale >= kMinScale && scale <= kMaxScale ? scale : 1.0f) {
  // font.family points into fontFamily's own text, so it has to be set again whenever fontFamily
  // changes, as setFont() does.
  font.family = fontFamily.c_str();
  if (!target.isValid()) return;
  cr = cairo_create(target.nativeSurface());
  targetWidth = target.getWidth();
  targetHeight = target.getHeight();
  clip = wholeTarget();
  // Scaled first: the pixel centres are those of the unscaled picture, so a
  // one-pixel line at y = 10 covers its row 10 at every scale. Pango layouts,
  // made later from this context, take the scale for their hinting.
  if (this->scale != 1.0f) cairo_scale(cr, this->scale, this->scale);
  cairo_translate(cr, kPixelCentre, kPixelCentre);
  setDrawMode(kAntiAliasing);
}

CDrawContext::~CDrawContext() {
  for (PangoLayout* layout : layouts)
    if (layout) g_object_unref(layout);
  if (metricsContext) g_object_unref(metricsContext);
  if (cr) cairo_destroy(cr);
}

void CDrawContext::setDrawMode(CDrawMode mode) {
  drawMode = mode;
  if (cr) cairo_set_antialias(cr, mode == kAliasing ? CAIRO_ANTIALIAS_NONE : CAIRO_ANTIALIAS_DEFAULT);
}

// Each part can be left as it is: a null font keeps family, size and style, a size of 0 or less
// keeps the size, a negative style keeps the style.
void CDrawContext::setFont(CFontRef newFont, float size, int style) {
  if (newFont) {
    fontFamily = newFont->family ? newFont->family : "Arial";
    font.size = newFont->size;
    font.style = newFont->style;
  }
  font.family = fontFamily.c_str();
  if (size > 0.0f) font.size = size;
  if (style >= 0) font.style = style;
}

float CDrawContext::getStringWidth(const char* text) { return measureText(text, font); }

void CDrawContext::setClipRect(const CRect& rect) {
  if (!cr) return;
  clip = rect;
  // cairo_clip() can only shrink the clip, so the old one is dropped first.
  cairo_reset_clip(cr);
  cairo_save(cr);
  // On the pixel grid, not on pixel centres.
  cairo_identity_matrix(cr);
  cairo_scale(cr, scale, scale);
  cairo_rectangle(cr, rect.left + offset.x, rect.top + offset.y, rect.width(), rect.height());
  // The rectangle stays in the path through the restore, while a clip set before it would be
  // undone with the rest of the state.
  cairo_restore(cr);
  cairo_clip(cr);
}

CRect CDrawContext::wholeTarget() const {
  return CRect(0, 0, static_cast<float>(targetWidth) / scale, static_cast<float>(targetHeight) / scale);
}

void CDrawContext::resetClipRect() {
  if (!cr) return;
  cairo_reset_clip(cr);
  clip = wholeTarget();
}

void CDrawContext::applyColour(const CColor& colour) {
  cairo_set_source_rgba(cr, colour.red / 255.0, colour.green / 255.0, colour.blue / 255.0, colour.alpha / 255.0);
}

void CDrawContext::finishShape(CDrawStyle style) {
  if (style == kDrawFilled || style == kDrawFilledAndStroked) {
    applyColour(fillColor);
    if (style == kDrawFilledAndStroked)
      cairo_fill_preserve(cr);
    else
      cairo_fill(cr);
  }
  if (style == kDrawStroked || style == kDrawFilledAndStroked) {
    applyColour(frameColor);
    cairo_set_line_width(cr, lineWidth > 0.0f ? lineWidth : 0.0);
    cairo_stroke(cr);
  }
  cairo_new_path(cr);
}

void CDrawContext::fillRect(const CRect& rect) {
  if (!cr || !finite(rect)) return;
  applyColour(fillColor);
  // Taking off the half-pixel shift puts the edges between pixels: at scale 1, left 10 and width 5
  // fill columns 10 to 14 exactly, with no blurred border.
  cairo_rectangle(cr, rect.left + offset.x - kPixelCentre, rect.top + offset.y - kPixelCentre, rect.width(),
                  rect.height());
  cairo_fill(cr);
}

void CDrawContext::drawRect(const CRect& rect, CDrawStyle style) {
  if (!cr || !finite(rect)) return;
  if (style == kDrawFilled || style == kDrawFilledAndStroked) fillRect(rect);
  if (style == kDrawStroked || style == kDrawFilledAndStroked) {
    // The outline's centre runs half a line width inside the edges.
    double inset = lineWidth * 0.5;
    cairo_rectangle(cr, rect.left + offset.x - kPixelCentre + inset, rect.top + offset.y - kPixelCentre + inset,
                    rect.width() - 2 * inset, rect.height() - 2 * inset);
    finishShape(kDrawStroked);
  }
}

void CDrawContext::appendEllipse(const CRect& rect) {
  double w = rect.width(), h = rect.height();
  double cx = rect.left + offset.x + w / 2, cy = rect.top + offset.y + h / 2;
  // A scale of zero would put cairo into its lasting error state, so a flat ellipse becomes a
  // single closed point.
  if (!(std::fabs(w) > 0.0) || !(std::fabs(h) > 0.0)) {
    cairo_move_to(cr, cx, cy);
    cairo_close_path(cr);
    return;
  }
  cairo_save(cr);
  cairo_translate(cr, cx, cy);
  // A circle of radius 1 is stretched to size: 20 by 10 is scaled by 10 and 5. The restore below
  // comes before the stroke, or the line would be stretched with it.
  cairo_scale(cr, std::fabs(w) / 2, std::fabs(h) / 2);
  cairo_new_sub_path(cr);
  cairo_arc(cr, 0, 0, 1, 0, 2 * kPi);
  cairo_close_path(cr);
  cairo_restore(cr);
}

void CDrawContext::drawEllipse(const CRect& rect, CDrawStyle style) {
  if (!cr || !finite(rect)) return;
  appendEllipse(rect);
  finishShape(style);
}

void CDrawContext::drawPolygon(const CPoint* points, int count, CDrawStyle style) {
  if (!cr || !points || count < 2) return;
  for (int i = 0; i < count; ++i)
    if (!finite(points[i])) return;
  // Traced separately for fill and outline, because only the fill closes the shape: the outline
  // has no side from the last point to the first unless the caller repeats that point.
  auto trace = [&] {
    cairo_move_to(cr, points[0].x + offset.x, points[0].y + offset.y);
    for (int i = 1; i < count; ++i) cairo_line_to(cr, points[i].x + offset.x, points[i].y + offset.y);
  };
  if (style == kDrawFilled || style == kDrawFilledAndStroked) {
    trace();
    cairo_close_path(cr);
    applyColour(fillColor);
    cairo_fill(cr);
  }
  if (style == kDrawStroked || style == kDrawFilledAndStroked) {
    trace();
    finishShape(kDrawStroked);
  }
}

void CDrawContext::drawArc(const CRect& rect, float startAngle, float sweepAngle, CDrawStyle style) {
  if (!cr || !finite(rect) || !std::isfinite(startAngle) || !std::isfinite(sweepAngle)) return;
  CGraphicsPath path;
  path.addArc(rect.left, rect.top, rect.width(), rect.height(), startAngle, sweepAngle);
  if (style == kDrawFilled || style == kDrawFilledAndStroked) {
    // Starting at the centre makes the fill a pie slice, since cairo joins the current point to
    // the start of the arc; the outline below is the arc alone.
    cairo_move_to(cr, rect.left + offset.x + rect.width() / 2, rect.top + offset.y + rect.height() / 2);
    appendPath(path);
    cairo_close_path(cr);
    applyColour(fillColor);
    cairo_fill(cr);
  }
  if (style == kDrawStroked || style == kDrawFilledAndStroked) {
    appendPath(path);
    finishShape(kDrawStroked);
  }
}

void CDrawContext::drawLine(const CPoint& from, const CPoint& to) {
  if (!cr || !finite(from) || !finite(to)) return;
  cairo_move_to(cr, from.x + offset.x, from.y + offset.y);
  cairo_line_to(cr, to.x + offset.x, to.y + offset.y);
  finishShape(kDrawStroked);
}

void CDrawContext::lineTo(const CPoint& point) {
  drawLine(penPosition, point);
  penPosition = point;
}

// Checked over the whole path before anything is appended, so a bad element drops the shape and
// leaves no half-built path behind.
bool CDrawContext::pathIsFinite(const CGraphicsPath& path) {
  for (const CGraphicsPath::Element& e : path.getElements()) {
    if (e.kind == CGraphicsPath::Element::kArc &&
        (!finite(e.box) || !std::isfinite(e.startAngle) || !std::isfinite(e.sweepAngle)))
      return false;
    if (e.kind == CGraphicsPath::Element::kLine && !finite(e.point)) return false;
  }
  return true;
}

// Only appends, so the caller has to paint or clear the path. A line with no current point becomes
// a move, which is how the first point of an outline starts it.
void CDrawContext::appendPath(const CGraphicsPath& path) {
  for (const CGraphicsPath::Element& e : path.getElements()) {
    switch (e.kind) {
      case CGraphicsPath::Element::kArc: {
        double w = e.box.width(), h = e.box.height();
        double cx = e.box.left + offset.x + w / 2, cy = e.box.top + offset.y + h / 2;
        if (!(std::fabs(w) > 0.0) || !(std::fabs(h) > 0.0) || !std::isfinite(w) || !std::isfinite(h)) {
          if (cairo_has_current_point(cr))
            cairo_line_to(cr, cx, cy);
          else
            cairo_move_to(cr, cx, cy);
          break;
        }
        double a1 = toRadians(e.startAngle), a2 = toRadians(e.startAngle + e.sweepAngle);
        cairo_save(cr);
        cairo_translate(cr, cx, cy);
        cairo_scale(cr, std::fabs(w) / 2, std::fabs(h) / 2);
        // The sign picks the direction: for start 90 and sweep -45, cairo_arc() would raise the
        // end from 45 to 405 and draw 315 degrees the other way round.
        if (e.sweepAngle >= 0)
          cairo_arc(cr, 0, 0, 1, a1, a2);
        else
          cairo_arc_negative(cr, 0, 0, 1, a1, a2);
        cairo_restore(cr);
        break;
      }
      case CGraphicsPath::Element::kLine:
        if (cairo_has_current_point(cr))
          cairo_line_to(cr, e.point.x + offset.x, e.point.y + offset.y);
        else
          cairo_move_to(cr, e.point.x + offset.x, e.point.y + offset.y);
        break;
      case CGraphicsPath::Element::kClose:
        cairo_close_path(cr);
        break;
    }
  }
}

void CDrawContext::fillPath(const CGraphicsPath& path) {
  if (!cr || path.isEmpty() || !pathIsFinite(path)) return;
  appendPath(path);
  finishShape(kDrawFilled);
}

void CDrawContext::strokePath(const CGraphicsPath& path) {
  if (!cr || path.isEmpty() || !pathIsFinite(path)) return;
  appendPath(path);
  finishShape(kDrawStroked);
}

// The layout belongs to the context and is reused: the next call for the same slot replaces its
// font and text, so callers finish with it first. Slot 1 serves kTextAntiAlias, slot 0 everything
// else.
PangoLayout* CDrawContext::layoutFor(const CFontDesc& wanted, CTextRendering rendering, const char* text) {
  if (!cr) return nullptr;
  int slot = rendering == kTextAntiAlias ? 1 : 0;
  if (!layouts[slot]) {
    PangoLayout* layout = pango_cairo_create_layout(cr);
    cairo_font_options_t* options = cairo_font_options_create();
    cairo_font_options_set_antialias(options, CAIRO_ANTIALIAS_GRAY);
    if (slot == 0) {
      cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_SLIGHT);
      cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_ON);
    } else {
      cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_NONE);
      cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_OFF);
    }
    PangoContext* context = pango_layout_get_context(layout);
    pango_cairo_context_set_font_options(context, options);
    // Exact outlines keep exact advances too.
    if (slot == 1) pango_context_set_round_glyph_positions(context, FALSE);
    // Sizes are pixels: one pixel per point.
    pango_cairo_context_set_resolution(context, 72.0);
    cairo_font_options_destroy(options);
    pango_layout_context_changed(layout);
    layouts[slot] = layout;
  }
  PangoLayout* layout = layouts[slot];
  PangoFontDescription* description = makeFontDescription(wanted);
  pango_layout_set_font_description(layout, description);
  pango_font_description_free(description);
  pango_layout_set_text(layout, text ? text : "", -1);
  return layout;
}

float CDrawContext::measureText(const char* text, const CFontDesc& wanted, CTextRendering rendering) {
  if (!text || !*text) return 0.0f;
  PangoLayout* layout = layoutFor(wanted, rendering, text);
  if (!layout) return 0.0f;
  PangoRectangle logical;
  // Pango units are 1 / 1024 pixel, so a logical width of 15360 gives 15.
  pango_layout_get_extents(layout, nullptr, &logical);
  return static_cast<float>(logical.width) / PANGO_SCALE;
}

float CDrawContext::getLineHeight(const CFontDesc& wanted) {
  const char* family = wanted.family ? wanted.family : "Arial";
  for (const LineHeightEntry& e : lineHeights)
    if (e.size == wanted.size && e.style == wanted.style && e.family == family) return e.height;
  // Unhinted: the font's design line spacing, not rounded.
  if (!cr) return 0.0f;
  if (!metricsContext) {
    PangoLayout* layout = layoutFor(wanted, kTextAntiAlias, "");
    if (!layout) return 0.0f;
    // At scale 1 the layout's context already measures unscaled, so it is shared, with a reference
    // of its own for the destructor to drop. At other scales it carries the drawing scale, so a
    // separate context measures without it.
    if (scale == 1.0f) {
      metricsContext = pango_layout_get_context(layout);
      g_object_ref(metricsContext);
    } else {
      metricsContext = pango_font_map_create_context(pango_cairo_font_map_get_default());
      pango_cairo_context_set_font_options(metricsContext,
                                           pango_cairo_context_get_font_options(pango_layout_get_context(layout)));
      pango_context_set_round_glyph_positions(metricsContext, FALSE);
      pango_cairo_context_set_resolution(metricsContext, 72.0);
    }
  }
  PangoFontDescription* description = makeFontDescription(wanted);
  PangoFontMetrics* metrics = pango_context_get_metrics(metricsContext, description, nullptr);
  float height = static_cast<float>(pango_font_metrics_get_height(metrics)) / PANGO_SCALE;
  // Pango reports 0 when the font gives no line height; ascent plus descent then stands in.
  if (!(height > 0.0f))
    height = static_cast<float>(pango_font_metrics_get_ascent(metrics) + pango_font_metrics_get_descent(metrics)) /
             PANGO_SCALE;
  pango_font_metrics_unref(metrics);
  pango_font_description_free(description);
  lineHeights.push_back({family, wanted.size, wanted.style, height});
  return height;
}

void CDrawContext::drawText(const char* text, const CPoint& topLeft, const CFontDesc& wanted,
                            CTextRendering rendering) {
  if (!cr || !text || !*text) return;
  if (!std::isfinite(topLeft.x) || !std::isfinite(topLeft.y)) return;
  PangoLayout* layout = layoutFor(wanted, rendering, text);
  if (!layout) return;
  cairo_save(cr);
  // Text is placed on the pixel grid itself, not on pixel centres.
  cairo_translate(cr, topLeft.x + offset.x - kPixelCentre, topLeft.y + offset.y - kPixelCentre);
  cairo_move_to(cr, 0, 0);
  applyColour(fontColor);
  pango_cairo_show_layout(cr, layout);
  cairo_restore(cr);
  // Drops the current point left by cairo_move_to(), which the restore does not; the next arc
  // would otherwise be joined to it.
  cairo_new_path(cr);
}

void CDrawContext::drawImage(const COffscreenImage& image, const CRect& destination, CImageFilter filter) {
  if (!cr || !image.isValid() || destination.isEmpty() || !finite(destination)) return;
  // An image 100 wide shown 50 wide gets sx = 0.5. The clip is set before this scale, while the
  // units are still those of the destination.
  double sx = destination.width() / image.getWidth();
  double sy = destination.height() / image.getHeight();
  cairo_save(cr);
  cairo_translate(cr, destination.left + offset.x - kPixelCentre, destination.top + offset.y - kPixelCentre);
  cairo_rectangle(cr, 0, 0, destination.width(), destination.height());
  cairo_clip(cr);
  cairo_scale(cr, sx, sy);
  cairo_set_source_surface(cr, image.nativeSurface(), 0, 0);
  cairo_pattern_set_filter(cairo_get_source(cr),
                           filter == kImageFilterHighQuality ? CAIRO_FILTER_BEST : CAIRO_FILTER_NEAREST);
  cairo_paint(cr);
  cairo_restore(cr);
}

void CDrawContext::copyImage(const COffscreenImage& image, const CPoint& topLeft) {
  if (!cr || !image.isValid() || !finite(topLeft)) return;
  // In the image's own pixels: the position scaled to the target's.
  const double x = std::round((topLeft.x + offset.x) * scale), y = std::round((topLeft.y + offset.y) * scale);
  cairo_save(cr);
  // x and y are already whole target pixels, for example 10.5 at scale 2 is 21, so scale and pixel
  // shift must not apply again.
  cairo_identity_matrix(cr);
  cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
  cairo_set_source_surface(cr, image.nativeSurface(), x, y);
  cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_NEAREST);
  // The fill limits the copy to the image's area; cairo_paint() with this operator would also wipe
  // the rest of the clip to transparent.
  cairo_rectangle(cr, x, y, image.getWidth(), image.getHeight());
  cairo_fill(cr);
  cairo_restore(cr);
}

void CDrawContext::resetState() {
  frameColor = kBlackCColor;
  fillColor = kWhiteCColor;
  fontColor = kBlackCColor;
  lineWidth = 1.0f;
  setFont(kNormalFont);
  setDrawMode(kAntiAliasing);
  penPosition = CPoint();
}

void CDrawContext::clearAll(const CColor& colour) {
  if (!cr) return;
  cairo_save(cr);
  cairo_reset_clip(cr);
  cairo_identity_matrix(cr);
  cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
  applyColour(colour);
  cairo_paint(cr);
  cairo_restore(cr);
  // setClipRect() adds the current offset to the stored rectangle, which is why begin() sets the
  // offset to zero before it clears.
  setClipRect(clip);
}

// ---------------------------------------------------------------------------
bool CDrawLayer::isKeepable(const CRect& area, float scale) {
  // The picture must sit on whole pixels of the target at its scale.
  const auto whole = [scale](float v) {
    // An edge at 10.5 passes at scale 2, where it is pixel 21, and fails at scale 1.
    const double device = static_cast<double>(v) * scale;
    return device == std::floor(device);
  };
  // finite() has to be asked too, because infinity equals its own floor and would pass as whole.
  return !area.isEmpty() && finite(area) && scale > 0.0f && whole(area.left) && whole(area.top) && whole(area.right) &&
         whole(area.bottom);
}

CDrawContext* CDrawLayer::begin(const CRect& wanted, const CColor& backdrop, float scale) {
  // A begin() that fails leaves the layer not ready, so show() draws nothing rather than an old
  // picture.
  ready = false;
  // show() replaces what lies below without blending, so the backdrop must be opaque.
  if (!isKeepable(wanted, scale) || backdrop.alpha != 255) return nullptr;
  const int width = static_cast<int>(std::lround(static_cast<double>(wanted.width()) * scale));
  const int height = static_cast<int>(std::lround(static_cast<double>(wanted.height()) * scale));
  // Image and context are kept while pixel size and scale stay the same, so moving the area
  // allocates neither anew.
  if (!image || image->getWidth() != width || image->getHeight() != height || !drawing ||
      drawing->getScale() != scale) {
    drawing.reset();
    image = std::make_unique<COffscreenImage>(width, height);
    if (!image->isValid()) {
      image.reset();
      return nullptr;
    }
    drawing = std::make_unique<CDrawContext>(*image, scale);
  }
  area = wanted;
  drawing->setOffset(CPoint());
  drawing->resetClipRect();
  drawing->resetState();
  drawing->clearAll(backdrop);
  // Callers draw in the target's coordinates: with area.left = 100, a point at x = 120 lands at 20
  // in the layer.
  drawing->setOffset(CPoint(-area.left, -area.top));
  ready = true;
  return drawing.get();
}

void CDrawLayer::show(CDrawContext& context) const {
  if (ready && image) context.copyImage(*image, CPoint(area.left, area.top));
}
