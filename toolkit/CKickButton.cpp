/*
 * A left press starts tracking, moves switch the value silently as the pointer enters or leaves,
 * and the release ends tracking and tells the listener.
 */
#include "toolkit/CKickButton.h"

#include <cstring>

CKickButton::CKickButton(const CRect& size, CControlListener* listener, int32_t tag) : CControl(size, listener, tag) {
  value = 0.0f;
}

CMouseEventResult CKickButton::onMouseDown(CPoint& where, CButtonState buttons) {
  if (!(buttons & kLButton)) return kMouseEventNotHandled;
  tracking = true;
  return onMouseMoved(where, buttons);
}

CMouseEventResult CKickButton::onMouseMoved(CPoint& where, CButtonState buttons) {
  if (!tracking || !(buttons & kLButton)) return kMouseEventHandled;
  float wanted = size.pointInside(where) ? vmax : vmin;
  if (wanted != value) {
    value = wanted;
    invalid();
  }
  return kMouseEventHandled;
}

CMouseEventResult CKickButton::onMouseUp(CPoint& /*where*/, CButtonState /*buttons*/) {
  if (!tracking) return kMouseEventHandled;
  tracking = false;
  // Dragging out before the release has already put the value back to vmin, so the listener then
  // gets only the second report, not the pair that a completed push sends.
  if (value != vmin) valueChanged();
  value = vmin;
  valueChanged();
  invalid();
  return kMouseEventHandled;
}

void CKickButton::onMouseCancel() {
  if (!tracking) return;
  tracking = false;
  if (value != vmin) {
    value = vmin;
    invalid();
  }
}

bool CKickButton::isTypeOf(const char* type) const {
  return (type && std::strcmp(type, "CKickButton") == 0) || CControl::isTypeOf(type);
}
