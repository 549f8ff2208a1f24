// The GDI+ backend of CDrawContext and COffscreenImage (Windows).
//
// An image is a block of premultiplied 32-bit pixels that we own (the same
// layout as cairo's ARGB32), wrapped in a GDI+ bitmap that draws straight into
// it; so reading a pixel, clearing, copying whole pixels and handing the
// pixels to a window need no GDI+ call. Shapes and text go through a GDI+
// Graphics whose transform puts every coordinate on the pixel the cairo side
// puts it on, so both backends draw the same geometry.
#include <windows.h>

// Under WIN32_LEAN_AND_MEAN windows.h leaves out the COM types gdiplus.h uses.
#include <objidl.h>

#include <gdiplus.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <cwctype>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <vector>

#include "toolkit/CDrawContext.h"
#include "toolkit/drawingBackend.h"
#include "toolkit/gdiplusImage.h"

using drawing::finite;
using drawing::kPixelCentre;
using drawing::toRadians;

namespace {

// GDI+ runs while any image lives: started with the first, shut down after
// the last, so that a module unloaded by its host leaves nothing running.
// (Neither may happen inside DllMain, which is why it is not done there.)
std::mutex& gdiplusLock() {
  static std::mutex lock;
  return lock;
}
int gdiplusUsers = 0;        // gdiplusLock
ULONG_PTR gdiplusToken = 0;  // gdiplusLock

bool acquireGdiplus() {
  std::lock_guard<std::mutex> hold(gdiplusLock());
  if (gdiplusUsers == 0) {
    Gdiplus::GdiplusStartupInput input;
    if (Gdiplus::GdiplusStartup(&gdiplusToken, &input, nullptr) != Gdiplus::Ok) return false;
  }
  ++gdiplusUsers;
  return true;
}

void releaseGdiplus() {
  std::lock_guard<std::mutex> hold(gdiplusLock());
  if (--gdiplusUsers == 0) Gdiplus::GdiplusShutdown(gdiplusToken);
}

std::wstring lowered(std::wstring text) {
  for (wchar_t& c : text) c = static_cast<wchar_t>(towlower(c));
  return text;
}

// The installed family that stands in for one the system lacks (Arial is
// missing from many systems, wine's among them): Arial's metric twins first,
// so that texts keep their widths, then common sans-serif families, then any
// family named sans (not a monospaced one), then any family at all. Asked of
// the system once; empty when it has no font.
const std::wstring& fallbackFamily() {
  static const std::wstring chosen = [] {
    std::vector<std::wstring> names;
    {
      Gdiplus::InstalledFontCollection installed;
      const INT count = installed.GetFamilyCount();
      if (count > 0) {
        std::vector<Gdiplus::FontFamily> families(static_cast<size_t>(count));
        INT found = 0;
        if (installed.GetFamilies(count, families.data(), &found) == Gdiplus::Ok) {
          for (INT i = 0; i < found && i < count; ++i) {
            WCHAR name[LF_FACESIZE] = {};
            if (families[static_cast<size_t>(i)].GetFamilyName(name) == Gdiplus::Ok && name[0])
              names.emplace_back(name);
          }
        }
      }
    }
    auto installedAs = [&](const wchar_t* wanted) -> const std::wstring* {
      const std::wstring key = lowered(wanted);
      for (const std::wstring& name : names)
        if (lowered(name) == key) return &name;
      return nullptr;
    };
    for (const wchar_t* preferred :
         {L"Arial", L"Liberation Sans", L"Arimo", L"Helvetica", L"Nimbus Sans", L"Nimbus Sans L", L"Segoe UI",
          L"Tahoma", L"Verdana", L"DejaVu Sans", L"Microsoft Sans Serif", L"FreeSans", L"Noto Sans"})
      if (const std::wstring* name = installedAs(preferred)) return *name;
    for (const std::wstring& name : names) {
      const std::wstring key = lowered(name);
      if (key.find(L"sans") != std::wstring::npos && key.find(L"mono") == std::wstring::npos) return name;
    }
    return names.empty() ? std::wstring() : names.front();
  }();
  return chosen;
}

std::wstring widen(const char* text) {
  if (!text || !*text) return std::wstring();
  const int length = MultiByteToWideChar(CP_UTF8, 0, text, -1, nullptr, 0);
  if (length <= 1) return std::wstring();
  std::wstring wide(static_cast<size_t>(length), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text, -1, wide.data(), length);
  wide.resize(static_cast<size_t>(length - 1));
  return wide;
}

Gdiplus::Color gdiColour(const CColor& c) { return Gdiplus::Color(c.alpha, c.red, c.green, c.blue); }

uint32_t premultiplied(const CColor& c) {
  const auto times = [a = c.alpha](uint32_t v) { return (v * a + 127) / 255; };
  return (static_cast<uint32_t>(c.alpha) << 24) | (times(c.red) << 16) | (times(c.green) << 8) | times(c.blue);
}

bool pngEncoder(CLSID& found) {
  UINT count = 0, bytes = 0;
  if (Gdiplus::GetImageEncodersSize(&count, &bytes) != Gdiplus::Ok || bytes == 0) return false;
  std::vector<unsigned char> buffer(bytes);
  auto* codecs = reinterpret_cast<Gdiplus::ImageCodecInfo*>(buffer.data());
  if (Gdiplus::GetImageEncoders(count, bytes, codecs) != Gdiplus::Ok) return false;
  for (UINT i = 0; i < count; ++i)
    if (codecs[i].MimeType && std::wcscmp(codecs[i].MimeType, L"image/png") == 0) {
      found = codecs[i].Clsid;
      return true;
    }
  return false;
}

// A figure as cairo builds one: a current point, lines and curves from it,
// closing back to the figure's start. GDI+ has no bare move, so a figure
// starts with its first line or curve.
class PathBuilder {
 public:
  PathBuilder() : path(Gdiplus::FillModeWinding) {}
  void moveTo(double x, double y) {
    path.StartFigure();
    hasPoint = true;
    current = start = point(x, y);
  }
  void lineTo(double x, double y) {
    if (!hasPoint) return moveTo(x, y);
    const Gdiplus::PointF to = point(x, y);
    path.AddLine(current, to);
    current = to;
  }
  bool hasCurrentPoint() const { return hasPoint; }
  // A part of the ellipse around (cx, cy) with radii rx, ry from angle a1 to
  // a2 (radians, parametric as on a scaled circle), joined to the current
  // point by a line. Quarter turns at most per cubic, as cairo does.
  void arc(double cx, double cy, double rx, double ry, double a1, double a2) {
    const double sweep = std::clamp(a2 - a1, -4 * drawing::kPi, 4 * drawing::kPi);
    const int pieces = std::max(1, static_cast<int>(std::ceil(std::fabs(sweep) / (drawing::kPi / 2) - 1e-9)));
    const double step = sweep / pieces;
    const double k = 4.0 / 3.0 * std::tan(step / 4);
    double x0 = std::cos(a1), y0 = std::sin(a1);
    if (hasPoint)
      lineTo(cx + rx * x0, cy + ry * y0);
    else
      moveTo(cx + rx * x0, cy + ry * y0);
    for (int i = 1; i <= pieces; ++i) {
      const double a = a1 + step * i;
      const double x3 = std::cos(a), y3 = std::sin(a);
      const Gdiplus::PointF p1 = point(cx + rx * (x0 - k * y0), cy + ry * (y0 + k * x0));
      const Gdiplus::PointF p2 = point(cx + rx * (x3 + k * y3), cy + ry * (y3 - k * x3));
      const Gdiplus::PointF p3 = point(cx + rx * x3, cy + ry * y3);
      path.AddBezier(current, p1, p2, p3);
      current = p3;
      x0 = x3;
      y0 = y3;
    }
  }
  void close() {
    if (!hasPoint) return;
    path.CloseFigure();
    current = start;
  }
  Gdiplus::GraphicsPath& get() { return path; }

