// What one lock and unlock costs on Windows: std::recursive_mutex, the
// CRITICAL_SECTION behind brMutex (osMutex), and a kernel mutex, uncontended
// and with two threads taking turns. (Google Benchmark has no Windows build
// here; this prints the median of several timed runs.)
//   wine64 bench_locks.exe
#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "os/osMutex.h"

namespace {

// Divides each of seven timed runs by the iteration count and returns the middle one, so up to
// three runs disturbed by the scheduler on the same side cannot move the result beyond the others.
// `iterations` must be above zero. The first run counts like the rest.
double medianNanoseconds(const std::function<void(long)>& run, long iterations) {
  std::vector<double> runs;
  for (int r = 0; r < 7; ++r) {
    const auto start = std::chrono::steady_clock::now();
    run(iterations);
    const std::chrono::duration<double, std::nano> took = std::chrono::steady_clock::now() - start;
    runs.push_back(took.count() / static_cast<double>(iterations));
  }
  std::sort(runs.begin(), runs.end());
  return runs[runs.size() / 2];
}

// Two threads each taking the lock `iterations` times.
template <typename Lock, typename Unlock>
void contended(long iterations, Lock lock, Unlock unlock) {
  auto work = [&] {
    for (long i = 0; i < iterations; ++i) {
      lock();
      unlock();
    }
  };
  // Starting and joining the thread fall inside the timed run, so the iteration count has to be
  // large enough to spread that cost thin.
  std::thread other(work);
  work();
  // `work` refers to this call's locals, so the thread must end before they go.
  other.join();
}

}  // namespace

int main() {
  std::recursive_mutex recursive;
  brOsMutex* section = osMutexCreate();
  // FALSE leaves the mutex unowned. If the main thread owned it from the start, its count would
  // never reach zero and the second thread would wait forever.
  HANDLE kernel = CreateMutexW(nullptr, FALSE, nullptr);
  // Kernel waits get a hundredth of the iterations. The shared runs take a quarter, 500000 or 5000
  // per thread; division by the count keeps rows comparable.
  const long n = 2000000, nKernel = 20000;

  // The measurements run while this array is initialised, one after another in the order written,
  // so all three locks must exist by now.
  struct Row {
    const char* name;
    double alone, shared;
  } rows[] = {
      {"std::recursive_mutex",
       medianNanoseconds(
           [&](long k) {
             for (long i = 0; i < k; ++i) {
               recursive.lock();
               recursive.unlock();
             }
           },
           n),
       medianNanoseconds(
           [&](long k) {
             contended(
                 k, [&] { recursive.lock(); }, [&] { recursive.unlock(); });
           },
           n / 4)},
      {"CRITICAL_SECTION (osMutex)",
       medianNanoseconds(
           [&](long k) {
             for (long i = 0; i < k; ++i) {
               osMutexLock(section);
               osMutexUnlock(section);
             }
           },
           n),
       medianNanoseconds(
           [&](long k) {
             contended(
                 k, [&] { osMutexLock(section); }, [&] { osMutexUnlock(section); });
           },
           n / 4)},
      {"kernel mutex (CreateMutex)",
       medianNanoseconds(
           [&](long k) {
             for (long i = 0; i < k; ++i) {
               WaitForSingleObject(kernel, INFINITE);
               ReleaseMutex(kernel);
             }
           },
           nKernel),
       medianNanoseconds(
           [&](long k) {
             contended(
                 k, [&] { WaitForSingleObject(kernel, INFINITE); }, [&] { ReleaseMutex(kernel); });
           },
           nKernel / 4)},
  };
  printf("%-28s %14s %22s\n", "lock", "alone (ns)", "two threads (ns/pair)");
  for (const Row& r : rows) printf("%-28s %14.1f %22.1f\n", r.name, r.alone, r.shared);
  osMutexDestroy(section);
  CloseHandle(kernel);
  return 0;
}
