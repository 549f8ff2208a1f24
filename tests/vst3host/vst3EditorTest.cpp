// The peer's VST3 editor in a window of our test host on a private X
// server: embedded as a child window, served by the host's run loop, sized
// and scaled through the view, and gone again with its timers once removed.
#include <gtest/gtest.h>

#include "tests/formathosts/peerEditor.h"
#include "tests/formathosts/vst3Host.h"

namespace {

using namespace formathost;

class Vst3PeerEditor : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string path = peerPath("TONALITH_VST3_PEER", "/usr/lib/vst3/ZamEQ2.vst3");
    TONALITH_NEED_PEER(path, "The peer VST3 bundle /usr/lib/vst3/ZamEQ2.vst3");
    TONALITH_NEED_DISPLAY(display_);
    ASSERT_TRUE(module_.load(path)) << module_.error();
    const Vst3Class* effect = module_.firstOfCategory(vst3::kAudioEffectClass);
    ASSERT_NE(effect, nullptr);
    ASSERT_TRUE(instance_.create(module_, effect->cid)) << instance_.error();
  }

  EditorDisplay display_;
  Vst3Module module_;
  Vst3Instance instance_;
};

TEST_F(Vst3PeerEditor, EmbedsInTheHostWindowAndLeavesNothingBehind) {
  Vst3Editor editor;
  ASSERT_TRUE(editor.open(instance_, display_.window().id())) << editor.error();
  vst3::ViewRect rect{};
  ASSERT_TRUE(editor.size(&rect));
  EXPECT_GT(rect.right - rect.left, 0);
  EXPECT_GT(rect.bottom - rect.top, 0);
  const unsigned long child = display_.window().child();
  ASSERT_NE(child, 0u) << "the editor made no window inside ours";
  // Its idle work comes through our run loop, on this thread.
  EXPECT_GT(editor.timerCount() + editor.handlerCount(), 0);
  for (int turn = 0; turn < 20; ++turn) editor.pump(0);
  EXPECT_TRUE(display_.window().viewable(child));

  editor.setScale(1.0f);  // optional for a view: either answer is fine, but no crash
  if (editor.canResize()) {
    vst3::ViewRect larger{0, 0, rect.right - rect.left + 40, rect.bottom - rect.top + 30};
    EXPECT_TRUE(editor.resize(&larger));
    editor.pump(0);
  }

  editor.close();
  EXPECT_EQ(editor.timerCount(), 0) << "the view kept a timer after removed()";
  EXPECT_EQ(editor.handlerCount(), 0) << "the view kept a file handler after removed()";
  EXPECT_EQ(display_.window().child(), 0u) << "the editor's window outlived the view";
  // A second view of the same instance opens as the first did.
  ASSERT_TRUE(editor.open(instance_, display_.window().id())) << editor.error();
  editor.pump(0);
  editor.close();
}

}  // namespace