 private:
  static Gdiplus::PointF point(double x, double y) {
    return Gdiplus::PointF(static_cast<Gdiplus::REAL>(x), static_cast<Gdiplus::REAL>(y));
  }
  Gdiplus::GraphicsPath path;
  bool hasPoint = false;
  Gdiplus::PointF current, start;
};

}  // namespace

struct COffscreenImage::Native {
  Native(int width, int height)
      : pixels(static_cast<size_t>(width) * static_cast<size_t>(height), 0u),
        bitmap(width, height, width * 4, PixelFormat32bppPARGB, reinterpret_cast<BYTE*>(pixels.data())) {}
  std::vector<uint32_t> pixels;  // premultiplied 0xAARRGGBB, rows top-down, no padding
  Gdiplus::Bitmap bitmap;
};

const uint32_t* gdiplusPixelsOf(const COffscreenImage& image) {
  return image.getNative() ? image.getNative()->pixels.data() : nullptr;
}

struct CDrawContext::Backend {
  Backend(COffscreenImage::Native& target, int width, int height)
      : graphics(&target.bitmap), pixels(target.pixels.data()), width(width), height(height) {
    format.reset(Gdiplus::StringFormat::GenericTypographic()->Clone());
    // Line boxes as pango measures them: trailing spaces count, nothing wraps.
    format->SetFormatFlags(format->GetFormatFlags() | Gdiplus::StringFormatFlagsMeasureTrailingSpaces |
                           Gdiplus::StringFormatFlagsNoWrap);
  }

