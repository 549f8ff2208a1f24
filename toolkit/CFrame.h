// The frame: the editor's window and the views shown in it.
//
// Two backends behind this one class, chosen by the parent handed to the
// constructor:
//  - the host's parent window (passed to the editor's open as void*): on
//    Linux an X11 window id, for which the frame opens its own Display
//    connection, creates a child window of the parent, reads that window's
//    events whenever idle() runs and copies what it draws to the window; on
//    Windows an HWND, for which the frame creates a child window that gets its
//    input as window messages and idles itself on a timer;
//  - CFrame::kOffscreenParent: no window at all. The frame draws into its back
//    buffer only; tests and the command-line host drive it with the synthetic
//    event operations below and save what it shows with saveToPNG.
// Both draw the same way: into a back buffer of the frame's size (an ARGB
// image), then (X11) copy the changed part to the window, so nothing flickers.
//
// Scale: the views keep their coordinates at every scale. The back buffer and
// the window are `scale` times the frame's size, the drawing context applies
// the factor as a transform, and positions from the window are divided by it
// (windowToFrame) before any view sees them.
//
// UI thread only: each frame is used from the thread that made it and idles
// it. Two frames may live on two threads: each has its own Display
// connection (so no XInitThreads is needed) and its own timers; what Xlib
// shares across the process (the error handler, opening connections) the
// backend takes in turns.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "toolkit/CDrawContext.h"
#include "toolkit/CView.h"

class guiEditor;
class CFrameWindow;
class CTimerList;

enum CMessageBoxButtons : int32_t {
  kMessageBoxOK = 0,
  kMessageBoxYesNo = 1,
};

enum CMessageBoxIcon : int32_t {
  kMessageBoxNoIcon = 0,
  kMessageBoxStopIcon = 1,
  kMessageBoxInfoIcon = 2,
  kMessageBoxQuestionIcon = 3,
};

class CFrame : public CView {
 public:
  // The parent value that asks for the offscreen backend. No X11 window id has
  // its top bits set, so this can never name a real window; it also passes
  // unchanged through a host's window pointer.
  static inline void* const kOffscreenParent = reinterpret_cast<void*>(~static_cast<uintptr_t>(0));

  // Accepted scales; anything else is taken as 1.
  static constexpr float kMinScale = 0.25f;
  static constexpr float kMaxScale = 4.0f;

  // `size` gives the window's size in view coordinates (its left and top are
  // normally 0); the window has `scale` times as many pixels each way.
  CFrame(const CRect& size, void* parentWindow, guiEditor* editor, float scale = 1.0f);
  // Releases the views still shown, closes the window and frees every X
  // resource it used.
  ~CFrame() override;

  // False when the window could not be made (no X server, a bad parent).
  bool isOpen() const { return open; }
  bool isOffscreen() const { return offscreen; }
  guiEditor* getEditor() const { return editor; }
  // The handle of the frame's own window (an X11 window id, an HWND); 0
  // offscreen.
  uintptr_t getWindowId() const;
  // What to watch for the window's events, -1 for nothing (see CFrameWindow).
  int getEventFd() const;

  float getScale() const { return scale; }
  // The window's size in pixels: the frame's size times the scale, rounded up.
  int getPixelWidth() const { return backBuffer->getWidth(); }
  int getPixelHeight() const { return backBuffer->getHeight(); }
  // A new scale: a new back buffer, the window resized, everything redrawn.
  // False (nothing changes) for a scale out of range or a buffer that cannot
  // be made. Not from inside a view's draw.
  bool setScale(float newScale);
  // Pixels for `extent` coordinate units at `scale`: rounded up, but never
  // for a mere rounding error.
  static int pixelsFor(float extent, float scale);
  // A position in the window's pixels as a position in frame coordinates.
  CPoint windowToFrame(const CPoint& pixel) const;

  // Views. addView refuses a view that is already shown (in any frame); the
  // view added later is drawn over the earlier ones. Removing "with release"
  // deletes the view (after the event being handled, so a view may remove
  // itself); without release the caller keeps it.
  bool addView(CView* view);
  bool removeView(CView* view, bool withRelease = true);
  bool removeAll(bool withRelease = true);
  bool isChild(const CView* view) const;
  int getNbViews() const { return static_cast<int>(views.size()); }
  CView* getView(int index) const;

  // The modal view is added on top of every view, drawn last and receives
  // every mouse event and the keys the focus view leaves. Without a modal
  // view, the keys the focus view leaves are offered to the shown views,
  // topmost first, until one uses them (keyDown answers whether one did).
  // Setting one while another is set fails; setting null takes the current
  // one out of the frame without releasing it.
  bool setModalView(CView* view);
  CView* getModalView() const { return modalView; }

  // The view that receives keys. The old one gets looseFocus, the new one
  // takeFocus. A press outside the focus view takes the focus away first.
  void setFocusView(CView* view);
  CView* getFocusView() const { return focusView; }

  void setBackgroundColor(const CColor& colour);
  CColor getBackgroundColor() const { return backgroundColour; }

