// Once their buffers have reached the block size, the objects the audio thread
// runs allocate nothing. Counts every operator new of this program while a
// scope is armed on the calling thread.
#include <gtest/gtest.h>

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
    counting = true;
  }
  ~AllocationCount() { counting = false; }
  long count() const { return allocations; }
};

}  // namespace

void* operator new(std::size_t size) { return allocate(size); }
void* operator new[](std::size_t size) { return allocate(size); }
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

TEST(AudioThreadAllocation, CounterSeesAllocations) {
  AllocationCount counter;
  auto p = std::make_unique<int>(3);
  EXPECT_GE(counter.count(), 1);
}

}  // namespace
