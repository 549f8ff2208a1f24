// The host's side of the message loop for the Windows tests.
#pragma once

#include <windows.h>

#include <chrono>
#include <functional>

// Dispatches every message waiting, for about `ms` milliseconds: window
// timers (the editor's idle among them) fire from here, as in a host's loop.
inline void pump(int ms) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  do {
    MSG message;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
      TranslateMessage(&message);
      DispatchMessageW(&message);
    }
    MsgWaitForMultipleObjects(0, nullptr, FALSE, 5, QS_ALLINPUT);
  } while (std::chrono::steady_clock::now() < end);
}

// Pumps until `done` holds, at most `ms` milliseconds (a loaded machine
// may take seconds); whether it held.
inline bool pumpUntil(const std::function<bool()>& done, int ms = 10000) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (std::chrono::steady_clock::now() < end) {
    pump(20);
    if (done()) return true;
  }
  return done();
}
