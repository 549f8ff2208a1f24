// The audio thread allocates nothing once its buffers have grown.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>

#include "engineFixture.h"

namespace {
thread_local bool counting = false;
std::atomic<int> allocations{0};
}  // namespace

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
