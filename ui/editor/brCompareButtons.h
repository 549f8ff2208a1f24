// The A/B comparison buttons beside the title: "A" and "B" (the side heard is
// filled) and the copy button, which copies the side heard onto the other
// one ("Copy A to B" while A is heard). A press reports to the listener with
// pressed() telling which; the listener makes the change and sets the side.
#pragma once

#include "engine/brParameterLayout.h"
#include "ui/editor/brHoriRadioButtons.h"

class brCompareButtons : public brHoriRadioButtons {
 public:
  enum Button { kNone = -1, kSideA = 0, kSideB = 1, kCopy = 2 };

  brCompareButtons(const CRect& size, CControlListener* listener);
  ~brCompareButtons() override;

  // The side heard: 0 is A, 1 is B.
  void setSide(int side);
  int getSide() const { return side; }
  // The button of the last press.
  Button pressed() const { return lastPressed; }

  CMouseEventResult onMouseDown(CPoint& where, CButtonState buttons) override;
  bool isTypeOf(const char* type) const override;
  CView* newCopy() const override { return new brCompareButtons(*this); }

 private:
  int side = 0;
  Button lastPressed = kNone;
};
