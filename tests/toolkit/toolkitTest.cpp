/*
 * Drives the toolkit's frame, views, text field, option menu, message boxes, notices and timers
 * through an offscreen editor, with no real window or user. Tests that need a frame create an
 * OffscreenEditor, send it presses, keys and idle() calls, then compare its event log, the
 * callback results and the frame's state with what is expected. Timer ticks, posted notices and
 * waiting message boxes appear only after an idle() call, so the order of steps matters. The
 * notice queue and the clock outlive a single test, so tests that use them clear the queue or put
 * the system clock back.
 */
#include <gtest/gtest.h>

#include <thread>

#include "os/brNotices.h"
#include "tests/support/guiTestSupport.h"
#include "tests/support/testPictures.h"
#include "toolkit/CKickButton.h"
#include "toolkit/CMessageBox.h"
#include "toolkit/COptionMenu.h"
#include "toolkit/CTextEdit.h"
#include "toolkit/CVSTGUITimer.h"
#include "toolkit/guiClock.h"

namespace {

CPoint centre(const CRect& r) { return CPoint((r.left + r.right) / 2, (r.top + r.bottom) / 2); }

CKeyCode character(char c) {
  CKeyCode key;
  // Going through unsigned char keeps characters above 127 positive where plain char is signed.
  key.character = static_cast<unsigned char>(c);
  return key;
}

CKeyCode virtualKey(int32_t virt) {
  CKeyCode key;
  key.virt = virt;
  return key;
}

// Takes the text field out of the frame when its edit ends, as the editor does.
class RemovingListener : public RecordingListener {
 public:
  using RecordingListener::RecordingListener;
  // The cast is unchecked, so this listener may only be attached to a CTextEdit. The text is
  // stored as a std::string, which stays valid when the field changes or is deleted.
  void valueChanged(CControl* control) override {
    RecordingListener::valueChanged(control);
    texts.push_back(static_cast<CTextEdit*>(control)->getText());
  }
  // Runs while the frame is still handling the key or press that ended the edit. Passing false
  // leaves the field alive, so the test that created it has to delete it.
  void controlEndEdit(CControl* control) override {
    RecordingListener::controlEndEdit(control);
    if (control->getFrame()) control->getFrame()->removeView(control, false);
  }
  std::vector<std::string> texts;
};

// Counts timer ticks and remembers who sent the last message. The message is compared by address,
// so only the kMsgTimer constant itself counts as a tick, not another string with the same text.
struct CountingTarget : CBaseObject {
  CMessageResult notify(CBaseObject* sender, const char* message) override {
    lastSender = sender;
    if (message == CVSTGUITimer::kMsgTimer) ++ticks;
    return kMessageNotified;
  }
  int ticks = 0;
  CBaseObject* lastSender = nullptr;
};

}  // namespace

TEST(Frame, viewsAreShownOnceAndReleasedOnlyWhenAsked) {
  OffscreenEditor fx;
  CFrame& frame = fx.frame();
  auto* kept = new CView(CRect(0, 0, 10, 10));
  EXPECT_TRUE(frame.addView(kept));
  EXPECT_FALSE(frame.addView(kept));
  EXPECT_EQ(kept->getFrame(), &frame);
  EXPECT_EQ(kept->getEditor(), fx.editor);
  EXPECT_TRUE(frame.removeView(kept, false));
  EXPECT_EQ(kept->getFrame(), nullptr);
  // The view is no longer in the frame, so this call must fail without releasing it, even with the
  // default argument: the same object is added again next.
  EXPECT_FALSE(frame.removeView(kept));
  // A view deleted while shown leaves the frame with it.
  frame.addView(kept);
  delete kept;
  EXPECT_EQ(frame.getNbViews(), 0);
}

// The view is released inside its own onMouseDown, so the frame must not use it once the handler
// returns. click() also sends the release, which arrives when the view is already gone.
TEST(Frame, aViewMayReleaseItselfWhileHandlingAPress) {
  struct SelfRemoving : CView {
    using CView::CView;
    CMouseEventResult onMouseDown(CPoint&, CButtonState) override {
      getFrame()->removeView(this, true);
      return kMouseEventHandled;
    }
  };
  OffscreenEditor fx;
  fx.frame().addView(new SelfRemoving(CRect(0, 0, 50, 50)));
  fx.frame().click(CPoint(10, 10));
  EXPECT_EQ(fx.frame().getNbViews(), 0);
}

