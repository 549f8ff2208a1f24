// A figure built from elliptical arcs and straight lines, for shapes that the
// basic drawing operations lack (rounded rectangles). Filled or stroked through
// CDrawContext::fillPath and strokePath.
#pragma once

#include <vector>

#include "toolkit/guiTypes.h"

class CGraphicsPath {
 public:
  struct Element {
    enum Kind { kArc, kLine, kClose } kind;
    CRect box;         // kArc: the ellipse's bounding box
    float startAngle;  // kArc: degrees, clockwise from the positive x axis
    float sweepAngle;  // kArc: degrees, positive clockwise
    CPoint point;      // kLine: the end point
  };

  // A part of the ellipse in the box (x, y, x + width, y + height), joined to
  // the figure's current point by a straight line. A box of zero width or
  // height makes the arc a single point at the box centre.
  void addArc(float x, float y, float width, float height, float startAngle, float sweepAngle) {
    elements.push_back({Element::kArc, CRect(x, y, x + width, y + height), startAngle, sweepAngle, CPoint()});
  }
  void addLine(const CPoint& to) { elements.push_back({Element::kLine, CRect(), 0, 0, to}); }
  // A closed rectangle with quarter-circle corners of `radius` (clamped to
  // half the shorter side).
  void addRoundRect(const CRect& r, float radius) {
    float limit = (r.width() < r.height() ? r.width() : r.height()) / 2;
    if (radius > limit) radius = limit;
    if (!(radius > 0)) radius = 0;
    float d = 2 * radius;
    addArc(r.right - d, r.top, d, d, -90, 90);
    addArc(r.right - d, r.bottom - d, d, d, 0, 90);
    addArc(r.left, r.bottom - d, d, d, 90, 90);
    addArc(r.left, r.top, d, d, 180, 90);
    closeFigure();
  }
  // Joins the last point to the first one.
  void closeFigure() { elements.push_back({Element::kClose, CRect(), 0, 0, CPoint()}); }

  const std::vector<Element>& getElements() const { return elements; }
  bool isEmpty() const { return elements.empty(); }

 private:
  std::vector<Element> elements;
};
