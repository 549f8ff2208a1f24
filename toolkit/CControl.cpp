#include "toolkit/CControl.h"

#include <bit>
#include <cstring>

#include "toolkit/CFrame.h"

CControl::CControl(const CRect& size, CControlListener* listener, int32_t tag)
    : CView(size), listener(listener), tag(tag) {}

void CControl::bounceValue() {
  if (value > vmax)
    value = vmax;
  else if (value < vmin)
    value = vmin;
}

void CControl::valueChanged() {
  if (listener) listener->valueChanged(this);
}

void CControl::beginEdit() {
  if (listener) listener->controlBeginEdit(this);
  if (frame) frame->beginEdit(tag);
}

void CControl::endEdit() {
  if (listener) listener->controlEndEdit(this);
  if (frame) frame->endEdit(tag);
}

// Compared bit for bit, so that a value that is not a number does not keep
// the control dirty forever.
bool CControl::isDirty() const { return dirty || std::bit_cast<uint32_t>(value) != std::bit_cast<uint32_t>(oldValue); }

void CControl::setDirty(bool state) {
  CView::setDirty(state);
  if (!state) oldValue = value;
}

bool CControl::isTypeOf(const char* type) const {
  return (type && std::strcmp(type, "CControl") == 0) || CView::isTypeOf(type);
}
