/*
 * Opens input files with checks on their kind and size, and writes output under a temporary name
 * that replaces the destination at the end. Reading goes through openRegularFile, which checks the
 * descriptor it has opened. A hostOutputFile goes from create() through writing to commit(); a
 * failure on the way calls discard(), as the destructor does, so an unfinished temporary is
 * removed. System errors are reported through errno, which has to be read before another call
 * changes it.
 */
#include "tools/hostFiles.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#ifdef _WIN32
#include <io.h>
#endif

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <random>

#include "os/osConfigFiles.h"

// Windows: no FIFOs to block on, no links followed by creation, no
// close-on-exec (nothing is started from here); every open is binary, which
// the flag that every open names carries.
#ifdef _WIN32
#define O_NONBLOCK 0
#define O_NOFOLLOW 0
#define O_CLOEXEC O_BINARY
#define lstat stat
#endif

namespace {

bool fail(std::string* error, const std::string& why) {
  if (error) *error = why;
  return false;
}

std::string reason() { return strerror(errno); }

}  // namespace

bool openRegularFile(const std::string& path, uint64_t maxBytes, int* fd, uint64_t* size, std::string* error) {
  // O_NONBLOCK: opening a FIFO without a writer would wait forever.
  const int opened = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (opened < 0) return fail(error, "cannot open " + path + ": no such readable file (" + reason() + ")");
  struct stat s = {};
  // Asks the open descriptor, not the path, so the file checked is the file read even if the name
  // is given to another meanwhile.
  if (fstat(opened, &s) != 0 || !S_ISREG(s.st_mode)) {
    close(opened);
    return fail(error, path + " is not a regular file");
  }
  if (static_cast<uint64_t>(s.st_size) > maxBytes) {
    close(opened);
    return fail(error, path + " is too large (" + std::to_string(s.st_size) + " bytes)");
  }
#ifndef _WIN32
  // Non-blocking mode was only needed for the open; the other status flags are kept.
  fcntl(opened, F_SETFL, fcntl(opened, F_GETFL) & ~O_NONBLOCK);
#endif
  *fd = opened;
  *size = static_cast<uint64_t>(s.st_size);
  return true;
}

bool readRegularFile(const std::string& path, uint64_t maxBytes, std::vector<unsigned char>* out, std::string* error) {
  int fd = -1;
  uint64_t size = 0;
  if (!openRegularFile(path, maxBytes, &fd, &size, error)) return false;
  std::vector<unsigned char> bytes(static_cast<size_t>(size));
  size_t got = 0;
  // The size may change while reading: never beyond the checked size, and
  // a file that shrank is what is left of it.
  while (got < bytes.size()) {
    // read() may return less than asked for, so the loop continues from got until the buffer is
    // full or the file ends.
    const ssize_t n = read(fd, bytes.data() + got, bytes.size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      // Taken before close(), which may change errno.
      const std::string why = reason();
      close(fd);
      return fail(error, "cannot read " + path + ": " + why);
    }
    if (n == 0) break;
    got += static_cast<size_t>(n);
  }
  close(fd);
  bytes.resize(got);
  *out = std::move(bytes);
  return true;
}

hostOutputFile::~hostOutputFile() { discard(); }

bool hostOutputFile::fail(const std::string& what, std::string* error) {
  const std::string why = what.empty() ? std::string() : ": " + what;
  discard();
  return ::fail(error, "cannot write " + target + why);
}

bool hostOutputFile::create(const std::string& destination, std::string* error) {
  // Drops an uncommitted temporary of an earlier create(), so the object can be used again.
  discard();
  target = destination;
#ifdef _WIN32
  const size_t slash = destination.find_last_of("/\\");
#else
  const size_t slash = destination.rfind('/');
#endif
  // The slash stays with the folder: "a/b.png" gives "a/" and "b.png". The temporary thus lies
  // beside the destination, and the rename does not cross file systems.
  const std::string folder = slash == std::string::npos ? std::string() : destination.substr(0, slash + 1);
  const std::string base = slash == std::string::npos ? destination : destination.substr(slash + 1);
  if (base.empty() || base == "." || base == "..") return fail("not a file name", error);
  // Found now rather than when renaming, after other files may be in place.
  struct stat s = {};
  if (lstat(destination.c_str(), &s) == 0 && S_ISDIR(s.st_mode)) return fail("it is a folder", error);
  static const char kLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  std::random_device entropy;
  // sizeof counts the closing zero as well: 63 - 2 = 61 is the index of the last of the 62
  // characters.
  std::uniform_int_distribution<size_t> pick(0, sizeof kLetters - 2);
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string name = folder + base + ".tmp-";
    for (int i = 0; i < 8; ++i) name += kLetters[pick(entropy)];
    // O_EXCL: a name that exists, a link included, is never opened.
    const int opened = open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (opened >= 0) {
      fd = opened;
      temporary = name;
      return true;
    }
    // Only a name already taken is worth another try; a missing folder or a lack of permission
    // would fail the same way each time.
    if (errno != EEXIST) return fail(reason(), error);
  }
  return fail("no free temporary name", error);
}

bool hostOutputFile::write(const std::vector<unsigned char>& data, std::string* error) {
  size_t done = 0;
  while (done < data.size()) {
    const ssize_t n = ::write(fd, data.data() + done, data.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return fail(n < 0 ? reason() : "nothing written", error);
    done += static_cast<size_t>(n);
  }
  return true;
}

bool hostOutputFile::commit(std::string* error) {
  // Also refuses a second commit(), since the first leaves no open descriptor.
  if (fd < 0) return fail("no temporary file", error);
  const int closed = close(fd);
  // Cleared before the result is examined, so that discard() does not close the same number twice.
  fd = -1;
  if (closed != 0) return fail(reason(), error);
  if (!osReplaceFile(temporary, target)) return fail(reason(), error);
  // After the rename there is no temporary left; an empty name keeps the destructor from unlinking
  // anything.
  temporary.clear();
  return true;
}

void hostOutputFile::discard() {
  // Can be called repeatedly, since both members are reset. The file is closed before it is
  // unlinked, as Windows does not normally delete an open one.
  if (fd >= 0) close(fd);
  fd = -1;
  if (!temporary.empty()) unlink(temporary.c_str());
  temporary.clear();
}
