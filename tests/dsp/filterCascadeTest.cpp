// The fused filter stage piece by piece: the pipelined section kernels
// against the sections run one after another, and the band stage against
// each band's own processBlock called in band order.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "dsp/brBiquadFilter.h"
#include "dsp/brCascadeKernel.h"
#include "dsp/brCpuSwitch.h"
#include "dsp/brFilterCascade.h"
#include "dsp/brGainFilter.h"
#include "dsp/brSinglePoleFilter.h"
#include "tests/support/referenceFilters.h"

namespace {

bool sameBits(double a, double b) { return std::bit_cast<uint64_t>(a) == std::bit_cast<uint64_t>(b); }

using Kernel = std::function<void(const brCascadeSection*, int, double*, double*, int, int)>;

struct Isa {
  const char* name;
  Kernel run;
};

// SSE2 belongs to the x86-64 baseline and is listed unconditionally; AVX2 is listed only when the
// processor reports it, because its instructions would fault elsewhere.
std::vector<Isa> kernels() {
  std::vector<Isa> v = {{"SSE2", brCascadeKernel::runSse2}};
  if (brCpuSwitch::processorHasAvx2()) v.push_back({"AVX2", brCascadeKernel::runAvx2});
  return v;
}

// Plain transposed direct-form-II sections, one after another over the samples.
void plainSections(std::vector<brCascadeSection>& s, double* x0, double* x1, int from, int to) {
  // Each section finishes the whole range in place before the next one reads it. z points at one
  // channel's two memories, so the state stays in the cascade.
  for (auto& q : s)
    for (int c = 0; c < 2; ++c) {
      double* x = c ? x1 : x0;
      double* z = q.z[c];
      for (int i = from; i < to; ++i) x[i] = referenceBiquadStep(x[i], q.b0, q.b1, q.b2, q.a1, q.a2, z);
    }
}

// count sections with stable random poles and random memories.
struct Cascade {
  // Four doubles per section, two for channel 0 and then two for channel 1: section 2 owns entries
  // 8 to 11. The vector must not be resized, since the sections point into it.
  std::vector<double> memory;
  std::vector<brCascadeSection> sections;
  Cascade(int count, std::mt19937& random) : memory(static_cast<size_t>(4 * count)) {
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    for (double& m : memory) m = u(random);
    for (int k = 0; k < count; ++k) {
      // The radius lies between 0.5 and 0.99, which keeps the poles inside the unit circle. A draw
      // of 0.5 gives radius 0.745 and a squared radius of about 0.555.
      const double radius = 0.5 + 0.49 * std::fabs(u(random)), angle = 3.0 * std::fabs(u(random));
      sections.push_back({u(random),
                          u(random),
                          u(random),
                          -2.0 * radius * std::cos(angle),
                          radius * radius,
                          {&memory[4 * k], &memory[4 * k + 2]}});
    }
  }
  // A member-wise copy would leave the new sections pointing into the other cascade's memory, and
  // both runs would then share one state.
  Cascade(const Cascade& other) : memory(other.memory), sections(other.sections) {
    for (size_t k = 0; k < sections.size(); ++k)
      sections[k].z[0] = &memory[4 * k], sections[k].z[1] = &memory[4 * k + 2];
  }
};

TEST(CascadeKernel, EveryCountAndLengthMatchesTheSectionsOneAfterAnother) {
  std::mt19937 random(3);
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  const int lengths[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 11, 12, 13, 17, 31, 64, 129};
  for (const Isa& isa : kernels())
    for (int count = 1; count <= 30; ++count)
      for (int n : lengths) {
        Cascade expected(count, random);
        Cascade actual(expected);
        // Samples around the range stay untouched; inside it signed zeros,
        // subnormal and huge values take the same path as any other.
        const int from = 3, size = n + 6;
        // Three guard samples lie on each side: for n = 4 the kernel works on 3 to 6 and must
        // leave 0 to 2 and 7 to 9 alone. The comparison below covers the guards too.
        std::vector<double> a0(size), a1(size);
        for (int i = 0; i < size; ++i) {
          a0[i] = u(random);
          a1[i] = u(random);
        }
        // The length check keeps the special values, at from to from + 3, inside the range and off
        // the guards.
        if (n > 4) {
          a0[from] = -0.0;
          a1[from + 1] = 4.9e-324;
          a0[from + 2] = 1e300;
          a1[from + 3] = -1e-300;
        }
        std::vector<double> b0 = a0, b1 = a1;
        plainSections(expected.sections, a0.data(), a1.data(), from, from + n);
        isa.run(actual.sections.data(), count, b0.data(), b1.data(), from, from + n);
        const std::string where =
            std::string(isa.name) + ", " + std::to_string(count) + " sections, " + std::to_string(n) + " samples";
        for (int i = 0; i < size; ++i) {
          ASSERT_TRUE(sameBits(a0[i], b0[i])) << where << ", channel 0 sample " << i;
          ASSERT_TRUE(sameBits(a1[i], b1[i])) << where << ", channel 1 sample " << i;
        }
        // The memories must also end as in the plain run, or a following block would continue from
        // a different state.
        for (size_t m = 0; m < expected.memory.size(); ++m)
          ASSERT_TRUE(sameBits(expected.memory[m], actual.memory[m])) << where << ", memory " << m;
      }
}

// A filter the stage knows nothing about: it must run through its own
// processBlock, and then so must every other band of the block.
class brHalvingFilter : public brFilter {
 public:
  void processBlock(double** in, double** out, int* channelCount, int frames) override {
    for (int c = 0; c < *channelCount; ++c)
      for (int i = 0; i < frames; ++i) out[c][i] = in[c][i] * 0.5;
  }
  void setChannelCount(int) override {}
};

// A bank of bands built the same way twice.
struct Bank {
  // Owns the filters; pointers lists the same ones in the same order, as the raw array that
  // processStage takes.
  std::vector<std::unique_ptr<brFilter>> filters;
  std::vector<brFilter*> pointers;
  // Takes ownership of f. Nothing settles the band here, so any glide these settings start runs on
  // into the first blocks.
  void add(brFilter* f, int stack, double frequency, double gain) {
    f->init(96000.0, 2);
    f->setStack(stack);
    f->setValues(frequency, gain, 0.9, 1.2);
    filters.emplace_back(f);
    pointers.push_back(f);
  }
};

using Make = std::function<void(Bank&)>;

// The order matters: the stage test retunes bands 2, 6 and 9, here the 300 Hz and 1500 Hz peaks
// and the second gain. Bands for other cases therefore go at the end.
void buildMixed(Bank& b) {
  b.add(new brGainFilter, 1, 1000, 0);
  b.add(new brPeakingEq, 2, 100, 6);
  b.add(new brPeakingEq, 1, 300, -4);
  b.add(new brLowShelfFilter, 3, 200, 3);
  b.add(new brNotchFilter, 1, 700, 0);
  b.add(new brHighPassFilter, 5, 60, 0);  // a stack count no band runs: passes unchanged
  b.add(new brPeakingEq, 4, 1500, 5);
  b.add(new br6dbHighpassFilter, 2, 40, 0);
  b.add(new brBandPassFilter, 1, 2000, 0);
  b.add(new brGainFilter, 1, 1000, -3);
  b.add(new brLowPassFilter, 2, 18000, 2);
  b.add(new brHighShelfFilter, 1, 6000, -2);
  b.add(new brPeakingEq, 3, 9000, 1);
  b.add(new brPeakingEq, 1, 12000, -1);
}

void buildWithOpaque(Bank& b) {
  buildMixed(b);
  b.add(new brHalvingFilter, 1, 1000, 0);
  b.add(new brPeakingEq, 2, 400, 3);
}

struct StageCase {
  const char* name;
  Make build;
  bool stereo;
};

TEST(CascadeStage, MatchesEachBandsProcessBlockInTurn) {
  const StageCase cases[] = {
      {"stereo", buildMixed, true}, {"mono", buildMixed, false}, {"unknown filter", buildWithOpaque, true}};
  const bool wasAvx2 = brCpuSwitch::avx2Enabled();
  for (const StageCase& sc : cases)
    for (bool avx2 : {false, true}) {
      if (avx2 && !brCpuSwitch::processorHasAvx2()) continue;
      brCpuSwitch::setAvx2Enabled(avx2);
      Bank fused, plain;
      sc.build(fused);
      sc.build(plain);
      const int count = static_cast<int>(fused.pointers.size());
      // The fixed seed gives the SSE2 and AVX2 passes of a case the same routes and samples.
      std::mt19937 random(11);
      std::uniform_real_distribution<double> u(-1.0, 1.0);
      std::uniform_int_distribution<int> pick(0, 9);
      const int blocks[] = {256, 1, 50, 100, 99, 512, 7, 64, 300};
      for (int blockIndex = 0; blockIndex < static_cast<int>(std::size(blocks)); ++blockIndex) {
        const int n = blocks[blockIndex];
        // Routes change from block to block; most bands stay on both channels.
        std::vector<brBandRoute> routes(static_cast<size_t>(count));
        for (auto& r : routes) {
          const int p = pick(random);
          // Of ten equally likely draws, stereo gives one each to off, first and second and seven
          // to both. Mono has no second channel, so it uses only off and first.
          r = !sc.stereo ? (p == 0 ? brBandRoute::off : brBandRoute::first)
              : p == 0   ? brBandRoute::off
              : p == 1   ? brBandRoute::first
              : p == 2   ? brBandRoute::second
                         : brBandRoute::both;
        }
        // A few settings change, so glides start in the middle of the stream.
        if (blockIndex % 3 == 1)
          for (Bank* b : {&fused, &plain}) {
            // Blocks 1, 4 and 7 change both banks alike; block 4 sets 340 Hz, 1 dB and -4 dB.
            b->pointers[2]->setFrequency(300 + 10 * blockIndex);
            b->pointers[6]->setGain(5 - blockIndex);
            b->pointers[9]->setGain(-blockIndex);
          }
        std::vector<double> a0(n), a1(n);
        for (int i = 0; i < n; ++i) a0[i] = u(random), a1[i] = u(random);
        std::vector<double> b0 = a0, b1 = a1;
        brFilterCascade::processStage(fused.pointers.data(), routes.data(), count, a0.data(),
                                      sc.stereo ? a1.data() : nullptr, n);
        for (int band = 0; band < count; ++band) {
          double* buffers[2] = {b0.data(), b1.data()};
          int channels = 2;
          // A band that is off is not called at all, so its memories and glide must stand still in
          // the fused stage as well.
          if (routes[band] == brBandRoute::off) continue;
          if (routes[band] == brBandRoute::first) channels = 1;
          // The band sees the second channel as its channel 0 and so works with its channel 0
          // memories; the state checks below require the same of the stage.
          if (routes[band] == brBandRoute::second) buffers[0] = b1.data(), channels = 1;
          plain.pointers[band]->processBlock(buffers, buffers, &channels, n);
        }
        const std::string where =
            std::string(sc.name) + (avx2 ? ", AVX2" : ", SSE2") + ", block " + std::to_string(blockIndex);
        for (int i = 0; i < n; ++i) {
          ASSERT_TRUE(sameBits(a0[i], b0[i])) << where << ", channel 0 sample " << i;
          if (sc.stereo) {
            ASSERT_TRUE(sameBits(a1[i], b1[i])) << where << ", channel 1 sample " << i;
          }
        }
        for (int band = 0; band < count; ++band) {
          ASSERT_EQ(fused.pointers[band]->isRamping(), plain.pointers[band]->isRamping()) << where;
          // Memories and ramps are compared for biquad bands only. The static_cast holds because
          // one function built both banks, so a position has the same type in each.
          if (auto* f = dynamic_cast<brBiquadFilter*>(fused.pointers[band])) {
            auto* p = static_cast<brBiquadFilter*>(plain.pointers[band]);
            for (int c = 0; c < 2; ++c)
              for (int s = 0; s < 4; ++s) {
                ASSERT_TRUE(sameBits(f->getState1(c, s), p->getState1(c, s))) << where << ", band " << band;
                ASSERT_TRUE(sameBits(f->getState2(c, s), p->getState2(c, s))) << where << ", band " << band;
              }
            for (int k = 0; k < 5; ++k) {
              // The steps remaining must match as well as the current value, or a glide split
              // across blocks would end at a different sample.
              ASSERT_TRUE(sameBits(f->getRamp(k).current, p->getRamp(k).current)) << where << ", band " << band;
              ASSERT_EQ(f->getRamp(k).remaining, p->getRamp(k).remaining) << where << ", band " << band;
            }
          }
        }
      }
    }
  brCpuSwitch::setAvx2Enabled(wasAvx2);
}

}  // namespace
