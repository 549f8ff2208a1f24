// The shell opener on Windows: ShellExecuteW with the target as the file to
// open, never a command line put together from text.
// clang-format off
#include <windows.h>
#include <objbase.h>
#include <shellapi.h>
#include <shlobj.h>
// clang-format on

#include <algorithm>

#include "os/osShell.h"
#include "os/osShellParts.h"
#include "os/win32Text.h"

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

}  // namespace

bool osIsReadableFile(const std::string& path) {
  if (path.empty() || !isAbsolute(path)) return false;
  HANDLE file = CreateFileW(win32Wide(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                            OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  const bool disk = GetFileType(file) == FILE_TYPE_DISK;
  CloseHandle(file);
  return disk;
}

std::string osModuleDirectory() {
  HMODULE module = nullptr;
  if (!GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                          reinterpret_cast<LPCWSTR>(&osModuleDirectory), &module))
    return {};
  wchar_t path[MAX_PATH * 4];
  const DWORD n = GetModuleFileNameW(module, path, static_cast<DWORD>(std::size(path)));
  if (n == 0 || n >= std::size(path)) return {};
  const std::string full = win32Utf8(path);
  const size_t slash = full.find_last_of("\\/");
  return slash == std::string::npos ? std::string() : full.substr(0, slash);
}

std::string osJoinPath(const std::string& folder, const char* relative) {
  // The folder's own separator, so that the path reads as one.
  if (folder.find('\\') == std::string::npos) return folder + "/" + relative;
  std::string path = folder + "\\" + relative;
  std::replace(path.begin() + static_cast<std::ptrdiff_t>(folder.size()), path.end(), '/', '\\');
  return path;
}

std::string osInstalledManualPath() {
  wchar_t folder[MAX_PATH] = {};
  if (SHGetFolderPathW(nullptr, CSIDL_PROGRAM_FILES, nullptr, SHGFP_TYPE_CURRENT, folder) != S_OK || !folder[0])
    return {};
  return osJoinPath(win32Utf8(folder), "Brenmark/Tonalith/manual/index.html");
}
