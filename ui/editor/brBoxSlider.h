// A range slider: a thin bar holding a rounded box whose two ends mark a lower
// and an upper value between 0 and 1. Dragging an end moves that value (kept
// within minSpan..maxSpan of the other), dragging the middle moves both, and a
// press beside the box pages the range by half its span. Its own tag is
// kNoParameterTag; the two parameters it drives are lowTag and highTag.
#pragma once

#include "engine/brParameterLayout.h"
#include "toolkit/CControl.h"

class brBoxSlider : public CControl {
 public:
  brBoxSlider(const CRect& size, CControlListener* listener, bool horizontal, int32_t lowTag, int32_t highTag);
  ~brBoxSlider() override;

  void draw(CDrawContext* context) override;
  CMouseEventResult onMouseDown(CPoint& where, CButtonState buttons) override;
  CMouseEventResult onMouseUp(CPoint& where, CButtonState buttons) override;
  // A drag that loses the mouse ends where it is.
  void onMouseCancel() override;
  CMouseEventResult onMouseMoved(CPoint& where, CButtonState buttons) override;
  bool isTypeOf(const char* type) const override;
  CView* newCopy() const override { return new brBoxSlider(*this); }

  // The shared palette's track and box colours.
  void applyPalette();
  // Stores the smaller value as the lower end and the larger as the upper end;
  // no span limit applies. Marks the view dirty only when a value changes.
  void setLowHigh(float a, float b);
  void getTags(int32_t& low, int32_t& high) const {
    low = lowTag;
    high = highTag;
  }

  CColor trackColour{200, 200, 200, 255};
  CColor boxColour{0, 0, 0, 255};
  CRect box;            // as placed by the last draw
  CRect track;          // the view shrunk by one pixel, from the last draw
  float thickness = 0;  // the box across the bar, from the last draw
  CPoint lastPoint;
  bool horizontal;
  int32_t lowTag;
  int32_t highTag;
  int32_t dragMode = 0;  // 0 none, 1 lower end, 2 upper end, 3 whole box
  float lowValue = 0.25f;
  float highValue = 0.75f;
  float minSpan = 0.1f;
  float maxSpan = 1.0f;

 private:
  float trackLength() const { return horizontal ? track.width() : track.height(); }
  void announceBegin();
  void announceEnd();
};
