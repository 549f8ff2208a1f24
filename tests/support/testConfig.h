// A configuration of its own for a test: the os layer's files and the stored
// Init preset go to an empty temporary place while the scope lives; after it
// the previous place is back and the temporary one is gone. Linux: a folder
// that XDG_CONFIG_HOME names. Windows: a folder that TONALITH_CONFIG_DIR names
// and a registry key of its own (TONALITH_REGISTRY_KEY) for the Init preset.
#pragma once

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <random>
#include <string>
#include <utility>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#else
#include <unistd.h>
#endif

// Sets (or with no value removes) an environment variable the os layer reads.
inline void setTestVariable(const char* name, const std::optional<std::string>& value) {
#ifdef _WIN32
  // _putenv_s keeps the C library's and the system's copies in step; an
  // empty value removes the variable.
  _putenv_s(name, value ? value->c_str() : "");
#else
  if (value)
    setenv(name, value->c_str(), 1);
  else
    unsetenv(name);
#endif
}

inline std::optional<std::string> testVariable(const char* name) {
  const char* value = std::getenv(name);
  return value ? std::optional<std::string>(value) : std::nullopt;
}

class scopedTestConfig {
 public:
  scopedTestConfig() {
    namespace fs = std::filesystem;
    static std::atomic<unsigned> serial{0};
    std::random_device entropy;
    std::error_code error;
    for (int attempt = 0; attempt < 100 && root.empty(); ++attempt) {
      fs::path candidate = fs::temp_directory_path(error) /
                           ("tonalith-config-" + std::to_string(entropy()) + "-" + std::to_string(serial++));
      if (fs::create_directory(candidate, error)) root = candidate;
    }
#ifdef _WIN32
    filesFolder = root;
    registryKey = "Software\\Brenmark\\Tonalith-tests\\scope-" + std::to_string(GetCurrentProcessId()) + "-" +
                  std::to_string(serial++);
    set("TONALITH_CONFIG_DIR", root.string());
    set("TONALITH_REGISTRY_KEY", registryKey);
#else
    filesFolder = root / "Brenmark" / "Tonalith";
    set("XDG_CONFIG_HOME", root.string());
#endif
  }

  ~scopedTestConfig() {
    namespace fs = std::filesystem;
    for (auto it = saved.rbegin(); it != saved.rend(); ++it) setTestVariable(it->first.c_str(), it->second);
    // Folders a test made read-only must be writable again to be removed.
    std::error_code ignored;
    for (auto it = fs::recursive_directory_iterator(root, ignored); it != fs::recursive_directory_iterator();
         it.increment(ignored))
      if (it->is_directory(ignored)) fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ignored);
    fs::remove_all(root, ignored);
#ifdef _WIN32
    const std::wstring key(registryKey.begin(), registryKey.end());
    RegDeleteTreeW(HKEY_CURRENT_USER, key.c_str());
    RegDeleteKeyW(HKEY_CURRENT_USER, key.c_str());
#endif
  }

  scopedTestConfig(const scopedTestConfig&) = delete;
  scopedTestConfig& operator=(const scopedTestConfig&) = delete;

  // The temporary place, and the folder the os layer's files go to in it.
  const std::filesystem::path& rootFolder() const { return root; }
  const std::filesystem::path& folder() const { return filesFolder; }

 private:
  void set(const char* name, const std::string& value) {
    saved.emplace_back(name, testVariable(name));
    setTestVariable(name, value);
  }

  std::filesystem::path root, filesFolder;
  std::string registryKey;
  std::vector<std::pair<std::string, std::optional<std::string>>> saved;
};
