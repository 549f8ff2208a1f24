// The cairo and pango backend of CDrawContext and COffscreenImage (Linux).
#include <cairo.h>
#include <pango/pangocairo.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "toolkit/CDrawContext.h"
#include "toolkit/cairoImage.h"
#include "toolkit/drawingBackend.h"

using drawing::finite;
using drawing::kPi;
using drawing::kPixelCentre;
using drawing::toRadians;

// The surface is a bare pointer without a destructor of its own; the COffscreenImage destructor
// releases it.
struct COffscreenImage::Native {
  cairo_surface_t* surface;
};

// Null for an image whose creation failed, so callers check isValid first.
cairo_surface_t* cairoSurfaceOf(const COffscreenImage& image) {
  return image.getNative() ? image.getNative()->surface : nullptr;
}

// Holds the cairo context and the pango objects made for it, for as long as the drawing context
// lives. It owns one reference to each, which is why copying is ruled out.
struct CDrawContext::Backend {
  explicit Backend(cairo_t* cr) : cr(cr) {}
  ~Backend() {
    for (PangoLayout* layout : layouts)
      if (layout) g_object_unref(layout);
    if (metricsContext) g_object_unref(metricsContext);
    cairo_destroy(cr);
  }
  Backend(const Backend&) = delete;
  Backend& operator=(const Backend&) = delete;

  void applyColour(const CColor& colour);
  void finishShape(const CDrawContext& c, CDrawStyle style);
  void appendEllipse(const CDrawContext& c, const CRect& rect);
  void appendPath(const CDrawContext& c, const CGraphicsPath& path);
  PangoLayout* layoutFor(const CFontDesc& font, CTextRendering rendering, const char* text);

  cairo_t* cr;
  // Slot 0 is hinted text, slot 1 exact outlines (kTextAntiAlias). Each is made on first use by
  // layoutFor and then reused.
  PangoLayout* layouts[2] = {nullptr, nullptr};
  // Unhinted metrics are the same at every scale; pango's under a scaled
  // transform are not, so they come from a context of their own.
  PangoContext* metricsContext = nullptr;
  // One remembered result of getLineHeight. The family is a string of its own because the caller's
  // pointer may not last.
  struct LineHeightEntry {
    std::string family;
    float size;
    int style;
    float height;
  };
  std::vector<LineHeightEntry> lineHeights;
};

namespace {

// The caller frees the result. A size that is zero, negative or not finite becomes 1, and one
// above 1000 becomes 1000. Pango counts in units of 1/PANGO_SCALE, so 12 pixels are passed as 12 *
// 1024 = 12288.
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
  if (!drawing::usableImageSize(width, height)) {
    // Zero size and no native surface mark the image as unusable. The members need this-> because
    // the parameters hide them.
    this->width = this->height = 0;
    return;
  }
  cairo_surface_t* made = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
  if (cairo_surface_status(made) != CAIRO_STATUS_SUCCESS) {
    // Cairo returns an error surface rather than null on failure, and that has to be released as
    // well.
    cairo_surface_destroy(made);
    this->width = this->height = 0;
    return;
  }
  native.reset(new Native{made});  // cairo clears new image surfaces to transparent
}

COffscreenImage::~COffscreenImage() {
  if (native) cairo_surface_destroy(native->surface);
}

CColor COffscreenImage::getPixel(int x, int y) const {
  if (!native || x < 0 || y < 0 || x >= width || y >= height) return kTransparentCColor;
  cairo_surface_t* surface = native->surface;
  // Cairo may still hold pending drawing; the flush brings the memory up to date before it is
  // read.
  cairo_surface_flush(surface);
  const unsigned char* data = cairo_image_surface_get_data(surface);
  int stride = cairo_image_surface_get_stride(surface);
  uint32_t argb;
  // Rows are stride bytes apart, which can be more than width * 4: with a stride of 48, pixel (3,
  // 2) lies at 2 * 48 + 12 = 108. The four bytes form one native-endian word with premultiplied
  // colour, which is undone below.
  std::memcpy(&argb, data + y * stride + x * 4, 4);
  return drawing::unpremultiplied(argb);
}