// One gesture gives two log lines: the listener's first, then the effect's with the control's tag,
// 42.
TEST(Frame, gesturesFromControlsReachTheEffect) {
  OffscreenEditor fx;
  auto* control = new CControl(CRect(0, 0, 10, 10), &fx.listener, 42);
  fx.frame().addView(control);
  control->beginEdit();
  control->endEdit();
  EXPECT_EQ(fx.log, (EventLog{"controlBeginEdit", "beginEdit 42", "controlEndEdit", "endEdit 42"}));
}

TEST(Frame, aControlIsDirtyUntilItsValueIsDrawn) {
  OffscreenEditor fx;
  auto* control = new CControl(CRect(0, 0, 10, 10), &fx.listener, 1);
  fx.frame().addView(control);
  // Clears what adding the control made dirty, so that the checks below see only the effect of
  // setValue().
  fx.frame().redrawDirty();
  EXPECT_FALSE(fx.frame().isDirty());
  control->setValue(0.3f);
  EXPECT_TRUE(control->isDirty());
  fx.frame().idle();
  EXPECT_FALSE(control->isDirty());
  // NaN is unequal to itself, so a plain comparison of the value with the last drawn one would
  // leave the control dirty after every redraw.
  control->setValue(std::numeric_limits<float>::quiet_NaN());
  fx.frame().idle();
  EXPECT_FALSE(control->isDirty());  // a value that is not a number is drawn once
}

// Ends the same edit in three ways. Enter and a press elsewhere keep "3dB" and report the value
// before the end, so the listener reads the text while the field is still in the frame. Escape
// puts "12" back and reports only the end.
TEST(TextEdit, enterOrFocusLossReportsTheValueThenTheEnd) {
  struct Case {
    const char* what;
    std::function<void(CFrame&)> finish;
    EventLog log;
    std::string text;
  } cases[] = {
      {"Enter", [](CFrame& f) { f.keyDown(virtualKey(kVirtKeyReturn)); }, {"valueChanged", "controlEndEdit"}, "3dB"},
      {"a press elsewhere", [](CFrame& f) { f.click(CPoint(400, 300)); }, {"valueChanged", "controlEndEdit"}, "3dB"},
      {"Escape", [](CFrame& f) { f.keyDown(virtualKey(kVirtKeyEscape)); }, {"controlEndEdit"}, "12"},
  };
  for (const Case& c : cases) {
    OffscreenEditor fx;
    // Shares fx.log, so the listener's calls land in the log that is compared below.
    RemovingListener listener(fx.log);
    auto* field = new CTextEdit(CRect(10, 10, 35, 35), &listener, 9999);
    field->setFont(kNormalFontSmaller);
    field->setHoriAlign(kLeftText);
    field->setText("12");
    fx.frame().addView(field);
    field->takeFocus();
    ASSERT_EQ(fx.frame().getFocusView(), field);
    EXPECT_TRUE(field->isEditing());
    // Two Backspaces empty "12", so the typed characters make up the whole text, "3dB".
    for (int i = 0; i < 2; ++i) fx.frame().keyDown(virtualKey(kVirtKeyBack));
    for (char ch : std::string("3dB")) fx.frame().keyDown(character(ch));
    EXPECT_STREQ(field->getText(), "3dB");
    c.finish(fx.frame());
    EXPECT_EQ(fx.log, c.log) << c.what;
    EXPECT_STREQ(field->getText(), c.text.c_str()) << c.what;
    EXPECT_EQ(fx.frame().getFocusView(), nullptr) << c.what;
    EXPECT_FALSE(fx.frame().isChild(field)) << c.what;
    // After Escape no value was reported and the list is empty; back() on an empty vector is
    // undefined.
    if (!listener.texts.empty()) {
      EXPECT_EQ(listener.texts.back(), "3dB");
    }
    // The listener removed the field without releasing it, so it still belongs to this test.
    delete field;
  }
}

