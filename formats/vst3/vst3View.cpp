// The editor view: the effect's own editor opened in the host's window (an
// X11 window id or an HWND). On Linux the host's run loop serves it: a timer
// idles the editor, and the window's connection wakes it when events wait.
// On Windows the editor's window idles itself. The editor's size changes go
// to the host through the frame; the host's content scale picks the
// editor's size where the user has chosen none.
#include <atomic>
#include <cstring>
#include <new>

#include "formats/vst3/vst3Effect.h"
#include "os/osEditorSettings.h"
#include "ui/editor/brEQeditor.h"

using namespace vst3;

class vst3View final : public IPlugView,
                       public IPlugViewContentScaleSupport,
                       public ITimerHandler,
                       public IEventHandler {
 public:
  explicit vst3View(vst3Effect& effect) : effect(effect), editor(*effect.getEditor()) { effect.addRef(); }
  ~vst3View() {
    removed();
    effect.release();
  }
  vst3View(const vst3View&) = delete;
  vst3View& operator=(const vst3View&) = delete;

  Result queryInterface(const char* iid, void** object) override {
    if (!object) return kInvalidArgument;
    *object = nullptr;
    if (FUnknown::iid.matches(iid) || IPlugView::iid.matches(iid))
      *object = static_cast<IPlugView*>(this);
    else if (IPlugViewContentScaleSupport::iid.matches(iid))
      *object = static_cast<IPlugViewContentScaleSupport*>(this);
    else if (ITimerHandler::iid.matches(iid))
      *object = static_cast<ITimerHandler*>(this);
    else if (IEventHandler::iid.matches(iid))
      *object = static_cast<IEventHandler*>(this);
    if (!*object) return kNoInterface;
    addRef();
    return kResultOk;
  }
  uint32_t addRef() override { return ++references; }
  uint32_t release() override {
    const uint32_t left = --references;
    if (left == 0) delete this;
    return left;
  }

  Result isPlatformTypeSupported(const char* type) override {
    return type && strcmp(type, kPlatform) == 0 ? kResultTrue : kResultFalse;
  }

  Result attached(void* parent, const char* type) override {
    if (!parent || isPlatformTypeSupported(type) != kResultTrue) return kInvalidArgument;
    // One view shows the editor at a time.
    if (open || effect.view) return kResultFalse;
    if (!editor.open(parent) || !editor.getFrame()) {
      editor.close();
      return kResultFalse;
    }
    open = true;
    effect.view = this;
    effect.findRunLoop();
    if (frame) {
      void* found = nullptr;
      if (frame->queryInterface(IRunLoop::iid.data(), &found) == kResultOk && found) {
        runLoop = static_cast<IRunLoop*>(found);
        runLoop->registerTimer(this, brEQeditor::kTimerPeriodMs);
        const int fd = editor.getFrame()->getEventFd();
        if (fd >= 0) runLoop->registerEventHandler(this, fd);
      }
    }
    return kResultOk;
  }

  Result removed() override {
    if (!open) return kResultFalse;
    if (runLoop) {
      runLoop->unregisterEventHandler(this);
      runLoop->unregisterTimer(this);
      runLoop->release();
      runLoop = nullptr;
    }
    editor.close();
    effect.view = nullptr;
    open = false;
    return kResultOk;
  }

  // Keys and the wheel come to the editor's own window.
  Result onWheel(float) override { return kResultFalse; }
  Result onKeyDown(Char16, int16_t, int16_t) override { return kResultFalse; }
  Result onKeyUp(Char16, int16_t, int16_t) override { return kResultFalse; }

  Result getSize(ViewRect* size) override {
    if (!size) return kInvalidArgument;
    const CRect rect = editor.getScaledRect();
    *size = ViewRect{0, 0, static_cast<int32_t>(rect.width()), static_cast<int32_t>(rect.height())};
    return kResultOk;
  }
  // The editor has its sizes (the scale steps): the host's window follows it.
  Result onSize(ViewRect* size) override { return size ? kResultOk : kInvalidArgument; }
  Result onFocus(Bool) override { return kResultOk; }
  Result setFrame(IPlugFrame* host) override {
    frame = host;
    return kResultOk;
  }
  Result canResize() override { return kResultFalse; }
  Result checkSizeConstraint(ViewRect* rect) override {
    ViewRect own{};
    if (!rect || getSize(&own) != kResultOk) return kInvalidArgument;
    rect->right = rect->left + own.right;
    rect->bottom = rect->top + own.bottom;
    return kResultTrue;
  }

  Result setContentScaleFactor(float factor) override {
    // The desktop's scale as the host knows it, unless the user chose a size.
    if (!(factor >= 0.5f && factor <= 4.0f)) return kInvalidArgument;
    if (!guiEditor::isScaleStep(loadEditorScalePercent()))
      editor.setScalePercent(guiEditor::nearestScaleStep(static_cast<int>(factor * 100.0f + 0.5f)));
    return kResultOk;
  }

  void onTimer() override { idle(); }
  void onFDIsSet(FileDescriptor) override { idle(); }

  // The editor asks for its window's new size.
  bool resize(int width, int height) {
    ViewRect rect{0, 0, width, height};
    return frame && frame->resizeView(this, &rect) == kResultOk;
  }

 private:
#ifdef _WIN32
  static constexpr const char* kPlatform = kPlatformTypeHwnd;
#else
  static constexpr const char* kPlatform = kPlatformTypeX11;
#endif

  void idle() {
    if (!open) return;
    editor.idle();
    effect.announcePending();
  }

  std::atomic<uint32_t> references{1};
  vst3Effect& effect;
  brEQeditor& editor;
  IPlugFrame* frame = nullptr;
  IRunLoop* runLoop = nullptr;
  bool open = false;
};

IPlugView* createVst3View(vst3Effect& effect) {
  if (!effect.getEditor()) return nullptr;
  return new (std::nothrow) vst3View(effect);
}

bool vst3Effect::canResizeWindow() { return view != nullptr; }

bool vst3Effect::resizeWindow(int width, int height) { return view && view->resize(width, height); }
