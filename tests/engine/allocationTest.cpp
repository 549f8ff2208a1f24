// The audio thread allocates nothing, opens no file and takes no lock but the
// instance's own, from the first block after the host has set the rate and
// block size and resumed: also in the blocks right after a mode change, and
// in the parameter and program changes a host may make from that thread.
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pthread.h>

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <new>
#include <thread>

#include "editor/brEQeditor.h"
#include "engineFixture.h"

#if defined(__SANITIZE_ADDRESS__)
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
// Set on the thread that plays the audio thread; every interposed call made
// there is counted.
thread_local bool counting = false;
std::atomic<int> allocations{0};
std::atomic<int> fileOpens{0};
std::atomic<int> foreignLocks{0};

// The instance's own locks (system mutex addresses), learnt before counting.
constexpr int kMaxOwnLocks = 16;
const void* ownLocks[kMaxOwnLocks];
int ownLockCount = 0;
std::atomic<unsigned> ownLocksSeen{0};  // bit i: ownLocks[i] taken while counting
// While set, the first lock the thread takes is written here.
thread_local const void** capture = nullptr;

void noteAllocation() {
  if (counting) allocations.fetch_add(1, std::memory_order_relaxed);
}

void noteLock(const void* mutex) {
  if (capture && !*capture) *capture = mutex;
  if (!counting) return;
  for (int i = 0; i < ownLockCount; ++i)
    if (ownLocks[i] == mutex) {
      ownLocksSeen.fetch_or(1u << i, std::memory_order_relaxed);
      return;
    }
  foreignLocks.fetch_add(1, std::memory_order_relaxed);
}

template <typename Fn>
Fn next(const char* name) {
  return reinterpret_cast<Fn>(dlsym(RTLD_NEXT, name));
}

#ifdef TONALITH_TEST_ASAN
// The sanitizer owns malloc; it reports every allocation to a hook.
void onMalloc(const volatile void*, size_t) { noteAllocation(); }
void onFree(const volatile void*) {}
[[maybe_unused]] const int hooksInstalled = __sanitizer_install_malloc_and_free_hooks(onMalloc, onFree);
#endif
}  // namespace

// The calls the audio path must never make, interposed for this program: the
// effect's code is linked into it, so its calls (and those of the libraries it
// uses) land here.
// Exported, as the build hides symbols by default.
#define INTERPOSED __attribute__((visibility("default")))

#ifndef TONALITH_TEST_ASAN
extern "C" {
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
  if (alignment < sizeof(void*) || (alignment & (alignment - 1)) != 0) return EINVAL;
  void* p = __libc_memalign(alignment, size);
  if (!p) return ENOMEM;
  *out = p;
  return 0;
}
}  // extern "C"
#endif

extern "C" INTERPOSED int pthread_mutex_lock(pthread_mutex_t* mutex) {
  static auto real = next<int (*)(pthread_mutex_t*)>("pthread_mutex_lock");
  noteLock(mutex);
  return real(mutex);
}

extern "C" INTERPOSED int pthread_mutex_trylock(pthread_mutex_t* mutex) {
  static auto real = next<int (*)(pthread_mutex_t*)>("pthread_mutex_trylock");
  noteLock(mutex);
  return real(mutex);
}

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
template <typename Open>
int forwardOpen(Open real, const char* path, int flags, va_list args) {
  if (counting) fileOpens.fetch_add(1);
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
  if (counting) fileOpens.fetch_add(1);
  va_list args;
  va_start(args, flags);
  const int mode = (flags & (O_CREAT | O_TMPFILE)) ? va_arg(args, int) : 0;
  va_end(args);
  return real(dir, path, flags, mode);
}

extern "C" INTERPOSED FILE* fopen(const char* path, const char* mode) {
  static auto real = next<FILE* (*)(const char*, const char*)>("fopen");
  if (counting) fileOpens.fetch_add(1);
  return real(path, mode);
}

extern "C" INTERPOSED FILE* fopen64(const char* path, const char* mode) {
  static auto real = next<FILE* (*)(const char*, const char*)>("fopen64");
  if (counting) fileOpens.fetch_add(1);
  return real(path, mode);
}