// With | as the caret: "150|" becomes "1|50" after two Lefts, "1.|50" after the point, "|1.50"
// after Home, "|.50" after Delete and "2|.50" after the '2'. Tab returns false because the field
// does not use it.
TEST(TextEdit, editsAtTheCaret) {
  CTextEdit field(CRect(0, 0, 100, 20), nullptr, 1, "150");
  field.takeFocus();  // not in a frame: edits all the same
  field.onKeyDown(virtualKey(kVirtKeyLeft));
  field.onKeyDown(virtualKey(kVirtKeyLeft));
  field.onKeyDown(character('.'));
  field.onKeyDown(virtualKey(kVirtKeyHome));
  field.onKeyDown(virtualKey(kVirtKeyDelete));
  field.onKeyDown(character('2'));
  EXPECT_STREQ(field.getText(), "2.50");
  EXPECT_FALSE(field.onKeyDown(virtualKey(kVirtKeyTab)));
}

// The cases start with the whole text selected. The first key decides: a character, Backspace or
// Delete acts on the selection, while Left, Right and Home only drop it and place the caret. So
// Delete alone empties the text, but Home and then Delete takes just the first '7' and leaves
// "70.07 Hz".
TEST(TextEdit, aSelectedTextIsReplacedOrRemovedAndArrowsDropTheSelection) {
  struct Case {
    const char* what;
    std::vector<CKeyCode> keys;
    const char* text;
  } cases[] = {
      {"typing replaces", {character('1'), character('0'), character('0'), character('0')}, "1000"},
      {"Backspace removes", {virtualKey(kVirtKeyBack), character('5')}, "5"},
      {"Delete removes", {virtualKey(kVirtKeyDelete)}, ""},
      {"Left goes to the start", {virtualKey(kVirtKeyLeft), character('-')}, "-770.07 Hz"},
      {"Right goes to the end", {virtualKey(kVirtKeyRight), character('!')}, "770.07 Hz!"},
      {"Home, then edits at the caret", {virtualKey(kVirtKeyHome), virtualKey(kVirtKeyDelete)}, "70.07 Hz"},
  };
  for (const Case& c : cases) {
    CTextEdit field(CRect(0, 0, 100, 20), nullptr, 1, "770.07 Hz");
    field.selectAll();  // not editing yet: nothing to select
    EXPECT_FALSE(field.hasSelection()) << c.what;
    field.takeFocus();
    field.selectAll();
    // The pair is the start and the position after the last selected character; "770.07 Hz" has
    // nine characters.
    EXPECT_EQ(field.getSelection(), (std::pair<size_t, size_t>{0, 9})) << c.what;
    for (const CKeyCode& key : c.keys) field.onKeyDown(key);
    EXPECT_STREQ(field.getText(), c.text) << c.what;
    EXPECT_FALSE(field.hasSelection()) << c.what;
  }
  // Escape brings the text back and leaves no selection behind.
  CTextEdit field(CRect(0, 0, 100, 20), nullptr, 1, "12");
  field.takeFocus();
  field.selectAll();
  field.onKeyDown(character('9'));
  field.onKeyDown(virtualKey(kVirtKeyEscape));
  EXPECT_STREQ(field.getText(), "12");
  EXPECT_FALSE(field.hasSelection());
  // The next key edits at the caret, so it has to lie within the two characters that were
  // restored.
  EXPECT_LE(field.getCaret(), 2u);
}

