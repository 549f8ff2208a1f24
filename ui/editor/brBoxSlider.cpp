/*
 * Draws a two-ended range bar and turns mouse presses and drags into changes of its lower and
 * upper value. draw() stores the track, box and thickness it used, and the mouse handlers measure
 * against those, so they work from what was last drawn. A press inside the box sets dragMode and
 * opens an edit on both parameters; moves then change the values, and release or cancel closes the
 * edit. A press beside the box opens, changes and closes in one call.
 */
#include "ui/editor/brBoxSlider.h"

#include <algorithm>
#include <cstring>

#include "toolkit/CDrawContext.h"
#include "toolkit/CFrame.h"
#include "ui/display/brDrawing.h"

brBoxSlider::brBoxSlider(const CRect& size, CControlListener* listener, bool horizontal, int32_t lowTag,
                         int32_t highTag)
    : CControl(size, listener, kNoParameterTag), horizontal(horizontal), lowTag(lowTag), highTag(highTag) {}

brBoxSlider::~brBoxSlider() = default;

void brBoxSlider::applyPalette() {
  trackColour = sliderTrackColour;
  boxColour = sliderBoxColour;
  setDirty();
}

// Does not call valueChanged(), so values set from outside are not reported as a user's edit. The
// ends are not clamped here; callers pass values from 0 to 1.
void brBoxSlider::setLowHigh(float a, float b) {
  float low = std::min(a, b), high = std::max(a, b);
  if (low != lowValue || high != highValue) {
    lowValue = low;
    highValue = high;
    setDirty();
  }
}

void brBoxSlider::draw(CDrawContext* context) {
  context->setDrawMode(kAntiAliasing);
  context->setFrameColor(trackColour);
  context->setFillColor(trackColour);
  context->drawRect(size, kDrawFilledAndStroked);

  // trackLength() reads track, so this comes first. A view from 0 to 102 gives a track from 1 to
  // 101; values 0.25 and 0.5 then put a horizontal box at 26 to 51 and a vertical one at 51 to 76,
  // as y grows downwards.
  track = CRect(size.left + 1, size.top + 1, size.right - 1, size.bottom - 1);
  float length = trackLength();
  box = size;
  if (horizontal) {
    box.left = track.left + lowValue * length;
    box.right = track.left + highValue * length;
  } else {
    box.top = track.bottom - highValue * length;
    box.bottom = track.bottom - lowValue * length;
  }
  thickness = horizontal ? box.height() : box.width();

  context->setFillColor(boxColour);
  CRect middle;
  if (horizontal) {
    context->drawEllipse(CRect(box.left, box.top, box.left + thickness, box.bottom), kDrawFilled);
    context->drawEllipse(CRect(box.right - thickness, box.top, box.right, box.bottom), kDrawFilled);
    middle = CRect(box.left + thickness / 2, box.top + 2, box.right - thickness / 2, box.bottom - 3);
  } else {
    context->drawEllipse(CRect(box.left, box.top, box.right, box.top + thickness), kDrawFilled);
    context->drawEllipse(CRect(box.left, box.bottom - thickness, box.right, box.bottom), kDrawFilled);
    middle = CRect(box.left + 2, box.top + thickness / 2, box.right - 3, box.bottom - thickness / 2);
  }
  // Corners ordered, so a box shorter than its thickness still joins the caps.
  context->fillRect(CRect(std::min(middle.left, middle.right), std::min(middle.top, middle.bottom),
                          std::max(middle.left, middle.right), std::max(middle.top, middle.bottom)));
  setDirty(false);
}

// Both parameters are opened whichever end moves. Each call must be matched by one announceEnd().
void brBoxSlider::announceBegin() {
  if (listener) listener->controlBeginEdit(this);
  if (frame) {
    frame->beginEdit(lowTag);
    frame->beginEdit(highTag);
  }
}

void brBoxSlider::announceEnd() {
  if (listener) listener->controlEndEdit(this);
  if (frame) {
    frame->endEdit(lowTag);
    frame->endEdit(highTag);
  }
}

