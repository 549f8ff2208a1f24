/*
 * Hands user messages to the shared notice queue, with standard error as the fallback when no
 * viewer is registered, and opens documents or web pages by starting xdg-open as a child process.
 */
#include "platform/os/osNotices.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <thread>

#include "platform/os/osNoticeQueue.h"

#ifndef TONALITH_WEB_HOST
#define TONALITH_WEB_HOST "www.example.invalid"
#endif
#ifndef TONALITH_MANUAL_PATH
#define TONALITH_MANUAL_PATH "/usr/local/share/Brenmark/brEQ/brEQ.pdf"
#endif

extern char** environ;

void osPostNotice(const char* title, const char* text) {
  if (!osNoticeQueue::instance().post(title ? title : "", text ? text : "")) {
    fprintf(stderr, "%s: %s\n", title ? title : "", text ? text : "");
  }
}

// Joined by the compiler, so the host macro must be a string literal; the pointer stays valid for
// the whole run.
const char* osWebAddress() { return "http://" TONALITH_WEB_HOST; }

void osShellOpen(const char* target) {
  if (!target || !*target) return;
  // An argument vector, never a shell: no text can become a command.
  char program[] = "xdg-open";
  // A writable copy, because argv takes char* and the target is const.
  std::string argument = target;
  char* argv[] = {program, argument.data(), nullptr};
  pid_t pid;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The child reads end of file instead of sharing the host's standard input.
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  if (posix_spawnp(&pid, program, &actions, nullptr, argv, environ) == 0) {
    // Reaped in the background so that the caller never waits for it.
    std::thread([pid] { waitpid(pid, nullptr, 0); }).detach();
  }
  posix_spawn_file_actions_destroy(&actions);
}

void osOpenManual() { osShellOpen(TONALITH_MANUAL_PATH); }
