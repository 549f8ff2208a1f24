#include "toolkit/CFrame.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "os/brNotices.h"
#include "toolkit/CFrameWindow.h"
#include "toolkit/CMessageBox.h"
#include "toolkit/CVSTGUITimer.h"
#include "toolkit/guiEditor.h"

namespace {

int pixelSide(float extent) {
  if (!(extent > 0.0f) || extent > 16384.0f) return 0;
  // A hair of rounding error in extent x scale must not add a pixel.
  return static_cast<int>(std::ceil(extent - 1e-3f));
}

bool usableScale(float scale) {
  return std::isfinite(scale) && scale >= CFrame::kMinScale && scale <= CFrame::kMaxScale;
}

std::unique_ptr<COffscreenImage> makeBackBuffer(const CRect& size, float scale) {
  return std::make_unique<COffscreenImage>(CFrame::pixelsFor(size.width(), scale),
                                           CFrame::pixelsFor(size.height(), scale));
}

CRect scaled(const CRect& r, float scale) {
  return CRect(r.left * scale, r.top * scale, r.right * scale, r.bottom * scale);
}

// The whole pixels that a rectangle touches.
CRect snapOutwards(const CRect& r) {
  return CRect(std::floor(r.left), std::floor(r.top), std::ceil(r.right), std::ceil(r.bottom));
}

// The whole pixels at `scale` that a rectangle touches, in its own units.
CRect snapToPixels(const CRect& r, float scale) {
  if (scale == 1.0f) return snapOutwards(r);
  return scaled(snapOutwards(scaled(r, scale)), 1.0f / scale);
}

}  // namespace

CFrame::CFrame(const CRect& size, void* parentWindow, guiEditor* editor, float scale)
    : CView(size),
      editor(editor),
      timerList(std::make_shared<CTimerList>()),
      scale(usableScale(scale) ? scale : 1.0f),
      backBuffer(makeBackBuffer(size, this->scale)) {
  if (!backBuffer->isValid()) return;
  if (parentWindow == kOffscreenParent) {
    offscreen = true;
    open = true;
  } else if (parentWindow) {
    window = createFrameWindow(reinterpret_cast<uintptr_t>(parentWindow), *this, backBuffer->getWidth(),
                               backBuffer->getHeight());
    open = window != nullptr;
  }
  if (open) brNoticeFrameOpened();
  dirty = true;
}

CFrame::~CFrame() {
  ++eventDepth;
  // Closed mid-drag: the dragging view ends its gesture while everything is
  // still in place.
  cancelCapture();
  heldButtons = 0;
  // No focus notifications while the frame goes away.
  focusView = nullptr;
  modalView = nullptr;
  removeAll(true);
  for (CView* view : released) delete view;
  released.clear();
  endOpenEdits();
  window.reset();
  if (open) brNoticeFrameClosed();
}

int CFrame::pixelsFor(float extent, float scale) { return pixelSide(extent * scale); }

uintptr_t CFrame::getWindowId() const { return window ? window->getWindowId() : 0; }

int CFrame::getEventFd() const { return window ? window->eventFd() : -1; }

bool CFrame::setScale(float newScale) {
  if (!usableScale(newScale)) return false;
  if (newScale == scale) return true;
  auto made = makeBackBuffer(size, newScale);
  if (!made->isValid()) return false;
  backBuffer = std::move(made);
  scale = newScale;
  if (window) window->resize(backBuffer->getWidth(), backBuffer->getHeight());
  dirty = true;
  return true;
}

CPoint CFrame::windowToFrame(const CPoint& pixel) const {
  if (scale == 1.0f) return pixel;
  return CPoint(pixel.x / scale, pixel.y / scale);
}

CView* CFrame::getView(int index) const {
  if (index < 0 || index >= getNbViews()) return nullptr;
  return views[static_cast<size_t>(index)];
}

bool CFrame::isChild(const CView* view) const {
  return view && std::find(views.begin(), views.end(), view) != views.end();
}

bool CFrame::addView(CView* view) {
  if (!view || view->getFrame() || isChild(view)) return false;
  views.push_back(view);
  view->attached(this);
  view->setDirty();
  invalidRect(view->getViewSize());
  return true;
}

