/*
 * Keeps one number, the editor's scale, in a text file. Storing rewrites the whole file and
 * loading scans it line by line; both apply the same bounds, whose lower end above 0 leaves 0 free
 * to mean no usable setting.
 */
#include "os/osEditorSettings.h"

#include <cstdlib>
#include <sstream>

#include "os/osConfigFiles.h"

namespace {

constexpr const char* kFileName = "Editor";
constexpr size_t kMaxFileSize = 4096;
constexpr int kMinPercent = 25;
constexpr int kMaxPercent = 1000;

// The cap of six digits keeps strtol within a 32-bit long; signs and spaces fail the digit test,
// so "+100" is refused.
bool wholeNumber(const std::string& text, long* value) {
  if (text.empty() || text.size() > 6) return false;
  for (char c : text)
    if (c < '0' || c > '9') return false;
  *value = std::strtol(text.c_str(), nullptr, 10);
  return true;
}

}  // namespace

std::string editorSettingsPath() { return osConfigPath(kFileName); }

int loadEditorScalePercent() {
  std::string contents;
  if (!osReadConfigFile(kFileName, kMaxFileSize, &contents)) return 0;
  std::istringstream lines(contents);
  std::string line;
  int percent = 0;
  while (std::getline(lines, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.rfind("scale=", 0) != 0) continue;  // other keys, comments
    long value = 0;
    // "scale=150" gives 150. The last of several good lines wins, but one bad line discards them
    // all.
    if (!wholeNumber(line.substr(6), &value) || value < kMinPercent || value > kMaxPercent) return 0;
    percent = static_cast<int>(value);
  }
  return percent;
}

bool storeEditorScalePercent(int percent) {
  if (percent < kMinPercent || percent > kMaxPercent) return false;
  const std::string text = "# Tonalith editor settings\nscale=" + std::to_string(percent) + "\n";
  return osWriteConfigFile(kFileName, text.data(), text.size());
}
