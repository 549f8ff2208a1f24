// The calling thread's id, and a timer that fires on the thread that made it,
// from that thread's own message loop. Windows has such loops (the timer is a
// message-only window's); the POSIX build has none (its user-interface
// loops are a toolkit's or a host's): there osThreadTimerStart makes no
// timer and says so, and a caller finds another way.
#pragma once

#include <cstdint>

struct osThreadTimer;

// Never 0; makes no allocation and takes no lock (an audio thread may ask).
uint64_t osThreadId();

// Whether this system has message-loop timers at all.
bool osThreadTimersExist();

// Calls fire(context) about every periodMs from the calling thread's message
// loop, as the loop dispatches (never from inside another call the thread
// makes). Null where there are none (POSIX) or the system refused one.
osThreadTimer* osThreadTimerStart(unsigned periodMs, void (*fire)(void* context), void* context);

// From any thread, from inside fire too: once it returns, fire is not
// called again and is no longer running anywhere. Stopped from another
// thread than the maker's, it waits for a call of fire in progress there to
// return (the maker's thread frees the timer at its next turn).
void osThreadTimerStop(osThreadTimer* timer);
