// The shell opener on Windows: ShellExecuteW with the target as the file to
// open, never a command line put together from text.
// clang-format off
#include <windows.h>
#include <objbase.h>
#include <shellapi.h>
// clang-format on

#include "platform/os/osShell.h"
#include "platform/os/win32Text.h"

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

void osShellOpen(const char* target) {
  if (!target || !*target) return;
  const std::wstring file = win32Wide(target);
  if (file.empty()) return;
  // ShellExecute may need COM on this thread (file associations, URLs); an
  // apartment that exists already stays as the host made it.
  const HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
  SHELLEXECUTEINFOW info{};
  info.cbSize = sizeof(info);
  // No error boxes of the shell's own: failures are silent.
  info.fMask = SEE_MASK_FLAG_NO_UI | SEE_MASK_NOASYNC;
  info.lpVerb = L"open";
  info.lpFile = file.c_str();
  info.nShow = SW_SHOWNORMAL;
  ShellExecuteExW(&info);
  if (SUCCEEDED(com)) CoUninitialize();
}

namespace {

// A drive's path (C:\...), a share's (\\server\...) or one from the current
// drive's root (\... or /...); never one relative to the current folder.
bool isAbsolute(const std::string& path) {
  return (path.size() >= 3 && path[1] == ':' && (path[2] == '\\' || path[2] == '/')) ||
         (!path.empty() && (path[0] == '\\' || path[0] == '/'));
}

bool isReadableFile(const std::string& path) {
  if (path.empty() || !isAbsolute(path)) return false;
  HANDLE file = CreateFileW(win32Wide(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                            OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  const bool disk = GetFileType(file) == FILE_TYPE_DISK;
  CloseHandle(file);
  return disk;
}

// The folder of the module (DLL or program) this code was linked into.
std::string moduleDirectory() {
  HMODULE module = nullptr;
  if (!GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                          reinterpret_cast<LPCWSTR>(&osManualPath), &module))
    return {};
  wchar_t path[MAX_PATH * 4];
  const DWORD n = GetModuleFileNameW(module, path, static_cast<DWORD>(std::size(path)));
  if (n == 0 || n >= std::size(path)) return {};
  const std::string full = win32Utf8(path);
  const size_t slash = full.find_last_of("\\/");
  return slash == std::string::npos ? std::string() : full.substr(0, slash);
}

}  // namespace

std::string osFindManual(const char* configured, const std::string& directory) {
  if (configured && isReadableFile(configured)) return configured;
  if (!directory.empty()) {
    // The directory's own separator, so that the path reads as one.
    const bool forward = directory.find('\\') == std::string::npos;
    std::string beside = directory + (forward ? "/manual/index.html" : "\\manual\\index.html");
    if (isReadableFile(beside)) return beside;
  }
  return {};
}

std::string osManualPath() { return osFindManual(TONALITH_MANUAL_PATH, moduleDirectory()); }

bool osOpenManual() {
  const std::string path = osManualPath();
  if (path.empty()) return false;
  osShellOpen(path.c_str());
  return true;
}
