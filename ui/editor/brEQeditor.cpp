/*
 * Builds the equaliser window's controls and keeps them and the effect in step in both directions.
 * User input arrives in valueChanged, which writes to the effect; the controls are then refreshed
 * from the effect's notifications, which wait in atomic flags until idle or the timer calls
 * applyPendingChanges. From there applyParameter reads the current value back and updates the
 * matching controls and the display. The controls array owns the listed controls, while the frame
 * only shows them, so views leave the frame before it is deleted. Nearly every entry point
 * tolerates a null effect or a closed window.
 */
#include "ui/editor/brEQeditor.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "os/brNotices.h"
#include "os/osInitPreset.h"
#include "toolkit/CFrame.h"
#include "toolkit/CTextEdit.h"
#include "toolkit/CVSTGUITimer.h"
#include "ui/display/brDrawing.h"
#include "ui/display/brEQDisplay.h"
#include "ui/editor/brBoxSlider.h"
#include "ui/editor/brCompareButtons.h"
#include "ui/editor/brHoriRadioButtons.h"
#include "ui/editor/brPushTextButton.h"

namespace {

// A choice parameter's plain value as a choice number within 0..last.
int roundedChoice(float plain, int last) {
  // Written as a negated comparison so that NaN, which fails every comparison, gives choice 0 just
  // as a negative value does.
  if (!(plain >= 0.0f)) return 0;
  // Rounds halves up, then caps: with last = 2, a plain value of 1.4 gives 1, 1.5 gives 2 and 7.0
  // gives 2. Callers rely on the cap when they index a table with the result.
  return std::min(static_cast<int>(std::floor(plain + 0.5f)), last);
}

bool isParameterIndex(int32_t index) { return index >= 0 && index < kNumParams; }

struct RowPlacement {
  int32_t index;
  CRect rect;
  float labelWidth;
};

}  // namespace

// The host window is handed over before any open, and the timer is created here but stays stopped
// until open starts it on a frame.
brEQeditor::brEQeditor(brEffectInterface* eq) : eq(eq), hostWindow(eq) {
  rect = CRect(0, 0, kWidth, kHeight);
  setWindowHost(&hostWindow);
  timer = new CVSTGUITimer(this, kTimerPeriodMs);
}

// The close comes first because it still uses the timer and the effect. It also deletes the value
// editor and nulls the pointer, so the delete at the end then has nothing left to do.
brEQeditor::~brEQeditor() {
  if (frame) close();
  delete timer;
  timer = nullptr;
  if (eq) eq->setParameter(kParamEditorOpen, 0.0f);
  delete valueEditor;
  valueEditor = nullptr;
}

CControl* brEQeditor::getControl(int index) const {
  if (index < 0 || index >= controlCount) return nullptr;
  return controls[index];
}

// A linear search in creation order; the first control with the tag wins. The value editor is not
// in the list, so it is not found here even while it carries a parameter's index.
CControl* brEQeditor::findControl(int32_t tag) const {
  for (int i = 0; i < controlCount; ++i)
    if (controls[i]->getTag() == tag) return controls[i];
  return nullptr;
}

// ---------------------------------------------------------------- window

bool brEQeditor::open(void* parentWindow) {
  // Opening an open editor closes it first, so the old frame and its controls are gone before new
  // ones are made. The open flag is raised and the timer started only once the frame is known to
  // have a window.
  if (!eq) return false;
  if (frame) close();
  guiEditor::open(parentWindow);
  frame = makeFrame(CRect(0, 0, kWidth, kHeight), parentWindow);
  // The notices this instance raises show here and in no other instance's editor.
  if (frame) frame->setNoticeOwner(eq);
  if (!frame->isOpen()) {
    // No window to show (no X server, a bad parent): stay closed.
    delete frame;
    frame = nullptr;
    // Balances the guiEditor::open above, so a failed attempt leaves the editor as closed as it
    // was.
    guiEditor::close();
    return false;
  }
  frame->setBackgroundColor(windowColour);
  // What was queued while closed is covered by the full update of the build.
  refreshAllPending.store(false, std::memory_order_relaxed);
  // Cleared before the build, not after it: a change that arrives while the controls are being
  // built stays queued and is applied at the next idle or tick.
  for (auto& word : dirtyParameters) word.exchange(0, std::memory_order_acquire);
  // Needs the frame to exist already, because applyParameter does nothing without one and the
  // controls would then miss their starting values.
  buildControls();
  eq->setParameter(kParamEditorOpen, 1.0f);
  tickCount = 0;
  // Only this window's idle fires it, on the thread that idles the window.
  timer->start(frame);
  return true;
}