void CFrame::detach(CView* view, bool withRelease) {
  auto it = std::find(views.begin(), views.end(), view);
  if (it == views.end()) return;
  views.erase(it);
  if (modalView == view) modalView = nullptr;
  if (mouseCapture == view) {
    mouseCapture = nullptr;
    // Taken out mid-press: it gets no release.
    view->onMouseCancel();
  }
  if (focusView == view) focusView = nullptr;
  invalidRect(view->getViewSize());
  view->removed(this);
  if (!withRelease) return;
  if (eventDepth > 0)
    released.push_back(view);
  else
    delete view;
}

bool CFrame::removeView(CView* view, bool withRelease) {
  if (!isChild(view)) return false;
  // Losing the focus may make the view's listener take it out itself.
  if (focusView == view) setFocusView(nullptr);
  detach(view, withRelease);
  return true;
}

bool CFrame::removeAll(bool withRelease) {
  if (focusView) setFocusView(nullptr);
  while (!views.empty()) detach(views.back(), withRelease);
  return true;
}

void CFrame::forgetView(CView* view) {
  auto it = std::find(views.begin(), views.end(), view);
  if (it != views.end()) {
    views.erase(it);
    invalidRect(view->getViewSize());
  }
  released.erase(std::remove(released.begin(), released.end(), view), released.end());
  if (modalView == view) modalView = nullptr;
  if (focusView == view) focusView = nullptr;
  if (mouseCapture == view) mouseCapture = nullptr;
}

bool CFrame::setModalView(CView* view) {
  if (!view) {
    CView* current = modalView;
    modalView = nullptr;
    if (current && isChild(current)) detach(current, false);
    return true;
  }
  if (modalView) return false;
  if (!isChild(view) && !addView(view)) return false;
  modalView = view;
  // A press in progress now belongs to the modal view: the view that had it
  // gets no release, so its gesture ends here.
  if (mouseCapture != view) cancelCapture();
  mouseCapture = nullptr;
  view->setDirty();
  return true;
}

void CFrame::setFocusView(CView* view) {
  if (view == focusView) return;
  if (view && !isChild(view)) return;
  CView* old = focusView;
  focusView = view;
  if (old) old->looseFocus();
  if (view && focusView == view) {
    view->takeFocus();
    if (window) window->takeKeyboardFocus();
  } else if (!focusView && window) {
    window->releaseKeyboardFocus();
  }
}

void CFrame::setBackgroundColor(const CColor& colour) {
  backgroundColour = colour;
  setDirty();
}

void CFrame::setDirty(bool value) { dirty = value; }

bool CFrame::isDirty() const {
  if (dirty || !invalidArea.isEmpty()) return true;
  for (CView* view : views)
    if (view->isVisible() && view->isDirty()) return true;
  return false;
}

void CFrame::invalidRect(const CRect& rect) { invalidArea = invalidArea.unite(rect.intersection(size)); }

bool CFrame::getCurrentMouseLocation(CPoint& where) const {
  where = mouseLocation;
  return mouseSeen;
}

void CFrame::beginEdit(int32_t tag) {
  ++openEdits[tag];
  if (editor) editor->beginEdit(tag);
}

void CFrame::endEdit(int32_t tag) {
  auto it = openEdits.find(tag);
  if (it == openEdits.end()) return;
  if (--it->second == 0) openEdits.erase(it);
  if (editor) editor->endEdit(tag);
}

int CFrame::getOpenEditCount() const {
  int count = 0;
  for (const auto& [tag, begun] : openEdits) count += begun;
  return count;
}

void CFrame::endOpenEdits() {
  // Taken out first: the editor's calls may bring new brackets.
  std::map<int32_t, int> open;
  open.swap(openEdits);
  for (const auto& [tag, begun] : open)
    for (int i = 0; i < begun; ++i)
      if (editor) editor->endEdit(tag);
}

void CFrame::cancelCapture() {
  CView* holder = mouseCapture;
  mouseCapture = nullptr;
  if (holder && isChild(holder)) holder->onMouseCancel();
}

void CFrame::mouseCancelled() {
  if (heldButtons == 0 && !mouseCapture) return;
  ++eventDepth;
  heldButtons = 0;
  cancelCapture();
  // Every gesture here comes from a press: none outlives it.
  endOpenEdits();
  afterEvent();
}

void CFrame::afterEvent() {
  if (--eventDepth > 0) return;
  eventDepth = 0;
  std::vector<CView*> doomed;
  doomed.swap(released);
  for (CView* view : doomed) delete view;
}

