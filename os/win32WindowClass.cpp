/*
 * Counts the users of a window class, registering it at the first acquire() and unregistering it
 * at the last release(), both under one lock. Each successful acquire() needs one release(); one
 * that returned null needs none.
 */
#include "os/win32WindowClass.h"

#include <cstdio>

HINSTANCE win32ThisModule() {
  HMODULE module = nullptr;
  // Any address inside the module finds it; the unchanged count means there is nothing to free.
  GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                     reinterpret_cast<LPCWSTR>(&win32ThisModule), &module);
  return module;
}

const wchar_t* win32WindowClass::acquire() {
  std::lock_guard<std::mutex> hold(lock);
  if (users == 0) {
    HINSTANCE module = win32ThisModule();
    std::swprintf(name, sizeof name / sizeof name[0], L"%ls%p", prefix, static_cast<void*>(module));
    WNDCLASSEXW description{};
    description.cbSize = sizeof description;
    description.style = style;
    description.lpfnWndProc = procedure;
    description.hInstance = module;
    description.hCursor = cursor;
    description.lpszClassName = name;
    if (!RegisterClassExW(&description) && GetLastError() != ERROR_CLASS_ALREADY_EXISTS) return nullptr;
  }
  ++users;
  return name;
}

void win32WindowClass::release() {
  std::lock_guard<std::mutex> hold(lock);
  if (--users == 0) UnregisterClassW(name, win32ThisModule());
}