  // Reads the window's events (X11), fires this frame's due timers, shows
  // pending notices and message boxes, redraws what is dirty and shows it.
  void idle();
  // The timers started for this frame (CVSTGUITimer::start); they share the
  // list, so it outlives whichever of them goes last.
  const std::shared_ptr<CTimerList>& getTimerList() const { return timerList; }
  // Only the redraw part of idle.
  void redrawDirty();
  // Marks a part of the frame for repainting at the next idle.
  void invalidRect(const CRect& rect);
  void setDirty(bool value = true) override;
  bool isDirty() const override;

  // The pointer position last seen (frame coordinates); false before any.
  bool getCurrentMouseLocation(CPoint& where) const;

  // Gesture brackets from the controls: forwarded to the editor, which tells
  // the effect (and so the host). The frame counts the brackets open per tag:
  // an end without its begin goes no further, and whatever ends a gesture
  // (a release, a lost mouse, the frame going away) every begin gets its end.
  void beginEdit(int32_t tag);
  void endEdit(int32_t tag);
  // Gestures begun and not yet ended.
  int getOpenEditCount() const;

  // A box drawn by the toolkit inside the frame, modal, that never blocks:
  // `answer` is called later with true for Yes or OK, false for No or
  // Escape. Boxes asked for while a modal view is shown wait their turn.
  // The caption is drawn bold above the text; the text may have several
  // lines separated by '\n'.
  void showMessageBox(const char* caption, const char* text, CMessageBoxButtons buttons,
                      std::function<void(bool)> answer, CMessageBoxIcon icon = kMessageBoxNoIcon);
  // Whose notices (brNotices.h) this frame shows besides the process's.
  void setNoticeOwner(const void* owner) { noticeOwner = owner; }
  // Boxes waiting behind a modal view.
  int getPendingMessageBoxCount() const { return static_cast<int>(pendingBoxes.size()); }

  // What the frame shows, redrawn first where dirty: scale times the frame's
  // size.
  const COffscreenImage& getBackBuffer();
  bool saveToPNG(const char* path);

  // Input, in frame coordinates. The X11 backend calls these for the events
  // it reads (through windowToFrame); tests and offscreen drivers call them
  // directly. `buttons` holds
  // the button and modifier bits (for a release: the button released).
  CMouseEventResult mouseDown(const CPoint& where, CButtonState buttons);
  CMouseEventResult mouseMoved(const CPoint& where, CButtonState buttons);
  CMouseEventResult mouseUp(const CPoint& where, CButtonState buttons);
  bool mouseWheel(const CPoint& where, float distance, CButtonState buttons);
  bool keyDown(const CKeyCode& key);
  bool keyUp(const CKeyCode& key);
  // The pointer left the window: getCurrentMouseLocation answers false until
  // it comes back.
  void mouseLeft() { mouseSeen = false; }
  // The window lost the mouse during a press (another window took the
  // capture, the system cancelled the mode, a grab broke): the view holding
  // the press gets onMouseCancel instead of a release, the press is over and
  // every edit still open is ended. Nothing happens without a press.
  void mouseCancelled();
  // The mouse buttons the frame holds as pressed.
  CButtonState getHeldButtons() const { return heldButtons; }
  // A press and a release at one point.
  void click(const CPoint& where, CButtonState buttons = kLButton);

  void draw(CDrawContext* context) override;
  bool isTypeOf(const char* type) const override;
  CView* newCopy() const override { return nullptr; }  // a frame is never copied

  // For CView's destructor: the view goes without notifications.
  void forgetView(CView* view);

 private:
  const void* noticeOwner = nullptr;
  struct PendingBox {
    std::string caption;
    std::string text;
    CMessageBoxButtons buttons;
    CMessageBoxIcon icon;
    std::function<void(bool)> answer;
  };

  CView* viewAt(const CPoint& where, size_t& index) const;
  bool offerKey(const CKeyCode& key, bool down);
  void detach(CView* view, bool withRelease);
  void afterEvent();
  void cancelCapture();
  void endOpenEdits();
  void showNextBox();
  void drawViews(CDrawContext& context, const CRect& area);

  guiEditor* editor;
  bool open = false;
  bool offscreen = false;
  std::unique_ptr<CFrameWindow> window;
  std::shared_ptr<CTimerList> timerList;
  float scale = 1.0f;
  std::unique_ptr<COffscreenImage> backBuffer;
  std::vector<CView*> views;
  std::vector<CView*> released;  // deleted after the current event
  CView* modalView = nullptr;
  CView* focusView = nullptr;
  CView* mouseCapture = nullptr;
  CButtonState heldButtons = 0;
  std::map<int32_t, int> openEdits;  // tag -> begins not yet ended
  CColor backgroundColour = kWhiteCColor;
  CRect invalidArea;
  bool mouseSeen = false;
  CPoint mouseLocation;
  std::vector<PendingBox> pendingBoxes;
  int eventDepth = 0;
};