void CFrame::idle() {
  if (!open) return;
  ++eventDepth;
  CRect exposed;
  if (window) exposed = window->dispatchEvents(*this);
  timerList->fireDue();
  if (!modalView && pendingBoxes.empty()) {
    brNotice notice;
    if (brTakeNotice(notice, noticeOwner))
      showMessageBox(notice.title.c_str(), notice.text.c_str(), kMessageBoxOK, nullptr, kMessageBoxInfoIcon);
  }
  showNextBox();
  afterEvent();
  redrawDirty();
  // The window reports what it lost in its own pixels.
  const CRect pixels(0, 0, static_cast<float>(backBuffer->getWidth()), static_cast<float>(backBuffer->getHeight()));
  if (window && !exposed.isEmpty()) window->present(*backBuffer, snapOutwards(exposed.intersection(pixels)));
}

void CFrame::redrawDirty() {
  if (!backBuffer->isValid()) return;
  const CRect bounds(0, 0, size.width(), size.height());
  CRect area = dirty ? bounds : invalidArea;
  if (!dirty)
    for (CView* view : views)
      if (view->isVisible() && view->isDirty()) area = area.unite(view->getViewSize());
  area = snapOutwards(area).intersection(bounds);
  invalidArea = CRect();
  dirty = false;
  if (area.isEmpty()) return;
  // Whole pixels: at a scale that puts the area's edges between pixels, a
  // clip there would blend the new picture over the old in the edge pixels,
  // leaving a faint copy of whatever was drawn in them (a closed menu's border).
  const CRect pixels(0, 0, static_cast<float>(backBuffer->getWidth()), static_cast<float>(backBuffer->getHeight()));
  const CRect pixelArea = snapOutwards(scaled(area, scale)).intersection(pixels);
  if (pixelArea.isEmpty()) return;
  {
    CDrawContext context(*backBuffer, scale);
    drawViews(context, snapToPixels(area, scale));
  }
  if (window) window->present(*backBuffer, pixelArea);
}

void CFrame::drawViews(CDrawContext& context, const CRect& area) {
  context.resetState();
  context.setClipRect(area);
  context.setFillColor(backgroundColour);
  context.fillRect(area);
  std::vector<CView*> order;
  order.reserve(views.size());
  for (CView* view : views)
    if (view != modalView) order.push_back(view);
  if (modalView) order.push_back(modalView);
  for (CView* view : order) {
    if (!isChild(view) || !view->isVisible()) continue;
    // A view whose edge falls inside a pixel gets the whole pixel: a clip
    // there would leave the pixel to what was drawn in it before, so a
    // partial redraw would differ from a full one.
    CRect clip = snapToPixels(view->getViewSize(), context.getScale()).intersection(area);
    if (clip.isEmpty()) continue;
    context.resetState();
    context.setClipRect(clip);
    view->draw(&context);
  }
  context.resetClipRect();
}

void CFrame::draw(CDrawContext* context) {
  if (context) drawViews(*context, size);
  setDirty(false);
}

const COffscreenImage& CFrame::getBackBuffer() {
  redrawDirty();
  return *backBuffer;
}

bool CFrame::saveToPNG(const char* path) {
  redrawDirty();
  return backBuffer->saveToPNG(path);
}

CView* CFrame::viewAt(const CPoint& where, size_t& index) const {
  while (index > 0) {
    CView* view = views[--index];
    if (view == modalView) continue;
    if (view->isVisible() && view->getMouseEnabled() && view->getMouseableArea().pointInside(where)) return view;
  }
  return nullptr;
}

CMouseEventResult CFrame::mouseDown(const CPoint& where, CButtonState buttons) {
  ++eventDepth;
  mouseSeen = true;
  mouseLocation = where;
  heldButtons |= buttons & kAnyMouseButton;
  CMouseEventResult result = kMouseEventNotHandled;
  if (focusView && !focusView->getMouseableArea().pointInside(where)) setFocusView(nullptr);
  CPoint p = where;
  if (mouseCapture && isChild(mouseCapture)) {
    result = mouseCapture->onMouseDown(p, buttons);
  } else if (modalView) {
    CView* modal = modalView;
    if (modal->getMouseableArea().pointInside(where)) {
      result = modal->onMouseDown(p, buttons);
      if (result == kMouseEventHandled && modalView == modal) mouseCapture = modal;
    }
  } else {
    std::vector<CView*> order = views;  // handlers may add or remove views
    for (size_t i = order.size(); i-- > 0;) {
      CView* view = order[i];
      if (!isChild(view) || view == modalView || !view->isVisible() || !view->getMouseEnabled() ||
          !view->getMouseableArea().pointInside(where))
        continue;
      p = where;
      CMouseEventResult r = view->onMouseDown(p, buttons);
      if (r == kMouseEventHandled) {
        result = r;
        // A view that opened a modal view during the press hands the rest of
        // the press to it.
        if (isChild(view) && (!modalView || modalView == view)) mouseCapture = view;
        break;
      }
    }
  }
  afterEvent();
  return result;
}