  void fill(PathBuilder& path, const CColor& colour) {
    Gdiplus::SolidBrush brush(gdiColour(colour));
    graphics.FillPath(&brush, &path.get());
  }
  void stroke(const CDrawContext& c, PathBuilder& path) {
    // A pen of width 0 is GDI+'s hairline; cairo draws nothing.
    if (!(c.lineWidth > 0.0f)) return;
    Gdiplus::Pen pen(gdiColour(c.frameColor), c.lineWidth);
    graphics.DrawPath(&pen, &path.get());
  }
  void finishShape(const CDrawContext& c, PathBuilder& path, CDrawStyle style) {
    if (style == kDrawFilled || style == kDrawFilledAndStroked) fill(path, c.fillColor);
    if (style == kDrawStroked || style == kDrawFilledAndStroked) stroke(c, path);
  }
  void appendPath(const CDrawContext& c, PathBuilder& builder, const CGraphicsPath& path);
  void appendEllipse(const CDrawContext& c, PathBuilder& builder, const CRect& rect);
  void setRendering(CTextRendering rendering) {
    graphics.SetTextRenderingHint(rendering == kTextAntiAlias ? Gdiplus::TextRenderingHintAntiAlias
                                                              : Gdiplus::TextRenderingHintAntiAliasGridFit);
  }

  struct FontEntry {
    std::string family;
    float size;
    int style;
    std::unique_ptr<Gdiplus::Font> font;
    float lineHeight;
    float ascent;  // from the line box's top to the baseline
  };
  FontEntry& fontFor(const CFontDesc& wanted);

  Gdiplus::Graphics graphics;
  uint32_t* pixels;
  int width;
  int height;
  // The clip in the target's pixels, for the copies that bypass GDI+.
  int clipLeft = 0, clipTop = 0, clipRight = 0, clipBottom = 0;
  std::unique_ptr<Gdiplus::StringFormat> format;
  std::vector<FontEntry> fonts;
};

