// The maker's web address and the user manual's lookup, the same on every
// platform; the file tests come from osShellParts.h.
#include <string>

#include "os/osShell.h"
#include "os/osShellParts.h"

#ifndef TONALITH_WEB_HOST
#define TONALITH_WEB_HOST ""
#endif
#ifndef TONALITH_MANUAL_PATH
#define TONALITH_MANUAL_PATH ""
#endif

const char* osWebAddress() {
  static const std::string address = *TONALITH_WEB_HOST ? std::string("http://") + TONALITH_WEB_HOST : std::string();
  return address.c_str();
}

std::string osFindManual(const char* configured, const std::string& directory) {
  if (configured && osIsReadableFile(configured)) return configured;
  if (!directory.empty()) {
    std::string beside = osJoinPath(directory, "manual/index.html");
    if (osIsReadableFile(beside)) return beside;
  }
  return {};
}

std::string osManualPath() {
  // A path configured at build time first, then where an installer puts it
  // on this platform, then the copy beside the module.
  if (*TONALITH_MANUAL_PATH && osIsReadableFile(TONALITH_MANUAL_PATH)) return TONALITH_MANUAL_PATH;
  const std::string installed = osInstalledManualPath();
  return osFindManual(installed.c_str(), osModuleDirectory());
}

bool osOpenManual() {
  const std::string path = osManualPath();
  if (path.empty()) return false;
  // An absolute path: the opener cannot take it for an option.
  osShellOpen(path.c_str());
  return true;
}
