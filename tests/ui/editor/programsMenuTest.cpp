// The title menu's Programs entry in the real editor: the list shows the
// eight programs with the current one ticked, and choosing one changes the
// program as the host's effSetProgram does and tells the host once, with
// none of our locks held.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/editorFixture.h"
#include "tests/support/testPictures.h"
#include "toolkit/COptionMenu.h"
#include "ui/editor/brEQTitle.h"

namespace {

constexpr int kProgramsEntry = 6;  // counting separators
constexpr int kMasterEq = 6;

const std::vector<std::string> kFactoryNames = {
    "Init",         "MS Spread",        "50Hz Hum Removal", "60Hz Hum Removal",
    "C Major Reso", "Black Penta Reso", "Master EQ",        "96dB Bandpass"};

CPoint centreOf(const CRect& r) { return CPoint((r.left + r.right) / 2, (r.top + r.bottom) / 2); }

class ProgramsMenu : public EditorTest {
 protected:
  void SetUp() override {
    EditorTest::SetUp();
    if (HasFatalFailure()) return;
    openEditor();
    EditorHost::take();
  }

  COptionMenu* openMenu() { return editor->getTitle()->getOpenMenu(); }
  // The title menu, then its Programs entry.
  COptionMenu* openPrograms() {
    frame().click(CPoint(40, 415));
    COptionMenu* menu = openMenu();
    if (!menu) return nullptr;
    EXPECT_STREQ(menu->getEntry(kProgramsEntry), "Programs");
    EXPECT_TRUE(menu->isEntryEnabled(kProgramsEntry));
    frame().click(centreOf(menu->getEntryRect(kProgramsEntry)));
    return openMenu();
  }
  std::vector<float> parametersOf(vst2Effect* effect) {
    std::vector<float> values;
    for (int i = 0; i < kNumParams; ++i)
      values.push_back(i == kParamNewSpectrum || i == kParamEditorOpen ? 0.0f : effect->getParameter(i));
    return values;
  }
};

TEST_F(ProgramsMenu, ListsTheEightNamesWithTheCurrentOneTicked) {
  fx->setProgram(2);
  settle();
  COptionMenu* list = openPrograms();
  ASSERT_NE(list, nullptr);
  ASSERT_TRUE(list->isOpen());
  ASSERT_EQ(list->getNbEntries(), kNumPrograms);
  for (int p = 0; p < kNumPrograms; ++p) {
    EXPECT_EQ(list->getEntry(p), kFactoryNames[static_cast<size_t>(p)]);
    EXPECT_EQ(list->isEntryChecked(p), p == 2) << p;
    EXPECT_TRUE(list->isEntryEnabled(p)) << p;
  }
  // Above the title, never over it, so that no release there chooses.
  EXPECT_LE(list->getListRect().bottom, 393);
  settle();
  ASSERT_TRUE(keepPicture(frame(), "programs_menu.png"));
  frame().click(CPoint(600, 100));  // outside: closes without a choice
  EXPECT_EQ(openMenu(), nullptr);
  EXPECT_EQ(fx->getProgram(), 2);
  EXPECT_TRUE(EditorHost::take().empty());
}

TEST_F(ProgramsMenu, ChoosingOneDoesWhatTheHostsProgramChangeDoesAndTellsTheHostOnce) {
  // The same change made by a host, on an instance of its own.
  vst2Effect* twin = createEffectInstance(&EditorHost::callback);
  ASSERT_NE(twin, nullptr);
  twin->setSampleRate(44100);
  twin->setBlockSize(512);
  twin->resume();
  twin->dispatcher(effSetProgram, 0, kMasterEq, nullptr, 0.0f);
  const std::vector<float> expected = parametersOf(twin);
  delete twin;
  EditorHost::take();

  COptionMenu* list = openPrograms();
  ASSERT_NE(list, nullptr);
  frame().click(centreOf(list->getEntryRect(kMasterEq)));
  EXPECT_EQ(openMenu(), nullptr);
  EXPECT_EQ(fx->getProgram(), kMasterEq);
  EXPECT_EQ(parametersOf(fx), expected);

  const std::vector<HostRecord> calls = EditorHost::take();
  ASSERT_EQ(calls.size(), 1u) << "one display update, no automation";
  EXPECT_EQ(calls[0].opcode, audioMasterUpdateDisplay);
  EXPECT_FALSE(calls[0].underLock);

  // The editor follows: Master EQ has three bands besides the master gain.
  settle();
  EXPECT_EQ(display().getBandViewCount(), 4);
  list = openPrograms();
  ASSERT_NE(list, nullptr);
  EXPECT_TRUE(list->isEntryChecked(kMasterEq));
  EXPECT_FALSE(list->isEntryChecked(0));
  frame().click(centreOf(list->getEntryRect(0)));
  EXPECT_EQ(fx->getProgram(), 0);
  EXPECT_EQ(display().getBandViewCount(), 4) << "applied at the next idle";
  settle();
  EXPECT_EQ(display().getBandViewCount(), 1);
}

TEST_F(ProgramsMenu, NamesThatCannotBeShownAsTheyAreReadAsTheirNumber) {
  char dash[] = "-";
  char empty[] = "";
  fx->setProgram(3);
  fx->setProgramName(dash);
  fx->setProgram(4);
  fx->setProgramName(empty);
  COptionMenu* list = openPrograms();
  ASSERT_NE(list, nullptr);
  ASSERT_EQ(list->getNbEntries(), kNumPrograms);
  EXPECT_STREQ(list->getEntry(3), "Program 3");
  EXPECT_FALSE(list->isSeparator(3)) << "a separator would shift every later program";
  EXPECT_STREQ(list->getEntry(4), "Program 4");
  EXPECT_TRUE(list->isEntryChecked(4));
  frame().click(centreOf(list->getEntryRect(7)));
  EXPECT_EQ(fx->getProgram(), 7);
}

}  // namespace