// ---------------------------------------------------------------------------
COffscreenImage::COffscreenImage(int width, int height) : width(width), height(height) {
  if (!drawing::usableImageSize(width, height) || !acquireGdiplus()) {
    this->width = this->height = 0;
    return;
  }
  std::unique_ptr<Native> made;
  try {
    made = std::make_unique<Native>(width, height);
  } catch (const std::bad_alloc&) {
    // Up to a gigabyte for the largest size: not having it is a failure to
    // report, as cairo reports it.
  }
  if (!made || made->bitmap.GetLastStatus() != Gdiplus::Ok) {
    made.reset();
    releaseGdiplus();
    this->width = this->height = 0;
    return;
  }
  native = std::move(made);
}

COffscreenImage::~COffscreenImage() {
  if (!native) return;
  native.reset();
  releaseGdiplus();
}

CColor COffscreenImage::getPixel(int x, int y) const {
  if (!native || x < 0 || y < 0 || x >= width || y >= height) return kTransparentCColor;
  return drawing::unpremultiplied(native->pixels[static_cast<size_t>(y) * static_cast<size_t>(width) + x]);
}

bool COffscreenImage::saveToPNG(const char* path) const {
  if (!native || !path || !*path) return false;
  CLSID png;
  if (!pngEncoder(png)) return false;
  const std::wstring wide = widen(path);
  // PNG keeps straight alpha: a copy in that format is what gets written.
  Gdiplus::Bitmap straight(width, height, PixelFormat32bppARGB);
  if (straight.GetLastStatus() != Gdiplus::Ok) return false;
  Gdiplus::Rect all(0, 0, width, height);
  Gdiplus::BitmapData data{};
  if (straight.LockBits(&all, Gdiplus::ImageLockModeWrite, PixelFormat32bppARGB, &data) != Gdiplus::Ok) return false;
  for (int y = 0; y < height; ++y) {
    auto* row = reinterpret_cast<uint32_t*>(static_cast<unsigned char*>(data.Scan0) + y * data.Stride);
    for (int x = 0; x < width; ++x) {
      const CColor c = getPixel(x, y);
      row[x] = (static_cast<uint32_t>(c.alpha) << 24) | (static_cast<uint32_t>(c.red) << 16) |
               (static_cast<uint32_t>(c.green) << 8) | c.blue;
    }
  }
  straight.UnlockBits(&data);
  return straight.Save(wide.c_str(), &png, nullptr) == Gdiplus::Ok;
}

// ---------------------------------------------------------------------------
CDrawContext::CDrawContext(COffscreenImage& target, float scale) : scale(drawing::usableScale(scale)) {
  font.family = fontFamily.c_str();
  if (!target.isValid()) return;
  auto made = std::make_unique<Backend>(*target.getNative(), target.getWidth(), target.getHeight());
  if (made->graphics.GetLastStatus() != Gdiplus::Ok) return;
  backend = std::move(made);
  targetWidth = target.getWidth();
  targetHeight = target.getHeight();
  Gdiplus::Graphics& g = backend->graphics;
  g.SetPageUnit(Gdiplus::UnitPixel);
  g.SetCompositingMode(Gdiplus::CompositingModeSourceOver);
  g.SetCompositingQuality(Gdiplus::CompositingQualityHighQuality);
  // GDI+'s own pixel centres are whole device coordinates; cairo's are
  // half-integers, shifted half a pixel from the user's. The transform puts
  // the same user coordinates on the same pixels: device = scale x user +
  // (scale - 1) / 2.
  g.SetPixelOffsetMode(Gdiplus::PixelOffsetModeNone);
  if (this->scale != 1.0f) {
    g.ScaleTransform(this->scale, this->scale);
    const auto shift = static_cast<Gdiplus::REAL>(kPixelCentre - kPixelCentre / this->scale);
    g.TranslateTransform(shift, shift);
  }
  resetClipRect();
  setDrawMode(kAntiAliasing);
}

CDrawContext::~CDrawContext() = default;