// Counted in the malloc layer underneath (or by the sanitizer's hook).
void* operator new(std::size_t size) {
  if (void* p = std::malloc(size ? size : 1)) return p;
  throw std::bad_alloc();
}
void* operator new[](std::size_t size) { return operator new(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return std::malloc(size ? size : 1); }
void* operator new[](std::size_t size, const std::nothrow_t& tag) noexcept { return operator new(size, tag); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }

namespace {

VstIntPtr quietHost(AEffect*, VstInt32 opcode, VstInt32, VstIntPtr, void*, float) {
  return opcode == audioMasterVersion ? 2400 : 0;
}

const void* firstLockTakenBy(const std::function<void()>& action) {
  const void* taken = nullptr;
  capture = &taken;
  action();
  capture = nullptr;
  return taken;
}

// The system mutexes behind the instance's named locks, and the choice-name
// locks of the parameters the stereo-mode change renames or reads.
void learnOwnLocks(brEQ& fx) {
  ownLockCount = 0;
  ownLocksSeen = 0;
  auto add = [](const void* lock) {
    if (lock && ownLockCount < kMaxOwnLocks) ownLocks[ownLockCount++] = lock;
  };
  for (brMutex* m : brEQTestAccess::ownLocks(fx))
    add(firstLockTakenBy([m] {
      m->lock();
      m->unlock();
    }));
  char text[kChoiceNameCapacity];
  for (int index : {kParamStereoMode, kParamViewMode})
    add(firstLockTakenBy([&] { fx.getParameterChoiceName(index, 0, text); }));
}

struct Counts {
  int allocations = 0, fileOpens = 0, foreignLocks = 0;
  bool clean() const { return allocations == 0 && fileOpens == 0 && foreignLocks == 0; }
};

std::ostream& operator<<(std::ostream& out, const Counts& c) {
  return out << c.allocations << " allocations, " << c.fileOpens << " file opens, " << c.foreignLocks
             << " foreign locks";
}

// Runs action as the audio thread and returns what it did.
Counts counted(const std::function<void()>& action) {
  allocations = 0;
  fileOpens = 0;
  foreignLocks = 0;
  counting = true;
  action();
  counting = false;
  return {allocations.load(), fileOpens.load(), foreignLocks.load()};
}

void addThreeBands(Engine& e) {
  e.addBand(1, 1000, 6);
  e.addBand(5, 80, 3);
  e.addBand(9, 6000, -3);
}

}  // namespace

TEST(RealTime, NothingAllocatesFromTheFirstBlock) {
  struct Mode {
    int block, stereo, oversample, clip, position;
  };
  const Mode modes[] = {{512, 0, 0, 0, 2},  {512, 1, 1, 1, 1},  {512, 2, 2, 2, 2}, {512, 0, 2, 3, 2},
                        {512, 1, 0, 0, 0},  {2048, 0, 0, 0, 2}, {2048, 1, 2, 2, 1}, {4096, 0, 1, 0, 2}};
  for (const Mode& m : modes) {
    Engine e(48000, m.block, &quietHost);
    addThreeBands(e);
    e.plain(kParamStereoMode, m.stereo);
    e.plain(kParamOversample, m.oversample);
    e.plain(kParamClipType, m.clip);
    e.plain(kParamFftPosition, m.position);
    e.plain(kParamMatchFftDelay, 1);
    e.fx->setParameter(kParamEditorOpen, 1.0f);  // analysers fed
    learnOwnLocks(*e.fx);
    std::vector<float> l(m.block, 0.3f), r(m.block, -0.2f);
    float* io[2] = {l.data(), r.data()};
    std::vector<double> dl(m.block, 0.1), dr(m.block, -0.1);
    double* dio[2] = {dl.data(), dr.data()};
    Counts first = counted([&] { e.fx->processReplacing(io, io, m.block); });
    Counts later = counted([&] {
      for (int block = 0; block < 100; ++block) {
        e.fx->processReplacing(io, io, m.block);
        e.fx->processDoubleReplacing(dio, dio, m.block);
        e.fx->processReplacing(io, io, 100);  // smaller blocks reuse the buffers
      }
    });
    printf("realtime first block of %d, stereo %d, oversample %d: %d allocations, %d foreign locks; later blocks: "
           "%d allocations, %d foreign locks\n",
           m.block, m.stereo, m.oversample, first.allocations, first.foreignLocks, later.allocations,
           later.foreignLocks);
    EXPECT_TRUE(first.clean()) << "first block of " << m.block << ", stereo " << m.stereo << ", oversample "
                               << m.oversample << ": " << first;
    EXPECT_TRUE(later.clean()) << "later blocks, stereo " << m.stereo << ", oversample " << m.oversample << ": "
                               << later;
  }
}

// What a host may do from its audio thread between two blocks: each change,
// and the blocks right after it, counted.
TEST(RealTime, ChangesBetweenBlocksOnTheAudioThread) {
  struct Change {
    const char* name;
    std::function<void(Engine&)> make;
    bool editorOpenBefore = true;
  };
  auto choice = [](Engine& e, int index, float plain) {
    e.fx->setParameter(index, e.fx->getParam(index)->toNormalized(plain));
  };
  const Change changes[] = {
      {"Oversample 2x", [&](Engine& e) { choice(e, kParamOversample, 1); }},
      {"Oversample 4x", [&](Engine& e) { choice(e, kParamOversample, 2); }},
      {"editor-open flag", [](Engine& e) { e.fx->setParameter(kParamEditorOpen, 1.0f); }, false},
      {"band type", [&](Engine& e) { choice(e, bandParamIndex(1, kBandType), 8); }},
      {"filter count up", [&](Engine& e) { choice(e, kParamFilterCount, 4); }},
      {"filter count down", [&](Engine& e) { choice(e, kParamFilterCount, 2); }},
      {"FFT Res", [&](Engine& e) { choice(e, kParamFftRes, 3); }},
      {"Stereo Mode M-S", [&](Engine& e) { choice(e, kParamStereoMode, 1); }},
      {"setProgram", [](Engine& e) { e.fx->setProgram(6); }},
  };
  for (const Change& change : changes) {
    Engine e(48000, 512, &quietHost);
    addThreeBands(e);
    e.plain(kParamFftPosition, 2);
    e.plain(kParamMatchFftDelay, 1);
    if (change.editorOpenBefore) e.fx->setParameter(kParamEditorOpen, 1.0f);
    learnOwnLocks(*e.fx);
    std::vector<float> l(512, 0.3f), r(512, -0.2f);
    float* io[2] = {l.data(), r.data()};
    Counts before = counted([&] {
      e.fx->processReplacing(io, io, 512);
      e.fx->processReplacing(io, io, 512);
    });
    Counts call = counted([&] { change.make(e); });
    Counts after = counted([&] {
      for (int block = 0; block < 20; ++block) {
        e.fx->processReplacing(io, io, 512);
        e.fx->processReplacing(io, io, 100);
      }
    });
    printf("realtime %s: blocks before %d allocations, %d foreign locks; the call %d allocations, %d file opens, "
           "%d foreign locks; blocks after %d allocations, %d foreign locks\n",
           change.name, before.allocations, before.foreignLocks, call.allocations, call.fileOpens,
           call.foreignLocks, after.allocations, after.foreignLocks);
    ::testing::Test::RecordProperty(std::string(change.name) + " allocations", call.allocations);
    ::testing::Test::RecordProperty(std::string(change.name) + " foreign locks", call.foreignLocks);
    EXPECT_TRUE(before.clean()) << change.name << ", blocks before: " << before;
    EXPECT_TRUE(call.clean()) << change.name << ", the call: " << call;
    EXPECT_TRUE(after.clean()) << change.name << ", blocks after: " << after;
  }
}

TEST(RealTime, AudioThreadTakesOnlyItsOwnLocksAndOpensNoFile) {
  // The editor open (offscreen) and drawing on this thread, the audio on
  // another from its first block: the audio thread allocates nothing, opens
  // no file and takes no lock but the instance's own.
  struct Mode {
    int stereo, oversample;
  };
  const Mode modes[] = {{0, 0}, {1, 1}, {2, 2}, {0, 2}, {1, 0}};
  for (const Mode& m : modes) {
    Engine e(48000, 256, &quietHost);
    e.addBand(1, 1000, 6);
    e.addBand(7, 300, 0, 0.71f, 2.0f);
    e.plain(kParamStereoMode, m.stereo);
    e.plain(kParamOversample, m.oversample);
    e.plain(kParamClipType, 2);
    e.plain(kParamFftPosition, 2);
    learnOwnLocks(*e.fx);
    brEQeditor* editor = e.fx->getEQEditor();
    ASSERT_TRUE(editor->openOffscreen());
    editor->idle();

    std::atomic<bool> stop{false};
    Counts audioCounts;
    std::thread audio([&] {
      std::vector<float> l(256, 0.2f), r(256, -0.1f);
      float* io[2] = {l.data(), r.data()};
      audioCounts = counted([&] {
        for (int block = 0; block < 300; ++block) {
          for (int i = 0; i < 256; ++i) l[i] = 0.3f * static_cast<float>((i * 37 + block) % 100) / 100.0f;
          e.fx->processReplacing(io, io, 256);
        }
      });
      stop = true;
    });
    while (!stop.load()) editor->idle();  // the UI thread draws meanwhile
    audio.join();
    editor->close();
    EXPECT_TRUE(audioCounts.clean()) << "stereo " << m.stereo << " oversample " << m.oversample << ": "
                                     << audioCounts;
    // At least "processing" and "filters" are seen, so the interposition works.
    EXPECT_GE(__builtin_popcount(ownLocksSeen.load()), 2);
  }
}