// Works on a closed editor too, since each step tests its own pointer. The order matters: stop the
// timer, take the editor's views out, delete the frame, then delete the controls.
void brEQeditor::close() {
  if (timer) timer->stop();
  if (eq) {
    eq->setParameter(kParamEditorOpen, 0.0f);
    // Listening is the editor's: it ends with the window that offers it.
    eq->setListenBand(-1);
  }
  if (frame) {
    // The editor's views leave the window unreleased (the editor owns them);
    // the frame releases what else it shows: an open menu, a message box, the
    // about panel.
    if (valueEditor && frame->isChild(valueEditor)) frame->removeView(valueEditor, false);
    // A control may be listed but not shown, as the View Mode row is in mono, hence the isChild
    // test before removal.
    for (int i = controlCount - 1; i >= 0; --i)
      if (frame->isChild(controls[i])) frame->removeView(controls[i], false);
    delete frame;
    frame = nullptr;
  }
  deleteControls();
  guiEditor::close();
}

// Also reaches the View Mode row when it is hidden, because hiding takes it out of the frame but
// not out of the list. The named pointers are nulled since they only alias entries of the list.
void brEQeditor::deleteControls() {
  delete valueEditor;
  valueEditor = nullptr;
  for (int i = 0; i < controlCount; ++i) {
    delete controls[i];
    controls[i] = nullptr;
  }
  controlCount = 0;
  display = nullptr;
  resetRangeButton = nullptr;
  levelRangeSlider = nullptr;
  freqRangeSlider = nullptr;
  viewModeRow = nullptr;
  compareButtons = nullptr;
  title = nullptr;
}

void brEQeditor::idle() {
  if (!frame) return;
  applyPendingChanges();
  // The frame is tested again after this call rather than assumed to have survived the events
  // handled in it.
  guiEditor::idle();
  // Input read by that idle changed parameters: show the result now rather
  // than one idle later.
  if (frame && applyPendingChanges()) frame->redrawDirty();
}

// Takes ownership in either case: the control is listed and deleted later by deleteControls, or
// deleted at once when the list is full.
void brEQeditor::addControl(CControl* control) {
  if (controlCount < kMaxControls)
    controls[controlCount++] = control;
  else
    delete control;
}

// Works in three steps: create and list the controls, give them the effect's values, then add them
// to the frame. The value editor is created here too but joins the frame only when openValueEditor
// shows it.
void brEQeditor::buildControls() {
  valueEditor = new CTextEdit(CRect(10, 10, 35, 35), this, kNoParameterTag);

  display = new brEQDisplay(CRect(9, 0, 720, 381), this, this, eq);
  addControl(display);

  levelRangeSlider = new brBoxSlider(CRect(0, 0, 9, 381), this, false, kParamLevelMin, kParamLevelMax);
  levelRangeSlider->applyPalette();
  levelRangeSlider->minSpan = 0.1f;
  levelRangeSlider->maxSpan = 1.0f;
  addControl(levelRangeSlider);

  freqRangeSlider = new brBoxSlider(CRect(9, 381, 720, 390), this, true, kParamFreqMin, kParamFreqMax);
  freqRangeSlider->applyPalette();
  freqRangeSlider->minSpan = 0.05f;
  freqRangeSlider->maxSpan = 1.0f;
  addControl(freqRangeSlider);

  resetRangeButton = new brPushTextButton(CRect(0, 381, 9, 390), "r", this);
  resetRangeButton->applyPalette();
  resetRangeButton->rounded = false;
  resetRangeButton->setDirty();
  addControl(resetRangeButton);

  // Without exactly two active output channels the View Mode and Stereo Mode rows are not made,
  // leaving seven rows of nine. viewModeRow then stays null, which the later code tests for.
  const bool stereo = eq->getActiveOutputChannels() == 2;
  static const RowPlacement kRows[] = {
      {kParamFftPosition, CRect(140, 392, 325, 407), 80}, {kParamFilterView, CRect(140, 409, 325, 424), 80},
      {kParamViewMode, CRect(140, 426, 325, 441), 80},    {kParamFftRes, CRect(325, 392, 530, 407), 95},
      {kParamFftDecay, CRect(325, 409, 530, 424), 95},    {kParamMatchFftDelay, CRect(325, 426, 530, 441), 95},
      {kParamOversample, CRect(530, 392, 710, 407), 80},  {kParamClipType, CRect(530, 409, 710, 424), 80},
      {kParamStereoMode, CRect(530, 426, 710, 441), 80},
  };
  for (const RowPlacement& row : kRows) {
    const bool stereoOnly = row.index == kParamViewMode || row.index == kParamStereoMode;
    if (stereoOnly && !stereo) continue;
    brHoriRadioButtons* made = createParameterRow(row.index, row.rect, row.labelWidth);
    if (row.index == kParamViewMode) viewModeRow = made;
    addControl(made);
  }

  title = new brEQTitle(CRect(10, 393, 122, 425), this, eq->getVendorVersion());
  addControl(title);

  compareButtons = new brCompareButtons(CRect(10, 426, 138, 441), this);
  compareButtons->setSide(eq->getCompareSide());
  addControl(compareButtons);

  applyAllControls();
  // The View Mode row may be shown already by the update above.
  for (int i = 0; i < controlCount; ++i)
    if (!frame->isChild(controls[i])) frame->addView(controls[i]);
  // The loop above adds every listed control, including the View Mode row, so it has to be taken
  // out again when the stereo mode is mono.
  hideViewModeRowInMono();
}

