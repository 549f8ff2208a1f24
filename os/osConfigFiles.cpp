#include "os/osConfigFiles.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>

namespace {

// mkdir -p with the user's permissions (and umask).
bool makeFolders(const std::string& path) {
  for (size_t pos = 1; pos <= path.size(); ++pos) {
    if (pos != path.size() && path[pos] != '/') continue;
    std::string part = path.substr(0, pos);
    if (mkdir(part.c_str(), 0777) != 0 && errno != EEXIST) return false;
  }
  return true;
}

// A new file beside the target, created with the user's umask. (mkstemp
// would give 0600, and changing the umask to learn it races with every
// other thread of the host that creates files.)
int createTemporary(const std::string& folder, const char* name, std::string* path) {
  static std::atomic<unsigned> serial{0};
  for (int attempt = 0; attempt < 100; ++attempt) {
    *path = folder + "/." + name + "." + std::to_string(getpid()) + "." + std::to_string(serial++) + ".tmp";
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

std::string osConfigFolder() {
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

std::string osConfigPath(const char* name) {
  std::string folder = osConfigFolder();
  return folder.empty() || !name ? std::string() : folder + "/" + name;
}

bool osReadConfigFile(const char* name, size_t maxSize, std::string* contents) {
  if (!contents) return false;
  contents->clear();
  std::string path = osConfigPath(name);
  if (path.empty()) return false;
  // O_NONBLOCK: a FIFO in the file's place must not hang the host.
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return false;
  struct stat info;
  bool ok = fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_size >= 0 &&
            static_cast<unsigned long long>(info.st_size) <= maxSize;
  if (ok) {
    contents->resize(static_cast<size_t>(info.st_size));
    size_t got = 0;
    while (got < contents->size()) {
      ssize_t n = read(fd, contents->data() + got, contents->size() - got);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      got += static_cast<size_t>(n);
    }
    ok = got == contents->size();
  }
  close(fd);
  if (!ok) contents->clear();
  return ok;
}

bool osReplaceFile(const std::string& from, const std::string& to) { return rename(from.c_str(), to.c_str()) == 0; }

bool osWriteConfigFile(const char* name, const void* data, size_t size) {
  if (!name || (!data && size > 0)) return false;
  std::string folder = osConfigFolder();
  if (folder.empty() || !makeFolders(folder)) return false;
  std::string path = folder + "/" + name;
  std::string temporary;
  int fd = createTemporary(folder, name, &temporary);
  if (fd < 0) return false;
  bool ok = writeAll(fd, static_cast<const unsigned char*>(data), size) && fsync(fd) == 0;
  ok = (close(fd) == 0) && ok;
  // Rename only a complete file; the old one survives every failure.
  if (ok) ok = osReplaceFile(temporary, path);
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
