// Undo and redo in the editor: each kind of user action is one step that
// Ctrl+Z takes back bit for bit and Ctrl+Shift+Z (or Ctrl+Y) does again, as a
// gesture the host hears begun and ended; the title menu names the step;
// changes from the host are a boundary; the history is bounded.
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "engine/brUndoHistory.h"
#include "interactionFixture.h"
#include "tests/support/testPictures.h"
#include "toolkit/COptionMenu.h"
#include "ui/editor/brEQTitle.h"

namespace {

// Drives the editor as a user would, then checks that the undo history can take the action back
// and do it again exactly. A snapshot of the parameters the history keeps is taken before and
// after an action, and undo and redo must land on one or the other. The undo and redo keys go
// through the frame's key handling, while step names are read from the effect interface. The
// begin, value and end messages sent to the host are checked alongside. Later tests cover the
// order of steps, host changes, the history's limit, a drag in progress and the title menu.
struct Values {
  std::vector<float> normalised, plain;
  // Bytes are compared rather than floats, so 0.0 and -0.0 count as different and a value off by
  // one bit fails. Only the normalised sizes are checked, which relies on values() filling both
  // vectors in step.
  bool operator==(const Values& o) const {
    return normalised.size() == o.normalised.size() &&
           std::memcmp(normalised.data(), o.normalised.data(), normalised.size() * sizeof(float)) == 0 &&
           std::memcmp(plain.data(), o.plain.data(), plain.size() * sizeof(float)) == 0;
  }
};

class Undo : public InteractionTest {
 public:
  // Everything the history keeps, both ways.
  Values values() {
    Values v;
    for (int i = 0; i < kNumParams; ++i) {
      // A parameter the history does not keep is recorded as 0 in both lists. Positions still
      // match parameter indices, and a change to such a parameter cannot make two snapshots
      // differ.
      const bool kept = brUndoHistory::keeps(i);
      v.normalised.push_back(kept ? fx->getParameter(i) : 0.0f);
      v.plain.push_back(kept ? fx->getParameterPlain(i) : 0.0f);
    }
    return v;
  }
  // Returns whether the frame used the key; false means the key is left to the host. Settling
  // comes first, so callers can read values straight away.
  bool key(uint32_t character, int32_t modifiers) {
    CKeyCode k;
    k.character = character;
    k.modifiers = modifiers;
    const bool used = frame().keyDown(k);
    settle();
    return used;
  }
  bool undoKey() { return key('z', kControl); }
  bool redoKey() { return key('Z', kControl | kShift); }
  brEffectInterface& link() { return *editor->getEQ(); }
  std::string undoName() { return link().undoStepName(false); }
  std::string redoName() { return link().undoStepName(true); }
};

// Every begin has its end, and the host heard the values in between.
void expectBalanced(const std::vector<std::string>& edits, const char* what, bool valuesExpected = true) {
  // Gesture depth by parameter index, taken from the text after the entry's letter. For index 12,
  // "B12" raises the depth from 0 to 1, "A12" needs it to be 1, and "E12" brings it back to 0.
  // Anything still above 0 after the loop is a gesture left open.
  std::map<std::string, int> open;
  int values = 0;
  for (const std::string& e : edits) {
    EXPECT_EQ(e.find("under a lock"), std::string::npos) << what << ": " << e;
    const std::string index = e.substr(1);
    if (e[0] == 'B') {
      EXPECT_EQ(open[index]++, 0) << what << ": " << e << " begun twice";
    }
    if (e[0] == 'E') {
      EXPECT_EQ(--open[index], 0) << what << ": " << e << " ended unbegun";
    }
    if (e[0] == 'A') {
      EXPECT_EQ(open[index], 1) << what << ": " << e << " outside its gesture";
      ++values;
    }
  }
  for (const auto& [index, depth] : open) EXPECT_EQ(depth, 0) << what << ": " << index << " left open";
  if (valuesExpected) {
    EXPECT_GT(values, 0) << what << ": the host heard no value";
  }
}

struct Action {
  const char* what;
  // A plain function pointer, so the lambdas capture nothing and reach the fixture through their
  // argument. A failed ASSERT inside one leaves only that lambda; the caller has to look for the
  // failure itself.
  void (*run)(Undo&);
  // Null where the name is only known at run time: the test then builds it from the program's
  // name.
  const char* name;  // as the title menu names it
};

const Action kActions[] = {
    {"a drag",
     [](Undo& t) {
       const CPoint h = t.handle(kPeakBand);
       t.press(h);
       t.move({h.x + 10, h.y - 5});
       t.move({h.x + 30, h.y - 15});
       t.release({h.x + 30, h.y - 15});
     },
     "move F1"},
    {"a wheel turn of three notches",
     [](Undo& t) {
       t.selectBand(kPeakBand);
       // Three separate wheel events are expected to merge into a single step.
       for (int notch = 0; notch < 3; ++notch) t.wheel(t.handle(kPeakBand), 1.0f);
     },
     "bandwidth of F1"},
    {"a typed value",
     [](Undo& t) {
       t.selectBand(kPeakBand);
       const CPoint value = t.regionCentre(kPeakBand, kInfoRegionFrequency);
       t.click(value);
       t.click(value, kLButton | kDoubleClick);
       CTextEdit* field = t.editor->getValueEditor();
       ASSERT_EQ(t.frame().getFocusView(), field);
       field->setText("2500");
       CKeyCode enter;
       enter.virt = kVirtKeyReturn;
       t.frame().keyDown(enter);
       EXPECT_NEAR(t.plain(kPeakFreq), 2500.0f, 0.5f);
     },
     "move F1"},
    {"a type change",
     [](Undo& t) {
       t.selectBand(kPeakBand);
       t.click(t.regionCentre(kPeakBand, kInfoRegionTypeName));
       ASSERT_TRUE(t.menu().isOpen());
       t.settle();
       t.click(t.menuItemCentre(7));  // "Low Shelf"
       EXPECT_EQ(t.plain(kPeakType), static_cast<float>(kLowShelfType));
     },
     "type of F1"},
    {"a new band",
     [](Undo& t) {
       t.click({150, 80});
       ASSERT_TRUE(t.menu().isOpen());
       t.click(t.menuItemCentre(0));  // "Peaking EQ"
       // The fixture starts with a filter count of 3, so adding gives 4, deleting gives 2, and
       // removing all leaves 1.
       EXPECT_EQ(t.filterCount(), 4);
     },
     "add F3"},
    {"a deleted band",
     [](Undo& t) {
       t.selectBand(kPeakBand);
       CKeyCode del;
       del.virt = kVirtKeyDelete;
       EXPECT_TRUE(t.frame().keyDown(del));
       EXPECT_EQ(t.filterCount(), 2);
     },
     "delete F1"},
    {"\"Remove all filters\"",
     [](Undo& t) {
       t.editor->removeAllFilters();
       EXPECT_EQ(t.filterCount(), 1);
     },
     "remove all filters"},
    {"a program chosen in the editor",
     [](Undo& t) {
       t.editor->chooseProgram(3);
       EXPECT_EQ(t.fx->getProgram(), 3);
     },
     nullptr},
};

TEST_F(Undo, EachKindOfActionIsOneStepUndoneAndRedoneBitForBit) {
  for (const Action& a : kActions) {
    SCOPED_TRACE(a.what);
    // The fixture is rebuilt by hand for every table entry, so no action sees the history or
    // values left by the one before.
    TearDown();
    SetUp();
    ASSERT_FALSE(HasFatalFailure());
    settle();
    const Values before = values();
    const int program = fx->getProgram();
    a.run(*this);
    settle();
    ASSERT_FALSE(HasFatalFailure());
    const Values after = values();
    const int chosen = fx->getProgram();
    // Without this check an action that did nothing would pass the comparisons below.
    ASSERT_FALSE(after == before) << "the action changed nothing";
    EXPECT_EQ(undoName(), a.name ? a.name : "program '" + editor->programName(3) + "'");
    EXPECT_EQ(redoName(), "");
    // The action's own messages are discarded here, so the balance check below sees those of the
    // undo.
    hostEdits();

    ASSERT_TRUE(undoKey());
    EXPECT_TRUE(values() == before) << "undo brings every value back exactly";
    EXPECT_EQ(fx->getProgram(), program);
    // A program step is heard as the program change (a display update).
    expectBalanced(hostEdits(), "undo", chosen == program);
    EXPECT_EQ(undoName(), "") << "one step, not several";
    EXPECT_FALSE(undoKey()) << "nothing further: the key is the host's";

    ASSERT_TRUE(redoKey());
    EXPECT_TRUE(values() == after) << "redo does it again exactly";
    EXPECT_EQ(fx->getProgram(), chosen);
    expectBalanced(hostEdits(), "redo", chosen == program);

    // Ctrl+Y redoes as well.
    ASSERT_TRUE(undoKey());
    ASSERT_TRUE(key('y', kControl));
    EXPECT_TRUE(values() == after);
    hostEdits();
  }
}

TEST_F(Undo, StepsGoBackInTurnAndANewActionEndsTheRedoList) {
  const Values start = values();
  link().setParameterAutomated(kPeakGain, 0.2f);
  const Values one = values();
  link().setParameterAutomated(kShelfGain, 0.7f);
  EXPECT_EQ(undoName(), "move F2");
  ASSERT_TRUE(undoKey());
  EXPECT_TRUE(values() == one);
  EXPECT_EQ(redoName(), "move F2");
  ASSERT_TRUE(undoKey());
  EXPECT_TRUE(values() == start);
  ASSERT_TRUE(redoKey());
  EXPECT_TRUE(values() == one);
  // At this point "move F2" is waiting to be redone; the edit to another parameter of the same
  // band must drop it.
  link().setParameterAutomated(kShelfQ, 0.9f);
  EXPECT_EQ(redoName(), "") << "a new action ends the redo list";
  EXPECT_EQ(undoName(), "Q of F2");
}

// Two steps on different bands are made first, so that a host change to one parameter can
// invalidate its step while the other stays undoable.
TEST_F(Undo, ChangesFromTheHostAreABoundary) {
  const float shelfGain = fx->getParameter(kShelfGain);
  link().setParameterAutomated(kShelfGain, 0.7f);  // step 1: band 2
  link().setParameterAutomated(kPeakGain, 0.2f);   // step 2: band 1
  // The host's automation moves what step 2 changed: step 2 is passed over,
  // step 1 is still there.
  fx->setParameter(kPeakGain, 0.3f);
  settle();
  EXPECT_EQ(undoName(), "move F2");
  ASSERT_TRUE(undoKey());
  EXPECT_EQ(fx->getParameter(kPeakGain), 0.3f) << "the host's value stays";
  EXPECT_EQ(fx->getParameter(kShelfGain), shelfGain) << "step 1 was undone";
  // An undone step the host then overwrites cannot be redone.
  EXPECT_EQ(redoName(), "move F2");
  fx->setParameter(kShelfGain, 0.1f);
  EXPECT_EQ(redoName(), "");
  EXPECT_FALSE(redoKey());
  // A program change from the host: what the steps left is gone.
  link().setParameterAutomated(kShelfGain, 0.6f);
  fx->setProgram(2);
  settle();
  EXPECT_EQ(undoName(), "");
  EXPECT_FALSE(undoKey());
}

TEST_F(Undo, TheHistoryIsBoundedAndKeepsTheNewestSteps) {
  constexpr int kSteps = brUndoHistory::kMaxSteps + 30;
  std::vector<Values> seen;
  for (int s = 0; s < kSteps; ++s) {
    // seen[s] is the state just before step s. With 30 steps more than the limit, undoing all that
    // are kept must end at seen[30], the state before the oldest surviving step.
    seen.push_back(values());
    link().setParameterAutomated(s % 2 ? kPeakGain : kShelfGain, 0.1f + 0.8f * s / kSteps);
  }
  hostEdits();
  int undone = 0;
  while (undoKey()) ++undone;
  EXPECT_EQ(undone, brUndoHistory::kMaxSteps);
  // A floor independent of the constant: lowering kMaxSteps below 100 fails here.
  EXPECT_GE(undone, 100);
  EXPECT_TRUE(values() == seen[kSteps - brUndoHistory::kMaxSteps]) << "the oldest steps gave way";
  expectBalanced(hostEdits(), "undo");
  int redone = 0;
  while (redoKey()) ++redone;
  EXPECT_EQ(redone, brUndoHistory::kMaxSteps);

  // Steps that change every band (a program each) are kept as many.
  for (int s = 0; s < 110; ++s) editor->chooseProgram(s % 2 ? 5 : 6);
  undone = 0;
  while (undoKey()) ++undone;
  // Program steps touch many parameters at once, so only the guaranteed minimum is required of
  // them, not kMaxSteps.
  EXPECT_GE(undone, brUndoHistory::kMinSteps);
}

TEST_F(Undo, AGestureUnderWayIsNeverUndone) {
  // Puts a finished step in the history, so the refusal below comes from the open drag and not
  // from an empty list.
  link().setParameterAutomated(kShelfGain, 0.7f);
  const CPoint h = handle(kPeakBand);
  press(h);
  move({h.x + 20, h.y});
  EXPECT_FALSE(undoKey());
  release({h.x + 20, h.y});
  EXPECT_EQ(undoName(), "move F1");
}

// The title menu names the steps; it keeps its look at both sizes.
class UndoMenu : public Undo, public testing::WithParamInterface<int> {
 public:
  int scalePercent() const override { return GetParam(); }
};

TEST_P(UndoMenu, TheTitleMenuNamesTheStepsAndUndoes) {
  // Looks the menu up on every call and gives an empty string if none is open. Counting from 0,
  // About is 0, the separators are 1, 5 and 9, the groups of three are 2-4 and 6-8, which puts
  // undo at 10 and redo at 11.
  auto entry = [this](int e) -> std::string {
    COptionMenu* menu = editor->getTitle()->getOpenMenu();
    // Counting separators: About, -, three, -, three, -, undo, redo.
    const int at = e == brEQTitle::kEntryUndo ? 10 : 11;
    return menu ? menu->getEntry(at) : "";
  };
  click(CPoint(40, 415));
  ASSERT_NE(editor->getTitle()->getOpenMenu(), nullptr);
  EXPECT_EQ(entry(brEQTitle::kEntryUndo), "Undo");
  EXPECT_FALSE(editor->getTitle()->getOpenMenu()->isEntryEnabled(10));
  editor->getTitle()->getOpenMenu()->close();
  settle();

  const CPoint h = handle(kShelfBand);
  press(h);
  move({h.x + 25, h.y - 20});
  release({h.x + 25, h.y - 20});
  settle();
  click(CPoint(40, 415));
  COptionMenu* menu = editor->getTitle()->getOpenMenu();
  ASSERT_NE(menu, nullptr);
  EXPECT_EQ(entry(brEQTitle::kEntryUndo), "Undo move F2");
  EXPECT_EQ(entry(brEQTitle::kEntryRedo), "Redo");
  EXPECT_TRUE(menu->isEntryEnabled(10));
  EXPECT_FALSE(menu->isEntryEnabled(11));
  settle();
  ASSERT_TRUE(keepPicture(frame(), GetParam() == 100 ? "undo_menu_100.png" : "undo_menu_200.png"));
  // The frequency the drag left, read before the undo so that the redo at the end can be compared
  // with it exactly.
  const float freq = plain(kShelfFreq);
  click(centreOf(menu->getEntryRect(10)));
  settle();
  // 150 is the shelf's frequency before the drag.
  EXPECT_EQ(plain(kShelfFreq), 150.0f);
  EXPECT_EQ(redoName(), "move F2");
  click(CPoint(40, 415));
  ASSERT_NE(editor->getTitle()->getOpenMenu(), nullptr);
  EXPECT_EQ(entry(brEQTitle::kEntryRedo), "Redo move F2");
  click(centreOf(editor->getTitle()->getOpenMenu()->getEntryRect(11)));
  EXPECT_EQ(plain(kShelfFreq), freq);
}

INSTANTIATE_TEST_SUITE_P(Sizes, UndoMenu, testing::Values(100, 200));

}  // namespace
