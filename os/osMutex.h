// Operating-system locks and the debugger-output channel, as the core sees them.
#pragma once

struct brOsMutex;

// A recursive mutex; null when the system could not create one.
brOsMutex* osMutexCreate();
void osMutexDestroy(brOsMutex* mutex);
// Both return false when the system call fails (or the mutex is null).
bool osMutexLock(brOsMutex* mutex);
bool osMutexUnlock(brOsMutex* mutex);

// One string to the debugger output (standard error here), unchanged.
void osDebugOutput(const char* text);
