// A window manager on a test's private X server: openbox with its default
// configuration, which, like most Linux window managers, takes Alt with the
// left button to move a window. `running()` is true once it manages the
// screen (it owns the WM_S0 selection); otherwise `problem` says why not.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include <X11/Xlib.h>

class PrivateWindowManager {
 public:
  explicit PrivateWindowManager(const std::string& display) {
    const std::string program = findProgram("openbox");
    if (program.empty()) {
      problem = "openbox is not installed (Debian package openbox)";
      return;
    }
    Display* x = XOpenDisplay(display.c_str());
    if (!x) {
      problem = "no connection to " + display;
      return;
    }
    pid = fork();
    if (pid == 0) {
      const int null = open("/dev/null", O_WRONLY);
      if (null >= 0) {
        dup2(null, STDOUT_FILENO);
        dup2(null, STDERR_FILENO);
      }
      setenv("DISPLAY", display.c_str(), 1);
      execl(program.c_str(), "openbox", "--sm-disable", static_cast<char*>(nullptr));
      _exit(127);
    }
    if (pid < 0) {
      problem = "fork failed";
      XCloseDisplay(x);
      return;
    }
    // Managing the screen means owning its WM_S0 selection.
    const Atom selection = XInternAtom(x, "WM_S0", False);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);
    while (!managing && std::chrono::steady_clock::now() < deadline) {
      managing = XGetSelectionOwner(x, selection) != 0;
      if (!managing && waitpid(pid, nullptr, WNOHANG) == pid) {
        pid = -1;
        break;
      }
      if (!managing) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    XCloseDisplay(x);
    if (!managing) problem = "openbox did not take over the screen";
  }
  ~PrivateWindowManager() {
    if (pid <= 0) return;
    kill(pid, SIGTERM);
    waitpid(pid, nullptr, 0);
  }
  PrivateWindowManager(const PrivateWindowManager&) = delete;
  PrivateWindowManager& operator=(const PrivateWindowManager&) = delete;

  bool running() const { return managing; }
  std::string problem;

 private:
  static std::string findProgram(const char* name) {
    const char* path = std::getenv("PATH");
    std::string folders = path ? path : "/usr/bin:/bin";
    size_t start = 0;
    while (start <= folders.size()) {
      size_t end = folders.find(':', start);
      if (end == std::string::npos) end = folders.size();
      const std::string candidate = folders.substr(start, end - start) + "/" + name;
      if (end > start && access(candidate.c_str(), X_OK) == 0) return candidate;
      start = end + 1;
    }
    return std::string();
  }
  pid_t pid = -1;
  bool managing = false;
};
