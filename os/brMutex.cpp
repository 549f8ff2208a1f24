#include "os/brMutex.h"

#include "os/osMutex.h"

namespace {
thread_local int locksHeld = 0;
}  // namespace

int brMutex::heldByThisThread() { return locksHeld; }

brMutex::brMutex() : handle(osMutexCreate()) {
  if (!handle) osDebugOutput("Error creating mutex\n");
}

brMutex::brMutex(WithoutHandle) : handle(nullptr) {}

brMutex::~brMutex() { osMutexDestroy(handle); }

void brMutex::lock(const char* label) {
  if (osMutexLock(handle)) {
    ++locksHeld;
    return;
  }
  osDebugOutput("Error locking mutex\n");
  osDebugOutput(name.c_str());
  if (label) osDebugOutput(label);
  osDebugOutput("\n");
}

void brMutex::unlock(const char* label) {
  if (osMutexUnlock(handle)) {
    --locksHeld;
    return;
  }
  osDebugOutput("Error unlocking mutex");
  osDebugOutput(name.c_str());
  if (label) osDebugOutput(label);
  osDebugOutput("\n");
}
