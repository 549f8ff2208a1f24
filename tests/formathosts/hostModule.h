// A plug-in module loaded the way a host loads one: dlopen on Linux,
// LoadLibrary on Windows.
#pragma once

#include <string>

namespace formathost {

class HostModule {
 public:
  HostModule() = default;
  ~HostModule() { close(); }
  HostModule(const HostModule&) = delete;
  HostModule& operator=(const HostModule&) = delete;

  // False with error() saying why. Any module open before is closed first.
  bool open(const std::string& path);
  void close();
  bool isOpen() const { return handle_ != nullptr; }
  void* symbol(const char* name) const;
  // What the VST3 module's Linux entry gets: the loader's handle.
  void* handle() const { return handle_; }
  const std::string& error() const { return error_; }

 private:
  void* handle_ = nullptr;
  std::string error_;
};

}  // namespace formathost