// Two ways of counting meet here. getEntryRect() counts the separator, so "Manual" is entry 3; the
// callback's index leaves it out, so the same entry arrives as 2.
TEST(OptionMenu, aChoiceArrivesLaterWithTheIndexWithoutSeparators) {
  OffscreenEditor fx;
  auto* menu = new COptionMenu(CRect(100, 100, 108, 108), &fx.listener, 9999);
  for (const char* entry : {"About", "-", "Website", "Manual"}) menu->addEntry(entry);
  std::vector<int> choices;
  menu->setChoiceCallback([&](COptionMenu* m, int index) {
    choices.push_back(index);
    m->getFrame()->removeView(m, true);  // as the title does with its menu
  });
  fx.frame().addView(menu);
  // Press on the menu, drag to "Manual", release there.
  fx.frame().mouseDown(CPoint(104, 104), kLButton);
  ASSERT_TRUE(menu->isOpen());
  ASSERT_TRUE(keepPicture(fx.frame(), "option_menu.png"));
  CRect manual = menu->getEntryRect(3);
  EXPECT_GE(manual.top, 108);  // the list opens below the menu's rectangle
  fx.frame().mouseMoved(centre(manual), kLButton);
  // The callback runs by the end of this release and releases the menu, so the pointer must not be
  // used from here on. The remaining checks ask only the frame.
  fx.frame().mouseUp(centre(manual), kLButton);
  EXPECT_EQ(choices, std::vector<int>{2});
  EXPECT_EQ(fx.log, EventLog{"valueChanged"});
  EXPECT_EQ(fx.frame().getNbViews(), 0);
  EXPECT_EQ(fx.frame().getModalView(), nullptr);
}

TEST(OptionMenu, aPressOutsideClosesWithoutAChoiceAndReachesNothingElse) {
  OffscreenEditor fx;
  auto* below = new CKickButton(CRect(300, 300, 340, 340), &fx.listener, 1);
  auto* menu = new COptionMenu(CRect(10, 10, 18, 18), &fx.listener, 9999);
  menu->addEntry("One");
  menu->addEntry("Two");
  // A start value that is neither an index nor -1 shows whether the callback ran at all.
  int answer = 99;
  menu->setChoiceCallback([&](COptionMenu*, int index) { answer = index; });
  fx.frame().addView(below);
  fx.frame().addView(menu);
  fx.frame().click(CPoint(14, 14));  // press and release on the menu: stays open
  ASSERT_TRUE(menu->isOpen());
  // This point lies inside the button, yet the open menu takes the press: it closes and answers
  // -1, and the button logs nothing.
  fx.frame().click(CPoint(320, 320));
  EXPECT_EQ(answer, -1);
  EXPECT_FALSE(menu->isOpen());
  EXPECT_TRUE(fx.log.empty());  // neither a menu choice nor the button below
  EXPECT_EQ(menu->getCurrent(false), -1);
  // Keys work too: Down twice skips nothing, Return chooses "Two".
  fx.frame().click(CPoint(14, 14));
  // With nothing chosen yet, the first Down lands on "One" (0) and the second on "Two" (1).
  fx.frame().keyDown(virtualKey(kVirtKeyDown));
  fx.frame().keyDown(virtualKey(kVirtKeyDown));
  fx.frame().keyDown(virtualKey(kVirtKeyReturn));
  EXPECT_EQ(answer, 1);
  EXPECT_EQ(menu->getCurrent(), 1);
}

// Button 0 is Yes and button 1 is No; Return answers like Yes and Escape like No. Answers are
// collected in a vector, so a callback that ran twice would fail the comparison as well.
TEST(MessageBox, confirmationAnswersThroughItsCallback) {
  const char* caption = "Save current Tonalith settings as 'Init' preset";
  const char* text =
      "The current settings will be used as\n'Init' preset in newly created Tonalith instances.\n\nDo you want "
      "to overwrite the Init preset?";
  struct Case {
    const char* what;
    std::function<void(CFrame&, CMessageBox&)> act;
    bool answer;
  } cases[] = {
      {"Yes", [](CFrame& f, CMessageBox& b) { f.click(centre(b.getButtonRect(0))); }, true},
      {"No", [](CFrame& f, CMessageBox& b) { f.click(centre(b.getButtonRect(1))); }, false},
      {"Return", [](CFrame& f, CMessageBox&) { f.keyDown(virtualKey(kVirtKeyReturn)); }, true},
      {"Escape", [](CFrame& f, CMessageBox&) { f.keyDown(virtualKey(kVirtKeyEscape)); }, false},
  };
  for (const Case& c : cases) {
    OffscreenEditor fx;
    // Covers the whole 720 by 445 frame, so a press that got past the box would show up in the
    // log.
    auto* below = new CKickButton(CRect(0, 0, 720, 445), &fx.listener, 1);
    fx.frame().addView(below);
    std::vector<bool> answers;
    fx.frame().showMessageBox(
        caption, text, kMessageBoxYesNo, [&](bool yes) { answers.push_back(yes); }, kMessageBoxStopIcon);
    auto* box = dynamic_cast<CMessageBox*>(fx.frame().getModalView());
    ASSERT_NE(box, nullptr);
    if (c.answer) {
      ASSERT_TRUE(keepPicture(fx.frame(), "message_box.png"));
    }
    fx.frame().click(CPoint(5, 5));  // outside the panel: nothing happens
    EXPECT_TRUE(answers.empty());
    c.act(fx.frame(), *box);
    EXPECT_EQ(answers, std::vector<bool>{c.answer}) << c.what;
    EXPECT_EQ(fx.frame().getModalView(), nullptr) << c.what;
    EXPECT_TRUE(fx.log.empty()) << c.what;  // the view below never saw a press
  }
}