void CDrawContext::setDrawMode(CDrawMode mode) {
  drawMode = mode;
  if (backend)
    backend->graphics.SetSmoothingMode(mode == kAliasing ? Gdiplus::SmoothingModeNone
                                                         : Gdiplus::SmoothingModeAntiAlias);
}

void CDrawContext::setClipRect(const CRect& rect) {
  if (!backend) return;
  clip = rect;
  Gdiplus::Graphics& g = backend->graphics;
  // On the pixel grid, not on pixel centres: pixel edges lie half a device
  // unit off the whole numbers. GDI+ keeps the clip in device pixels, so the
  // transform can go back afterwards.
  Gdiplus::Matrix transform;
  g.GetTransform(&transform);
  const Gdiplus::Matrix grid(scale, 0, 0, scale, static_cast<Gdiplus::REAL>(-kPixelCentre),
                             static_cast<Gdiplus::REAL>(-kPixelCentre));
  g.SetTransform(&grid);
  const float left = rect.left + offset.x, top = rect.top + offset.y;
  g.SetClip(Gdiplus::RectF(left, top, std::max(0.0f, rect.width()), std::max(0.0f, rect.height())));
  g.SetTransform(&transform);
  const auto pixel = [this](float v) {
    const double device = std::round(static_cast<double>(v) * scale);
    return static_cast<int>(std::clamp(device, -1.0, 65536.0));
  };
  backend->clipLeft = std::max(0, pixel(left));
  backend->clipTop = std::max(0, pixel(top));
  backend->clipRight = std::min(backend->width, pixel(left + rect.width()));
  backend->clipBottom = std::min(backend->height, pixel(top + rect.height()));
}

void CDrawContext::resetClipRect() {
  if (!backend) return;
  backend->graphics.ResetClip();
  clip = wholeTarget();
  backend->clipLeft = backend->clipTop = 0;
  backend->clipRight = backend->width;
  backend->clipBottom = backend->height;
}

void CDrawContext::fillRect(const CRect& rect) {
  if (!backend || !finite(rect) || rect.isEmpty()) return;
  Gdiplus::SolidBrush brush(gdiColour(fillColor));
  backend->graphics.FillRectangle(&brush, static_cast<Gdiplus::REAL>(rect.left + offset.x - kPixelCentre),
                                  static_cast<Gdiplus::REAL>(rect.top + offset.y - kPixelCentre), rect.width(),
                                  rect.height());
}

void CDrawContext::drawRect(const CRect& rect, CDrawStyle style) {
  if (!backend || !finite(rect)) return;
  if (style == kDrawFilled || style == kDrawFilledAndStroked) fillRect(rect);
  if (style == kDrawStroked || style == kDrawFilledAndStroked) {
    // The outline's centre runs half a line width inside the edges.
    const double inset = lineWidth * 0.5;
    const double x = rect.left + offset.x - kPixelCentre + inset, y = rect.top + offset.y - kPixelCentre + inset;
    const double w = rect.width() - 2 * inset, h = rect.height() - 2 * inset;
    PathBuilder path;
    path.moveTo(x, y);
    path.lineTo(x + w, y);
    path.lineTo(x + w, y + h);
    path.lineTo(x, y + h);
    path.close();
    backend->stroke(*this, path);
  }
}

void CDrawContext::Backend::appendEllipse(const CDrawContext& c, PathBuilder& builder, const CRect& rect) {
  const double w = rect.width(), h = rect.height();
  const double cx = rect.left + c.offset.x + w / 2, cy = rect.top + c.offset.y + h / 2;
  if (!(std::fabs(w) > 0.0) || !(std::fabs(h) > 0.0)) return;
  builder.moveTo(cx + std::fabs(w) / 2, cy);
  builder.arc(cx, cy, std::fabs(w) / 2, std::fabs(h) / 2, 0, 2 * drawing::kPi);
  builder.close();
}

