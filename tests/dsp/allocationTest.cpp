// Once their buffers have reached the block size, the objects the audio thread
// runs allocate nothing. Counts every operator new of this program while a
// scope is armed on the calling thread, and also the aligned allocations and
// the mutex locks that the FFT library's planning makes.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <malloc.h>
#include <pthread.h>

#include <cstdlib>
#include <memory>
#include <new>
#include <vector>

#include "dsp/brClipper.h"
#include "dsp/brOversampler.h"
#include "dsp/brAnalyzer.h"

namespace {

thread_local bool counting = false;
thread_local long allocations = 0;
thread_local long locks = 0;

void* allocate(std::size_t size) {
  if (counting) {
    ++allocations;
  }
  if (void* p = std::malloc(size == 0 ? 1 : size)) {
    return p;
  }
  throw std::bad_alloc();
}

class AllocationCount {
public:
  AllocationCount() {
    allocations = 0;
    locks = 0;
    counting = true;
  }
  ~AllocationCount() { counting = false; }
  long count() const { return allocations; }
  long lockCount() const { return locks; }
};

template <typename Function>
Function next(const char* name) {
  return reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
}

}  // namespace

// The library allocates its plans and arrays aligned, past operator new.
extern "C" void* memalign(std::size_t alignment, std::size_t size) {
  static auto real = next<void* (*)(std::size_t, std::size_t)>("memalign");
  if (counting) ++allocations;
  return real(alignment, size);
}
extern "C" int posix_memalign(void** p, std::size_t alignment, std::size_t size) {
  static auto real = next<int (*)(void**, std::size_t, std::size_t)>("posix_memalign");
  if (counting) ++allocations;
  return real(p, alignment, size);
}
extern "C" void* aligned_alloc(std::size_t alignment, std::size_t size) {
  static auto real = next<void* (*)(std::size_t, std::size_t)>("aligned_alloc");
  if (counting) ++allocations;
  return real(alignment, size);
}
extern "C" int pthread_mutex_lock(pthread_mutex_t* mutex) {
  static auto real = next<int (*)(pthread_mutex_t*)>("pthread_mutex_lock");
  if (counting) ++locks;
  return real(mutex);
}

void* operator new(std::size_t size) { return allocate(size); }
void* operator new[](std::size_t size) { return allocate(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  try {
    return allocate(size);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}
void* operator new[](std::size_t size, const std::nothrow_t& tag) noexcept { return operator new(size, tag); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }

namespace {

TEST(AudioThreadAllocation, NoneInSteadyState) {
  std::vector<double> in(512, 0.25), up(2048), out(512), left(2048, 0.5), right(2048, -0.5);
  std::vector<float> x(300), db(300);
  double* buffers[2] = {left.data(), right.data()};
  int channels = 2;
  brOversampler2IIR two;
  brOversampler4IIR four;
  brClipper clipper(176400.0);
  brSpectrumAnalyzer analyzer;
  analyzer.setFftSize(32768);
  clipper.process(2048, buffers, &channels);  // the drift buffer grows once here

  AllocationCount counter;
  for (int block = 0; block < 200; ++block) {
    two.upsampleBlock(in.data(), up.data(), 512);
    two.downsampleBlock(up.data(), out.data(), 512);
    four.upsampleBlock(in.data(), up.data(), 512);
    four.downsampleBlock(up.data(), out.data(), 512);
    for (int type : {brClipper::clipHard, brClipper::clipSoft, brClipper::clipAsym}) {
      clipper.setClipType(type);
      clipper.process(2048, buffers, &channels);
    }
    analyzer.feed(out.data(), 512);
    analyzer.readAndClearSignalFlag();
  }
  analyzer.getCurve(20.0f, 20000.0f, 300, x.data(), db.data());
  analyzer.reset();
  analyzer.setFftSize(32768);
  EXPECT_EQ(counter.count(), 0);
}

// Hosts set the FFT size from their audio thread, between blocks: no size
// change, rate change, reset, feed or curve may allocate or lock.
TEST(AudioThreadAllocation, NoneInAnalyserSizeChanges) {
  std::vector<double> in(512);
  for (size_t i = 0; i < in.size(); ++i) {
    in[i] = 0.001 * static_cast<double>(i % 97) - 0.05;
  }
  std::vector<float> x(300), db(300);
  brSpectrumAnalyzer analyzer;

  AllocationCount counter;
  for (double rate : {44100.0, 192000.0}) {
    analyzer.setSampleRate(rate);
    for (int size : {32768, 4096, 16384, 8192, 32768, 4096}) {
      analyzer.setFftSize(size);
      analyzer.setDecay(30.0f);
      // Past several frames and spectrum updates at this size.
      for (int block = 0; block < 2 * size / 512 + 64; ++block) {
        analyzer.feed(in.data(), 512);
      }
      analyzer.readAndClearSignalFlag();
      EXPECT_GT(analyzer.getCurve(20.0f, 20000.0f, 300, x.data(), db.data()), 0);
      analyzer.reset();
    }
  }
  EXPECT_EQ(counter.count(), 0);
  EXPECT_EQ(counter.lockCount(), 0);
}

// Without these the zeros above would prove nothing.
TEST(AudioThreadAllocation, CounterSeesAllocationsAndLocks) {
  {
    AllocationCount counter;
    auto p = std::make_unique<int>(3);
    EXPECT_GE(counter.count(), 1);
  }
  AllocationCount counter;
  brSpectrumAnalyzer analyzer;
  EXPECT_GE(counter.count(), 4) << "ring, spectrum, FFT object and its arrays";
  EXPECT_GE(counter.lockCount(), 1) << "the planner lock";
  const long before = counter.count();
  void* aligned[3] = {memalign(64, 1024), nullptr, aligned_alloc(64, 1024)};
  EXPECT_EQ(posix_memalign(&aligned[1], 64, 1024), 0);
  for (void* p : aligned) {
    std::free(p);
  }
  EXPECT_EQ(counter.count(), before + 3);
}

}  // namespace
