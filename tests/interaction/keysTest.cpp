// Keys in the editor: Escape closes whatever is open without acting, Delete
// or Backspace delete the selected band the way its delete button does, and
// keys that do nothing are left to the host.
#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "interactionFixture.h"
#include "os/osInitPreset.h"
#include "toolkit/CMessageBox.h"
#include "toolkit/COptionMenu.h"
#include "ui/editor/brEQTitle.h"

namespace {

// Both numbers are passed to getEntryRect, so they have to move with the menu when an entry or
// separator is put in before them. Entry 0 is the about panel.
constexpr int kProgramsEntry = 6;  // in the title menu, counting separators
constexpr int kSaveInitEntry = 7;

CKeyCode keyOf(int32_t virt, int32_t modifiers = 0) {
  CKeyCode key;
  key.virt = virt;
  key.modifiers = modifiers;
  return key;
}

// The tests bring the editor into a state with mouse gestures, take parameters() as a snapshot,
// empty the host's record with hostEdits(), send a key and then compare. Both steps come after the
// set-up, so only the key's own effect is measured.
class Keys : public InteractionTest {
 public:
  // True when the editor used the key, false when it is left to the host.
  bool key(int32_t virt, int32_t modifiers = 0) { return frame().keyDown(keyOf(virt, modifiers)); }

  // Every parameter the user can change (not the spectrum and editor flags).
  std::vector<float> parameters() {
    // The two flags are stored as 0 rather than skipped, so position i stays parameter i and a
    // change of either flag cannot make two snapshots differ.
    std::vector<float> values;
    for (int i = 0; i < kNumParams; ++i)
      values.push_back(i == kParamNewSpectrum || i == kParamEditorOpen ? 0.0f : fx->getParameter(i));
    return values;
  }

