// A window class of this module's own for one window procedure (Windows
// only), registered while a window of it lives: a class outlives its
// module's unloading, so its name carries the module's address, and a
// module loaded again elsewhere registers its own.
#pragma once

#include <windows.h>

#include <mutex>

// The module that holds this code (the plug-in's DLL, not the host's program).
HINSTANCE win32ThisModule();

class win32WindowClass {
 public:
  // `prefix` names the class; `style` and `cursor` go into its description.
  win32WindowClass(const wchar_t* prefix, WNDPROC procedure, UINT style = 0, HCURSOR cursor = nullptr)
      : prefix(prefix), procedure(procedure), style(style), cursor(cursor) {}
  win32WindowClass(const win32WindowClass&) = delete;
  win32WindowClass& operator=(const win32WindowClass&) = delete;

  // The class's name for one more window; null when it could not be registered.
  const wchar_t* acquire();
  // After that window is destroyed: the last one unregisters the class.
  void release();

 private:
  const wchar_t* const prefix;
  const WNDPROC procedure;
  const UINT style;
  const HCURSOR cursor;
  std::mutex lock;
  int users = 0;  // lock
  wchar_t name[64] = {};
};