// The caller receives an unlisted row and passes it to addControl, which then owns it.
brHoriRadioButtons* brEQeditor::createParameterRow(int32_t index, const CRect& rowRect, float labelWidth) {
  char name[kParamNameCapacity] = {};
  eq->getParameterName(index, name);
  std::string label = std::string(name) + ":";
  auto* row = new brHoriRadioButtons(rowRect, label.c_str(), this, index, labelWidth);
  fillRowEntries(row, index);
  row->lineColour = inkColour;
  row->fillColour = accentColour;
  return row;
}

void brEQeditor::fillRowEntries(brHoriRadioButtons* row, int32_t index) {
  std::vector<RadioEntry> entries;
  const int choices = eq->getParameterNumChoices(index);
  for (int i = 0; i < choices; ++i) {
    // Zeroed anew for each choice, so a name the effect does not fill in reads as empty instead of
    // repeating the previous one.
    char text[kChoiceNameCapacity] = {};
    eq->getParameterChoiceName(index, i, text);
    RadioEntry entry;
    entry.name = text;
    // Stores the choice as the normalized value, the scale getParameter and setParameterAutomated
    // use. The row's value can therefore be set from the one and passed to the other without
    // conversion.
    entry.value = eq->plainToNormalized(index, static_cast<float>(i));
    entries.push_back(std::move(entry));
  }
  row->setEntries(entries);
}

// Choice 2 of the stereo mode is mono; the plain value is rounded first so that it need not be
// exact.
bool brEQeditor::isMono() { return roundedChoice(eq->getParameterPlain(kParamStereoMode), 2) == 2; }

void brEQeditor::hideViewModeRowInMono() {
  if (!frame || !viewModeRow || !isMono()) return;
  if (frame->isChild(viewModeRow)) {
    // Removed without being released: the row stays in the controls list and can be added again
    // when the mode changes back.
    frame->removeView(viewModeRow, false);
    frame->setDirty();
  }
}

// ---------------------------------------------------------------- notifications

void brEQeditor::setParameter(int32_t index, float /*value*/) {
  // The value is read back when the change is applied.
  if (!isParameterIndex(index)) return;
  // The bit is set atomically, so marks from several threads do not overwrite each other and
  // repeated changes collapse into one. Index 70, for example, is bit 6 of word 1.
  dirtyParameters[index / 64].fetch_or(uint64_t{1} << (index % 64), std::memory_order_release);
}

void brEQeditor::updateAllControls() { refreshAllPending.store(true, std::memory_order_release); }

