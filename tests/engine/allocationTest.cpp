// The audio thread allocates nothing once its buffers have grown.
#include <dlfcn.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pthread.h>

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <new>
#include <set>
#include <thread>

#include "editor/brEQeditor.h"
#include "engineFixture.h"

namespace {
// Set on the thread that plays the audio thread; every interposed call made
// there is counted.
thread_local bool counting = false;
std::atomic<int> allocations{0};
std::atomic<int> fileOpens{0};
// Distinct mutexes the audio thread took (only written by that thread).
std::set<const void*>* locksTaken = nullptr;
}  // namespace

// The system calls the audio path must never make, interposed for this
// program: the effect's code is linked into it, so its calls land here.
extern "C" int pthread_mutex_lock(pthread_mutex_t* mutex) {
  using Lock = int (*)(pthread_mutex_t*);
  static Lock real = reinterpret_cast<Lock>(dlsym(RTLD_NEXT, "pthread_mutex_lock"));
  if (counting && locksTaken) {
    counting = false;  // the set allocates
    locksTaken->insert(mutex);
    counting = true;
  }
  return real(mutex);
}

extern "C" int open(const char* path, int flags, ...) {
  using Open = int (*)(const char*, int, ...);
  static Open real = reinterpret_cast<Open>(dlsym(RTLD_NEXT, "open"));
  if (counting) fileOpens.fetch_add(1);
  va_list args;
  va_start(args, flags);
  int mode = (flags & O_CREAT) ? va_arg(args, int) : 0;
  va_end(args);
  return real(path, flags, mode);
}

extern "C" FILE* fopen(const char* path, const char* mode) {
  using Fopen = FILE* (*)(const char*, const char*);
  static Fopen real = reinterpret_cast<Fopen>(dlsym(RTLD_NEXT, "fopen"));
  if (counting) fileOpens.fetch_add(1);
  return real(path, mode);
}

void* operator new(std::size_t size) {
  if (counting) allocations.fetch_add(1);
  if (void* p = std::malloc(size ? size : 1)) return p;
  throw std::bad_alloc();
}
void* operator new[](std::size_t size) { return operator new(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  if (counting) allocations.fetch_add(1);
  return std::malloc(size ? size : 1);
}
void* operator new[](std::size_t size, const std::nothrow_t& tag) noexcept { return operator new(size, tag); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }

TEST(RealTime, NoAllocationWhileProcessing) {
  struct Mode {
    int stereo, oversample, clip, position;
  };
  const Mode modes[] = {{0, 0, 0, 2}, {1, 1, 1, 1}, {2, 2, 2, 2}, {0, 2, 3, 2}, {1, 0, 0, 0}};
  for (const Mode& m : modes) {
    Engine e(48000, 512);
    e.addBand(1, 1000, 6);
    e.addBand(5, 80, 3);
    e.addBand(9, 6000, -3);
    e.plain(kParamStereoMode, m.stereo);
    e.plain(kParamOversample, m.oversample);
    e.plain(kParamClipType, m.clip);
    e.plain(kParamFftPosition, m.position);
    e.plain(kParamMatchFftDelay, 1);
    e.fx->setParameter(kParamEditorOpen, 1.0f);  // analysers fed
    std::vector<float> l(512, 0.3f), r(512, -0.2f);
    float* io[2] = {l.data(), r.data()};
    e.fx->processReplacing(io, io, 512);  // first block may grow the buffers
    allocations = 0;
    counting = true;
    for (int block = 0; block < 200; ++block) {
      e.fx->processReplacing(io, io, 512);
      e.fx->processReplacing(io, io, 100);  // smaller blocks reuse the buffers
    }
    counting = false;
    EXPECT_EQ(allocations.load(), 0) << "stereo " << m.stereo << " oversample " << m.oversample;
  }
}

TEST(RealTime, AudioThreadTakesOnlyTheThreeLocksAndOpensNoFile) {
  // The editor open (offscreen) and drawing on this thread, the audio on
  // another: the audio thread allocates nothing, opens no file and takes no
  // lock but "processing", "filters" and "analyzer".
  struct Mode {
    int stereo, oversample;
  };
  const Mode modes[] = {{0, 0}, {1, 1}, {2, 2}, {0, 2}, {1, 0}};
  for (const Mode& m : modes) {
    Engine e(48000, 256);
    e.addBand(1, 1000, 6);
    e.addBand(7, 300, 0, 0.71f, 2.0f);
    e.plain(kParamStereoMode, m.stereo);
    e.plain(kParamOversample, m.oversample);
    e.plain(kParamClipType, 2);
    e.plain(kParamFftPosition, 2);
    brEQeditor* editor = e.fx->getEQEditor();
    ASSERT_TRUE(editor->openOffscreen());
    editor->idle();

    std::set<const void*> taken;
    std::atomic<bool> stop{false};
    std::thread audio([&] {
      std::vector<float> l(256, 0.2f), r(256, -0.1f);
      float* io[2] = {l.data(), r.data()};
      e.fx->processReplacing(io, io, 256);  // buffers reach the block size
      locksTaken = &taken;
      counting = true;
      for (int block = 0; block < 300; ++block) {
        for (int i = 0; i < 256; ++i) l[i] = 0.3f * static_cast<float>((i * 37 + block) % 100) / 100.0f;
        e.fx->processReplacing(io, io, 256);
      }
      counting = false;
      locksTaken = nullptr;
      stop = true;
    });
    allocations = 0;
    fileOpens = 0;
    while (!stop.load()) editor->idle();  // the UI thread draws meanwhile
    audio.join();
    editor->close();
    EXPECT_EQ(allocations.load(), 0) << "stereo " << m.stereo << " oversample " << m.oversample;
    EXPECT_EQ(fileOpens.load(), 0);
    // At least "processing" and "filters" are seen, so the interposition works.
    EXPECT_GE(taken.size(), 2u);
    EXPECT_LE(taken.size(), 3u) << "distinct locks taken on the audio thread";
  }
}