CMouseEventResult brBoxSlider::onMouseDown(CPoint& where, CButtonState /*buttons*/) {
  float half = (highValue - lowValue) / 2;
  lastPoint = where;
  float oldLow = lowValue, oldHigh = highValue;
  float x = where.x, y = where.y;
  if (box.left <= x && x < box.right && box.top <= y && y < box.bottom) {
    dragMode = 3;
    // Each end's grab zone is as long as the box is thick. With a horizontal box at 26 to 76 and a
    // thickness of 10, x up to 36 takes the lower end, 66 and above the upper, and the rest the
    // whole box.
    if (horizontal) {
      if (x <= box.left + thickness)
        dragMode = 1;
      else if (x >= box.right - thickness)
        dragMode = 2;
    } else {
      if (y <= box.top + thickness)
        dragMode = 2;  // the upper end is at the top
      else if (y >= box.bottom - thickness)
        dragMode = 1;
    }
    announceBegin();
    setDirty();
    return kMouseEventHandled;
  }

  bool up = horizontal ? x >= box.right : y <= box.top;
  float step = up ? half : -half;
  lowValue += step;
  highValue += step;
  // Both ends shift back by the overshoot, which keeps the span: 0.1 to 0.5 paged down by 0.2
  // gives -0.1 to 0.3, then 0 to 0.4.
  if (lowValue < 0) {
    highValue -= lowValue;
    lowValue = 0;
  } else if (highValue > 1) {
    lowValue += 1 - highValue;
    highValue = 1;
  }
  // Already against the end of the track: no edit is opened for a press that changes nothing.
  if (lowValue == oldLow && highValue == oldHigh) return kMouseEventHandled;
  announceBegin();
  valueChanged();
  setDirty();
  announceEnd();
  return kMouseEventHandled;
}

CMouseEventResult brBoxSlider::onMouseMoved(CPoint& where, CButtonState /*buttons*/) {
  if (dragMode != 0) {
    float dx = where.x - lastPoint.x, dy = where.y - lastPoint.y;
    float length = trackLength();
    // A slider never drawn (or of no length) has nothing to map the move to.
    float d = length > 0 ? (horizontal ? dx / length : -dy / length) : 0.0f;
    float newLow = lowValue, newHigh = highValue;
    auto clampLowerFirst = [](float c, float lo, float hi) { return c < lo ? lo : (c > hi ? hi : c); };
    if (dragMode == 1) {
      float lo = std::max(highValue - maxSpan, 0.0f);
      newLow = clampLowerFirst(lowValue + d, lo, highValue - minSpan);
    } else if (dragMode == 2) {
      float hi = std::min(lowValue + maxSpan, 1.0f);
      newHigh = clampLowerFirst(highValue + d, lowValue + minSpan, hi);
    } else if (dragMode == 3) {
      newLow = lowValue + d;
      newHigh = highValue + d;
      if (newLow < 0) {
        newHigh -= newLow;
        newLow = 0;
      } else if (newHigh > 1) {
        newLow -= newHigh - 1;
        newHigh = 1;
      }
    }
    if (newLow != lowValue || newHigh != highValue) {
      lowValue = newLow;
      highValue = newHigh;
      valueChanged();
      setDirty();
    }
  }
  // Moves are measured from the last event, not from the press, so travel past a limit is
  // forgotten and the value follows again as soon as the pointer turns back.
  lastPoint = where;
  return kMouseEventHandled;
}

CMouseEventResult brBoxSlider::onMouseUp(CPoint& where, CButtonState /*buttons*/) {
  lastPoint = where;
  if (dragMode != 0) {
    dragMode = 0;
    announceEnd();
    setDirty();
  }
  return kMouseEventHandled;
}

void brBoxSlider::onMouseCancel() {
  if (dragMode == 0) return;
  dragMode = 0;
  announceEnd();
  setDirty();
}

bool brBoxSlider::isTypeOf(const char* type) const {
  return (type && std::strcmp(type, "brBoxSlider") == 0) || CControl::isTypeOf(type);
}