bool COffscreenImage::saveToPNG(const char* path) const {
  if (!native || !path) return false;
  return cairo_surface_write_to_png(native->surface, path) == CAIRO_STATUS_SUCCESS;
}

// ---------------------------------------------------------------------------
CDrawContext::CDrawContext(COffscreenImage& target, float scale) : scale(drawing::usableScale(scale)) {
  font.family = fontFamily.c_str();
  // Without a valid target there is no backend, and the drawing operations then return without
  // doing anything.
  if (!target.isValid()) return;
  cairo_t* cr = cairo_create(cairoSurfaceOf(target));
  backend = std::make_unique<Backend>(cr);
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

CDrawContext::~CDrawContext() = default;

void CDrawContext::setDrawMode(CDrawMode mode) {
  drawMode = mode;
  if (backend) cairo_set_antialias(backend->cr, mode == kAliasing ? CAIRO_ANTIALIAS_NONE : CAIRO_ANTIALIAS_DEFAULT);
}

void CDrawContext::setClipRect(const CRect& rect) {
  if (!backend) return;
  cairo_t* cr = backend->cr;
  clip = rect;
  // cairo_clip only intersects with the clip in force, so without the reset a new rectangle could
  // never be larger than the last.
  cairo_reset_clip(cr);
  cairo_save(cr);
  // On the pixel grid, not on pixel centres.
  cairo_identity_matrix(cr);
  cairo_scale(cr, scale, scale);
  cairo_rectangle(cr, rect.left + offset.x, rect.top + offset.y, rect.width(), rect.height());
  // Brings the drawing matrix back but keeps the rectangle, since a cairo path is not part of the
  // saved state and is stored already transformed. The clip has to come after this line, or the
  // restore would undo it. At scale 2 with no offset, left = 10 clips at target pixel 20.
  cairo_restore(cr);
  cairo_clip(cr);
}

void CDrawContext::resetClipRect() {
  if (!backend) return;
  cairo_reset_clip(backend->cr);
  clip = wholeTarget();
}

void CDrawContext::Backend::applyColour(const CColor& colour) {
  // Channels go from 0..255 to 0..1, so 51 becomes 0.2.
  cairo_set_source_rgba(cr, colour.red / 255.0, colour.green / 255.0, colour.blue / 255.0, colour.alpha / 255.0);
}

// Paints the path built so far and leaves none behind. For both styles the fill must preserve the
// path, since cairo_fill would consume it before the stroke.
void CDrawContext::Backend::finishShape(const CDrawContext& c, CDrawStyle style) {
  if (style == kDrawFilled || style == kDrawFilledAndStroked) {
    applyColour(c.fillColor);
    if (style == kDrawFilledAndStroked)
      cairo_fill_preserve(cr);
    else
      cairo_fill(cr);
  }
  if (style == kDrawStroked || style == kDrawFilledAndStroked) {
    applyColour(c.frameColor);
    // A negative or NaN width fails the comparison and becomes 0; a bad width would put the cairo
    // context into an error state that stops all later drawing.
    cairo_set_line_width(cr, c.lineWidth > 0.0f ? c.lineWidth : 0.0);
    cairo_stroke(cr);
  }
  cairo_new_path(cr);
}

void CDrawContext::fillRect(const CRect& rect) {
  if (!backend || !finite(rect)) return;
  cairo_t* cr = backend->cr;
  backend->applyColour(fillColor);
  // Taking the pixel centre off cancels the constructor's translation, so whole coordinates fall
  // on pixel edges and the fill has no blurred border.
  cairo_rectangle(cr, rect.left + offset.x - kPixelCentre, rect.top + offset.y - kPixelCentre, rect.width(),
                  rect.height());
  cairo_fill(cr);
}

void CDrawContext::drawRect(const CRect& rect, CDrawStyle style) {
  if (!backend || !finite(rect)) return;
  // The fill covers the full rectangle while the outline follows a smaller one, so the two cannot
  // share a path.
  if (style == kDrawFilled || style == kDrawFilledAndStroked) fillRect(rect);
  if (style == kDrawStroked || style == kDrawFilledAndStroked) {
    // The outline's centre runs half a line width inside the edges.
    double inset = lineWidth * 0.5;
    // For a 10 by 10 rectangle and a line width of 2, inset is 1 and the path is 8 by 8; the
    // stroke covers the outer 2 pixels and does not spill over the edges.
    cairo_rectangle(backend->cr, rect.left + offset.x - kPixelCentre + inset,
                    rect.top + offset.y - kPixelCentre + inset, rect.width() - 2 * inset, rect.height() - 2 * inset);
    backend->finishShape(*this, kDrawStroked);
  }
}

void CDrawContext::Backend::appendEllipse(const CDrawContext& c, const CRect& rect) {
  double w = rect.width(), h = rect.height();
  double cx = rect.left + c.offset.x + w / 2, cy = rect.top + c.offset.y + h / 2;
  // Written as a negated comparison so that NaN is caught too. Scaling by zero would make the
  // matrix singular and put cairo into its error state, so a flat ellipse becomes a single point.
  if (!(std::fabs(w) > 0.0) || !(std::fabs(h) > 0.0)) {
    cairo_move_to(cr, cx, cy);
    cairo_close_path(cr);
    return;
  }
  cairo_save(cr);
  cairo_translate(cr, cx, cy);
  cairo_scale(cr, std::fabs(w) / 2, std::fabs(h) / 2);
  // Without a new sub-path cairo would draw a line from the current point to the start of the arc.
  cairo_new_sub_path(cr);
  cairo_arc(cr, 0, 0, 1, 0, 2 * kPi);
  cairo_close_path(cr);
  // Restored before the stroke, otherwise the pen would be stretched along with the unit circle.
  cairo_restore(cr);
}

void CDrawContext::drawEllipse(const CRect& rect, CDrawStyle style) {
  if (!backend || !finite(rect)) return;
  backend->appendEllipse(*this, rect);
  backend->finishShape(*this, style);
}

void CDrawContext::drawPolygon(const CPoint* points, int count, CDrawStyle style) {
  if (!backend || !points || count < 2) return;
  // The points are checked before the first one reaches cairo, so a bad point leaves no half-built
  // path for the next shape.
  for (int i = 0; i < count; ++i)
    if (!finite(points[i])) return;
  cairo_t* cr = backend->cr;
  // Run once for each pass: the fill closes the polygon, while the outline stays open between the
  // last and first point unless the caller repeats the first.
  auto trace = [&] {
    cairo_move_to(cr, points[0].x + offset.x, points[0].y + offset.y);
    for (int i = 1; i < count; ++i) cairo_line_to(cr, points[i].x + offset.x, points[i].y + offset.y);
  };
  if (style == kDrawFilled || style == kDrawFilledAndStroked) {
    trace();
    cairo_close_path(cr);
    backend->applyColour(fillColor);
    cairo_fill(cr);
  }
  if (style == kDrawStroked || style == kDrawFilledAndStroked) {
    trace();
    backend->finishShape(*this, kDrawStroked);
  }
}

void CDrawContext::drawArc(const CRect& rect, float startAngle, float sweepAngle, CDrawStyle style) {
  if (!backend || !finite(rect) || !std::isfinite(startAngle) || !std::isfinite(sweepAngle)) return;
  cairo_t* cr = backend->cr;
  CGraphicsPath path;
  path.addArc(rect.left, rect.top, rect.width(), rect.height(), startAngle, sweepAngle);
  if (style == kDrawFilled || style == kDrawFilledAndStroked) {
    // The fill is a pie slice: starting at the centre makes cairo join it to the start of the arc,
    // and closing adds the other radius. The outline further down has no such start, so it is the
    // bare arc.
    cairo_move_to(cr, rect.left + offset.x + rect.width() / 2, rect.top + offset.y + rect.height() / 2);
    backend->appendPath(*this, path);
    cairo_close_path(cr);
    backend->applyColour(fillColor);
    cairo_fill(cr);
  }
  if (style == kDrawStroked || style == kDrawFilledAndStroked) {
    backend->appendPath(*this, path);
    backend->finishShape(*this, kDrawStroked);
  }
}

void CDrawContext::drawLine(const CPoint& from, const CPoint& to) {
  if (!backend || !finite(from) || !finite(to)) return;
  cairo_t* cr = backend->cr;
  cairo_move_to(cr, from.x + offset.x, from.y + offset.y);
  cairo_line_to(cr, to.x + offset.x, to.y + offset.y);
  backend->finishShape(*this, kDrawStroked);
}

// Adds the elements to cairo's current path without painting; callers follow with finishShape or a
// fill. The offset is applied here, so path coordinates are the same as for the other shapes.
void CDrawContext::Backend::appendPath(const CDrawContext& c, const CGraphicsPath& path) {
  const CPoint& offset = c.offset;
  for (const CGraphicsPath::Element& e : path.getElements()) {
    switch (e.kind) {
      case CGraphicsPath::Element::kArc: {
        double w = e.box.width(), h = e.box.height();
        double cx = e.box.left + offset.x + w / 2, cy = e.box.top + offset.y + h / 2;
        // An arc without area counts as its centre point, joined on like a line, because scaling
        // by zero would break the cairo context.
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
        // cairo_arc adds full turns to the end angle until it is not below the start. From 90
        // degrees with a sweep of -90, it would go 270 degrees forward instead of 90 back, so
        // negative sweeps need the other call.
        if (e.sweepAngle >= 0)
          cairo_arc(cr, 0, 0, 1, a1, a2);
        else
          cairo_arc_negative(cr, 0, 0, 1, a1, a2);
        // The arc's points stay in the path; only the scaling is dropped, before later elements or
        // a stroke can pick it up.
        cairo_restore(cr);
        break;
      }
      case CGraphicsPath::Element::kLine:
        // The first line element of a path has nothing to start from and acts as a move.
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
  if (!backend || path.isEmpty() || !pathIsFinite(path)) return;
  backend->appendPath(*this, path);
  backend->finishShape(*this, kDrawFilled);
}

void CDrawContext::strokePath(const CGraphicsPath& path) {
  if (!backend || path.isEmpty() || !pathIsFinite(path)) return;
  backend->appendPath(*this, path);
  backend->finishShape(*this, kDrawStroked);
}

// Returns the slot's shared layout with font and text replaced. The backend keeps ownership, and
// the next call for the same slot changes the layout, so it must be used before then.
PangoLayout* CDrawContext::Backend::layoutFor(const CFontDesc& wanted, CTextRendering rendering, const char* text) {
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
    // The layout has to be told that its context's options changed, or it could go on using what
    // it computed from the old ones.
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
  if (!text || !*text || !backend) return 0.0f;
  PangoLayout* layout = backend->layoutFor(wanted, rendering, text);
  PangoRectangle logical;
  // The logical extents are the advance of the text and not its ink, so trailing spaces count; the
  // caret in a text field depends on that.
  pango_layout_get_extents(layout, nullptr, &logical);
  return static_cast<float>(logical.width) / PANGO_SCALE;
}

// Searches the remembered heights first and asks pango only for a new combination of family, size
// and style.
float CDrawContext::getLineHeight(const CFontDesc& wanted) {
  if (!backend) return 0.0f;
  const char* family = wanted.family ? wanted.family : "Arial";
  for (const Backend::LineHeightEntry& e : backend->lineHeights)
    if (e.size == wanted.size && e.style == wanted.style && e.family == family) return e.height;
  // Unhinted: the font's design line spacing, not rounded.
  PangoContext*& metricsContext = backend->metricsContext;
  // The reference to the pointer means that the context made here is stored in the backend and
  // used again for later fonts.
  if (!metricsContext) {
    PangoLayout* layout = backend->layoutFor(wanted, kTextAntiAlias, "");
    if (scale == 1.0f) {
      metricsContext = pango_layout_get_context(layout);
      // The layout owns this context, so an extra reference is taken to match the unref in the
      // backend's destructor.
      g_object_ref(metricsContext);
    } else {
      // A context from the font map does not carry the scaled transform. It takes over the
      // unhinted options of the layout and otherwise has to be set up as layoutFor does it.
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
  // Pango reports a height of 0 when it has no line spacing for the font; ascent plus descent then
  // stands in.
  if (!(height > 0.0f))
    height = static_cast<float>(pango_font_metrics_get_ascent(metrics) + pango_font_metrics_get_descent(metrics)) /
             PANGO_SCALE;
  pango_font_metrics_unref(metrics);
  pango_font_description_free(description);
  backend->lineHeights.push_back({family, wanted.size, wanted.style, height});
  return height;
}

void CDrawContext::drawText(const char* text, const CPoint& topLeft, const CFontDesc& wanted,
                            CTextRendering rendering) {
  if (!backend || !text || !*text) return;
  if (!std::isfinite(topLeft.x) || !std::isfinite(topLeft.y)) return;
  cairo_t* cr = backend->cr;
  PangoLayout* layout = backend->layoutFor(wanted, rendering, text);
  // The translation below holds for this text only; the restore takes it away again.
  cairo_save(cr);
  // Text is placed on the pixel grid itself, not on pixel centres.
  cairo_translate(cr, topLeft.x + offset.x - kPixelCentre, topLeft.y + offset.y - kPixelCentre);
  cairo_move_to(cr, 0, 0);
  backend->applyColour(fontColor);
  pango_cairo_show_layout(cr, layout);
  cairo_restore(cr);
  // The move above leaves a current point that survives the restore, and the next shape could
  // otherwise be joined to it.
  cairo_new_path(cr);
}

void CDrawContext::drawImage(const COffscreenImage& image, const CRect& destination, CImageFilter filter) {
  if (!backend || !image.isValid() || destination.isEmpty() || !finite(destination)) return;
  cairo_t* cr = backend->cr;
  // Factors from image pixels to destination units: an image 20 wide drawn into a width of 40
  // gives sx = 2. isValid and isEmpty above keep out images and destinations that have no size.
  double sx = destination.width() / image.getWidth();
  double sy = destination.height() / image.getHeight();
  cairo_save(cr);
  cairo_translate(cr, destination.left + offset.x - kPixelCentre, destination.top + offset.y - kPixelCentre);
  cairo_rectangle(cr, 0, 0, destination.width(), destination.height());
  // Clipped before scaling, while the units are still those of the destination. The clip narrows
  // the caller's and ends with the restore.
  cairo_clip(cr);
  cairo_scale(cr, sx, sy);
  // Cairo fixes a source to the matrix in force when it is set, so this has to follow the
  // translation and the scaling.
  cairo_set_source_surface(cr, cairoSurfaceOf(image), 0, 0);
  cairo_pattern_set_filter(cairo_get_source(cr),
                           filter == kImageFilterHighQuality ? CAIRO_FILTER_BEST : CAIRO_FILTER_NEAREST);
  cairo_paint(cr);
  cairo_restore(cr);
}

void CDrawContext::copyImage(const COffscreenImage& image, const CPoint& topLeft) {
  if (!backend || !image.isValid() || !finite(topLeft)) return;
  cairo_t* cr = backend->cr;
  // In the image's own pixels: the position scaled to the target's.
  const double x = std::round((topLeft.x + offset.x) * scale), y = std::round((topLeft.y + offset.y) * scale);
  cairo_save(cr);
  // With the identity matrix one image pixel fills one target pixel at any scale, and the rounded
  // position keeps them aligned. At scale 2 and without an offset, x = 10.3 gives 20.6 and lands
  // on pixel 21.
  cairo_identity_matrix(cr);
  // Replaces the target's pixels, alpha included, so transparent parts of the image erase what was
  // there. The clip still applies.
  cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
  cairo_set_source_surface(cr, cairoSurfaceOf(image), x, y);
  cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_NEAREST);
  cairo_rectangle(cr, x, y, image.getWidth(), image.getHeight());
  cairo_fill(cr);
  cairo_restore(cr);
}

void CDrawContext::clearAll(const CColor& colour) {
  if (!backend) return;
  cairo_t* cr = backend->cr;
  cairo_save(cr);
  // The colour fills the whole target whatever clip is set; the save and restore around it confine
  // this to the one paint.
  cairo_reset_clip(cr);
  cairo_identity_matrix(cr);
  // Overwrites instead of blending, so a transparent colour really empties the target.
  cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
  backend->applyColour(colour);
  cairo_paint(cr);
  cairo_restore(cr);
  setClipRect(clip);
}
