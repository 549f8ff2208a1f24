// Once their buffers have reached the block size, the objects the audio thread
// runs allocate nothing and take no lock: also the aligned allocations and the
// mutex locks that the FFT library's planning makes.
#include <gtest/gtest.h>

#include <malloc.h>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "dsp/brAnalyzer.h"
#include "dsp/brClipper.h"
#include "dsp/brOversampler.h"
#include "engineFixture.h"
#include "tests/support/allocationCounter.h"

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

  CountedScope counter;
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
  EXPECT_EQ(counter.allocations(), 0);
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

  CountedScope counter;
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
  EXPECT_EQ(counter.allocations(), 0);
  EXPECT_EQ(counter.locks(), 0);
}

// A host that sends a block longer than it announced gets it processed in
// pieces of the announced length: nothing grows on the audio thread, and the
// samples are those of blocks of the announced length, on every entry point.
TEST(AudioThreadAllocation, NoneForABlockLongerThanAnnounced) {
  for (int oversample : {0, 2}) {
    Engine longer(48000.0f, 256, &quietHost), announced(48000.0f, 256, &quietHost);
    for (Engine* e : {&longer, &announced}) {
      e->addBand(1, 1000, 6);
      e->plain(kParamOversample, static_cast<float>(oversample));
      e->plain(kParamClipType, 1);
      e->plain(kParamMatchFftDelay, 1);
      e->fx->setParameter(kParamEditorOpen, 1.0f);
      e->plain(kParamFftPosition, 2);
    }
    std::vector<float> l(3000), r(3000), saved;
    for (size_t i = 0; i < l.size(); ++i) {
      l[i] = 0.5f * static_cast<float>(std::sin(0.01 * static_cast<double>(i)));
      r[i] = -l[i];
    }
    std::vector<double> dl(l.begin(), l.end()), dr(r.begin(), r.end());
    std::vector<float> al = l, ar = r, bl = l, br = r, accl(3000, 0.25f), accr(3000, 0.25f);
    float* io[2] = {al.data(), ar.data()};
    float* in[2] = {l.data(), r.data()};
    float* acc[2] = {accl.data(), accr.data()};
    double* dio[2] = {dl.data(), dr.data()};
    longer.fx->processReplacing(io, io, 256);
    {
      CountedScope counter;
      longer.fx->processReplacing(io, io, 3000);
      longer.fx->processDoubleReplacing(dio, dio, 3000);
      longer.fx->process(in, acc, 3000);
      EXPECT_EQ(counter.allocations(), 0) << "oversample " << oversample;
    }
    float* ref[2] = {bl.data(), br.data()};
    announced.fx->processReplacing(ref, ref, 256);
    for (int start = 0; start < 3000; start += 256) {
      float* piece[2] = {bl.data() + start, br.data() + start};
      announced.fx->processReplacing(piece, piece, std::min(256, 3000 - start));
    }
    EXPECT_EQ(std::memcmp(al.data(), bl.data(), al.size() * sizeof(float)), 0) << "oversample " << oversample;
    EXPECT_EQ(std::memcmp(ar.data(), br.data(), ar.size() * sizeof(float)), 0) << "oversample " << oversample;
  }
}

// Without these the zeros above would prove nothing.
TEST(AudioThreadAllocation, CounterSeesAllocationsAndLocks) {
  {
    CountedScope counter;
    auto p = std::make_unique<int>(3);
    EXPECT_GE(counter.allocations(), 1);
  }
  CountedScope counter;
  brSpectrumAnalyzer analyzer;
  EXPECT_GE(counter.allocations(), 4) << "ring, spectrum, FFT object and its arrays";
  EXPECT_GE(counter.locks(), 1) << "the planner lock";
  const long before = counter.allocations();
  void* aligned[3] = {memalign(64, 1024), nullptr, aligned_alloc(64, 1024)};
  EXPECT_EQ(posix_memalign(&aligned[1], 64, 1024), 0);
  for (void* p : aligned) {
    std::free(p);
  }
  EXPECT_EQ(counter.allocations(), before + 3);
}

}  // namespace
