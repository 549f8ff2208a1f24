/*
 * Moves one binary record of the caller's size between memory and a configuration file, leaving
 * paths and file access to the osConfigFiles functions.
 */
#include "os/osInitPreset.h"

#include <cstring>

#include "os/osConfigFiles.h"

namespace {
constexpr const char* kFileName = "Init";
}  // namespace

std::string initPresetPath() { return osConfigPath(kFileName); }

int loadInitPreset(unsigned char* buffer, int size) {
  if (!buffer || size <= 0) return 0;
  std::string contents;
  // Exactly one record, nothing more or less.
  if (!osReadConfigFile(kFileName, static_cast<size_t>(size), &contents) ||
      contents.size() != static_cast<size_t>(size))
    return 0;
  // Copied only after the size check, so a failed load leaves the caller's buffer untouched.
  std::memcpy(buffer, contents.data(), contents.size());
  return size;
}

bool storeInitPreset(const unsigned char* data, int size) {
  if (!data || size <= 0) return false;
  return osWriteConfigFile(kFileName, data, static_cast<size_t>(size));
}
