// The editor's wiring: parameter changes from the host reach the controls
// and the display at the next idle, user input reaches the effect (and the
// host) as automated changes, the editor-open flag and the timer.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "os/brNotices.h"
#include "os/osInitPreset.h"
#include "tests/support/editorFixture.h"
#include "tests/support/testConfig.h"
#include "toolkit/CTextEdit.h"
#include "toolkit/CVSTGUITimer.h"
#include "ui/editor/brBoxSlider.h"
#include "ui/editor/brHoriRadioButtons.h"

namespace {

// Captions in row order, so that a whole row can be compared at once.
std::vector<std::string> entryNames(const brHoriRadioButtons* row) {
  std::vector<std::string> names;
  for (const RadioEntry& e : row->getEntries()) names.push_back(e.name);
  return names;
}

}  // namespace

TEST_F(EditorTest, ParameterChangesReachControlsAndRangesAtTheNextIdle) {
  openEditor();
  enum What { kGainRange, kLevelMin, kLevelMax, kFreqMin, kFreqMax, kAnalyser, kRowValue };
  struct Case {
    int index;
    float plain;
    What what;
    float expected;  // for kRowValue: unused (the row shows the normalised value)
  };
  // The cases run in order on one editor and nothing is put back between them: the level minimum
  // is still -100 when the maximum becomes 12. Filter view 0, 1 and 2 stand for a gain axis of 10,
  // 20 and 40 dB to either side of zero.
  const Case cases[] = {
      {kParamFilterView, 0, kGainRange, 10},   {kParamFilterView, 1, kGainRange, 20},
      {kParamFilterView, 2, kGainRange, 40},   {kParamLevelMin, -100, kLevelMin, -100},
      {kParamLevelMax, 12, kLevelMax, 12},     {kParamFreqMin, 100, kFreqMin, 100},
      {kParamFreqMax, 10000, kFreqMax, 10000}, {kParamFftPosition, 0, kAnalyser, 0},
      {kParamFftPosition, 1, kAnalyser, 1},    {kParamOversample, 2, kRowValue, 0},
      {kParamClipType, 3, kRowValue, 0},       {kParamFftDecay, 0, kRowValue, 0},
  };
  // Fetched once for the whole table, so the editor has to keep these slider objects through the
  // changes.
  brBoxSlider* level = editor->getLevelRangeSlider();
  brBoxSlider* freq = editor->getFreqRangeSlider();
  for (const Case& c : cases) {
    SCOPED_TRACE("parameter " + std::to_string(c.index) + " = " + std::to_string(c.plain));
    setPlain(c.index, c.plain);
    // The normalised value, which is what sliders and rows hold; the display works in dB and Hz. A
    // range case therefore checks two things, the converted value on the display and v on the
    // slider.
    const float v = fx->getParameter(c.index);
    settle();
    brEQDisplay& d = display();
    switch (c.what) {
      case kGainRange:
        EXPECT_EQ(d.gainMin, -c.expected);
        EXPECT_EQ(d.gainMax, c.expected);
        break;
      case kLevelMin:
        EXPECT_NEAR(d.levelMin, c.expected, 1e-3);
        EXPECT_FLOAT_EQ(level->lowValue, v);
        break;
      case kLevelMax:
        EXPECT_NEAR(d.levelMax, c.expected, 1e-3);
        EXPECT_FLOAT_EQ(level->highValue, v);
        break;
      case kFreqMin:
        EXPECT_NEAR(d.freqMin, c.expected, 0.05);
        EXPECT_FLOAT_EQ(freq->lowValue, v);
        break;
      case kFreqMax:
        // Wider than the 0.05 allowed at 100 Hz, because the value has been through the normalised
        // form and back and is a hundred times larger here.
        EXPECT_NEAR(d.freqMax, c.expected, 2);
        EXPECT_FLOAT_EQ(freq->highValue, v);
        break;
      case kAnalyser:
        EXPECT_EQ(d.getAnalyserShown(), c.expected);
        break;
      case kRowValue:
        ASSERT_NE(editor->findControl(c.index), nullptr);
        EXPECT_FLOAT_EQ(editor->findControl(c.index)->getValue(), v);
        break;
    }
  }
}

