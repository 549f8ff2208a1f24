// A named recursive lock. Failures to take or release it are written to the
// debugger output with the lock's name and the caller's label; the caller
// then carries on as if the operation had succeeded.
#pragma once

#include "platform/os/brString.h"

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

// Holds a brMutex for a scope, with one label for both messages.
class brMutexGuard {
public:
  brMutexGuard(brMutex& mutex, const char* label) : mutex(mutex), label(label) { mutex.lock(label); }
  ~brMutexGuard() { mutex.unlock(label); }
  brMutexGuard(const brMutexGuard&) = delete;
  brMutexGuard& operator=(const brMutexGuard&) = delete;

private:
  brMutex& mutex;
  const char* label;
};