// The first box is shown at once and the second is queued, so the pending count is 1 and does not
// include the box on screen. Closing the first and calling idle() brings up the second.
TEST(MessageBox, boxesAskedForDuringAModalViewWaitTheirTurn) {
  OffscreenEditor fx;
  int answered = 0;
  fx.frame().showMessageBox("One", "first", kMessageBoxOK, [&](bool) { ++answered; });
  fx.frame().showMessageBox("Two", "second", kMessageBoxOK, [&](bool) { ++answered; });
  EXPECT_EQ(fx.frame().getPendingMessageBoxCount(), 1);
  fx.frame().keyDown(virtualKey(kVirtKeyReturn));
  fx.frame().idle();
  auto* second = dynamic_cast<CMessageBox*>(fx.frame().getModalView());
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(second->getCaption(), "Two");
  fx.frame().keyDown(virtualKey(kVirtKeyReturn));
  EXPECT_EQ(answered, 2);
}

TEST(Notices, postedFromAnyThreadAndShownAtIdle) {
  // The queue is shared by the whole process, so notices left by earlier tests would upset the
  // counts.
  brClearNotices();
  {
    testing::internal::CaptureStderr();
    std::thread poster([] { brPostNotice("Tonalith", "Settings from a newer version."); });
    // Joining first makes sure the post has finished before the captured output is read.
    poster.join();
    // No frame was open: the text also went to standard error.
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Tonalith: Settings from a newer version.\n");
  }
  EXPECT_EQ(brPendingNoticeCount(), 1u);
  OffscreenEditor fx;
  // The count spans the process, so it also fails if an earlier test left a frame open.
  EXPECT_EQ(brOpenFrameCount(), 1);
  testing::internal::CaptureStderr();
  // With a frame open the notice is only queued and nothing goes to standard error. It waits
  // behind the one posted before the frame existed.
  brPostNotice("Second", "shown later");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  // One idle() shows one notice, oldest first. The second appears only after this box is closed
  // and idle() runs again.
  fx.frame().idle();
  auto* box = dynamic_cast<CMessageBox*>(fx.frame().getModalView());
  ASSERT_NE(box, nullptr);
  EXPECT_EQ(box->getCaption(), "Tonalith");
  ASSERT_TRUE(keepPicture(fx.frame(), "notice_box.png"));
  fx.frame().click(centre(box->getButtonRect(0)));
  fx.frame().idle();
  box = dynamic_cast<CMessageBox*>(fx.frame().getModalView());
  ASSERT_NE(box, nullptr);
  EXPECT_EQ(box->getText(), "shown later");
  fx.frame().keyDown(virtualKey(kVirtKeyEscape));
  EXPECT_EQ(brPendingNoticeCount(), 0u);
}

// Posts five more than the queue holds, numbered from 0. The oldest five, "0" to "4", are dropped,
// so the first one taken is "5".
TEST(Notices, theQueueKeepsOnlyTheNewest) {
  brClearNotices();
  testing::internal::CaptureStderr();
  for (size_t i = 0; i < kMaxPendingNotices + 5; ++i) brPostNotice("n", std::to_string(i).c_str());
  // Ends the capture and discards its text. GoogleTest allows only one capture of standard error
  // at a time, so a capture left open would break the next one.
  testing::internal::GetCapturedStderr();
  brNotice first;
  ASSERT_TRUE(brTakeNotice(first));
  EXPECT_EQ(first.text, "5");
  // Notices left here would turn up as boxes when a later test calls idle() on its frame.
  brClearNotices();
}