TEST_F(EditorTest, NotificationsWaitForTheUserInterfaceThread) {
  openEditor();
  // Both changes must be visible for this test to mean anything: the gain axis starts at 40 and
  // view 0 makes it 10, and oversampling 1 must differ from the value the row was built with.
  setPlain(kParamFilterView, 0);
  setPlain(kParamOversample, 1);
  // Nothing is touched on the notifying side...
  EXPECT_EQ(display().gainMax, 40);
  EXPECT_NE(editor->findControl(kParamOversample)->getValue(), fx->getParameter(kParamOversample));
  // ...until the editor's own thread takes the queue.
  settle();
  EXPECT_EQ(display().gainMax, 10);
  EXPECT_EQ(editor->findControl(kParamOversample)->getValue(), fx->getParameter(kParamOversample));
}

TEST_F(EditorTest, ViewModeRowFollowsStereoMode) {
  setPlain(kParamStereoMode, 2);  // Mono before the window opens
  openEditor();
  EXPECT_EQ(editor->getControlCount(), 15);
  // The row exists although mono keeps it out of the frame, and the 15 controls include it. The
  // same pointer is used in the steps below, so taking the row out of the frame must not delete
  // it.
  brHoriRadioButtons* row = editor->getViewModeRow();
  ASSERT_NE(row, nullptr);
  EXPECT_FALSE(frame().isChild(row));

  struct Step {
    float stereoMode;
    bool shown;
    std::vector<std::string> names;
  };
  // Going to mode 2 only hides the row and leaves its captions alone. Mode 1 renames them, and the
  // last step checks that the left and right names come back.
  const Step steps[] = {
      {0, true, {"L+R", "L&R", "L", "R"}},
      {2, false, {"L+R", "L&R", "L", "R"}},
      {1, true, {"M+S", "M&S", "M", "S"}},
      {0, true, {"L+R", "L&R", "L", "R"}},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE("stereo mode " + std::to_string(s.stereoMode));
    setPlain(kParamStereoMode, s.stereoMode);
    settle();
    EXPECT_EQ(frame().isChild(row), s.shown);
    EXPECT_EQ(entryNames(row), s.names);
  }
}

TEST_F(EditorTest, OneOutputChannelHasNeitherStereoRow) {
  // The host name is changed for the speaker arrangement call alone and put back before the editor
  // opens.
  EditorHost::productName = "Cubase";
  VstSpeakerArrangement mono{};
  mono.numChannels = 1;
  ASSERT_TRUE(fx->setSpeakerArrangement(&mono, &mono));
  EditorHost::productName = "tonalith tests";
  openEditor();
  EXPECT_EQ(editor->getViewModeRow(), nullptr);
  EXPECT_EQ(editor->findControl(kParamViewMode), nullptr);
  EXPECT_EQ(editor->findControl(kParamStereoMode), nullptr);
  // Two fewer than the 15 of a stereo editor: the view mode and stereo mode rows. A later stereo
  // mode change has no row to update and must not create one.
  EXPECT_EQ(editor->getControlCount(), 13);
  setPlain(kParamStereoMode, 1);
  settle();
  EXPECT_EQ(editor->getControlCount(), 13);
}

TEST_F(EditorTest, EditorOpenFlagFollowsTheWindowThroughProgramLoads) {
  EXPECT_EQ(fx->getParameter(kParamEditorOpen), 0.0f);
  openEditor();
  EXPECT_EQ(fx->getParameter(kParamEditorOpen), 1.0f);

  fx->setProgram(2);  // the flag belongs to the instance: a record leaves it
  EXPECT_EQ(fx->getParameter(kParamEditorOpen), 1.0f);
  // Cleared by anything else, the editor's timer raises it again.
  fx->setParameter(kParamEditorOpen, 0.0f);
  // The limit of 40 ends the loop if the flag never comes back; the check below wants it within 21
  // ticks.
  int ticks = 0;
  while (fx->getParameter(kParamEditorOpen) == 0.0f && ticks < 40) {
    tick();
    ++ticks;
  }
  EXPECT_EQ(fx->getParameter(kParamEditorOpen), 1.0f);
  EXPECT_LE(ticks, 21);

  // Closing has to stop the timer as well, since a running one would raise the flag again.
  editor->close();
  EXPECT_EQ(fx->getParameter(kParamEditorOpen), 0.0f);
  EXPECT_FALSE(editor->getTimer()->isRunning());
  // Reopening builds everything anew.
  openEditor();
  EXPECT_EQ(editor->getControlCount(), 15);
  EXPECT_TRUE(editor->getTimer()->isRunning());
}

