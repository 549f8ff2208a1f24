// Locks on Windows: a CRITICAL_SECTION, which spins and then waits in user
// space; a kernel mutex per lock costs a system call on every take (about
// 8000 times as much under wine). The owner is kept so that an unlock by a
// thread that does not hold the lock fails, as a recursive pthread mutex does,
// instead of corrupting the section.
#include <io.h>
#include <windows.h>

#include <atomic>
#include <cstring>
#include <new>

#include "os/osMutex.h"

struct brOsMutex {
  CRITICAL_SECTION section;
  std::atomic<DWORD> owner{0};  // thread id, 0 while free
  int depth = 0;                // written by the owner only
};

brOsMutex* osMutexCreate() {
  auto* m = new (std::nothrow) brOsMutex;
  if (!m) return nullptr;
  // A short spin before waiting: the locks guard short sections.
  if (!InitializeCriticalSectionAndSpinCount(&m->section, 1000)) {
    delete m;
    return nullptr;
  }
  return m;
}

void osMutexDestroy(brOsMutex* mutex) {
  if (!mutex) return;
  DeleteCriticalSection(&mutex->section);
  delete mutex;
}

bool osMutexLock(brOsMutex* mutex) {
  if (!mutex) return false;
  EnterCriticalSection(&mutex->section);
  mutex->owner.store(GetCurrentThreadId(), std::memory_order_relaxed);
  ++mutex->depth;
  return true;
}

bool osMutexUnlock(brOsMutex* mutex) {
  if (!mutex || mutex->owner.load(std::memory_order_relaxed) != GetCurrentThreadId()) return false;
  if (--mutex->depth == 0) mutex->owner.store(0, std::memory_order_relaxed);
  LeaveCriticalSection(&mutex->section);
  return true;
}

void osDebugOutput(const char* text) {
  if (!text) return;
  OutputDebugStringA(text);
  // The low-level descriptor, not stdio: no buffering, safe on any thread.
  size_t left = std::strlen(text);
  while (left > 0) {
    const int n = _write(2, text, left > 0x10000 ? 0x10000u : static_cast<unsigned>(left));
    if (n <= 0) return;
    text += n;
    left -= static_cast<size_t>(n);
  }
}