// Each flag is taken with an exchange before its value is read back. A change that lands in
// between sets the flag again and is applied once more next time, so it may be applied twice but
// is not lost.
bool brEQeditor::applyPendingChanges() {
  if (!frame || !eq) return false;
  bool applied = false;
  if (refreshAllPending.exchange(false, std::memory_order_acq_rel)) {
    // The full refresh below covers these single marks. They are dropped before it runs, so marks
    // set during the refresh survive for the loop that follows or the next call.
    for (auto& word : dirtyParameters) word.exchange(0, std::memory_order_acquire);
    applyAllControls();
    applied = true;
  }
  for (int w = 0; w < kDirtyWords; ++w) {
    uint64_t bits = dirtyParameters[w].exchange(0, std::memory_order_acquire);
    while (bits) {
      applyParameter(w * 64 + std::countr_zero(bits));
      // Clears the lowest set bit. With bits 1 and 3 set (binary 1010), the first pass applies
      // parameter 1 of the word and leaves 1000, the second applies 3 and ends the loop.
      bits &= bits - 1;
      applied = true;
    }
  }
  return applied;
}

void brEQeditor::applyAllControls() {
  for (int32_t index = 0; index < kNumParams; ++index) applyParameter(index);
  hideViewModeRowInMono();
}

// Pushes one parameter's current value into the window. Controls take the normalized value v,
// while the display's ranges and the choice tests use the plain value p.
void brEQeditor::applyParameter(int32_t index) {
  if (!frame || !eq) return;
  const float v = eq->getParameter(index);
  for (int i = 0; i < controlCount; ++i)
    if (controls[i]->getTag() == index) controls[i]->setValue(v);

  const float p = eq->getParameterPlain(index);
  // Band parameters follow the global ones in equal blocks, so the division gives the band: index
  // kNumGlobalParams + kParamsPerBand is the first parameter of band 1. The display only needs to
  // hear which band changed.
  if (index >= kNumGlobalParams) {
    if (display) display->invalidateBand((index - kNumGlobalParams) / kParamsPerBand);
    return;
  }
  if (!display) return;
  // setRanges takes all six limits at once, so the present ones are copied first and a case
  // replaces only those its parameter governs.
  float freqMin = display->freqMin, freqMax = display->freqMax;
  float levelMin = display->levelMin, levelMax = display->levelMax;
  float gainMin = display->gainMin, gainMax = display->gainMax;
  switch (index) {
    case kParamFilterCount:
      // The band views follow the count at the next draw.
      display->setDirty();
      break;
    case kParamViewMode:
      display->invalidateAllCurves();
      break;
    case kParamFilterView: {
      if (!levelRangeSlider) break;
      // The rounding keeps the index within 0..2. The chosen entry g becomes a gain range
      // symmetric about zero, from -g to g.
      const float g = kFilterViewRanges[roundedChoice(p, 2)];
      gainMin = -g;
      gainMax = g;
      display->setRanges(freqMin, freqMax, levelMin, levelMax, gainMin, gainMax);
      break;
    }
    case kParamFftPosition:
      if (levelRangeSlider) display->setAnalyserShown(roundedChoice(p, 2));
      break;
    case kParamStereoMode:
      display->setDirty();
      if (!viewModeRow) break;
      // The View Mode choice names follow the stereo mode.
      fillRowEntries(viewModeRow, kParamViewMode);
      if (isMono()) {
        if (frame->isChild(viewModeRow)) {
          frame->removeView(viewModeRow, false);
          frame->setDirty();
        }
      } else if (!frame->isChild(viewModeRow)) {
        // Reached when the row was hidden for mono, and also during the build, before the other
        // controls are added.
        frame->addView(viewModeRow);
        frame->setDirty();
      }
      break;
    case kParamLevelMin:
    case kParamLevelMax:
    case kParamFreqMin:
    case kParamFreqMax: {
      // The pointers refer to the local copies above, in the order of the four parameter indices
      // starting at kParamLevelMin. Changing that order in the parameter layout would break both
      // this lookup and the slider choice below. For the third index, which is 2: freqMin is
      // replaced and the frequency slider's low end moves.
      float* const ranges[] = {&levelMin, &levelMax, &freqMin, &freqMax};
      const int which = index - kParamLevelMin;
      *ranges[which] = p;
      display->setRanges(freqMin, freqMax, levelMin, levelMax, gainMin, gainMax);
      // Even indices are the lower ends of the slider pairs.
      if (brBoxSlider* slider = which < 2 ? levelRangeSlider : freqRangeSlider) {
        if (which % 2 == 0)
          slider->setLowHigh(v, slider->highValue);
        else
          slider->setLowHigh(slider->lowValue, v);
      }
      break;
    }
    default:
      break;
  }
}