TEST_F(EditorTest, TypedValuesSetThePlainValue) {
  openEditor();
  const int gain = bandParamIndex(0, kBandGain);
  struct Case {
    const char* text;
    bool changes;
    float plain;
  };
  // A unit, blanks around the text and a decimal comma are accepted. A wrong unit, text that is no
  // number and an empty field are refused.
  const Case cases[] = {
      {"3dB", true, 3.0f},   {"  -7.5 dB", true, -7.5f}, {"99", true, 40.0f},  // clamped to the range
      {"-4,5", true, -4.5f}, {"abc", false, 0.0f},       {"", false, 0.0f},
      {"nan", false, 0.0f},  {"3 Hz", false, 0.0f},
  };
  // Notices left by earlier tests would otherwise be taken for the ones checked here.
  brClearNotices();
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("typed \"") + c.text + "\"");
    // No accepted case ends at 1, so a refused text, which leaves 1, can be told from one that was
    // applied. The host calls caused by this are thrown away before the field opens.
    setPlain(gain, 1.0f);
    settle();
    EditorHost::take();
    editor->openValueEditor(c.text, gain, CRect(100, 100, 160, 115));
    CTextEdit* field = editor->getValueEditor();
    ASSERT_TRUE(frame().isChild(field));
    EXPECT_EQ(frame().getFocusView(), field);
    CKeyCode enter;
    enter.virt = kVirtKeyReturn;
    frame().keyDown(enter);
    // The field goes away on Return whether or not its text was accepted.
    EXPECT_FALSE(frame().isChild(field));
    EXPECT_NEAR(fx->getParameterPlain(gain), c.changes ? c.plain : 1.0f, 1e-4);
    std::vector<HostRecord> records = EditorHost::take();
    if (c.changes) {
      // One typed value is one complete edit for the host: begin, a single change, end.
      ASSERT_EQ(records.size(), 3u);
      EXPECT_EQ(records[0].opcode, audioMasterBeginEdit);
      EXPECT_EQ(records[1].opcode, audioMasterAutomate);
      EXPECT_EQ(records[2].opcode, audioMasterEndEdit);
      for (const HostRecord& r : records) EXPECT_EQ(r.index, gain);
    } else {
      EXPECT_TRUE(records.empty());
    }
    // A refused text is not dropped without a word, told to this instance's
    // editor only.
    brNotice notice;
    // Asked without an owner first, so a notice that was not addressed to this editor would be
    // caught here. The second call then takes the notice, which leaves none for the next case.
    EXPECT_FALSE(brTakeNotice(notice)) << "another instance's editor would show it";
    EXPECT_EQ(brTakeNotice(notice, editor->getEQ()), !c.changes);
    if (!c.changes) {
      EXPECT_NE(notice.text.find(std::string("\"") + c.text + "\" is not a value"), std::string::npos);
    }
  }
}

TEST_F(EditorTest, ResetButtonRestoresTheDisplayRanges) {
  openEditor();
  setPlain(kParamLevelMin, -100);
  setPlain(kParamLevelMax, 10);
  setPlain(kParamFreqMin, 200);
  setPlain(kParamFreqMax, 5000);
  settle();
  EditorHost::take();
  // The first point is in the small button at the lower left corner, x 0..9 and y 381..390; the
  // second is over the plot.
  const CPoint inside(4, 385), outside(60, 300);

  frame().mouseDown(inside, kLButton);
  frame().mouseMoved(outside, kLButton);
  frame().mouseUp(outside, kLButton);
  // Leaving the button before the release cancels the reset, so the host hears nothing at all.
  EXPECT_TRUE(EditorHost::take().empty());

  frame().mouseDown(inside, kLButton);
  frame().mouseUp(inside, kLButton);
  std::vector<int> automated;
  // Begin and end calls are passed over; only the changed parameters and their order count.
  for (const HostRecord& r : EditorHost::take())
    if (r.opcode == audioMasterAutomate) automated.push_back(r.index);
  EXPECT_EQ(automated, (std::vector<int>{kParamLevelMin, kParamLevelMax, kParamFreqMin, kParamFreqMax}));
  for (int index : {kParamLevelMin, kParamLevelMax, kParamFreqMin, kParamFreqMax})
    EXPECT_EQ(fx->getParameter(index), fx->getParameterDefault(index)) << index;
  // The parameters are already back at this point, but the display follows only at the next idle.
  settle();
  EXPECT_NEAR(display().levelMin, -80, 1e-3);
  EXPECT_NEAR(display().freqMin, 40, 0.05);
}

