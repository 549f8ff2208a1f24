/*
 * Wraps a recursive pthread mutex in a heap object and writes debug text to standard error. A
 * thread may lock again what it already holds, but must unlock as many times before another can
 * enter. Destroy a mutex only when no thread holds it.
 */
#include "os/osMutex.h"

#include <pthread.h>
#include <unistd.h>

#include <cstring>
#include <new>

struct brOsMutex {
  pthread_mutex_t handle;
};

brOsMutex* osMutexCreate() {
  auto* m = new (std::nothrow) brOsMutex;
  if (!m) return nullptr;
  pthread_mutexattr_t attr;
  if (pthread_mutexattr_init(&attr) != 0) {
    delete m;
    return nullptr;
  }
  pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_RECURSIVE);
  int rc = pthread_mutex_init(&m->handle, &attr);
  // Needed only by pthread_mutex_init; the finished mutex does not depend on it.
  pthread_mutexattr_destroy(&attr);
  if (rc != 0) {
    delete m;
    return nullptr;
  }
  return m;
}

void osMutexDestroy(brOsMutex* mutex) {
  if (!mutex) return;
  pthread_mutex_destroy(&mutex->handle);
  delete mutex;
}

bool osMutexLock(brOsMutex* mutex) { return mutex && pthread_mutex_lock(&mutex->handle) == 0; }

bool osMutexUnlock(brOsMutex* mutex) { return mutex && pthread_mutex_unlock(&mutex->handle) == 0; }

void osDebugOutput(const char* text) {
  if (!text) return;
  // write(2) rather than stdio: no locale, no buffering, safe on any thread.
  size_t left = strlen(text);
  while (left > 0) {
    // write may take only part of the text; the loop resumes at the first unwritten byte.
    ssize_t n = write(STDERR_FILENO, text, left);
    if (n <= 0) return;
    text += n;
    left -= static_cast<size_t>(n);
  }
}
