// The stored Init preset on Windows: binary value "Init" under
// HKEY_CURRENT_USER\Software\Brenmark\Tonalith. A value is written whole or
// not at all (the registry replaces values atomically), so a failed store
// leaves the previous preset, as the temporary-and-rename file does elsewhere.
#include <windows.h>

#include <cstring>
#include <vector>

#include "os/osInitPreset.h"
#include "os/win32Text.h"

namespace {

constexpr const wchar_t* kValueName = L"Init";

// Tests name a key of their own (below HKEY_CURRENT_USER).
std::string keyName() {
  std::string key = win32Environment(L"TONALITH_REGISTRY_KEY");
  return key.empty() ? std::string("Software\\Brenmark\\Tonalith") : key;
}

}  // namespace

std::string initPresetPath() { return "HKEY_CURRENT_USER\\" + keyName() + "\\Init"; }

int loadInitPreset(unsigned char* buffer, int size) {
  if (!buffer || size <= 0) return 0;
  const std::wstring key = win32Wide(keyName());
  // One byte more than a record: a longer value is told apart from an exact one.
  std::vector<unsigned char> value(static_cast<size_t>(size) + 1);
  DWORD bytes = static_cast<DWORD>(value.size());
  const LSTATUS status =
      RegGetValueW(HKEY_CURRENT_USER, key.c_str(), kValueName, RRF_RT_REG_BINARY, nullptr, value.data(), &bytes);
  // Exactly one record, nothing more or less.
  if (status != ERROR_SUCCESS || bytes != static_cast<DWORD>(size)) return 0;
  std::memcpy(buffer, value.data(), static_cast<size_t>(size));
  return size;
}

bool storeInitPreset(const unsigned char* data, int size) {
  if (!data || size <= 0) return false;
  HKEY key = nullptr;
  if (RegCreateKeyExW(HKEY_CURRENT_USER, win32Wide(keyName()).c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                      KEY_SET_VALUE, nullptr, &key, nullptr) != ERROR_SUCCESS)
    return false;
  const bool ok = RegSetValueExW(key, kValueName, 0, REG_BINARY, data, static_cast<DWORD>(size)) == ERROR_SUCCESS;
  RegCloseKey(key);
  return ok;
}