void CDrawContext::drawEllipse(const CRect& rect, CDrawStyle style) {
  if (!backend || !finite(rect)) return;
  PathBuilder path;
  backend->appendEllipse(*this, path, rect);
  if (path.hasCurrentPoint()) backend->finishShape(*this, path, style);
}

void CDrawContext::drawPolygon(const CPoint* points, int count, CDrawStyle style) {
  if (!backend || !points || count < 2) return;
  for (int i = 0; i < count; ++i)
    if (!finite(points[i])) return;
  auto trace = [&](PathBuilder& path) {
    path.moveTo(points[0].x + offset.x, points[0].y + offset.y);
    for (int i = 1; i < count; ++i) path.lineTo(points[i].x + offset.x, points[i].y + offset.y);
  };
  if (style == kDrawFilled || style == kDrawFilledAndStroked) {
    PathBuilder path;
    trace(path);
    path.close();
    backend->fill(path, fillColor);
  }
  if (style == kDrawStroked || style == kDrawFilledAndStroked) {
    PathBuilder path;
    trace(path);
    backend->stroke(*this, path);
  }
}

void CDrawContext::drawArc(const CRect& rect, float startAngle, float sweepAngle, CDrawStyle style) {
  if (!backend || !finite(rect) || !std::isfinite(startAngle) || !std::isfinite(sweepAngle)) return;
  CGraphicsPath arc;
  arc.addArc(rect.left, rect.top, rect.width(), rect.height(), startAngle, sweepAngle);
  if (style == kDrawFilled || style == kDrawFilledAndStroked) {
    PathBuilder path;
    path.moveTo(rect.left + offset.x + rect.width() / 2, rect.top + offset.y + rect.height() / 2);
    backend->appendPath(*this, path, arc);
    path.close();
    backend->fill(path, fillColor);
  }
  if (style == kDrawStroked || style == kDrawFilledAndStroked) {
    PathBuilder path;
    backend->appendPath(*this, path, arc);
    backend->stroke(*this, path);
  }
}

void CDrawContext::drawLine(const CPoint& from, const CPoint& to) {
  if (!backend || !finite(from) || !finite(to)) return;
  PathBuilder path;
  path.moveTo(from.x + offset.x, from.y + offset.y);
  path.lineTo(to.x + offset.x, to.y + offset.y);
  backend->stroke(*this, path);
}

void CDrawContext::Backend::appendPath(const CDrawContext& c, PathBuilder& builder, const CGraphicsPath& path) {
  const CPoint& offset = c.offset;
  for (const CGraphicsPath::Element& e : path.getElements()) {
    switch (e.kind) {
      case CGraphicsPath::Element::kArc: {
        const double w = e.box.width(), h = e.box.height();
        const double cx = e.box.left + offset.x + w / 2, cy = e.box.top + offset.y + h / 2;
        if (!(std::fabs(w) > 0.0) || !(std::fabs(h) > 0.0) || !std::isfinite(w) || !std::isfinite(h)) {
          builder.lineTo(cx, cy);
          break;
        }
        builder.arc(cx, cy, std::fabs(w) / 2, std::fabs(h) / 2, toRadians(e.startAngle),
                    toRadians(e.startAngle + e.sweepAngle));
        break;
      }
      case CGraphicsPath::Element::kLine:
        builder.lineTo(e.point.x + offset.x, e.point.y + offset.y);
        break;
      case CGraphicsPath::Element::kClose:
        builder.close();
        break;
    }
  }
}

void CDrawContext::fillPath(const CGraphicsPath& path) {
  if (!backend || path.isEmpty() || !pathIsFinite(path)) return;
  PathBuilder builder;
  backend->appendPath(*this, builder, path);
  backend->fill(builder, fillColor);
}

void CDrawContext::strokePath(const CGraphicsPath& path) {
  if (!backend || path.isEmpty() || !pathIsFinite(path)) return;
  PathBuilder builder;
  backend->appendPath(*this, builder, path);
  backend->stroke(*this, builder);
}

