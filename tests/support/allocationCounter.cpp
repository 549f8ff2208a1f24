// The counter of allocationCounter.h. The calls a real-time thread must never
// make are interposed for the whole program: the code under test is linked
// into it, and the program exports these definitions (-rdynamic), so calls
// from the libraries it uses land here too.
#include "tests/support/allocationCounter.h"

#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <pthread.h>

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <new>

#if defined(__SANITIZE_ADDRESS__)
// GCC announces AddressSanitizer with a macro, Clang through __has_feature. That test is nested
// because a preprocessor without __has_feature could not parse the call in the same condition.
#define TONALITH_TEST_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TONALITH_TEST_ASAN 1
#endif
#endif
#ifdef TONALITH_TEST_ASAN
// The sanitizer runtime's allocation hooks (its header is not always installed).
extern "C" int __sanitizer_install_malloc_and_free_hooks(void (*onMalloc)(const volatile void*, size_t),
                                                         void (*onFree)(const volatile void*));
#endif

namespace {
// Set on the counted thread; every interposed call made there is counted.
thread_local bool counting = false;
// These totals are shared by the whole program, but a thread adds to them only while its own
// counting flag is set.
std::atomic<int> allocationCount{0};
std::atomic<int> openCount{0};
std::atomic<int> foreignLockCount{0};

// A lock's slot number is also its bit in ownLocksSeen, so this limit must not exceed the number
// of bits in an unsigned.
constexpr int kMaxOwnLocks = 16;
// The array and its length are plain data that noteLock reads without synchronisation, so
// setOwnLocks must finish before a counted thread starts taking locks.
const void* ownLocks[kMaxOwnLocks];
int ownLockCount = 0;
std::atomic<unsigned> ownLocksSeen{0};
// While set, the first lock the thread takes is written here.
thread_local const void** capture = nullptr;

void noteAllocation() {
  if (counting) allocationCount.fetch_add(1, std::memory_order_relaxed);
}

// Capturing works whether or not the thread is counted, and keeps the first address because later
// locks find the slot filled. On a counted thread a listed lock only sets its bit: with A and B
// listed, locking B turns on bit 1 (mask 2) and leaves the foreign count alone. This runs inside
// the lock calls themselves, so it must not take a mutex.
void noteLock(const void* mutex) {
  if (capture && !*capture) *capture = mutex;
  if (!counting) return;
  for (int i = 0; i < ownLockCount; ++i)
    if (ownLocks[i] == mutex) {
      ownLocksSeen.fetch_or(1u << i, std::memory_order_relaxed);
      return;
    }
  foreignLockCount.fetch_add(1, std::memory_order_relaxed);
}

void noteOpen() {
  if (counting) openCount.fetch_add(1, std::memory_order_relaxed);
}

// RTLD_NEXT looks up the definition that follows this program's own in the search order. A plain
// lookup would find the interposed function again and recurse without end.
template <typename Fn>
Fn next(const char* name) {
  return reinterpret_cast<Fn>(dlsym(RTLD_NEXT, name));
}

#ifdef TONALITH_TEST_ASAN
// The sanitizer owns malloc; it reports every allocation to a hook.
void onMalloc(const volatile void*, size_t) { noteAllocation(); }
void onFree(const volatile void*) {}
// The initialiser exists for its side effect: it registers the hooks during static initialisation,
// so allocations made before that are not reported here.
[[maybe_unused]] const int hooksInstalled = __sanitizer_install_malloc_and_free_hooks(onMalloc, onFree);
#endif
}  // namespace

// The totals are cleared before counting starts. Scopes must not nest: an inner one would zero the
// outer one's totals, and its destructor would end the counting for both.
CountedScope::CountedScope() {
  allocationCount = 0;
  openCount = 0;
  foreignLockCount = 0;
  counting = true;
}

CountedScope::~CountedScope() { counting = false; }

CallCounts CountedScope::counts() const { return {allocationCount.load(), openCount.load(), foreignLockCount.load()}; }

// The std::function is built by the caller before the scope opens, so any allocation needed to
// hold the action is not counted. The totals are read while the scope is still alive.
CallCounts countCalls(const std::function<void()>& action) {
  CountedScope scope;
  action();
  return scope.counts();
}

// Replaces the previous list and clears the seen mask. Null entries take no slot, so bits number
// the locks that were kept: for A, null, B the bit of B is 1. Locks beyond the sixteenth kept are
// dropped and would count as foreign.
void setOwnLocks(const std::vector<const void*>& locks) {
  ownLockCount = 0;
  ownLocksSeen = 0;
  for (const void* lock : locks)
    if (lock && ownLockCount < kMaxOwnLocks) ownLocks[ownLockCount++] = lock;
}

unsigned ownLocksTaken() { return ownLocksSeen.load(); }

// Returns null if action takes no interposed lock. capture points at a local variable, so it has
// to be reset before returning.
const void* firstLockTakenBy(const std::function<void()>& action) {
  const void* taken = nullptr;
  capture = &taken;
  action();
  capture = nullptr;
  return taken;
}

// Exported, as the build hides symbols by default.
#define INTERPOSED __attribute__((visibility("default")))

