/*
 * Gives the time in milliseconds from the system's monotonic clock or from a counter moved by
 * hand, as one atomic flag decides at each call.
 */
#include "toolkit/guiClock.h"

#include <atomic>
#include <ctime>

namespace {
std::atomic<bool> manual{false};
std::atomic<uint32_t> manualNow{1000};
}  // namespace

namespace guiClock {

uint32_t nowMs() {
  uint32_t now;
  if (manual.load(std::memory_order_acquire)) {
    now = manualNow.load(std::memory_order_acquire);
  } else {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    uint64_t ms = static_cast<uint64_t>(ts.tv_sec) * 1000u + static_cast<uint64_t>(ts.tv_nsec) / 1000000u;
    now = static_cast<uint32_t>(ms);
  }
  // The 32-bit value passes through 0 when it wraps; that moment is reported as 1.
  return now == 0 ? 1 : now;
}

void useManualTime(uint32_t startMs) {
  manualNow.store(startMs == 0 ? 1 : startMs, std::memory_order_release);
  // Set after the start time, so a thread that sees the flag also sees that time.
  manual.store(true, std::memory_order_release);
}

void advanceManualTime(uint32_t ms) { manualNow.fetch_add(ms, std::memory_order_acq_rel); }

void useSystemTime() { manual.store(false, std::memory_order_release); }

bool isManual() { return manual.load(std::memory_order_acquire); }

}  // namespace guiClock