CMouseEventResult CFrame::mouseMoved(const CPoint& where, CButtonState buttons) {
  ++eventDepth;
  mouseSeen = true;
  mouseLocation = where;
  CMouseEventResult result = kMouseEventNotHandled;
  CPoint p = where;
  if (mouseCapture && isChild(mouseCapture)) {
    result = mouseCapture->onMouseMoved(p, buttons);
  } else if (modalView) {
    result = modalView->onMouseMoved(p, buttons);
  } else {
    size_t index = views.size();
    if (CView* view = viewAt(where, index)) result = view->onMouseMoved(p, buttons);
  }
  afterEvent();
  return result;
}

CMouseEventResult CFrame::mouseUp(const CPoint& where, CButtonState buttons) {
  ++eventDepth;
  mouseSeen = true;
  mouseLocation = where;
  heldButtons &= ~(buttons & kAnyMouseButton);
  CView* target = (mouseCapture && isChild(mouseCapture)) ? mouseCapture : modalView;
  if (heldButtons == 0) mouseCapture = nullptr;
  CMouseEventResult result = kMouseEventNotHandled;
  CPoint p = where;
  if (target) result = target->onMouseUp(p, buttons);
  afterEvent();
  return result;
}

bool CFrame::mouseWheel(const CPoint& where, float distance, CButtonState buttons) {
  ++eventDepth;
  mouseSeen = true;
  mouseLocation = where;
  bool used = false;
  if (modalView) {
    used = modalView->onWheel(where, distance, buttons);
  } else {
    std::vector<CView*> order = views;
    for (size_t i = order.size(); i-- > 0 && !used;) {
      CView* view = order[i];
      if (!isChild(view) || !view->isVisible() || !view->getMouseEnabled() ||
          !view->getMouseableArea().pointInside(where))
        continue;
      used = view->onWheel(where, distance, buttons);
    }
  }
  afterEvent();
  return used;
}

bool CFrame::keyDown(const CKeyCode& key) {
  ++eventDepth;
  bool used = offerKey(key, true);
  afterEvent();
  return used;
}

bool CFrame::keyUp(const CKeyCode& key) {
  ++eventDepth;
  bool used = offerKey(key, false);
  afterEvent();
  return used;
}

bool CFrame::offerKey(const CKeyCode& key, bool down) {
  auto offer = [&](CView* view) { return down ? view->onKeyDown(key) : view->onKeyUp(key); };
  if (focusView && offer(focusView)) return true;
  if (modalView) return offer(modalView);
  // Nothing modal: the shown views, topmost first, so that a view can answer
  // keys without holding the focus (which would take it from the host).
  std::vector<CView*> order = views;  // handlers may add or remove views
  for (size_t i = order.size(); i-- > 0;) {
    CView* view = order[i];
    if (view == focusView || !isChild(view) || !view->isVisible()) continue;
    if (offer(view)) return true;
  }
  return false;
}

void CFrame::click(const CPoint& where, CButtonState buttons) {
  mouseDown(where, buttons);
  mouseUp(where, buttons);
}

void CFrame::showMessageBox(const char* caption, const char* text, CMessageBoxButtons buttons,
                            std::function<void(bool)> answer, CMessageBoxIcon icon) {
  pendingBoxes.push_back(PendingBox{caption ? caption : "", text ? text : "", buttons, icon, std::move(answer)});
  showNextBox();
}

void CFrame::showNextBox() {
  if (modalView || pendingBoxes.empty() || !open) return;
  PendingBox next = std::move(pendingBoxes.front());
  pendingBoxes.erase(pendingBoxes.begin());
  auto* box =
      new CMessageBox(size, next.caption.c_str(), next.text.c_str(), next.buttons, next.icon, std::move(next.answer));
  if (!setModalView(box)) delete box;
}

bool CFrame::isTypeOf(const char* type) const {
  return (type && std::strcmp(type, "CFrame") == 0) || CView::isTypeOf(type);
}