// ---------------------------------------------------------------- timer

CMessageResult brEQeditor::notify(CBaseObject* sender, const char* /*message*/) {
  if (sender == timer) onTimer();
  return kMessageNotified;
}

void brEQeditor::onTimer() {
  if (!frame || !eq) return;
  applyPendingChanges();
  if (display) display->onIdle();
  // The counter must exceed 20, so the check runs on every 21st tick, about 420 ms apart at 20 ms
  // per tick.
  if (++tickCount > kOpenFlagCheckTicks) {
    // A program or chunk load may have cleared the flag that lets the
    // analysers run while the window is open.
    const bool hasWindow = frame != nullptr;
    // Written only when the flag differs, so an unchanged flag causes no needless parameter write.
    if (hasWindow != (eq->getParameter(kParamEditorOpen) != 0.0f))
      eq->setParameter(kParamEditorOpen, hasWindow ? 1.0f : 0.0f);
    tickCount = 0;
  }
}

// ---------------------------------------------------------------- user input

void brEQeditor::valueChanged(CControl* control) {
  if (!eq || !control) return;
  const int32_t tag = control->getTag();
  // Tested first because the field's tag is the index of the parameter being edited; the general
  // case at the end would otherwise write the control's own value instead of the parsed text.
  if (control == valueEditor) {
    if (!isParameterIndex(tag)) return;
    // A number in the parameter's unit, as people type it ("3k", "-4.5dB",
    // "1,5 oct"). Anything else changes nothing, and the user is told.
    float number = 0;
    if (!eq->parameterFromText(tag, valueEditor->getText(), &number)) {
      std::string typed = valueEditor->getText();
      // Keeps the notice short: a 50-byte entry shows its first 40 bytes and three dots.
      if (typed.size() > 40) typed = typed.substr(0, 40) + "...";
      const std::string text = "\"" + typed +
                               "\" is not a value; the setting is unchanged.\nType a number, with its unit if you "
                               "like: 3000 Hz, 3k, -4.5 dB, 1.5 oct.";
      // This instance's notice: it shows in this editor only.
      brPostNotice("Not a value", text.c_str(), eq);
      return;
    }
    if (frame) frame->beginEdit(tag);
    eq->setParameterPlainAutomated(tag, number);
    if (frame) frame->endEdit(tag);
    return;
  }
  if (control == resetRangeButton) {
    // Only a non-zero value starts the reset, so a report of the button returning to 0 does not
    // run it again.
    if (control->getValue() == 0.0f) return;
    const int32_t range[] = {kParamLevelMin, kParamLevelMax, kParamFreqMin, kParamFreqMax};
    // All four edits are opened before the first write and closed after the last, so the resets
    // overlap as one gesture.
    for (int32_t index : range) eq->beginEdit(index);
    for (int32_t index : range) eq->setParameterAutomated(index, eq->getParameterDefault(index));
    for (int32_t index : range) eq->endEdit(index);
    return;
  }
  if (control == compareButtons) {
    // The engine cross-fades to the new settings and tells the host; the
    // controls follow from its refresh.
    switch (compareButtons->pressed()) {
      case brCompareButtons::kSideA:
      case brCompareButtons::kSideB:
        // switchCompareSide takes no side and simply toggles, so pressing the side already in use
        // must not reach it.
        if (compareButtons->pressed() != eq->getCompareSide()) eq->switchCompareSide();
        break;
      case brCompareButtons::kCopy:
        eq->copyCompareSide(eq->getCompareSide());
        break;
      case brCompareButtons::kNone:
        break;
    }
    // The buttons are set from the engine's side, not from the press, so they show the side really
    // in use.
    compareButtons->setSide(eq->getCompareSide());
    return;
  }
  if (control == levelRangeSlider || control == freqRangeSlider) {
    auto* slider = static_cast<brBoxSlider*>(control);
    // Both ends are written whichever one moved, since one report stands for the whole slider.
    eq->setParameterAutomated(slider->lowTag, slider->lowValue);
    eq->setParameterAutomated(slider->highTag, slider->highValue);
    return;
  }
  if (tag == kNoParameterTag || !isParameterIndex(tag)) return;
  eq->setParameterAutomated(tag, control->getValue());
}

void brEQeditor::controlBeginEdit(CControl* control) {
  if (control && control == levelRangeSlider && display) display->setRangeDragging(true);
}

