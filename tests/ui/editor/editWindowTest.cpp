// `tonalith-host edit` against a real X server: a private Xvfb started here,
// the host's own top-level window, the editor opened in it through the
// editor opcodes, drawn, and closed at the time limit.
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "tests/support/privateXServer.h"

// Last: Xlib's macros (None, True, Bool) clash with names in the headers above.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace {

bool isWhite(unsigned long pixel) { return (pixel & 0xffffff) == 0xffffff; }

// Non-white pixels of an image part.
int inkedPixels(XImage* image, int x0, int y0, int x1, int y1) {
  int count = 0;
  for (int y = y0; y < y1; ++y)
    for (int x = x0; x < x1; ++x)
      if (!isWhite(XGetPixel(image, x, y))) ++count;
  return count;
}

}  // namespace

TEST(EditWindow, HostOpensTheEditorInARealWindowDrawsItAndClosesIt) {
  PrivateXServer server("1024x768x24");
  if (!server.running()) GTEST_SKIP() << "Xvfb could not be started: " << server.problem;

  EditHostRun run = startEditHost(server.display, "--seconds 2 --noise");
  FILE* host = run.pipe;
  ASSERT_NE(host, nullptr);
  std::string output = run.output;
  const unsigned long window = run.window;
  char line[512];
  ASSERT_NE(window, 0u) << output;

  // Give the host a few idles to draw, then read the window back from the server.
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  Display* display = XOpenDisplay(server.display.c_str());
  ASSERT_NE(display, nullptr);
  XWindowAttributes attributes{};
  ASSERT_TRUE(XGetWindowAttributes(display, window, &attributes));
  EXPECT_EQ(attributes.width, 720);
  EXPECT_EQ(attributes.height, 445);
  EXPECT_EQ(attributes.map_state, IsViewable);
  XImage* image = XGetImage(display, window, 0, 0, 720, 445, AllPlanes, ZPixmap);
  ASSERT_NE(image, nullptr);
  // The plot's grid and curves, the rows' buttons and labels, the title.
  EXPECT_GT(inkedPixels(image, 9, 0, 720, 381), 5000);
  EXPECT_GT(inkedPixels(image, 140, 392, 710, 441), 1000);
  EXPECT_GT(inkedPixels(image, 10, 393, 122, 425), 100);
  XDestroyImage(image);
  XCloseDisplay(display);

  while (std::fgets(line, sizeof line, host)) output += line;
  const int status = pclose(host);
  ASSERT_TRUE(WIFEXITED(status)) << output;
  EXPECT_EQ(WEXITSTATUS(status), 0) << output;
  EXPECT_NE(output.find("editor closed after"), std::string::npos) << output;
  EXPECT_NE(output.find("time limit"), std::string::npos) << output;
}
