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

// Last: Xlib's macros (None, True, Bool) clash with names in the headers above.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace {

// Xvfb on a free display number, which it reports through a pipe.
class Xvfb {
public:
  Xvfb() {
    int fds[2];
    if (pipe(fds) != 0) return;
    pid = fork();
    if (pid == 0) {
      close(fds[0]);
      const std::string fd = std::to_string(fds[1]);
      execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1024x768x24", "-nolisten", "tcp",
             static_cast<char*>(nullptr));
      _exit(127);
    }
    close(fds[1]);
    std::string number;
    pollfd p{fds[0], POLLIN, 0};
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);
    while (pid > 0 && number.find('\n') == std::string::npos && std::chrono::steady_clock::now() < deadline) {
      char c;
      if (poll(&p, 1, 200) > 0 && read(fds[0], &c, 1) == 1)
        number += c;
      else if (p.revents & POLLHUP)
        break;
    }
    close(fds[0]);
    if (number.find('\n') != std::string::npos) name = std::string(":").append(number, 0, number.find('\n'));
  }
  ~Xvfb() {
    if (pid > 0) {
      kill(pid, SIGTERM);
      waitpid(pid, nullptr, 0);
    }
  }
  std::string name;  // empty when the server did not start

private:
  pid_t pid = -1;
};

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
  Xvfb server;
  if (server.name.empty()) GTEST_SKIP() << "Xvfb could not be started (is the xvfb package installed?)";

  const std::string command = "DISPLAY=" + server.name + " " TONALITH_HOST_PATH " edit --seconds 2 --noise 2>&1";
  FILE* host = popen(command.c_str(), "r");
  ASSERT_NE(host, nullptr);
  std::string output;
  unsigned long window = 0;
  char line[512];
  while (window == 0 && std::fgets(line, sizeof line, host)) {
    output += line;
    std::sscanf(line, "editor open in window %lx", &window);
  }
  ASSERT_NE(window, 0u) << output;

  // Give the host a few idles to draw, then read the window back from the server.
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  Display* display = XOpenDisplay(server.name.c_str());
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