void brEQeditor::controlEndEdit(CControl* control) {
  if (!control) return;
  if (control == valueEditor) {
    // Taken out without being released, because the same field is reused for the next typed value.
    if (frame && frame->isChild(valueEditor)) frame->removeView(valueEditor, false);
    if (display) {
      display->invalid();
      display->setDirty();
    }
  } else if (control == levelRangeSlider && display) {
    display->setRangeDragging(false);
  }
}

// Shows the one shared field over the given place. The tag set here is what later tells
// valueChanged which parameter the typed text belongs to.
void brEQeditor::openValueEditor(const char* text, int32_t index, const CRect& where) {
  if (!frame || !valueEditor) return;
  valueEditor->setFontColor(kBlackCColor);
  valueEditor->setBackColor(kWhiteCColor);
  valueEditor->setTag(index);
  valueEditor->setHoriAlign(kLeftText);
  valueEditor->setFont(kNormalFontSmaller);
  // One pixel smaller on each side: a box from 100 to 160 gives a field from 101 to 159.
  CRect inner(where.left + 1, where.top + 1, where.right - 1, where.bottom - 1);
  valueEditor->setViewSize(inner);
  valueEditor->setMouseableArea(inner);
  valueEditor->setText(text ? text : "");
  if (!frame->isChild(valueEditor)) frame->addView(valueEditor);
  valueEditor->takeFocus();
  // The shown value is selected: typing replaces it rather than appending
  // to it, which would read back as the old value.
  valueEditor->selectAll();
}

void brEQeditor::commitTypedValue() {
  // Taking the focus away is what commits the text; with the focus elsewhere nothing is being
  // typed and nothing happens.
  if (frame && valueEditor && frame->getFocusView() == valueEditor) frame->setFocusView(nullptr);
}

void brEQeditor::beginEdit(int32_t index) {
  if (eq) eq->beginEdit(index);
}

void brEQeditor::endEdit(int32_t index) {
  if (eq) eq->endEdit(index);
}

bool brEQeditor::saveInitPreset() {
  if (!eq) return false;
  void* data = nullptr;
  const int32_t size = eq->getChunk(&data, true);
  // An empty or missing chunk is not stored and counts as a failure, which the caller sees as
  // false.
  return size > 0 && data && storeInitPreset(static_cast<const unsigned char*>(data), size);
}

// Writes just two parameters: a count of 1 leaves band 0, and its gain goes to 0. The other bands'
// parameters are not touched. Both edits are open before the first write, so the two changes
// overlap as one gesture.
void brEQeditor::removeAllFilters() {
  if (!eq) return;
  const int32_t count = kParamFilterCount, gain = bandParamIndex(0, kBandGain);
  eq->beginEdit(count);
  eq->beginEdit(gain);
  eq->setParameterPlainAutomated(count, 1.0f);
  eq->setParameterPlainAutomated(gain, 0.0f);
  eq->endEdit(count);
  eq->endEdit(gain);
}

int brEQeditor::programCount() { return eq ? eq->getProgramCount() : 0; }

std::string brEQeditor::programName(int program) {
  char name[kProgramNameCapacity] = {};
  // A failed lookup gives an empty name, for which the title's list shows "Program n".
  if (!eq || !eq->getProgramNameIndexed(0, program, name)) return {};
  return name;
}

std::string brEQeditor::undoName(bool redo) { return eq ? eq->undoStepName(redo) : std::string(); }

bool brEQeditor::undo(bool redo) {
  if (!eq) return false;
  // A value being typed is committed first: it is a step of its own.
  commitTypedValue();
  // Remembered before the step, because the step itself may change the program; the host is asked
  // to refresh only when it did.
  const int32_t program = eq->getProgram();
  if (!eq->undoStep(redo)) return false;
  if (eq->getProgram() != program) eq->updateDisplay();
  return true;
}

int brEQeditor::currentProgram() { return eq ? eq->getProgram() : -1; }

void brEQeditor::chooseProgram(int program) {
  // An index outside the program list is ignored, so neither the effect nor the host hears of it.
  if (!eq || program < 0 || program >= eq->getProgramCount()) return;
  // setProgram releases its locks before returning: the host may call back
  // into the effect from inside the notification.
  eq->setProgram(program);
  eq->updateDisplay();
}
