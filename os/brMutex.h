// A named recursive lock. Failures to take or release it are written to the
// debugger output with the lock's name and the caller's label; the caller
// then carries on as if the operation had succeeded.
#pragma once

#include "os/brString.h"

struct brOsMutex;

class brMutex {
 public:
  brMutex();
  // For tests: a lock whose system mutex is missing, as after a failed creation.
  struct WithoutHandle {};
  explicit brMutex(WithoutHandle);
  ~brMutex();

  brMutex(const brMutex&) = delete;
  brMutex& operator=(const brMutex&) = delete;

  void setName(const char* name) { this->name = name; }
  const char* getName() const { return name.c_str(); }

  void lock(const char* label = nullptr);
  void unlock(const char* label = nullptr);

  // How many brMutex locks the calling thread holds (recursive takes count
  // each time): callers that must not call out while holding one ask.
  static int heldByThisThread();

 private:
  brOsMutex* handle;
  brString name;
};

// Holds a brMutex for a scope.
class brMutexGuard {
 public:
  brMutexGuard(brMutex& mutex, const char* label) : brMutexGuard(mutex, label, label) {}
  // Separate labels for the two messages.
  brMutexGuard(brMutex& mutex, const char* lockLabel, const char* unlockLabel) : mutex(mutex), label(unlockLabel) {
    mutex.lock(lockLabel);
  }
  ~brMutexGuard() { mutex.unlock(label); }
  brMutexGuard(const brMutexGuard&) = delete;
  brMutexGuard& operator=(const brMutexGuard&) = delete;

 private:
  brMutex& mutex;
  const char* label;
};
