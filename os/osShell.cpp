#include "os/osShell.h"
#include "os/osShellParts.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

extern char** environ;

namespace {

// Children started by osShellOpen that have not been reaped yet. They are
// collected without waiting, on the next open and when the module unloads;
// a thread blocked in waitpid could outlive the module and return into
// unmapped code. (A child still running then is left to the host.)
class spawnedChildren {
 public:
  ~spawnedChildren() { sweep(); }

  void add(pid_t pid) {
    std::lock_guard<std::mutex> hold(lock);
    running.push_back(pid);
  }

  void sweep() {
    std::lock_guard<std::mutex> hold(lock);
    std::erase_if(running, [](pid_t pid) {
      pid_t r = waitpid(pid, nullptr, WNOHANG);
      // Finished, or already reaped by a host that collects every child.
      return r == pid || (r < 0 && errno == ECHILD);
    });
  }

 private:
  std::mutex lock;
  std::vector<pid_t> running;
};

spawnedChildren& children() {
  static spawnedChildren list;
  return list;
}

}  // namespace

void osShellOpen(const char* target) {
  if (!target || !*target) return;
  children().sweep();
  // An argument vector, never a shell: no text can become a command.
  char program[] = "xdg-open";
  std::string argument = target;
  char* argv[] = {program, argument.data(), nullptr};

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
#if defined(__GLIBC__) && (__GLIBC__ > 2 || (__GLIBC__ == 2 && __GLIBC_MINOR__ >= 34))
  // The host's audio devices and sockets stay with the host.
  posix_spawn_file_actions_addclosefrom_np(&actions, STDERR_FILENO + 1);
#endif
  // The viewer starts with default signal handling and nothing blocked,
  // whatever the host's thread had set up.
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t none, all;
  sigemptyset(&none);
  sigfillset(&all);
  posix_spawnattr_setsigmask(&attributes, &none);
  posix_spawnattr_setsigdefault(&attributes, &all);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

  pid_t pid;
  if (posix_spawnp(&pid, program, &actions, &attributes, argv, environ) == 0) children().add(pid);
  posix_spawnattr_destroy(&attributes);
  posix_spawn_file_actions_destroy(&actions);
}

bool osIsReadableFile(const std::string& path) {
  struct stat info {};
  return !path.empty() && path[0] == '/' && stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
         access(path.c_str(), R_OK) == 0;
}

std::string osModuleDirectory() {
  Dl_info info{};
  if (!dladdr(reinterpret_cast<void*>(&osModuleDirectory), &info) || !info.dli_fname) return {};
  std::string path = info.dli_fname;
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

std::string osJoinPath(const std::string& folder, const char* relative) { return folder + "/" + relative; }

// The build configures where the manual is installed here (TONALITH_MANUAL_PATH).
std::string osInstalledManualPath() { return {}; }
