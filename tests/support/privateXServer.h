// A private Xvfb for a test program, on a free display number that the
// server reports through a pipe (-displayfd). `running()` is false, with the
// reason in `problem`, when no server could be started; tests then skip.
#pragma once

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>

class PrivateXServer {
 public:
  // On whichever display number the server finds free.
  explicit PrivateXServer(const char* screen = "1280x1000x24") { start(screen, nullptr); }
  // On the first free number of first..last, for programs kept to a range.
  PrivateXServer(const char* screen, int first, int last) {
    for (int n = first; n <= last && !running(); ++n) {
      char number[16];
      std::snprintf(number, sizeof number, ":%d", n);
      start(screen, number);
    }
  }
  ~PrivateXServer() { stop(); }
  PrivateXServer(const PrivateXServer&) = delete;
  PrivateXServer& operator=(const PrivateXServer&) = delete;

  bool running() const { return !display.empty(); }
  std::string display;  // ":N", empty when not running
  std::string problem;

 private:
  // Starts Xvfb on `number` (null: any free one) and waits for it to say
  // it is ready; a server that could not take the number ends at once.
  void start(const char* screen, const char* number) {
    problem.clear();
    int fds[2];
    if (pipe(fds) != 0) {
      problem = "no pipe";
      return;
    }
    pid = fork();
    if (pid == 0) {
      close(fds[0]);
      std::string fd = std::to_string(fds[1]);
      if (number)
        execlp("Xvfb", "Xvfb", number, "-displayfd", fd.c_str(), "-screen", "0", screen, "-nolisten", "tcp", "-noreset",
               static_cast<char*>(nullptr));
      else
        execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", screen, "-nolisten", "tcp", "-noreset",
               static_cast<char*>(nullptr));
      _exit(127);
    }
    close(fds[1]);
    if (pid < 0) {
      close(fds[0]);
      problem = "fork failed";
      return;
    }
    std::string reported;
    pollfd p{fds[0], POLLIN, 0};
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);
    while (reported.find('\n') == std::string::npos && std::chrono::steady_clock::now() < deadline) {
      if (poll(&p, 1, 200) <= 0) continue;
      char c;
      if (read(fds[0], &c, 1) != 1) break;
      reported += c;
    }
    close(fds[0]);
    if (reported.find('\n') == std::string::npos) {
      problem = "Xvfb did not report a display (is the xvfb package installed?)";
      stop();
      return;
    }
    display = std::string(":").append(reported, 0, reported.find('\n'));
  }

  // Xvfb can miss a SIGTERM that lands while it is busy with a client going
  // away: ask again every 200 ms, and after five seconds end it for good.
  void stop() {
    if (pid <= 0) return;
    for (int attempt = 0; attempt < 25; ++attempt) {
      kill(pid, SIGTERM);
      for (int wait = 0; wait < 20; ++wait) {
        if (waitpid(pid, nullptr, WNOHANG) == pid) {
          pid = -1;
          return;
        }
        usleep(10000);
      }
    }
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    pid = -1;
  }
  pid_t pid = -1;
};

// Starts `tonalith-host edit ARGUMENTS` on `display` and reads its output up
// to the line that names the editor's window. The caller reads the rest and
// pcloses `pipe`; `window` stays 0 when the line never came.
struct EditHostRun {
  FILE* pipe = nullptr;
  unsigned long window = 0;
  std::string output;
};

inline EditHostRun startEditHost(const std::string& display, const std::string& arguments) {
  EditHostRun run;
  const std::string command = "DISPLAY=" + display + " " TONALITH_HOST_PATH " edit " + arguments + " 2>&1";
  run.pipe = popen(command.c_str(), "r");
  if (!run.pipe) return run;
  char line[512];
  while (run.window == 0 && std::fgets(line, sizeof line, run.pipe)) {
    run.output += line;
    std::sscanf(line, "editor open in window %lx", &run.window);
  }
  return run;
}
