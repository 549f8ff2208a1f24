#include "tests/formathosts/hostModule.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <dlfcn.h>
#endif

#include <algorithm>

namespace formathost {

#ifdef _WIN32
bool HostModule::open(const std::string& given) {
  close();
  std::string path = given;
  std::replace(path.begin(), path.end(), '/', '\\');
  std::wstring wide(path.size() + 1, L'\0');
  const int n = MultiByteToWideChar(CP_UTF8, 0, path.c_str(), -1, wide.data(), static_cast<int>(wide.size()));
  HMODULE module = n > 0 ? LoadLibraryExW(wide.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH) : nullptr;
  if (!module) error_ = "LoadLibrary failed with error " + std::to_string(GetLastError());
  handle_ = reinterpret_cast<void*>(module);
  return handle_ != nullptr;
}

void* HostModule::symbol(const char* name) const {
  return handle_ ? reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(handle_), name)) : nullptr;
}

void HostModule::close() {
  if (handle_) FreeLibrary(static_cast<HMODULE>(handle_));
  handle_ = nullptr;
}
#else
// The module stays mapped after close, as our own modules ask to be: what a
// plug-in keeps for the process's life stays reachable for the leak checker,
// and its frames stay named in reports.
bool HostModule::open(const std::string& path) {
  close();
  handle_ = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
  if (!handle_) {
    const char* text = dlerror();
    error_ = text ? text : "dlopen failed";
  }
  return handle_ != nullptr;
}

void* HostModule::symbol(const char* name) const { return handle_ ? dlsym(handle_, name) : nullptr; }

void HostModule::close() {
  if (handle_) dlclose(handle_);
  handle_ = nullptr;
}
#endif

}  // namespace formathost
