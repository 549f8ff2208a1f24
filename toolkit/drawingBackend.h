// What the drawing backends (cairo, GDI+) share, and what each offers its
// window code. Not for views: they draw through CDrawContext only.
#pragma once

#include <cmath>

#include "toolkit/CDrawContext.h"

namespace drawing {

constexpr double kPi = 3.14159265358979323846;
// Whole-number coordinates on pixel centres (see CDrawContext.h).
constexpr double kPixelCentre = 0.5;
constexpr int kMaxImageSide = 16384;
constexpr float kMinScale = 0.25f;
constexpr float kMaxScale = 16.0f;

inline double toRadians(double degrees) { return degrees * kPi / 180.0; }

// A coordinate that is not a number would put the backend into an error
// state or draw garbage; such shapes are skipped.
inline bool finite(const CPoint& p) { return std::isfinite(p.x) && std::isfinite(p.y); }
inline bool finite(const CRect& r) {
  return std::isfinite(r.left) && std::isfinite(r.top) && std::isfinite(r.right) && std::isfinite(r.bottom);
}

inline bool usableImageSize(int width, int height) {
  return width > 0 && height > 0 && width <= kMaxImageSide && height <= kMaxImageSide;
}

inline float usableScale(float scale) {
  return std::isfinite(scale) && scale >= kMinScale && scale <= kMaxScale ? scale : 1.0f;
}

// Straight alpha from premultiplied 8-bit channels.
inline CColor unpremultiplied(uint32_t argb) {
  const uint32_t a = argb >> 24;
  auto unmultiply = [a](uint32_t c) -> uint8_t {
    if (a == 0) return 0;
    return static_cast<uint8_t>((c * 255 + a / 2) / a);
  };
  return CColor{unmultiply((argb >> 16) & 255), unmultiply((argb >> 8) & 255), unmultiply(argb & 255),
                static_cast<uint8_t>(a)};
}

}  // namespace drawing