#ifndef TONALITH_TEST_ASAN
extern "C" {
// These are glibc's own entry points. Calling them directly avoids dlsym, which may itself
// allocate and so re-enter the function being resolved. Memory still comes from glibc's heap,
// which is why free needs no counterpart here.
void* __libc_malloc(size_t);
void* __libc_calloc(size_t, size_t);
void* __libc_realloc(void*, size_t);
void* __libc_memalign(size_t, size_t);

INTERPOSED void* malloc(size_t size) noexcept {
  noteAllocation();
  return __libc_malloc(size);
}
INTERPOSED void* calloc(size_t count, size_t size) noexcept {
  noteAllocation();
  return __libc_calloc(count, size);
}
INTERPOSED void* realloc(void* p, size_t size) noexcept {
  noteAllocation();
  return __libc_realloc(p, size);
}
INTERPOSED void* memalign(size_t alignment, size_t size) noexcept {
  noteAllocation();
  return __libc_memalign(alignment, size);
}
INTERPOSED void* aligned_alloc(size_t alignment, size_t size) noexcept {
  noteAllocation();
  return __libc_memalign(alignment, size);
}
INTERPOSED int posix_memalign(void** out, size_t alignment, size_t size) noexcept {
  noteAllocation();
  // The alignment must be a power of two no smaller than a pointer: 16 & 15 is 0 and passes, 24 &
  // 23 is 16 and is refused. Errors are returned as codes and leave *out untouched; a refused call
  // has already been counted.
  if (alignment < sizeof(void*) || (alignment & (alignment - 1)) != 0) return EINVAL;
  void* p = __libc_memalign(alignment, size);
  if (!p) return ENOMEM;
  *out = p;
  return 0;
}
}  // extern "C"
#endif

// The real function is looked up once, on the first call. The lock is noted before it is
// requested, so a call that blocks or fails counts as well.
extern "C" INTERPOSED int pthread_mutex_lock(pthread_mutex_t* mutex) {
  static auto real = next<int (*)(pthread_mutex_t*)>("pthread_mutex_lock");
  noteLock(mutex);
  return real(mutex);
}

// An attempt counts even when the mutex turns out to be busy.
extern "C" INTERPOSED int pthread_mutex_trylock(pthread_mutex_t* mutex) {
  static auto real = next<int (*)(pthread_mutex_t*)>("pthread_mutex_trylock");
  noteLock(mutex);
  return real(mutex);
}

// Read and write locking note the same address, so one entry in the own-lock list covers both.
extern "C" INTERPOSED int pthread_rwlock_rdlock(pthread_rwlock_t* lock) {
  static auto real = next<int (*)(pthread_rwlock_t*)>("pthread_rwlock_rdlock");
  noteLock(lock);
  return real(lock);
}

extern "C" INTERPOSED int pthread_rwlock_wrlock(pthread_rwlock_t* lock) {
  static auto real = next<int (*)(pthread_rwlock_t*)>("pthread_rwlock_wrlock");
  noteLock(lock);
  return real(lock);
}

namespace {
// Shared by open and open64. The caller must start args before the call and end it afterwards,
// since only the variadic function itself can reach its unnamed arguments.
template <typename Open>
int forwardOpen(Open real, const char* path, int flags, va_list args) {
  noteOpen();
  const int mode = (flags & (O_CREAT | O_TMPFILE)) ? va_arg(args, int) : 0;
  return real(path, flags, mode);
}
}  // namespace

extern "C" INTERPOSED int open(const char* path, int flags, ...) {
  static auto real = next<int (*)(const char*, int, ...)>("open");
  va_list args;
  va_start(args, flags);
  const int fd = forwardOpen(real, path, flags, args);
  va_end(args);
  return fd;
}

extern "C" INTERPOSED int open64(const char* path, int flags, ...) {
  static auto real = next<int (*)(const char*, int, ...)>("open64");
  va_list args;
  va_start(args, flags);
  const int fd = forwardOpen(real, path, flags, args);
  va_end(args);
  return fd;
}

extern "C" INTERPOSED int openat(int dir, const char* path, int flags, ...) {
  static auto real = next<int (*)(int, const char*, int, ...)>("openat");
  noteOpen();
  va_list args;
  va_start(args, flags);
  const int mode = (flags & (O_CREAT | O_TMPFILE)) ? va_arg(args, int) : 0;
  va_end(args);
  return real(dir, path, flags, mode);
}

// Interposed separately because the C library opens the file internally, without going through the
// exported open.
extern "C" INTERPOSED FILE* fopen(const char* path, const char* mode) {
  static auto real = next<FILE* (*)(const char*, const char*)>("fopen");
  noteOpen();
  return real(path, mode);
}

extern "C" INTERPOSED FILE* fopen64(const char* path, const char* mode) {
  static auto real = next<FILE* (*)(const char*, const char*)>("fopen64");
  noteOpen();
  return real(path, mode);
}

// Counted in the malloc layer underneath (or by the sanitizer's hook).
void* operator new(std::size_t size) {
  // malloc(0) may return null, which would look like a failure here, while operator new must
  // return a non-null pointer even for size 0. Hence the request for one byte.
  if (void* p = std::malloc(size ? size : 1)) return p;
  throw std::bad_alloc();
}
// The array form goes through the single-object form, so it reaches malloc once and is counted
// once.
void* operator new[](std::size_t size) { return operator new(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return std::malloc(size ? size : 1); }
void* operator new[](std::size_t size, const std::nothrow_t& tag) noexcept { return operator new(size, tag); }
// The delete forms all end in free, matching the malloc used by the operators above; the two sets
// must be changed together.
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
