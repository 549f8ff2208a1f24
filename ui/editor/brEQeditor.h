// The plug-in's window: a 720 x 445 frame holding the equaliser display, the
// two range sliders with their reset button, the rows for the global choice
// parameters, the title and a text field for typed values. Controls carry
// the index of the parameter they drive as their tag.
//
// Threads. open, close, idle, the timer, input and drawing run on the
// user-interface thread. The effect calls setParameter and updateAllControls
// from whatever thread changed a parameter: the host's, a program or chunk
// load, or the audio thread (the new-spectrum flag), sometimes while holding
// its own locks. Those two therefore only record the request in lock-free
// flags (one bit per parameter plus an "everything" flag; repeats coalesce)
// and never touch a view. The user-interface thread takes the flags at its
// next idle or timer tick and applies them (applyPendingChanges), reading the
// current values back from the effect.
#pragma once

#include <atomic>
#include <cstdint>

#include "engine/brEffectInterface.h"
#include "engine/brParameterLayout.h"
#include "toolkit/CBaseObject.h"
#include "toolkit/CControlListener.h"
#include "toolkit/guiEditor.h"
#include "ui/display/brDisplayOwner.h"
#include "ui/editor/brEQTitle.h"

class brEQDisplay;
class brBoxSlider;
class brCompareButtons;
class brHoriRadioButtons;
class brPushTextButton;
class CControl;
class CTextEdit;
class CView;
class CVSTGUITimer;

// brTitleActions is how the title's menu reaches the editor, brDisplayOwner
// how the display does. The effect is reached through `eq` alone.
class brEQeditor : public guiEditor,
                   public CControlListener,
                   public CBaseObject,
                   public brTitleActions,
                   public brDisplayOwner,
                   public brEffectListener {
 public:
  static constexpr int kMaxControls = 100;
  static constexpr int kWidth = 720;
  static constexpr int kHeight = 445;
  static constexpr int32_t kTimerPeriodMs = 20;
  // Ticks between two checks of the editor-open flag (parameter 15).
  static constexpr int kOpenFlagCheckTicks = 20;

  explicit brEQeditor(brEffectInterface* eq);
  ~brEQeditor() override;

  bool open(void* parentWindow) override;
  void close() override;
  // Applies pending notifications, then the frame's idle (events, timers,
  // redraw), then whatever that idle's input changed.
  void idle() override;

  // Any thread; only queues (see above).
  void setParameter(int32_t index, float value);
  virtual void updateAllControls();
  // What the effect tells its listener: the two above.
  void parameterChanged(int32_t index, float value) override { setParameter(index, value); }
  void allParametersChanged() override { updateAllControls(); }
  // UI thread, every 20 ms while the window is open.
  virtual void onTimer();

  void valueChanged(CControl* control) override;
  void controlBeginEdit(CControl* control) override;
  void controlEndEdit(CControl* control) override;
  CMessageResult notify(CBaseObject* sender, const char* message) override;

  // Gesture brackets from the controls and the display, to the effect.
  void beginEdit(int32_t index) override;
  void endEdit(int32_t index) override;

  // Lets the user type a value for parameter `index` in a field at `rect`.
  void openValueEditor(const char* text, int32_t index, const CRect& rect) override;
  void commitTypedValue() override;
  // The current state becomes the Init preset of new instances.
  bool saveInitPreset() override;
  // One band left (the master gain) at 0 dB.
  void removeAllFilters() override;
  // The effect's eight programs for the title's Programs list.
  int programCount() override;
  std::string programName(int program) override;
  int currentProgram() override;
  // What the host's program change does, then the host is told to refresh
  // so that its program list follows.
  void chooseProgram(int program) override;
  // The effect's undo history; an undo or redo tells the host to refresh
  // when it changed the program.
  std::string undoName(bool redo) override;
  bool undo(bool redo) override;

  // UI thread: applies the queued notifications; true when there were any.
  bool applyPendingChanges();

  brEffectInterface* getEQ() const { return eq; }
  brEQDisplay* getDisplay() const { return display; }
  brBoxSlider* getLevelRangeSlider() const { return levelRangeSlider; }
  brBoxSlider* getFreqRangeSlider() const { return freqRangeSlider; }
  brPushTextButton* getResetRangeButton() const { return resetRangeButton; }
  brHoriRadioButtons* getViewModeRow() const { return viewModeRow; }
  brCompareButtons* getCompareButtons() const { return compareButtons; }
  brEQTitle* getTitle() const { return title; }
  CTextEdit* getValueEditor() const { return valueEditor; }
  CVSTGUITimer* getTimer() const { return timer; }
  int getControlCount() const { return controlCount; }
  CControl* getControl(int index) const;
  // The listed control driving parameter `tag`, if any.
  CControl* findControl(int32_t tag) const;
  int getTickCount() const { return tickCount; }

 private:
  void buildControls();
  void addControl(CControl* control);
  brHoriRadioButtons* createParameterRow(int32_t index, const CRect& rect, float labelWidth);
  void fillRowEntries(brHoriRadioButtons* row, int32_t index);
  // The notification algorithm proper, on the UI thread.
  void applyParameter(int32_t index);
  void applyAllControls();
  void hideViewModeRowInMono();
  bool isMono();
  void deleteControls();

  // The window, as the effect's host holds it: a new size is asked of the
  // host through the effect.
  class HostWindow final : public guiWindowHost {
   public:
    explicit HostWindow(brEffectInterface* eq) : eq(eq) {}
    bool canResizeWindow() override { return eq && eq->canResizeWindow(); }
    bool resizeWindow(int width, int height) override { return eq && eq->resizeWindow(width, height); }

   private:
    brEffectInterface* eq;
  };

  brEffectInterface* eq;
  HostWindow hostWindow;
  CControl* controls[kMaxControls] = {};  // every listed control, in creation order
  int controlCount = 0;
  int tickCount = 0;
  brEQDisplay* display = nullptr;
  brPushTextButton* resetRangeButton = nullptr;
  brBoxSlider* levelRangeSlider = nullptr;
  brBoxSlider* freqRangeSlider = nullptr;
  brHoriRadioButtons* viewModeRow = nullptr;
  brCompareButtons* compareButtons = nullptr;
  brEQTitle* title = nullptr;
  CTextEdit* valueEditor = nullptr;
  CVSTGUITimer* timer = nullptr;

  // Pending notifications: bit i of word i / 64 for parameter i.
  static constexpr int kDirtyWords = (kNumParams + 63) / 64;
  std::atomic<uint64_t> dirtyParameters[kDirtyWords] = {};
  std::atomic<bool> refreshAllPending{false};
  static_assert(std::atomic<uint64_t>::is_always_lock_free, "the audio thread must never block");
};
