// Files of the command-line host: inputs that must be regular files of a
// bounded size, and outputs that appear only when complete.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// Opens a file for reading without blocking on a FIFO or a device, and
// refuses anything that is not a regular file or is larger than maxBytes.
// On success *fd is open (the caller closes it) and *size is its size.
bool openRegularFile(const std::string& path, uint64_t maxBytes, int* fd, uint64_t* size, std::string* error);

// The whole of a regular file of at most maxBytes.
bool readRegularFile(const std::string& path, uint64_t maxBytes, std::vector<unsigned char>* out, std::string* error);

// A new file beside the destination under a name of its own (created
// exclusively, so no existing file or link is ever opened), renamed over
// the destination by commit(). Removed unless committed.
class hostOutputFile {
 public:
  hostOutputFile() = default;
  ~hostOutputFile();
  hostOutputFile(const hostOutputFile&) = delete;
  hostOutputFile& operator=(const hostOutputFile&) = delete;

  bool create(const std::string& destination, std::string* error);
  int descriptor() const { return fd; }
  bool write(const std::vector<unsigned char>& data, std::string* error);
  // Flushes and closes the temporary, then renames it over the destination.
  bool commit(std::string* error);
  void discard();
  const std::string& destination() const { return target; }
  // For writers that open by name: the temporary, created and owned here.
  const std::string& temporaryPath() const { return temporary; }

 private:
  bool fail(const std::string& what, std::string* error);

  std::string target, temporary;
  int fd = -1;
};
