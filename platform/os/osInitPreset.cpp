#include "platform/os/osInitPreset.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

std::string configFolder() {
  const char* xdg = getenv("XDG_CONFIG_HOME");
  std::string base;
  if (xdg && xdg[0] == '/') {
    base = xdg;
  } else {
    const char* home = getenv("HOME");
    if (!home || !*home) return {};
    base = std::string(home) + "/.config";
  }
  return base + "/Brenmark/Tonalith";
}

// mkdir -p with the user's permissions (and umask).
bool makeFolders(const std::string& path) {
  for (size_t pos = 1; pos <= path.size(); ++pos) {
    if (pos != path.size() && path[pos] != '/') continue;
    std::string part = path.substr(0, pos);
    if (mkdir(part.c_str(), 0777) != 0 && errno != EEXIST) return false;
  }
  return true;
}

// A new file beside the preset, created with the user's umask. (mkstemp
// would give 0600, and changing the umask to learn it races with every
// other thread of the host that creates files.)
int createTemporary(const std::string& folder, std::string* path) {
  static std::atomic<unsigned> serial{0};
  for (int attempt = 0; attempt < 100; ++attempt) {
    *path = folder + "/.Init." + std::to_string(getpid()) + "." + std::to_string(serial++) + ".tmp";
    int fd = open(path->c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  return -1;
}

bool writeAll(int fd, const unsigned char* data, size_t size) {
  while (size > 0) {
    ssize_t n = write(fd, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

}  // namespace

std::string initPresetPath() {
  std::string folder = configFolder();
  return folder.empty() ? std::string() : folder + "/Init";
}

int loadInitPreset(unsigned char* buffer, int size) {
  if (!buffer || size <= 0) return 0;
  std::string path = initPresetPath();
  if (path.empty()) return 0;
  // O_NONBLOCK: a FIFO in the preset's place must not hang the host.
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return 0;
  struct stat info;
  int result = 0;
  // Exactly one record, nothing more or less.
  if (fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_size == size) {
    size_t got = 0;
    while (got < static_cast<size_t>(size)) {
      ssize_t n = read(fd, buffer + got, size - got);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      got += static_cast<size_t>(n);
    }
    if (got == static_cast<size_t>(size)) result = size;
  }
  close(fd);
  return result;
}

bool storeInitPreset(const unsigned char* data, int size) {
  if (!data || size <= 0) return false;
  std::string folder = configFolder();
  if (folder.empty() || !makeFolders(folder)) return false;
  std::string path = folder + "/Init";
  std::string temporary;
  int fd = createTemporary(folder, &temporary);
  if (fd < 0) return false;
  bool ok = writeAll(fd, data, static_cast<size_t>(size)) && fsync(fd) == 0;
  ok = (close(fd) == 0) && ok;
  // Rename only a complete file; the old preset survives every failure.
  if (ok) ok = rename(temporary.c_str(), path.c_str()) == 0;
  if (!ok) {
    unlink(temporary.c_str());
    return false;
  }
  int dir = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir >= 0) {
    fsync(dir);
    close(dir);
  }
  return true;
}