CDrawContext::Backend::FontEntry& CDrawContext::Backend::fontFor(const CFontDesc& wanted) {
  const char* family = wanted.family ? wanted.family : "Arial";
  for (FontEntry& e : fonts)
    if (e.size == wanted.size && e.style == wanted.style && e.family == family) return e;
  float size = std::isfinite(wanted.size) && wanted.size > 0.0f ? wanted.size : 1.0f;
  if (size > 1000.0f) size = 1000.0f;
  INT style = Gdiplus::FontStyleRegular;
  if (wanted.style & kBoldFace) style |= Gdiplus::FontStyleBold;
  if (wanted.style & kItalicFace) style |= Gdiplus::FontStyleItalic;
  const std::wstring name = widen(family);
  auto made = std::make_unique<Gdiplus::Font>(name.c_str(), size, style, Gdiplus::UnitPixel);
  // A family the system lacks: an installed sans serif (see fallbackFamily),
  // else whatever the system calls its generic sans serif.
  if (made->GetLastStatus() != Gdiplus::Ok && !fallbackFamily().empty())
    made = std::make_unique<Gdiplus::Font>(fallbackFamily().c_str(), size, style, Gdiplus::UnitPixel);
  // One without the bold or italic face: its regular face.
  if (made->GetLastStatus() != Gdiplus::Ok && style != Gdiplus::FontStyleRegular && !fallbackFamily().empty()) {
    style = Gdiplus::FontStyleRegular;
    made = std::make_unique<Gdiplus::Font>(fallbackFamily().c_str(), size, style, Gdiplus::UnitPixel);
  }
  if (made->GetLastStatus() != Gdiplus::Ok)
    made = std::make_unique<Gdiplus::Font>(Gdiplus::FontFamily::GenericSansSerif(), size, style, Gdiplus::UnitPixel);
  // The design line spacing and ascent, not rounded.
  float lineHeight = size * 1.15f, ascent = size * 0.905f;
  Gdiplus::FontFamily fontFamily;
  if (made->GetFamily(&fontFamily) == Gdiplus::Ok) {
    const UINT16 em = fontFamily.GetEmHeight(style), spacing = fontFamily.GetLineSpacing(style);
    const UINT16 cellAscent = fontFamily.GetCellAscent(style);
    if (em > 0 && spacing > 0) lineHeight = size * spacing / em;
    if (em > 0 && cellAscent > 0) ascent = size * cellAscent / em;
  }
  fonts.push_back({family, wanted.size, wanted.style, std::move(made), lineHeight, ascent});
  return fonts.back();
}

float CDrawContext::measureText(const char* text, const CFontDesc& wanted, CTextRendering rendering) {
  if (!backend || !text || !*text) return 0.0f;
  const std::wstring wide = widen(text);
  if (wide.empty()) return 0.0f;
  backend->setRendering(rendering);
  Gdiplus::RectF bounds;
  if (backend->graphics.MeasureString(wide.c_str(), static_cast<INT>(wide.size()), backend->fontFor(wanted).font.get(),
                                      Gdiplus::PointF(0, 0), backend->format.get(), &bounds) != Gdiplus::Ok)
    return 0.0f;
  return bounds.Width;
}

float CDrawContext::getLineHeight(const CFontDesc& wanted) {
  if (!backend) return 0.0f;
  return backend->fontFor(wanted).lineHeight;
}

