// Message-loop timers on Windows: a message-only window of the maker's
// thread with a window timer. The window, its timer and its messages belong
// to that thread, so it alone can end them: a stop from another thread makes
// the timer inert at once and leaves the window for its thread to destroy
// at its next turn, keeping this module loaded for that window's messages.
// A thread that ends takes its windows with it, without their messages.
#include <windows.h>

#include <atomic>
#include <new>
#include <thread>

#include "os/osThreadTimer.h"
#include "os/win32WindowClass.h"

struct osThreadTimer {
  osThreadTimer(void (*fire)(void*), void* context) : fire(fire), context(context), owner(GetCurrentThreadId()) {}
  void (*const fire)(void*);
  void* const context;
  const DWORD owner;
  std::atomic<HWND> window{nullptr};
  // One for the window, one for the maker until its stop.
  std::atomic<int> references{2};
  std::atomic<bool> stopped{false};
  std::atomic<bool> firing{false};
};

namespace {

constexpr UINT_PTR kTimerId = 1;
// Posted by a stop from another thread: a message of its own (another
// program's window that took over a gone window's handle knows none such),
// whose lParam names the timer. 0 when the system gave none.
UINT stopMessage() {
  static const UINT message = RegisterWindowMessageW(L"TonalithTimerStop");
  return message;
}

LRESULT CALLBACK timerWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

win32WindowClass& timerClass() {
  static win32WindowClass windowClass(L"TonalithTimer", timerWindowProc);
  return windowClass;
}

void drop(osThreadTimer* timer) {
  if (timer->references.fetch_sub(1) == 1) delete timer;
}

// On the maker's thread. The window's last message drops its reference:
// nothing of the timer is touched after DestroyWindow.
void destroyWindow(osThreadTimer* timer) {
  HWND window = timer->window.exchange(nullptr);
  if (!window) return;
  KillTimer(window, kTimerId);
  DestroyWindow(window);
  timerClass().release();
}

LRESULT CALLBACK timerWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  auto* timer = reinterpret_cast<osThreadTimer*>(GetWindowLongPtrW(window, GWLP_USERDATA));
  switch (message) {
    case WM_TIMER:
      if (!timer || wParam != kTimerId) break;
      // Marked before the check: a stop on another thread either sees the
      // call coming and waits for it, or is seen here first.
      timer->firing.store(true);
      if (!timer->stopped.load()) timer->fire(timer->context);
      timer->firing.store(false);
      // Stopped meanwhile (from inside fire, or elsewhere): it ends here.
      if (timer->stopped.load()) destroyWindow(timer);
      return 0;
    case WM_NCDESTROY:
      if (timer) {
        SetWindowLongPtrW(window, GWLP_USERDATA, 0);
        timer->window.store(nullptr);
        drop(timer);
      }
      break;
    default:
      if (message != 0 && message == stopMessage()) {
        if (timer && reinterpret_cast<osThreadTimer*>(lParam) == timer) destroyWindow(timer);
        return 0;
      }
      break;
  }
  return DefWindowProcW(window, message, wParam, lParam);
}

}  // namespace

uint64_t osThreadId() { return GetCurrentThreadId(); }

bool osThreadTimersExist() { return true; }

osThreadTimer* osThreadTimerStart(unsigned periodMs, void (*fire)(void*), void* context) {
  if (!fire) return nullptr;
  const wchar_t* windowClass = timerClass().acquire();
  if (!windowClass) return nullptr;
  HWND window = CreateWindowExW(0, windowClass, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, win32ThisModule(), nullptr);
  if (!window) {
    timerClass().release();
    return nullptr;
  }
  auto* timer = new (std::nothrow) osThreadTimer(fire, context);
  if (!timer || !SetTimer(window, kTimerId, periodMs, nullptr)) {
    DestroyWindow(window);
    timerClass().release();
    delete timer;
    return nullptr;
  }
  timer->window.store(window);
  SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(timer));
  return timer;
}

void osThreadTimerStop(osThreadTimer* timer) {
  if (!timer) return;
  timer->stopped.store(true);
  if (GetCurrentThreadId() == timer->owner) {
    // From inside fire the window goes once fire has returned.
    if (!timer->firing.load()) destroyWindow(timer);
  } else {
    // The window may still get messages after this module's last user has
    // let it go: the module stays.
    HMODULE pinned = nullptr;
    GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_PIN,
                       reinterpret_cast<LPCWSTR>(&timerWindowProc), &pinned);
    // A window whose thread ended is gone without a message: it stays
    // unposted, and the timer with it.
    HWND window = timer->window.load();
    if (window && stopMessage() && GetWindowThreadProcessId(window, nullptr) == timer->owner)
      PostMessageW(window, stopMessage(), 0, reinterpret_cast<LPARAM>(timer));
    while (timer->firing.load()) std::this_thread::yield();
  }
  drop(timer);
}