  // The list of programs is reached through this accessor too, so a non-null result does not tell
  // which of the two menus is open.
  COptionMenu* titleMenu() { return editor->getTitle()->getOpenMenu(); }
  void openTitleMenu() {
    click(CPoint(40, 415));
    ASSERT_NE(titleMenu(), nullptr);
  }
  void chooseTitleEntry(int entry) {
    openTitleMenu();
    click(centreOf(titleMenu()->getEntryRect(entry)));
  }
  // Clears the selection on the views themselves, because a click on an empty spot of the plot
  // would open the type menu.
  void deselectAll() {
    for (int b = 0; b < display().getBandViewCount(); ++b) view(b).setSelected(false);
    settle();
  }
  // The result of loadInitPreset becomes the length, with a negative one clamped to 0. Without a
  // readable preset the vector is empty, and comparing before with after still works.
  std::vector<unsigned char> storedInit() {
    std::vector<unsigned char> record(kProgramRecordSize);
    record.resize(static_cast<size_t>(std::max(0, loadInitPreset(record.data(), kProgramRecordSize))));
    return record;
  }
};

struct Openable {
  const char* what;
  std::function<void(Keys&)> open;
  std::function<bool(Keys&)> isOpen;
};

const Openable kOpenables[] = {
    {"the title menu", [](Keys& t) { t.openTitleMenu(); }, [](Keys& t) { return t.titleMenu() != nullptr; }},
    {"the programs list",
     [](Keys& t) {
       // The list takes the place of the title menu behind titleMenu(), so the entry count below
       // is what shows that the right menu is open.
       t.chooseTitleEntry(kProgramsEntry);
       ASSERT_NE(t.titleMenu(), nullptr) << "the list of programs follows the menu";
       EXPECT_EQ(t.titleMenu()->getNbEntries(), kNumPrograms);
     },
     [](Keys& t) { return t.titleMenu() != nullptr; }},
    {"the type menu for a new band",
     [](Keys& t) {
       t.click(CPoint(150, 80));
       ASSERT_TRUE(t.menu().isOpen() && t.menu().isNewFilterMode());
     },
     [](Keys& t) { return t.menu().isOpen(); }},
    {"the type menu of a band",
     [](Keys& t) {
       // The selection has to come first: regionCentre looks up regions that are laid out only by
       // the draw after it.
       t.selectBand(kPeakBand);
       t.click(t.regionCentre(kPeakBand, kInfoRegionTypeName));
       ASSERT_TRUE(t.menu().isOpen() && !t.menu().isNewFilterMode());
     },
     [](Keys& t) { return t.menu().isOpen(); }},
    {"the value field with a typed number",
     [](Keys& t) {
       t.selectBand(kPeakBand);
       t.click(t.regionCentre(kPeakBand, kInfoRegionGain), kLButton | kDoubleClick);
       ASSERT_EQ(t.frame().getFocusView(), t.editor->getValueEditor());
       // Only the character is set, as for a typed digit. The band's gain is 6, so if Escape
       // committed the 3, the parameter snapshot and the host's record would both show it.
       CKeyCode digit;
       digit.character = '3';
       t.frame().keyDown(digit);
     },
     [](Keys& t) { return t.frame().isChild(t.editor->getValueEditor()); }},
    {"the Init confirmation",
     [](Keys& t) {
       t.chooseTitleEntry(kSaveInitEntry);
       ASSERT_NE(t.frame().getModalView(), nullptr);
       // The about panel is a modal view as well; the type check makes sure that the question is
       // what came up.
       ASSERT_TRUE(t.frame().getModalView()->isTypeOf("CMessageBox"));
     },
     [](Keys& t) { return t.frame().getModalView() != nullptr; }},
    {"the about panel", [](Keys& t) { t.chooseTitleEntry(0); },
     [](Keys& t) { return t.frame().getModalView() != nullptr; }},
};

TEST_F(Keys, EscapeClosesWhatIsOpenWithoutActingAndIsLeftToTheHostOtherwise) {
  const std::vector<unsigned char> init = storedInit();
  for (const Openable& o : kOpenables) {
    SCOPED_TRACE(o.what);
    deselectAll();
    o.open(*this);
    // A failed ASSERT inside a helper or lambda leaves only that function, so the test has to stop
    // itself here.
    if (HasFatalFailure()) return;
    settle();
    ASSERT_TRUE(o.isOpen(*this));
    const std::vector<float> before = parameters();
    const int program = fx->getProgram();
    // Opening may send edits of its own, such as those of the click that selects a band; they are
    // dropped here.
    hostEdits();
    EXPECT_TRUE(key(kVirtKeyEscape));
    settle();
    EXPECT_FALSE(o.isOpen(*this));
    EXPECT_EQ(frame().getModalView(), nullptr);
    EXPECT_EQ(frame().getFocusView(), nullptr);
    EXPECT_EQ(parameters(), before);
    EXPECT_EQ(fx->getProgram(), program);
    // Ending a typed value sends no gesture either.
    EXPECT_EQ(hostEdits(), std::vector<std::string>{});
    // Nothing is open now: the next Escape is the host's.
    EXPECT_FALSE(key(kVirtKeyEscape));
  }
  // parameters() does not cover the stored preset, so it is compared separately, once for all the
  // cases.
  EXPECT_EQ(storedInit(), init) << "No must not store the Init preset";
}

TEST_F(Keys, EscapeAndDeleteFromTheHostReachTheEditor) {
  // effEditKeyDown: index the character, value the virtual key; 1 when used.
  selectBand(kShelfBand);
  hostEdits();
  EXPECT_EQ(fx->dispatcher(effEditKeyDown, 0, kVirtKeyEscape, nullptr, 0), 0) << "nothing open";
  // The count includes the master gain: three bands less the shelf leave 2, and the peak deleted
  // further down leaves 1.
  EXPECT_EQ(fx->dispatcher(effEditKeyDown, 0, kVirtKeyDelete, nullptr, 0), 1);
  EXPECT_EQ(filterCount(), 2);
  // The deletion is one gesture.
  EXPECT_EQ(hostEdits(), (std::vector<std::string>{"B2", "A2", "E2"}));
  // A host that sends Delete as its character alone.
  settle();
  selectBand(kPeakBand);
  EXPECT_EQ(fx->dispatcher(effEditKeyDown, 127, 0, nullptr, 0), 1);
  EXPECT_EQ(filterCount(), 1);
  openTitleMenu();
  EXPECT_EQ(fx->dispatcher(effEditKeyDown, 27, 0, nullptr, 0), 1);
  EXPECT_EQ(titleMenu(), nullptr);
}

// The key and the delete button, from the same state, must change the same
// parameters and tell the host the same things.
TEST_F(Keys, DeleteOrBackspaceDeleteTheSelectedBandAsItsButtonDoes) {
  void* data = nullptr;
  const VstInt32 size = fx->getChunk(&data, true);
  ASSERT_GT(size, 0);
  // Copied at once, because the pointer leads to memory of the effect, which the calls below may
  // change.
  const std::vector<unsigned char> start(static_cast<unsigned char*>(data), static_cast<unsigned char*>(data) + size);
  auto restore = [&] {
    std::vector<unsigned char> copy = start;
    // setChunk gets a fresh copy each time, so start stays the same for all eight restores: two
    // bands, two keys, and a button and a key run for each.
    fx->setChunk(copy.data(), static_cast<VstInt32>(copy.size()), true);
    // The band views follow the parameters only after this, and selectBand needs all three of
    // them.
    settle();
    ASSERT_EQ(display().getBandViewCount(), 3);
  };
  for (int band : {kPeakBand, kShelfBand}) {
    for (int32_t virt : {kVirtKeyDelete, kVirtKeyBack}) {
      SCOPED_TRACE("band " + std::to_string(band) + (virt == kVirtKeyDelete ? ", Delete" : ", Backspace"));
      restore();
      selectBand(band);
      // Drops what the restore and the selecting click sent, so that both lists hold the deletion
      // alone.
      hostEdits();
      click(regionCentre(band, kInfoRegionDelete));
      const std::vector<std::string> byButton = hostEdits();
      const std::vector<float> afterButton = parameters();

      restore();
      selectBand(band);
      hostEdits();
      EXPECT_TRUE(key(virt));
      EXPECT_EQ(hostEdits(), byButton);
      EXPECT_EQ(parameters(), afterButton);
      EXPECT_EQ(filterCount(), 2);
      settle();
      EXPECT_EQ(display().getBandViewCount(), 2);
      for (int b = 0; b < display().getBandViewCount(); ++b) EXPECT_FALSE(view(b).selected) << b;
      // The band is gone and nothing is selected: a second press does nothing.
      EXPECT_FALSE(key(virt));
      EXPECT_EQ(filterCount(), 2);
    }
  }
}

// prepare leaves the editor in the state that must block the deletion; used is the expected answer
// to the key, which may be true although no band goes.
struct Refusal {
  const char* what;
  std::function<void(Keys&)> prepare;
  int32_t modifiers;
  bool used;  // the key went to something else that was open
};

const Refusal kRefusals[] = {
    {"nothing selected", [](Keys&) {}, 0, false},
    {"the master gain band selected", [](Keys& t) { t.selectBand(0); }, 0, false},
    {"during a drag of the selected band's handle",
     [](Keys& t) {
       t.selectBand(kPeakBand);
       const CPoint h = t.handle(kPeakBand);
       // The button stays down, so the keys arrive in the middle of the drag; the release in the
       // test's clean-up ends it.
       t.press(h);
       t.move({h.x + 10, h.y});
     },
     0, false},
    {"with its type menu open",
     [](Keys& t) {
       t.selectBand(kPeakBand);
       t.click(t.regionCentre(kPeakBand, kInfoRegionTypeName));
     },
     0, false},
    {"while a value is typed: the key edits the text",
     [](Keys& t) {
       t.selectBand(kPeakBand);
       t.click(t.regionCentre(kPeakBand, kInfoRegionGain), kLButton | kDoubleClick);
     },
     0, true},
    {"under the about panel",
     [](Keys& t) {
       t.selectBand(kPeakBand);
       t.chooseTitleEntry(0);
     },
     0, false},
    {"under the Init question: the box keeps every key",
     [](Keys& t) {
       t.selectBand(kPeakBand);
       t.chooseTitleEntry(kSaveInitEntry);
     },
     0, true},
    {"with Control held", [](Keys& t) { t.selectBand(kPeakBand); }, kControl, false},
    {"with Alt held", [](Keys& t) { t.selectBand(kPeakBand); }, kAlt, false},
};

TEST_F(Keys, DeleteDeletesNothingWhenNoBandMayGo) {
  const std::vector<unsigned char> init = storedInit();
  for (const Refusal& r : kRefusals) {
    SCOPED_TRACE(r.what);
    r.prepare(*this);
    if (HasFatalFailure()) return;
    settle();
    // Taken after prepare, since the drag case has already changed the band by then.
    const std::vector<float> before = parameters();
    hostEdits();
    // Both keys are sent in the same state, so the first must not close or change anything that
    // the second one's answer depends on.
    for (int32_t virt : {kVirtKeyDelete, kVirtKeyBack}) EXPECT_EQ(key(virt, r.modifiers), r.used);
    EXPECT_EQ(filterCount(), 3);
    EXPECT_EQ(parameters(), before);
    EXPECT_EQ(hostEdits(), std::vector<std::string>{});
    // Whatever the case left open or held ends here.
    release(CPoint(600, 330));
    // Two Escapes at most, so something that will not close fails the assertion below instead of
    // looping for ever.
    for (int i = 0; i < 2 && (menu().isOpen() || frame().getFocusView() || frame().getModalView()); ++i)
      key(kVirtKeyEscape);
    ASSERT_FALSE(menu().isOpen() || frame().getFocusView() || frame().getModalView());
    deselectAll();
    // The clean-up can send edits too, such as the end of the drag, which must not count for the
    // next case.
    hostEdits();
  }
  EXPECT_EQ(storedInit(), init);
}

}  // namespace