void CDrawContext::drawText(const char* text, const CPoint& topLeft, const CFontDesc& wanted,
                            CTextRendering rendering) {
  if (!backend || !text || !*text) return;
  if (!std::isfinite(topLeft.x) || !std::isfinite(topLeft.y)) return;
  const std::wstring wide = widen(text);
  if (wide.empty()) return;
  backend->setRendering(rendering);
  Gdiplus::SolidBrush brush(gdiColour(fontColor));
  const Backend::FontEntry& entry = backend->fontFor(wanted);
  // Grid-fitted text has its ascent rounded up to whole device pixels, as
  // hinted font metrics have it on the cairo side, so that the baseline lands
  // on the same row. Across, text starts on the pixel grid (not on a pixel
  // centre); down, GDI+ puts a baseline that lies on a pixel edge on the row
  // above it, so the line box goes half a device pixel lower than the grid,
  // which puts the glyphs on the rows the cairo side does.
  float ascent = entry.ascent;
  if (rendering == kTextGridFit) ascent = std::ceil(entry.ascent * scale - 1e-3f) / scale;
  const float baseline = topLeft.y + offset.y + ascent;
  const Gdiplus::PointF at(static_cast<Gdiplus::REAL>(topLeft.x + offset.x - kPixelCentre),
                           static_cast<Gdiplus::REAL>(baseline - entry.ascent - kPixelCentre + kPixelCentre / scale));
  backend->graphics.DrawString(wide.c_str(), static_cast<INT>(wide.size()), entry.font.get(), at, backend->format.get(),
                               &brush);
}

void CDrawContext::drawImage(const COffscreenImage& image, const CRect& destination, CImageFilter filter) {
  if (!backend || !image.isValid() || destination.isEmpty() || !finite(destination)) return;
  Gdiplus::Graphics& g = backend->graphics;
  g.SetInterpolationMode(filter == kImageFilterHighQuality ? Gdiplus::InterpolationModeHighQualityBicubic
                                                           : Gdiplus::InterpolationModeNearestNeighbor);
  // Edge pixels repeat outwards instead of fading into transparency.
  Gdiplus::ImageAttributes attributes;
  attributes.SetWrapMode(Gdiplus::WrapModeTileFlipXY);
  const Gdiplus::RectF to(static_cast<Gdiplus::REAL>(destination.left + offset.x - kPixelCentre),
                          static_cast<Gdiplus::REAL>(destination.top + offset.y - kPixelCentre), destination.width(),
                          destination.height());
  g.DrawImage(&image.getNative()->bitmap, to, 0, 0, static_cast<Gdiplus::REAL>(image.getWidth()),
              static_cast<Gdiplus::REAL>(image.getHeight()), Gdiplus::UnitPixel, &attributes);
}

void CDrawContext::copyImage(const COffscreenImage& image, const CPoint& topLeft) {
  if (!backend || !image.isValid() || !finite(topLeft)) return;
  // In the image's own pixels: the position scaled to the target's.
  const double x = std::round((topLeft.x + offset.x) * scale), y = std::round((topLeft.y + offset.y) * scale);
  if (!(std::fabs(x) < 65536.0 && std::fabs(y) < 65536.0)) return;
  const int left = static_cast<int>(x), top = static_cast<int>(y);
  const int fromX = std::max(left, backend->clipLeft), toX = std::min(left + image.getWidth(), backend->clipRight);
  const int fromY = std::max(top, backend->clipTop), toY = std::min(top + image.getHeight(), backend->clipBottom);
  if (fromX >= toX || fromY >= toY) return;
  backend->graphics.Flush(Gdiplus::FlushIntentionSync);
  const uint32_t* source = image.getNative()->pixels.data();
  for (int row = fromY; row < toY; ++row)
    std::memcpy(backend->pixels + static_cast<size_t>(row) * backend->width + fromX,
                source + static_cast<size_t>(row - top) * image.getWidth() + (fromX - left),
                static_cast<size_t>(toX - fromX) * 4);
}

void CDrawContext::clearAll(const CColor& colour) {
  if (!backend) return;
  // GDI+ may hold drawing back; it lands before the pixels are replaced.
  backend->graphics.Flush(Gdiplus::FlushIntentionSync);
  std::fill(backend->pixels, backend->pixels + static_cast<size_t>(backend->width) * backend->height,
            premultiplied(colour));
}
