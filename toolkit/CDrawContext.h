// The drawing context handed to CView::draw, and the images it draws into.
//
// Coordinates are floats in window pixels at a scale of 1. A context made with
// a larger scale draws the same picture with every coordinate, line width and
// font multiplied by it (a vector transform, never an enlargement of pixels):
// the target image is that many times larger, and "pixel" below means one
// pixel of the unscaled picture. As in the toolkit this replaces,
// whole-number coordinates lie on pixel centres for lines, arcs, ellipses,
// polygons and paths, so a one-pixel line at y = 10 covers exactly pixel row
// 10. The rectangle operations are the exception: fillRect and drawRect cover
// the pixels inside [left, right) x [top, bottom) exactly (drawRect's outline
// runs along the inner edge).
//
// Every position is moved by the context's offset, (0, 0) for the views of a
// frame. Colours start black (frame), white (fill) and black (font); the line
// width starts at 1 and the font at the 12-pixel standard font.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "toolkit/CFontDesc.h"
#include "toolkit/CGraphicsPath.h"
#include "toolkit/guiTypes.h"

class CDrawContext;

// How text is rasterised: kTextGridFit snaps glyph outlines and advances to the
// pixel grid (crisp small text); kTextAntiAlias keeps the exact outlines.
enum CTextRendering : int32_t {
  kTextGridFit = 0,
  kTextAntiAlias = 1,
};

// How drawImage resamples a scaled image: nearest pixel, or a high-quality
// filter that averages properly when scaling down.
enum CImageFilter : int32_t {
  kImageFilterFast = 0,
  kImageFilterHighQuality = 1,
};

// An image of 32-bit pixels with alpha, transparent when made. The frame draws
// into one (its back buffer); drawing routines use small ones for supersampled
// text. Its pixels belong to the drawing backend (cairo on Linux, GDI+ on
// Windows); only the backend and its window code see them.
class COffscreenImage {
 public:
  struct Native;

  COffscreenImage(int width, int height);
  ~COffscreenImage();
  COffscreenImage(const COffscreenImage&) = delete;
  COffscreenImage& operator=(const COffscreenImage&) = delete;

  int getWidth() const { return width; }
  int getHeight() const { return height; }
  // False when the image could not be made (zero or absurd size).
  bool isValid() const { return native != nullptr; }

  // The colour of one pixel with alpha undone; transparent outside the image.
  CColor getPixel(int x, int y) const;
  // Writes the image as a PNG file; false on failure.
  bool saveToPNG(const char* path) const;

  Native* getNative() const { return native.get(); }

 private:
  int width;
  int height;
  std::unique_ptr<Native> native;
};

class CDrawContext {
 public:
  // Draws into `target` (which must outlive the context); `scale` device
  // pixels per coordinate unit (finite, 0.25..16, else 1).
  explicit CDrawContext(COffscreenImage& target, float scale = 1.0f);
  ~CDrawContext();
  CDrawContext(const CDrawContext&) = delete;
  CDrawContext& operator=(const CDrawContext&) = delete;

  // False when the context has no drawing surface (an invalid image).
  bool isValid() const { return backend != nullptr; }
  // Device pixels per coordinate unit. Whatever draws through an image of its
  // own makes that image this many times larger (and draws into it with a
  // context of the same scale), so that nothing is enlarged as pixels.
  float getScale() const { return scale; }

  void setDrawMode(CDrawMode mode);
  CDrawMode getDrawMode() const { return drawMode; }
  void setFrameColor(const CColor& colour) { frameColor = colour; }
  CColor getFrameColor() const { return frameColor; }
  void setFillColor(const CColor& colour) { fillColor = colour; }
  CColor getFillColor() const { return fillColor; }
  void setFontColor(const CColor& colour) { fontColor = colour; }
  CColor getFontColor() const { return fontColor; }
  void setLineWidth(float width) { lineWidth = width; }
  float getLineWidth() const { return lineWidth; }

  // The current font becomes `font` (a null font keeps the family); a size of 0
  // keeps the font's own size, a style below 0 keeps its style.
  void setFont(CFontRef font, float size = 0.0f, int style = -1);
  const CFontDesc& getFont() const { return font; }
  float getFontSize() const { return font.size; }

  // Width of a UTF-8 text in the current font.
  float getStringWidth(const char* text);

  // Offset added to every position.
  void setOffset(const CPoint& origin) { offset = origin; }
  CPoint getOffset() const { return offset; }

  // Drawing is limited to `rect` (in the context's coordinates, offset
  // applied) until the clip is reset. The clip without one is the whole
  // target, in coordinates (its size divided by the scale).
  void setClipRect(const CRect& rect);
  void resetClipRect();
  CRect getClipRect() const { return clip; }

