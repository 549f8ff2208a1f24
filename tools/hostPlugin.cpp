/*
 * Keeps one plug-in module open with one main effect in it: load() opens the library, finds its
 * entry point and has createInstance() build the effect, and dispatch() and text() then send
 * opcodes to it. Calls the plug-in makes in the other direction arrive at the static callback(),
 * which finds the owning object and passes them to answer(). Reports recorded there are guarded by
 * eventLock, which the readers also take, so a plug-in may report from another thread. unload()
 * takes things down in reverse order and also runs before each load and on destruction.
 */
#include "tools/hostPlugin.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <dlfcn.h>
#endif

#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <limits>

#include "tools/hostFiles.h"

namespace {

// The module loader: dlopen on Linux, LoadLibrary on Windows.
#ifdef _WIN32
void* openModule(const std::string& given, std::string* why) {
  // The altered search order (the DLL's own folder first) wants backslashes.
  std::string path = given;
  std::replace(path.begin(), path.end(), '/', '\\');
  // A length of -1 converts the terminating null too, hence the extra element. UTF-16 never needs
  // more units than UTF-8 has bytes, so the buffer is large enough.
  std::wstring wide(path.size() + 1, L'\0');
  const int n = MultiByteToWideChar(CP_UTF8, 0, path.c_str(), -1, wide.data(), static_cast<int>(wide.size()));
  HMODULE module = n > 0 ? LoadLibraryExW(wide.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH) : nullptr;
  if (!module) *why = "error " + std::to_string(GetLastError());
  return reinterpret_cast<void*>(module);
}
void* moduleSymbol(void* module, const char* name) {
  return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(module), name));
}
void closeModule(void* module) { FreeLibrary(static_cast<HMODULE>(module)); }
bool hasFolder(const std::string& path) { return path.find_first_of("/\\") != std::string::npos; }
#else
void* openModule(const std::string& path, std::string* why) {
  // RTLD_NOW makes an unresolved symbol fail here, with a message, instead of in the middle of a
  // later call. RTLD_LOCAL keeps the module's symbols from satisfying those of libraries loaded
  // afterwards.
  void* module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!module) {
    const char* text = dlerror();
    *why = text ? text : "unknown error";
  }
  return module;
}
void* moduleSymbol(void* module, const char* name) { return dlsym(module, name); }
void closeModule(void* module) { dlclose(module); }
bool hasFolder(const std::string& path) { return path.find('/') != std::string::npos; }
#endif

// The host whose entry-point call is in progress: the callback cannot find
// it through the effect record before the entry point returns.
thread_local hostPlugin* loadingHost = nullptr;
}  // namespace

hostPlugin::hostPlugin() = default;

hostPlugin::~hostPlugin() { unload(); }

bool hostPlugin::load(const std::string& given) {
  unload();
  // dlopen looks a name without a slash up on the library search path; the
  // user means the file of that name in the current folder.
  const std::string path = hasFolder(given) ? given : "./" + given;
  // A module is a regular file: the loader would wait forever on a FIFO
  // with no writer, or read a device without end.
  std::string why;
  int fd = -1;
  uint64_t size = 0;
  if (!openRegularFile(path, std::numeric_limits<uint64_t>::max(), &fd, &size, &why)) {
    lastError = "cannot load plug-in " + path + ": " + why;
    return false;
  }
  // The descriptor served the check alone; the loader opens the path again by itself.
  close(fd);
  module = openModule(path, &why);
  if (!module) {
    lastError = "cannot load plug-in " + path + ": " + why;
    return false;
  }
  auto find = [&](const char* name) {
    return reinterpret_cast<AEffect* (*)(audioMasterCallback)>(moduleSymbol(module, name));
  };
  entry = find("VSTPluginMain");
  // Older modules export their entry point as main, so that name is the fallback.
  if (!entry) entry = find("main");
  if (!entry) {
    lastError = path + " has no VST entry point (VSTPluginMain or main)";
    unload();
    return false;
  }
  instance = createInstance();
  if (!instance) {
    lastError = "the plug-in's entry point refused to create an instance";
    closeModule(module);
    module = nullptr;
    entry = nullptr;
    return false;
  }
  return true;
}

