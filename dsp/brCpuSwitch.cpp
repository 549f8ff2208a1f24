/*
 * Probes the processor once, during static initialisation, and keeps the answer beside an atomic
 * flag that is read without locking.
 */
#include "dsp/brCpuSwitch.h"

#include <atomic>

namespace {

bool detectAvx2() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx2");
#else
  return false;
#endif
}

// Must stay above useAvx2, which takes its starting value from it.
const bool kProcessorHasAvx2 = detectAvx2();
std::atomic<bool> useAvx2{kProcessorHasAvx2};

}  // namespace

bool brCpuSwitch::processorHasAvx2() { return kProcessorHasAvx2; }

bool brCpuSwitch::avx2Enabled() { return useAvx2.load(std::memory_order_relaxed); }

void brCpuSwitch::setAvx2Enabled(bool enabled) { useAvx2.store(enabled && kProcessorHasAvx2); }
