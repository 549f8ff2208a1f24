// Plain value types of the view toolkit: colours, points, rectangles, and the
// numbers that views exchange (button bits, mouse answers, drawing styles,
// text alignment, keys).
//
// The toolkit is single-threaded: every view, the frame, the drawing contexts
// and the timers are used on the user-interface thread only (the thread that
// opens the editor and calls its idle). Nothing in it takes a lock; callers on
// other threads must hand their work to that thread.
#pragma once

#include <cstdint>

// A colour as red, green, blue and alpha bytes (alpha 255 is opaque).
struct CColor {
  uint8_t red = 0;
  uint8_t green = 0;
  uint8_t blue = 0;
  uint8_t alpha = 255;

  constexpr bool operator==(const CColor&) const = default;
};

constexpr CColor kBlackCColor{0, 0, 0, 255};
constexpr CColor kWhiteCColor{255, 255, 255, 255};
constexpr CColor kTransparentCColor{0, 0, 0, 0};

// The same colour with its alpha byte scaled by `factor` (0..1), truncated.
constexpr CColor colorWithAlphaScaled(CColor colour, float factor) {
  float a = static_cast<float>(colour.alpha) * factor;
  if (!(a > 0.0f)) a = 0.0f;
  if (a > 255.0f) a = 255.0f;
  colour.alpha = static_cast<uint8_t>(a);
  return colour;
}

struct CPoint {
  float x = 0.0f;
  float y = 0.0f;

  constexpr CPoint() = default;
  constexpr CPoint(float x, float y) : x(x), y(y) {}
  constexpr bool operator==(const CPoint&) const = default;
  constexpr CPoint& offset(float dx, float dy) {
    x += dx;
    y += dy;
    return *this;
  }
};

// A rectangle in window pixels: left and top inclusive, right and bottom
// exclusive for hit tests.
struct CRect {
  float left = 0.0f;
  float top = 0.0f;
  float right = 0.0f;
  float bottom = 0.0f;

  constexpr CRect() = default;
  constexpr CRect(float left, float top, float right, float bottom)
      : left(left), top(top), right(right), bottom(bottom) {}
  constexpr bool operator==(const CRect&) const = default;

  constexpr float width() const { return right - left; }
  constexpr float height() const { return bottom - top; }
  constexpr bool isEmpty() const { return !(right > left) || !(bottom > top); }
  constexpr bool pointInside(const CPoint& p) const { return left <= p.x && p.x < right && top <= p.y && p.y < bottom; }
  constexpr CRect& offset(float dx, float dy) {
    left += dx;
    right += dx;
    top += dy;
    bottom += dy;
    return *this;
  }
  constexpr CRect& inset(float dx, float dy) {
    left += dx;
    right -= dx;
    top += dy;
    bottom -= dy;
    return *this;
  }
  constexpr CRect& moveTo(float x, float y) { return offset(x - left, y - top); }
  constexpr bool intersects(const CRect& other) const {
    return left < other.right && other.left < right && top < other.bottom && other.top < bottom;
  }
  // The common part; empty (all zero) when the two do not meet.
  constexpr CRect intersection(const CRect& other) const {
    CRect r(left > other.left ? left : other.left, top > other.top ? top : other.top,
            right < other.right ? right : other.right, bottom < other.bottom ? bottom : other.bottom);
    return r.isEmpty() ? CRect() : r;
  }
  // The smallest rectangle holding both; an empty one adds nothing.
  constexpr CRect unite(const CRect& other) const {
    if (other.isEmpty()) return *this;
    if (isEmpty()) return other;
    return CRect(left < other.left ? left : other.left, top < other.top ? top : other.top,
                 right > other.right ? right : other.right, bottom > other.bottom ? bottom : other.bottom);
  }
};

// Mouse button and modifier bits, as every mouse operation receives them.
using CButtonState = int32_t;
constexpr CButtonState kLButton = 2;
constexpr CButtonState kMButton = 4;
constexpr CButtonState kRButton = 8;
constexpr CButtonState kShift = 0x10;
constexpr CButtonState kControl = 0x20;
constexpr CButtonState kAlt = 0x40;
constexpr CButtonState kDoubleClick = 0x400;
constexpr CButtonState kAnyMouseButton = kLButton | kMButton | kRButton;

// What a mouse operation answers. After kMouseEventHandled on a press the view
// receives the moves and the release of that press.
enum CMouseEventResult : int32_t {
  kMouseEventNotImplemented = 0,
  kMouseEventHandled = 1,
  kMouseEventNotHandled = 2,
};

// Drawing styles of the shape operations.
enum CDrawStyle : int32_t {
  kDrawStroked = 0,
  kDrawFilled = 1,
  kDrawFilledAndStroked = 2,
};

enum CDrawMode : int32_t {
  kAliasing = 0,
  kAntiAliasing = 1,
};

// Horizontal text alignment.
enum CHoriTxtAlign : int32_t {
  kLeftText = 0,
  kCenterText = 1,
  kRightText = 2,
};

// Answers of CBaseObject::notify.
enum CMessageResult : int32_t {
  kMessageUnknown = 0,
  kMessageNotified = 1,
};

// A key press or release: `character` is the Unicode code point of the text the
// key produces (0 for none), `virt` one of the virtual key numbers below (the
// numbers a host's editor glue passes on), `modifiers` the kShift, kControl and
// kAlt bits.
struct CKeyCode {
  uint32_t character = 0;
  int32_t virt = 0;
  int32_t modifiers = 0;
};

enum CVirtualKey : int32_t {
  kVirtKeyNone = 0,
  kVirtKeyBack = 1,
  kVirtKeyTab = 2,
  kVirtKeyReturn = 4,
  kVirtKeyEscape = 6,
  kVirtKeySpace = 7,
  kVirtKeyEnd = 9,
  kVirtKeyHome = 10,
  kVirtKeyLeft = 11,
  kVirtKeyUp = 12,
  kVirtKeyRight = 13,
  kVirtKeyDown = 14,
  kVirtKeyEnter = 19,
  kVirtKeyDelete = 22,
};
