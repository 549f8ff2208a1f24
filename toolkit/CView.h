// The base of everything shown in a frame. A view has a rectangle (in the
// frame's coordinates), an area that receives the mouse (the rectangle unless
// set otherwise), a dirty mark and the frame it is shown in.
//
// UI thread only (see guiTypes.h).
#pragma once

#include "toolkit/CBaseObject.h"
#include "toolkit/guiTypes.h"

class CDrawContext;
class CFrame;
class guiEditor;

class CView : public CBaseObject {
 public:
  explicit CView(const CRect& size);
  // A copy is not shown in any frame.
  CView(const CView& other);
  CView& operator=(const CView&) = delete;
  // A view deleted while shown is taken out of its frame first.
  ~CView() override;

  // Draws the view; implementations end with setDirty(false).
  virtual void draw(CDrawContext* context);

  // Mouse operations receive the position in frame coordinates and the button
  // and modifier bits. A press answered kMouseEventHandled captures the mouse:
  // the view receives the moves and the release until every button is up.
  // Moves without a captured press go to the topmost view under the pointer.
  virtual CMouseEventResult onMouseDown(CPoint& where, CButtonState buttons);
  virtual CMouseEventResult onMouseUp(CPoint& where, CButtonState buttons);
  virtual CMouseEventResult onMouseMoved(CPoint& where, CButtonState buttons);
  // The captured press ends without a release: the window lost the mouse
  // (another window took it, the system cancelled the mode, the window is
  // closing) or a modal view took the press over. The view ends whatever
  // gesture the press began, changing nothing more; the frame then closes any
  // edit still open.
  virtual void onMouseCancel() {}
  // One wheel notch is a distance of 1 (positive away from the user). True when
  // the view used it.
  virtual bool onWheel(const CPoint& where, float distance, CButtonState buttons);
  // Keys reach the focus view first. True when the view used the key.
  virtual bool onKeyDown(const CKeyCode& key);
  virtual bool onKeyUp(const CKeyCode& key);

  // Called by the frame when the view becomes or stops being its focus view.
  virtual void takeFocus() {}
  virtual void looseFocus() {}

  virtual bool isTypeOf(const char* type) const;
  virtual CView* newCopy() const { return new CView(*this); }

  // A dirty view is redrawn at the frame's next idle.
  virtual void setDirty(bool value = true) { dirty = value; }
  virtual bool isDirty() const { return dirty; }
  // Asks the frame to repaint the view's rectangle at its next idle.
  void invalid();

  const CRect& getViewSize() const { return size; }
  virtual void setViewSize(const CRect& newSize, bool invalidate = true);
  const CRect& getMouseableArea() const { return mouseableArea; }
  void setMouseableArea(const CRect& area) { mouseableArea = area; }

  void setVisible(bool state);
  bool isVisible() const { return visible; }
  void setMouseEnabled(bool state) { mouseEnabled = state; }
  bool getMouseEnabled() const { return mouseEnabled; }

  CFrame* getFrame() const { return frame; }
  // The editor of the frame the view is shown in; null when not shown.
  guiEditor* getEditor() const;

  // For CFrame only: the view is now shown in `frame`, or no longer.
  virtual void attached(CFrame* newFrame) { frame = newFrame; }
  virtual void removed(CFrame* /*oldFrame*/) { frame = nullptr; }

 protected:
  CRect size;
  CRect mouseableArea;
  bool dirty = true;
  bool visible = true;
  bool mouseEnabled = true;
  CFrame* frame = nullptr;
};
