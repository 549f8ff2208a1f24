// A push button: a left press sets the value to 1 while the pointer is inside
// the button; the release reports valueChanged with 1 when it was 1, then sets
// the value to 0 and reports again.
#pragma once

#include "toolkit/CControl.h"

class CKickButton : public CControl {
 public:
  CKickButton(const CRect& size, CControlListener* listener, int32_t tag);

  CMouseEventResult onMouseDown(CPoint& where, CButtonState buttons) override;
  CMouseEventResult onMouseUp(CPoint& where, CButtonState buttons) override;
  CMouseEventResult onMouseMoved(CPoint& where, CButtonState buttons) override;
  // A press that loses the mouse pushes nothing: back to 0, unreported.
  void onMouseCancel() override;

  bool isTypeOf(const char* type) const override;
  CView* newCopy() const override { return new CKickButton(*this); }

 private:
  bool tracking = false;
};