TEST_F(EditorTest, RowPressSetsItsParameterAndTheRowFollows) {
  openEditor();
  auto* row = static_cast<brHoriRadioButtons*>(editor->findControl(kParamClipType));
  ASSERT_NE(row, nullptr);
  const RadioEntry& soft = row->getEntries()[2];
  CPoint at((soft.rect.left + soft.rect.right) / 2, (soft.rect.top + soft.rect.bottom) / 2);
  frame().mouseDown(at, kLButton);
  frame().mouseUp(at, kLButton);
  // The press changes the parameter at once. The third entry has index 2, which is also the plain
  // value.
  EXPECT_EQ(fx->getParameterPlain(kParamClipType), 2.0f);
  settle();
  EXPECT_EQ(row->selectedEntry(), 2);
}

TEST_F(EditorTest, AnyBandParameterMarksOnlyItsCurveStale) {
  openEditor();
  addBand(1, 1000, 6);
  settle();
  ASSERT_EQ(display().getBandViewCount(), 2);
  for (int k : {kBandType, kBandBypass, kBandFrequency, kBandGain, kBandBandwidth, kBandQ, kBandStack, kBandEmpty,
                kBandOnCh1, kBandOnCh2}) {
    SCOPED_TRACE("k = " + std::to_string(k));
    ASSERT_FALSE(display().getBandView(1)->curveDirty);
    // Writes back the value the parameter already has: the notification alone must mark the curve,
    // even with nothing changed.
    fx->setParameter(bandParamIndex(1, k), fx->getParameter(bandParamIndex(1, k)));
    // Not settle(), which would also redraw and so clear the flag before it could be checked. The
    // settle() at the end of the loop does that for the next round.
    editor->applyPendingChanges();
    EXPECT_TRUE(display().getBandView(1)->curveDirty);
    EXPECT_FALSE(display().getBandView(0)->curveDirty);
    settle();
  }
}

TEST_F(EditorTest, RemoveAllFiltersAndSaveInitPreset) {
  openEditor();
  addBand(1, 1000, 6);
  setPlain(bandParamIndex(0, kBandGain), -6);
  // One band always remains, so the count goes from 2 to 1 and band 0 returns from -6 dB to 0.
  editor->removeAllFilters();
  EXPECT_EQ(fx->getParameterPlain(kParamFilterCount), 1.0f);
  EXPECT_EQ(fx->getParameterPlain(bandParamIndex(0, kBandGain)), 0.0f);

  // Never the user's own preset, also when the program runs outside ctest.
  scopedTestConfig config;
  EXPECT_TRUE(editor->saveInitPreset());
  unsigned char stored[kProgramRecordSize];
  // The load returns the number of bytes read, so a full record proves that the save reached the
  // file.
  EXPECT_EQ(loadInitPreset(stored, kProgramRecordSize), kProgramRecordSize);
}

#ifndef _WIN32
TEST_F(EditorTest, SavingInitWhereNothingCanBeWrittenSaysSo) {
  openEditor();
  scopedTestConfig config;
  // A file where the configuration folder would go: no folder can be made
  // there, whoever runs the test.
  std::filesystem::create_directories(config.folder().parent_path().parent_path());
  { std::ofstream(config.folder().parent_path()) << "in the way"; }
  // The save has to report the failure, and the load below must find nothing, which it shows by
  // returning 0.
  EXPECT_FALSE(editor->saveInitPreset());
  unsigned char stored[kProgramRecordSize];
  EXPECT_EQ(loadInitPreset(stored, kProgramRecordSize), 0);
}
#endif
