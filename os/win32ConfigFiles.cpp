/*
 * Reads and writes named files in one configuration folder through the Win32 API. Reading delivers
 * a whole file within the caller's size limit or nothing. Writing makes the folder, fills a
 * temporary file in it, flushes and closes that, and then moves it over the target. Paths stay
 * UTF-8 until a system call needs wide text.
 */
#include <windows.h>

#include <atomic>

#include "os/osConfigFiles.h"
#include "os/win32Text.h"

namespace {

bool isSeparator(char c) { return c == '\\' || c == '/'; }

// Every missing folder of an absolute path, from the top ("C:\", "\\server\share" stay).
bool makeFolders(const std::string& path) {
  // Starting at 3 skips the drive's root: "C:\a\b" tries "C:\a" at 4 and the whole path at 6,
  // where the end counts as a separator.
  for (size_t pos = 3; pos <= path.size(); ++pos) {
    if (pos != path.size() && !isSeparator(path[pos])) continue;
    const std::wstring part = win32Wide(path.substr(0, pos));
    if (!CreateDirectoryW(part.c_str(), nullptr)) {
      const DWORD error = GetLastError();
      if (error != ERROR_ALREADY_EXISTS && error != ERROR_ACCESS_DENIED) return false;
      // A share's root or a drive refuses creation; what matters is that the folder is there.
      const DWORD attributes = GetFileAttributesW(part.c_str());
      // A plain file of that name also reports ERROR_ALREADY_EXISTS; the directory bit tells it
      // apart.
      if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_DIRECTORY)) return false;
    }
  }
  return true;
}

// Makes names such as ".Editor.1234.0.tmp" from the process id and a counter shared by all
// threads. CREATE_NEW tests and creates in one step, so a leftover file is never overwritten: the
// next number is tried, up to 100 times. The file sits in the target's folder because the later
// move does not copy across volumes.
HANDLE createTemporary(const std::string& folder, const char* name, std::string* path) {
  static std::atomic<unsigned> serial{0};
  for (int attempt = 0; attempt < 100; ++attempt) {
    *path =
        folder + "\\." + name + "." + std::to_string(GetCurrentProcessId()) + "." + std::to_string(serial++) + ".tmp";
    HANDLE file =
        CreateFileW(win32Wide(*path).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file != INVALID_HANDLE_VALUE || GetLastError() != ERROR_FILE_EXISTS) return file;
  }
  return INVALID_HANDLE_VALUE;
}

bool writeAll(HANDLE file, const unsigned char* data, size_t size) {
  while (size > 0) {
    // WriteFile counts in a DWORD, so the data goes in pieces of at most 1 GiB.
    const DWORD chunk = size > 0x40000000u ? 0x40000000u : static_cast<DWORD>(size);
    DWORD written = 0;
    if (!WriteFile(file, data, chunk, &written, nullptr) || written == 0) return false;
    data += written;
    size -= written;
  }
  return true;
}

}  // namespace

// An empty result means no folder is known; path, read and write all fail on it.
std::string osConfigFolder() {
  // Tests name a folder of their own; users have %APPDATA%.
  std::string base = win32Environment(L"TONALITH_CONFIG_DIR");
  if (!base.empty()) return base;
  base = win32Environment(L"APPDATA");
  if (base.empty()) return {};
  return base + "\\Brenmark\\Tonalith";
}

std::string osConfigPath(const char* name) {
  std::string folder = osConfigFolder();
  return folder.empty() || !name ? std::string() : folder + "\\" + name;
}

bool osReadConfigFile(const char* name, size_t maxSize, std::string* contents) {
  if (!contents) return false;
  contents->clear();
  const std::string path = osConfigPath(name);
  if (path.empty()) return false;
  // Without FILE_FLAG_BACKUP_SEMANTICS a folder does not open; a pipe or a
  // device in the file's place is refused by its type.
  HANDLE file =
      CreateFileW(win32Wide(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                  nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  LARGE_INTEGER size{};
  // The limit is checked before the resize, so an oversized file costs no memory.
  bool ok = GetFileType(file) == FILE_TYPE_DISK && GetFileSizeEx(file, &size) && size.QuadPart >= 0 &&
            static_cast<unsigned long long>(size.QuadPart) <= maxSize;
  if (ok) {
    contents->resize(static_cast<size_t>(size.QuadPart));
    size_t got = 0;
    while (got < contents->size()) {
      DWORD n = 0;
      const size_t left = contents->size() - got;
      if (!ReadFile(file, contents->data() + got, left > 0x40000000u ? 0x40000000u : static_cast<DWORD>(left), &n,
                    nullptr) ||
          n == 0)
        break;
      got += n;
    }
    // A file that shrinks during reading ends the loop early and counts as a failure.
    ok = got == contents->size();
  }
  CloseHandle(file);
  if (!ok) contents->clear();
  return ok;
}

bool osReplaceFile(const std::string& from, const std::string& to) {
  // rename() refuses an existing target on Windows.
  return MoveFileExW(win32Wide(from).c_str(), win32Wide(to).c_str(),
                     MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
}

bool osWriteConfigFile(const char* name, const void* data, size_t size) {
  if (!name || (!data && size > 0)) return false;
  const std::string folder = osConfigFolder();
  if (folder.empty() || !makeFolders(folder)) return false;
  const std::string path = folder + "\\" + name;
  std::string temporary;
  HANDLE file = createTemporary(folder, name, &temporary);
  if (file == INVALID_HANDLE_VALUE) return false;
  bool ok = writeAll(file, static_cast<const unsigned char*>(data), size) && FlushFileBuffers(file);
  // CloseHandle stands first so that it runs even after a failed write. The file was opened
  // without sharing, so it must be closed before it can be moved or deleted.
  ok = CloseHandle(file) && ok;
  // Replace only with a complete file; the old one survives every failure.
  if (ok) ok = osReplaceFile(temporary, path);
  // Failed attempts leave no temporary files to pile up in the folder.
  if (!ok) DeleteFileW(win32Wide(temporary).c_str());
  return ok;
}