// Time stands still unless the test moves it. Started at 1000 with a period of 20, the timer is
// silent at 1019 and ticks at 1020. At 1120 five periods have passed but one idle() gives one
// tick, and after stop() nothing comes at 1220.
TEST(Timer, firesFromIdleOncePerPeriod) {
  guiClock::useManualTime(1000);
  OffscreenEditor fx;
  CountingTarget target;
  CVSTGUITimer timer(&target, 20);
  EXPECT_FALSE(timer.start());  // never started for a frame
  ASSERT_TRUE(timer.start(&fx.frame()));
  fx.frame().idle();
  guiClock::advanceManualTime(19);
  fx.frame().idle();
  EXPECT_EQ(target.ticks, 0);
  guiClock::advanceManualTime(1);
  fx.frame().idle();
  EXPECT_EQ(target.ticks, 1);
  EXPECT_EQ(target.lastSender, &timer);
  guiClock::advanceManualTime(100);  // late idle: one tick, not five
  // Idling through the editor fires the frame's timers too.
  fx.editor->idle();
  EXPECT_EQ(target.ticks, 2);
  timer.stop();
  guiClock::advanceManualTime(100);
  fx.frame().idle();
  EXPECT_EQ(target.ticks, 2);
  // The clock is shared, so without this later tests would run with the time stuck at 1220.
  guiClock::useSystemTime();
}

// A timer belongs to the frame it was last started for. At 1050 it is due, but idling the second
// frame does nothing and only the first fires it. After the move the roles are swapped.
TEST(Timer, onlyItsOwnFrameFiresIt) {
  guiClock::useManualTime(1000);
  OffscreenEditor first, second;
  CountingTarget target;
  CVSTGUITimer timer(&target, 20);
  ASSERT_TRUE(timer.start(&first.frame()));
  guiClock::advanceManualTime(50);
  second.frame().idle();
  EXPECT_EQ(target.ticks, 0);
  first.frame().idle();
  EXPECT_EQ(target.ticks, 1);
  // Moved to the other frame, it leaves the first one's list.
  ASSERT_TRUE(timer.start(&second.frame()));
  EXPECT_EQ(first.frame().getTimerList()->size(), 0);
  guiClock::advanceManualTime(50);
  first.frame().idle();
  EXPECT_EQ(target.ticks, 1);
  second.frame().idle();
  EXPECT_EQ(target.ticks, 2);
  // A frame closed before its timer: the timer still stops cleanly.
  second.editor->close();
  EXPECT_TRUE(timer.isRunning());
  EXPECT_TRUE(timer.stop());
  EXPECT_FALSE(timer.isRunning());
  guiClock::useSystemTime();
}

TEST(Editor, reportsItsSizeOpensOffscreenAndForwardsKeys) {
  OffscreenEditor fx;
  EXPECT_EQ(fx.editor->getScaledRect(), CRect(0, 0, 720, 445));
  EXPECT_TRUE(fx.editor->isOpen());
  EXPECT_TRUE(fx.frame().isOffscreen());
  RemovingListener listener(fx.log);
  auto* field = new CTextEdit(CRect(10, 10, 60, 30), &listener, 1);
  fx.frame().addView(field);
  field->takeFocus();
  // True means the focused field took the key; the editor passes it on through the frame.
  EXPECT_TRUE(fx.editor->onKeyDown(CKeyCode{'7', kVirtKeyNone, 0}));
  EXPECT_TRUE(fx.editor->onKeyDown(CKeyCode{0, kVirtKeyReturn, 0}));
  EXPECT_EQ(listener.texts, std::vector<std::string>{"7"});
  // Return ended the edit and the listener took the field out without releasing it, so closing the
  // editor would not delete it.
  delete field;
  fx.editor->close();
  EXPECT_FALSE(fx.editor->isOpen());
  EXPECT_EQ(fx.editor->getFrame(), nullptr);
}
