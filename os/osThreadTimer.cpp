/*
 * Gives the calling thread's pthread id as a 64-bit number and answers every timer request with
 * null.
 */
#include "os/osThreadTimer.h"

#include <pthread.h>

#include <type_traits>

// A structure as pthread_t stops the build here, since neither cast below could convert it.
static_assert(std::is_integral_v<pthread_t> || std::is_pointer_v<pthread_t>, "pthread_t as a number");

uint64_t osThreadId() {
  const pthread_t self = pthread_self();
  if constexpr (std::is_pointer_v<pthread_t>)
    return static_cast<uint64_t>(reinterpret_cast<uintptr_t>(self));
  else
    return static_cast<uint64_t>(self);
}

// No message loops of the system's own here.
bool osThreadTimersExist() { return false; }

osThreadTimer* osThreadTimerStart(unsigned, void (*)(void*), void*) { return nullptr; }

void osThreadTimerStop(osThreadTimer*) {}
