// The VST 2.4 editor glue over a plain toolkit editor: what the host's key
// calls mean, the rectangle it is given, and who deletes the editor.
#include <gtest/gtest.h>

#include "formats/vst2/AEffGUIEditor.h"
#include "tests/support/guiTestSupport.h"

namespace {

// Drives the glue through the effect's own dispatcher, as a host would, with an offscreen parent
// in place of a real window. The host callback answers 2400 for the version and 0 for everything
// else, which is enough for the bare effect used here. One test calls the static key translation
// directly, without any effect. The other takes one editor through attachment, opening, reopening
// and closing up to effClose, which deletes it.
VstIntPtr quietHost(AEffect*, VstInt32 opcode, VstInt32, VstIntPtr, void*, float) {
  return opcode == audioMasterVersion ? 2400 : 0;
}

class PlainEffect : public AudioEffect {
 public:
  PlainEffect() : AudioEffect(&quietHost, 1, 1) {}
  void processReplacing(float**, float**, VstInt32) override {}
};

class CountedEditor : public TestEditor {
 public:
  CountedEditor(EventLog& log, int& alive) : TestEditor(log), alive(alive) { ++alive; }
  ~CountedEditor() override { --alive; }

 private:
  // Refers to the test's own variable, so the count can still be read after the editor has been
  // deleted.
  int& alive;
};

}  // namespace

TEST(EditorGlue, TheHostsKeysBecomeTheToolkitsKeys) {
  struct Case {
    const char* what;
    VstInt32 character, virtualKey, modifier;
    CKeyCode key;
  };
  // The modifier is a set of bits: 15 is 1 + 2 + 4 + 8, and as 4 is dropped, shift, alt and
  // control remain. ASCII 8, 13, 27 and 127 turn into virtual keys and lose their character, while
  // a key that arrives as virtual keeps it.
  const Case cases[] = {
      {"a character", '7', 0, 0, {'7', kVirtKeyNone, 0}},
      {"a virtual key", 0, kVirtKeyReturn, 0, {0, kVirtKeyReturn, 0}},
      {"a virtual key keeps its character", 'x', kVirtKeyLeft, 0, {'x', kVirtKeyLeft, 0}},
      {"backspace as ASCII", 8, 0, 0, {0, kVirtKeyBack, 0}},
      {"return as ASCII", 13, 0, 0, {0, kVirtKeyReturn, 0}},
      {"escape as ASCII", 27, 0, 0, {0, kVirtKeyEscape, 0}},
      {"delete as ASCII", 127, 0, 0, {0, kVirtKeyDelete, 0}},
      {"another control character stays one", 9, 0, 0, {9, kVirtKeyNone, 0}},
      {"no negative character", -5, 0, 0, {0, kVirtKeyNone, 0}},
      {"shift", 'A', 0, 1, {'A', kVirtKeyNone, kShift}},
      {"alt", 'a', 0, 2, {'a', kVirtKeyNone, kAlt}},
      {"command means nothing here", 'a', 0, 4, {'a', kVirtKeyNone, 0}},
      {"control", 'a', 0, 8, {'a', kVirtKeyNone, kControl}},
      {"all at once", 0, kVirtKeyDelete, 15, {0, kVirtKeyDelete, kShift | kAlt | kControl}},
  };
  for (const Case& c : cases) {
    const CKeyCode key = AEffGUIEditor::keyFromHost(c.character, c.virtualKey, c.modifier);
    EXPECT_EQ(key.character, c.key.character) << c.what;
    EXPECT_EQ(key.virt, c.key.virt) << c.what;
    EXPECT_EQ(key.modifiers, c.key.modifiers) << c.what;
  }
}

TEST(EditorGlue, AnswersTheHostsEditorCallsAndGoesWithTheEffect) {
  EventLog log;
  int alive = 0;
  auto* fx = new PlainEffect;  // deleted by effClose
  AEffect* e = fx->getAeffect();
  auto* editor = new CountedEditor(log, alive);
  // The pointer is not kept, because the constructor attaches the glue to the effect and so sets
  // the flag checked next.
  new AEffGUIEditor(fx, editor);
  EXPECT_TRUE(e->flags & effFlagsHasEditor);

  // The rectangle at the scale the next opening takes, then the open one's.
  editor->setScalePercent(150);
  ERect* rect = nullptr;
  ASSERT_EQ(e->dispatcher(e, effEditGetRect, 0, 0, &rect, 0), 1);
  ASSERT_NE(rect, nullptr);
  EXPECT_EQ(rect->left, 0);
  EXPECT_EQ(rect->top, 0);
  // At 150 percent a width of 720 becomes 1080.
  EXPECT_EQ(rect->right, 1080);
  EXPECT_EQ(rect->bottom, 668);
  EXPECT_EQ(e->dispatcher(e, effEditGetRect, 0, 0, nullptr, 0), 0);

  EXPECT_EQ(e->dispatcher(e, effEditKeyDown, 0, kVirtKeyEscape, nullptr, 0), 0) << "nothing open";
  ASSERT_EQ(e->dispatcher(e, effEditOpen, 0, 0, CFrame::kOffscreenParent, 0), 1);
  ASSERT_NE(editor->getFrame(), nullptr);
  EXPECT_EQ(editor->getFrame()->getPixelWidth(), 1080);
  // A second open without a close gives a new window.
  ASSERT_EQ(e->dispatcher(e, effEditOpen, 0, 0, CFrame::kOffscreenParent, 0), 1);
  EXPECT_TRUE(editor->isOpen());
  e->dispatcher(e, effEditIdle, 0, 0, nullptr, 0);
  // One close is enough, even after two opens.
  e->dispatcher(e, effEditClose, 0, 0, nullptr, 0);
  EXPECT_FALSE(editor->isOpen());
  EXPECT_EQ(editor->getFrame(), nullptr);

  // Closed with the window open: the editor goes with the effect.
  ASSERT_EQ(e->dispatcher(e, effEditOpen, 0, 0, CFrame::kOffscreenParent, 0), 1);
  EXPECT_EQ(alive, 1);
  // After this call fx, e and editor must not be used; the counter is a local and still valid.
  e->dispatcher(e, effClose, 0, 0, nullptr, 0);
  EXPECT_EQ(alive, 0);
}
