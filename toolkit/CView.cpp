/*
 * Supplies the default behaviour of a view: input is declined, drawing only clears the dirty mark,
 * and repaint requests go to the frame when there is one. A view without a frame still keeps its
 * state.
 */
#include "toolkit/CView.h"

#include <cstring>

#include "toolkit/CFrame.h"

CView::CView(const CRect& size) : size(size), mouseableArea(size) {}

CView::CView(const CView& other)
    : CBaseObject(other),
      size(other.size),
      mouseableArea(other.mouseableArea),
      dirty(true),
      visible(other.visible),
      mouseEnabled(other.mouseEnabled),
      frame(nullptr) {}

CView::~CView() {
  // Lets the frame drop its pointer to the view before the memory goes.
  if (frame) frame->forgetView(this);
}

void CView::draw(CDrawContext* /*context*/) { setDirty(false); }

CMouseEventResult CView::onMouseDown(CPoint& /*where*/, CButtonState /*buttons*/) { return kMouseEventNotImplemented; }

CMouseEventResult CView::onMouseUp(CPoint& /*where*/, CButtonState /*buttons*/) { return kMouseEventNotImplemented; }

CMouseEventResult CView::onMouseMoved(CPoint& /*where*/, CButtonState /*buttons*/) { return kMouseEventNotImplemented; }

bool CView::onWheel(const CPoint& /*where*/, float /*distance*/, CButtonState /*buttons*/) { return false; }

bool CView::onKeyDown(const CKeyCode& /*key*/) { return false; }

bool CView::onKeyUp(const CKeyCode& /*key*/) { return false; }

bool CView::isTypeOf(const char* type) const { return type && std::strcmp(type, "CView") == 0; }

void CView::invalid() {
  if (frame) frame->invalidRect(size);
}

void CView::setViewSize(const CRect& newSize, bool invalidate) {
  // Both the old and the new rectangle are repainted, or the view would leave its picture behind
  // after a move. The mouseable area does not follow; callers set it separately.
  if (invalidate && frame) frame->invalidRect(size);
  size = newSize;
  if (invalidate) {
    if (frame) frame->invalidRect(size);
    setDirty();
  }
}

void CView::setVisible(bool state) {
  if (visible == state) return;
  visible = state;
  // Hiding needs the repaint too, so that what lies beneath shows again.
  if (frame) frame->invalidRect(size);
  setDirty();
}

guiEditor* CView::getEditor() const { return frame ? frame->getEditor() : nullptr; }