AEffect* hostPlugin::createInstance() {
  if (!entry) return nullptr;
  loadingHost = this;
  AEffect* e = entry(&hostPlugin::callback);
  loadingHost = nullptr;
  if (!e || e->magic != kEffectMagic) return nullptr;
  // Must come before effOpen: loadingHost is already cleared, so a callback made while opening
  // finds its host through this pointer.
  e->user = this;
  e->dispatcher(e, effOpen, 0, 0, nullptr, 0.0f);
  return e;
}

void hostPlugin::closeEffect(AEffect* e) {
  if (e) e->dispatcher(e, effClose, 0, 0, nullptr, 0.0f);
}

// The effect's code lives in the module, so the effect is closed first. Instances added with
// createInstance() are not tracked here; the caller must close them before this runs.
void hostPlugin::unload() {
  if (instance) {
    dispatch(effMainsChanged, 0, 0);
    closeEffect(instance);
    instance = nullptr;
  }
  if (module) closeModule(module);
  module = nullptr;
  entry = nullptr;
}

VstIntPtr hostPlugin::dispatch(VstInt32 opcode, VstInt32 index, VstIntPtr value, void* ptr, float opt) const {
  return instance ? instance->dispatcher(instance, opcode, index, value, ptr, opt) : 0;
}

std::string hostPlugin::text(VstInt32 opcode, VstInt32 index) const {
  char buffer[256] = {};
  dispatch(opcode, index, 0, buffer);
  buffer[sizeof buffer - 1] = 0;
  return buffer;
}

void hostPlugin::start(float rate, VstInt32 blockSize) {
  // Stored before the plug-in is told, so a plug-in that asks back during these calls gets the new
  // values from answer().
  hostSampleRate = rate;
  hostBlockSize = blockSize;
  dispatch(effSetSampleRate, 0, 0, nullptr, rate);
  dispatch(effSetBlockSize, 0, blockSize);
  dispatch(effMainsChanged, 0, 1);
}

void hostPlugin::restart() {
  dispatch(effMainsChanged, 0, 0);
  dispatch(effMainsChanged, 0, 1);
}

std::vector<hostPlugin::Event> hostPlugin::events() const {
  std::lock_guard<std::mutex> hold(eventLock);
  return recorded;
}

void hostPlugin::clearEvents() {
  std::lock_guard<std::mutex> hold(eventLock);
  recorded.clear();
  ioChanges = 0;
}

int hostPlugin::latencyReports() const {
  std::lock_guard<std::mutex> hold(eventLock);
  return ioChanges;
}

VstIntPtr hostPlugin::callback(AEffect* effect, VstInt32 opcode, VstInt32 index, VstIntPtr value, void* ptr,
                               float opt) {
  hostPlugin* host = effect && effect->user ? static_cast<hostPlugin*>(effect->user) : loadingHost;
  // Without a host the version is still answered, as 2400 for VST 2.4, because a plug-in may take
  // 0 to mean that there is no usable host.
  if (!host) return opcode == audioMasterVersion ? 2400 : 0;
  return host->answer(effect, opcode, index, value, ptr, opt);
}

VstIntPtr hostPlugin::answer(AEffect* /*effect*/, VstInt32 opcode, VstInt32 index, VstIntPtr /*value*/, void* ptr,
                             float opt) {
  switch (opcode) {
    case audioMasterVersion:
      return versionAnswer;
    case audioMasterAutomate:
    case audioMasterBeginEdit:
    case audioMasterEndEdit: {
      std::lock_guard<std::mutex> hold(eventLock);
      recorded.push_back({opcode, index, opt});
      return 1;
    }
    case audioMasterIOChanged: {
      std::lock_guard<std::mutex> hold(eventLock);
      recorded.push_back({opcode, 0, 0.0f});
      ++ioChanges;
      return 1;
    }
    case audioMasterGetProductString:
      if (!ptr || productString.empty()) return 0;
      // strncpy leaves no terminator when the name has 63 characters or more, so byte 63 is set by
      // hand; 64 bytes are written in all.
      strncpy(static_cast<char*>(ptr), productString.c_str(), 63);
      static_cast<char*>(ptr)[63] = 0;
      return 1;
    case audioMasterGetVendorString:
      if (!ptr) return 0;
      strncpy(static_cast<char*>(ptr), "Tonalith tests", 63);
      return 1;
    case audioMasterGetSampleRate:
      return static_cast<VstIntPtr>(hostSampleRate);
    case audioMasterGetBlockSize:
      return hostBlockSize;
    default:
      return 0;
  }
}
