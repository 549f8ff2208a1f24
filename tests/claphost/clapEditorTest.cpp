// The peer's CLAP editor in a window of our test host on a private X server:
// embedded as a child window, served by the host's timers (and file
// descriptors, where it registers any), and gone with them once destroyed.
#include <gtest/gtest.h>

#include "tests/formathosts/clapHost.h"
#include "tests/formathosts/peerEditor.h"

namespace {

using namespace formathost;

class ClapPeerEditor : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string path = peerPath("TONALITH_CLAP_PEER", "/usr/lib/clap/ZamEQ2.clap");
    TONALITH_NEED_PEER(path, "The peer CLAP plug-in /usr/lib/clap/ZamEQ2.clap");
    TONALITH_NEED_DISPLAY(display_);
    ASSERT_TRUE(module_.load(path)) << module_.error();
    ASSERT_FALSE(module_.descriptors().empty());
    ASSERT_TRUE(instance_.create(module_, module_.descriptors()[0].id)) << instance_.error();
  }

  EditorDisplay display_;
  ClapModule module_;
  ClapInstance instance_;
};

TEST_F(ClapPeerEditor, EmbedsInTheHostWindowWhileTheAudioRuns) {
  ASSERT_TRUE(instance_.activate(48000, 1, 256));
  ASSERT_TRUE(instance_.startProcessing());
  ASSERT_TRUE(instance_.openEditor(display_.window().id())) << instance_.error();
  uint32_t width = 0, height = 0;
  ASSERT_TRUE(instance_.editorSize(&width, &height));
  EXPECT_GT(width, 0u);
  EXPECT_GT(height, 0u);
  const unsigned long child = display_.window().child();
  ASSERT_NE(child, 0u) << "the editor made no window inside ours";
  EXPECT_GT(instance_.timerCount() + instance_.fdCount(), 0);
  std::vector<std::vector<float>> out;
  for (int turn = 0; turn < 20; ++turn) {
    instance_.pump(0);
    ASSERT_TRUE(instance_.process(testSine(1, 256, turn * 256), out, 256)) << instance_.error();
  }
  EXPECT_TRUE(display_.window().viewable(child));
  if (instance_.resizeEditor(&width, &height)) instance_.pump(0);

  instance_.closeEditor();
  EXPECT_EQ(instance_.timerCount(), 0) << "the editor kept a timer after gui.destroy";
  EXPECT_EQ(instance_.fdCount(), 0) << "the editor kept a file descriptor after gui.destroy";
  EXPECT_EQ(display_.window().child(), 0u) << "the editor's window outlived gui.destroy";
  EXPECT_TRUE(instance_.violations().empty()) << instance_.violations().front();
}

}  // namespace
