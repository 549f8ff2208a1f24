// A white picture to draw on, for the drawing helpers' tests.
#pragma once

#include "toolkit/CDrawContext.h"

struct Canvas {
  COffscreenImage image{240, 80};
  CDrawContext context{image};
  Canvas() {
    context.setFillColor(kWhiteCColor);
    context.fillRect(CRect(0, 0, 240, 80));
    context.setFontColor(kBlackCColor);
  }
  bool anyInk(const CRect& r) const {
    for (int y = static_cast<int>(r.top); y < static_cast<int>(r.bottom); ++y)
      for (int x = static_cast<int>(r.left); x < static_cast<int>(r.right); ++x)
        if (image.getPixel(x, y) != kWhiteCColor) return true;
    return false;
  }
};