  // Shapes. Style kDrawStroked uses the frame colour and line width,
  // kDrawFilled the fill colour, kDrawFilledAndStroked fills and then strokes.
  void drawRect(const CRect& rect, CDrawStyle style = kDrawStroked);
  void fillRect(const CRect& rect);
  void drawEllipse(const CRect& rect, CDrawStyle style = kDrawStroked);
  // Stroking draws the open polyline through the points in order (the last
  // point is not joined to the first); filling closes the polygon.
  void drawPolygon(const CPoint* points, int count, CDrawStyle style = kDrawStroked);
  void drawPolygon(const std::vector<CPoint>& points, CDrawStyle style = kDrawStroked) {
    drawPolygon(points.data(), static_cast<int>(points.size()), style);
  }
  // A part of the ellipse in `rect`: angles in degrees, clockwise from the
  // positive x axis (screen y points down), the sweep positive clockwise.
  // Filling fills the pie slice.
  void drawArc(const CRect& rect, float startAngle, float sweepAngle, CDrawStyle style = kDrawStroked);
  void moveTo(const CPoint& point) { penPosition = point; }
  void lineTo(const CPoint& point);  // draws with the frame colour, then moves the pen
  CPoint getPenPosition() const { return penPosition; }
  void drawLine(const CPoint& from, const CPoint& to);

  void fillPath(const CGraphicsPath& path);
  void strokePath(const CGraphicsPath& path);

  // Text primitives for the drawing helpers. Positions are the top-left corner
  // of the text's line box; the text is UTF-8 and drawn in the font colour.
  float measureText(const char* text, const CFontDesc& font, CTextRendering rendering = kTextGridFit);
  // The distance between the baselines of two lines of this font.
  float getLineHeight(const CFontDesc& font);
  void drawText(const char* text, const CPoint& topLeft, const CFontDesc& font,
                CTextRendering rendering = kTextGridFit);

  // Draws `image` scaled into `destination`.
  void drawImage(const COffscreenImage& image, const CRect& destination, CImageFilter filter = kImageFilterHighQuality);

  // Copies `image` pixel for pixel, its top-left corner at `topLeft` (whole
  // pixels), replacing what lies beneath within the clip.
  void copyImage(const COffscreenImage& image, const CPoint& topLeft);

  // Colours, line width, font and drawing mode back to their first values.
  void resetState();

  // Fills the whole target with `colour`, ignoring the clip and the offset.
  void clearAll(const CColor& colour);

 private:
  // What the backend keeps for drawing (its context, text layouts and
  // caches); null for an invalid target.
  struct Backend;

  static bool pathIsFinite(const CGraphicsPath& path);
  CRect wholeTarget() const;

  std::unique_ptr<Backend> backend;
  int targetWidth = 0;
  int targetHeight = 0;
  float scale = 1.0f;

  CDrawMode drawMode = kAntiAliasing;
  CColor frameColor = kBlackCColor;
  CColor fillColor = kWhiteCColor;
  CColor fontColor = kBlackCColor;
  float lineWidth = 1.0f;
  CFontDesc font = kStandardFontNormal;
  std::string fontFamily = "Arial";  // owns the family text of `font`
  CPoint offset;
  CPoint penPosition;
  CRect clip;
};

// A picture of one rectangle of a drawing, kept to be shown again. It is drawn
// at the pixels it will be shown at and starts opaque, so showing it (a copy
// at whole-pixel positions) gives exactly the pixels drawing the same things
// there again would. An area that is not on whole pixels is never kept.
class CDrawLayer {
 public:
  CDrawLayer() = default;
  CDrawLayer(const CDrawLayer&) = delete;
  CDrawLayer& operator=(const CDrawLayer&) = delete;

  // Whether `area` lies on whole pixels of a target drawn at `scale`.
  static bool isKeepable(const CRect& area, float scale = 1.0f);
  // A context that draws into the layer in the coordinates of `area`, at
  // the target's `scale`, the picture first filled with `backdrop` (which
  // must be opaque) and the state reset; null when no picture can be kept.
  // The layer is ready once that drawing is done.
  CDrawContext* begin(const CRect& area, const CColor& backdrop, float scale = 1.0f);
  bool isReady() const { return ready; }
  // Ready, and drawn for a target at this scale.
  bool isReadyAt(float scale) const { return ready && drawing && drawing->getScale() == scale; }
  const CRect& getArea() const { return area; }
  // Copies the picture to its area of `context`, within its clip.
  void show(CDrawContext& context) const;
  void forget() { ready = false; }

 private:
  CRect area;
  std::unique_ptr<COffscreenImage> image;
  std::unique_ptr<CDrawContext> drawing;
  bool ready = false;
};
