// The processing paths: bit-identity of the block path with a plain loop,
// glide path against block path, stacking limits, out-of-range settings,
// denormal flushing and recovery from non-finite input.
// The plain reference loops must not be fused into FMA either.
#if defined(__clang__)
#pragma clang fp contract(off)
#elif defined(__GNUC__)
#pragma GCC optimize("fp-contract=off")
#endif

#include <gtest/gtest.h>

#include <cfloat>
#include <cstring>
#include <limits>

#include "filterTestSupport.h"
#include "tests/support/referenceFilters.h"

using namespace filtertest;

namespace {

// The straightforward form: per channel, stage 1 over the whole block from the
// input, then each further stage over the whole block in place.
struct PlainBiquad {
  double b0, b1, b2, a1, a2;
  double z[8][4][2] = {};
  void run(Channels& x, int stages) {
    for (size_t c = 0; c < x.size(); ++c)
      for (int s = 0; s < stages; ++s)
        for (double& v : x[c]) v = referenceBiquadStep(v, b0, b1, b2, a1, a2, z[c][s]);
  }
};

struct PlainSinglePole {
  double b0, b1, a1;
  double z[8][4] = {};
  void run(Channels& x, int stages) {
    for (size_t c = 0; c < x.size(); ++c)
      for (int s = 0; s < stages; ++s)
        for (double& v : x[c]) v = referenceFirstOrderStep(v, b0, b1, a1, z[c][s]);
  }
};

void expectBitIdentical(const Channels& a, const Channels& b) {
  ASSERT_EQ(a.size(), b.size());
  for (size_t c = 0; c < a.size(); ++c)
    for (size_t i = 0; i < a[c].size(); ++i)
      ASSERT_EQ(std::memcmp(&a[c][i], &b[c][i], sizeof(double)), 0)
          << "channel " << c << " sample " << i << ": " << a[c][i] << " vs " << b[c][i];
}

struct BlockCase {
  int channels;
  int blockSize;
};
const BlockCase kBlockCases[] = {{1, 1}, {1, 64}, {2, 7}, {2, 512}, {3, 64}, {4, 33}};

}  // namespace

TEST(FilterBlockPath, BiquadBitIdenticalToPlainLoop) {
  brHighShelfFilter f;
  for (const BlockCase& bc : kBlockCases)
    for (int stages = 1; stages <= 4; ++stages) {
      SCOPED_TRACE(testing::Message() << bc.channels << " ch, block " << bc.blockSize << ", " << stages << " stages");
      f.init(48000.0, bc.channels);
      f.setValues(3000.0, 10.0, 2.5, 1.0);
      f.setStack(stages);
      settle(f);
      PlainBiquad plain{f.getRamp(0).target, f.getRamp(1).target, f.getRamp(2).target, f.getRamp(3).target,
                        f.getRamp(4).target};
      Channels x = noise(bc.channels, 1500, 7), ref = x;
      process(f, x, bc.blockSize);
      plain.run(ref, stages);
      expectBitIdentical(x, ref);
    }
}

TEST(FilterBlockPath, SinglePoleBitIdenticalToPlainLoop) {
  br6dbHighpassFilter f;
  for (const BlockCase& bc : kBlockCases)
    for (int stages = 1; stages <= 4; ++stages) {
      SCOPED_TRACE(testing::Message() << bc.channels << " ch, block " << bc.blockSize << ", " << stages << " stages");
      f.init(44100.0, bc.channels);
      f.setFrequency(150.0);
      f.setStack(stages);
      settle(f);
      PlainSinglePole plain{f.getRamp(1).target, f.getRamp(2).target, f.getRamp(0).target};
      Channels x = noise(bc.channels, 1500, 11), ref = x;
      process(f, x, bc.blockSize);
      plain.run(ref, stages);
      expectBitIdentical(x, ref);
    }
}

TEST(FilterBlockPath, SeparateOutputBuffers) {
  brPeakingEq f;
  f.init(48000.0, 2);
  f.setValues(800.0, -9.0, 0.71, 0.4);
  f.setStack(3);
  settle(f);
  Channels in = noise(2, 300, 3), out(2, std::vector<double>(300)), ref = in;
  double* ip[2] = {in[0].data(), in[1].data()};
  double* op[2] = {out[0].data(), out[1].data()};
  int channels = 2;
  f.processBlock(ip, op, &channels, 300);
  PlainBiquad plain{f.getRamp(0).target, f.getRamp(1).target, f.getRamp(2).target, f.getRamp(3).target,
                    f.getRamp(4).target};
  plain.run(ref, 3);
  expectBitIdentical(out, ref);
}

// The families' gliding block equals the generic per-sample path: a tick,
// then processSample for each channel.
TEST(FilterGlidePath, MatchesTickThenProcessSample) {
  for (auto& f : allTypes()) {
    SCOPED_TRACE(f->getName());
    FilterPtr twin(f->newInstance());
    for (brFilter* g : {f.get(), twin.get()}) {
      g->init(48000.0, 2);
      g->setStack(2);
      settle(*g);
      g->setValues(2500.0, -8.0, 3.0, 0.3);
    }
    Channels x = noise(2, 300, 5), ref = x;
    process(*f, x, 64);
    for (int i = 0; i < 300; ++i) {
      twin->tickSmoothing();
      for (int c = 0; c < 2; ++c) ref[c][i] = twin->processSample(&ref[c][i], &c);
    }
    expectBitIdentical(x, ref);
  }
}

// Once a glide has ended, blocks run with ramping set and with ramping clear
// give the same samples.
TEST(FilterGlidePath, SameOutputAsBlockPathOnceGlideEnded) {
  for (auto& proto : allTypes())
    for (int stages : {1, 4}) {
      SCOPED_TRACE(testing::Message() << proto->getName() << ", stack " << stages);
      FilterPtr gliding(proto->newInstance()), fixed(proto->newInstance());
      for (brFilter* g : {gliding.get(), fixed.get()}) {
        g->init(48000.0, 2);
        g->setStack(stages);
        g->setValues(1200.0, 7.0, 1.2, 0.8);
      }
      Channels a = noise(2, 2048, 9), b = a;
      // Same glide for both; afterwards one is kept on the per-sample path.
      process(*gliding, a, 128);
      process(*fixed, b, 128);
      ASSERT_FALSE(fixed->isRamping());
      Channels c = noise(2, 1024, 10), d = c;
      for (int start = 0; start < 1024; start += 128) {
        gliding->updateCoefficients();  // sets ramping, retargets nothing
        Channels ca(2), db(2);
        for (int ch = 0; ch < 2; ++ch) {
          ca[ch].assign(c[ch].begin() + start, c[ch].begin() + start + 128);
          db[ch].assign(d[ch].begin() + start, d[ch].begin() + start + 128);
        }
        ASSERT_TRUE(gliding->isRamping());
        process(*gliding, ca, 128);
        process(*fixed, db, 128);
        ASSERT_FALSE(fixed->isRamping());
        expectBitIdentical(ca, db);
      }
    }
}

// Stack counts outside 1..4 pass the signal unchanged on both paths and
// report a flat curve; types that do not stack ignore the count.
TEST(FilterStacking, OutOfRangeCountPassesUnchanged) {
  for (auto& f : allTypes()) {
    if (!(f->getFlags() & kFilterUsesStack)) continue;
    for (int stack : {0, 5, -1, 1000}) {
      SCOPED_TRACE(testing::Message() << f->getName() << ", stack " << stack);
      f->init(48000.0, 2);
      f->setValues(500.0, 12.0, 2.0, 1.0);
      f->setStack(stack);
      Channels x = noise(2, 400, 2), ref = x;
      f->updateCoefficients();  // glide path for the first block
      process(*f, x, 200);
      ASSERT_FALSE(f->isRamping());
      expectBitIdentical(x, ref);
      int c = 1;
      double v = 0.25;
      EXPECT_EQ(f->processSample(&v, &c), 0.25);
      std::vector<float> hz = {100.0f, 500.0f, 5000.0f};
      int n = 3;
      f->getResponse(hz.data(), &n);
      EXPECT_EQ(hz, std::vector<float>(3, 0.0f));
      f->reset();
    }
  }
}

TEST(FilterStacking, NotchIgnoresStack) {
  brNotchFilter one, three;
  for (brNotchFilter* f : {&one, &three}) {
    f->init(48000.0, 1);
    f->setQ(2.0);
  }
  three.setStack(3);
  settle(one);
  settle(three);
  Channels a = noise(1, 500, 4), b = a;
  process(one, a, 64);
  process(three, b, 64);
  expectBitIdentical(a, b);
  EXPECT_EQ(reportedResponse(one, {700.0, 1000.0}), reportedResponse(three, {700.0, 1000.0}));
}

// First-order reset clears the stages in use only; the second-order family
// clears all four.
TEST(FilterReset, SinglePoleClearsStagesInUse) {
  br6dbLowpassFilter f;
  f.init(48000.0, 2);
  f.setStack(4);
  Channels x = noise(2, 300, 8);
  process(f, x, 300);
  f.setStack(2);  // recompute and reset with two stages
  for (int c = 0; c < 2; ++c) {
    EXPECT_EQ(f.getState(c, 0), 0.0);
    EXPECT_EQ(f.getState(c, 1), 0.0);
    EXPECT_NE(f.getState(c, 2), 0.0);
    EXPECT_NE(f.getState(c, 3), 0.0);
  }
  f.setStack(4);
  for (int c = 0; c < 2; ++c)
    for (int s = 0; s < 4; ++s) EXPECT_EQ(f.getState(c, s), 0.0);

  brLowPassFilter b;
  b.init(48000.0, 2);
  b.setStack(4);
  process(b, x, 300);
  b.setStack(2);
  for (int c = 0; c < 2; ++c)
    for (int s = 0; s < 4; ++s) EXPECT_TRUE(b.getState1(c, s) == 0.0 && b.getState2(c, s) == 0.0);
}

// Settings outside the design domain (frequency not strictly between 0 and
// half the rate, Q or bandwidth not positive, non-finite values) make the
// band glide to pass-through; the first-order designs are defined for any
// frequency >= 0 and only fall back for negative or non-finite ones.
TEST(FilterOutOfRange, DesignsFallBackToPassThrough) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  struct Row {
    const char* type;
    double frequency, gain, q, bandwidth, rate;
  };
  const Row rows[] = {
      {"Peaking EQ", 24000.0, 6.0, 1.0, 1.0, 48000.0}, {"Peaking EQ", 36000.0, 6.0, 1.0, 1.0, 48000.0},
      {"Peaking EQ", 1000.0, 6.0, 1.0, 0.0, 48000.0},  {"Peaking EQ", 1000.0, 6.0, 1.0, -2.0, 48000.0},
      {"Peaking EQ", 1000.0, 6.0, 1.0, 1e6, 48000.0},  {"Peaking EQ", 1000.0, 1e9, 1.0, 1.0, 48000.0},
      {"2P Lowpass", 24000.0, 0.0, 1.0, 1.0, 48000.0}, {"2P Lowpass", 0.0, 0.0, 1.0, 1.0, 48000.0},
      {"2P Lowpass", nan, 0.0, 1.0, 1.0, 48000.0},     {"2P Highpass", 50000.0, 0.0, 1.0, 1.0, 48000.0},
      {"2P Highpass", -5.0, 0.0, 1.0, 1.0, 48000.0},   {"2P Highpass", 100.0, inf, 1.0, 1.0, 48000.0},
      {"Bandpass", 1000.0, 0.0, 1.0, 0.0, 48000.0},    {"Bandpass", 1000.0, 0.0, 1.0, nan, 48000.0},
      {"Bandreject", 1000.0, 0.0, 0.0, 1.0, 48000.0},  {"Bandreject", 1000.0, 0.0, -1.0, 1.0, 48000.0},
      {"Low Shelf", 1000.0, 6.0, 0.0, 1.0, 48000.0},   {"Low Shelf", 1000.0, 6.0, -3.0, 1.0, 48000.0},
      {"High Shelf", 30000.0, 6.0, 1.0, 1.0, 48000.0}, {"High Shelf", 1000.0, 6.0, 1.0, 1.0, 0.0},
      {"1P Lowpass", -100.0, 0.0, 1.0, 1.0, 48000.0},  {"1P Highpass", nan, 0.0, 1.0, 1.0, 48000.0},
      {"1P Highpass", 100.0, 0.0, 1.0, 1.0, -48000.0}, {"Master Gain", 0.0, inf, 1.0, 1.0, 48000.0},
      {"Master Gain", 0.0, nan, 1.0, 1.0, 48000.0},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(testing::Message() << r.type << " f " << r.frequency << " G " << r.gain << " Q " << r.q << " BW "
                                    << r.bandwidth << " fs " << r.rate);
    FilterPtr f = makeType(r.type);
    f->init(r.rate, 2);
    f->setStack(2);
    f->setValues(r.frequency, r.gain, r.q, r.bandwidth);
    settle(*f);
    Channels x = noise(2, 256, 6), ref = x;
    process(*f, x, 64);
    expectBitIdentical(x, ref);
    if (r.rate > 0.0) {
      const auto reported = reportedResponse(*f, {100.0, 1000.0, 10000.0});
      for (double v : reported) EXPECT_EQ(v, 0.0f);
    }
  }
}

// A first-order band at 0 Hz: the low-pass gives silence, the high-pass the
// signal unchanged.
TEST(FilterOutOfRange, FirstOrderAtZeroHertz) {
  br6dbLowpassFilter lp;
  br6dbHighpassFilter hp;
  for (brFilter* f : {static_cast<brFilter*>(&lp), static_cast<brFilter*>(&hp)}) {
    f->init(48000.0, 1);
    f->setFrequency(0.0);
    settle(*f);
  }
  Channels a = noise(1, 200, 12), b = a, ref = a;
  process(lp, a, 64);
  process(hp, b, 64);
  for (double v : a[0]) EXPECT_EQ(v, 0.0);
  expectBitIdentical(b, ref);
}

// Silence after a loud signal through four resonant stages: the flush keeps
// every value out of subnormal range, and the state ends exactly at zero
// (the end-of-block clear stops the flush's tiny limit cycles).
TEST(FilterDenormals, StateDecaysToExactZero) {
  struct Row {
    const char* type;
    double frequency, gain, q, bandwidth;
  };
  const Row rows[] = {{"Peaking EQ", 1000.0, 40.0, 0.71, 0.01}, {"Bandpass", 300.0, 0.0, 0.71, 0.01},
                      {"2P Lowpass", 5000.0, 40.0, 0.71, 1.0},  {"2P Highpass", 60.0, 40.0, 0.71, 1.0},
                      {"Low Shelf", 200.0, 30.0, 40.0, 1.0},    {"Bandreject", 2000.0, 0.0, 40.0, 1.0},
                      {"1P Lowpass", 20.0, 0.0, 0.71, 1.0}};
  for (const Row& r : rows) {
    SCOPED_TRACE(r.type);
    FilterPtr f = makeType(r.type);
    f->init(44100.0, 2);
    f->setStack(4);
    f->setValues(r.frequency, r.gain, r.q, r.bandwidth);
    Channels x = noise(2, 4096, 13);
    process(*f, x, 512);
    bool zero = false;
    int subnormals = 0;
    for (int block = 0; block < 44100 * 60 / 512 && !zero; ++block) {
      Channels silence(2, std::vector<double>(512, 0.0));
      process(*f, silence, 512);
      for (const auto& ch : silence)
        for (double v : ch) subnormals += std::fpclassify(v) == FP_SUBNORMAL;
      zero = silence[0].back() == 0.0 && silence[1].back() == 0.0;
      if (auto* b = dynamic_cast<brBiquadFilter*>(f.get()))
        for (int c = 0; c < 2; ++c)
          for (int s = 0; s < 4; ++s) zero = zero && b->getState1(c, s) == 0.0 && b->getState2(c, s) == 0.0;
      if (auto* p = dynamic_cast<brSinglePoleFilter*>(f.get()))
        for (int c = 0; c < 2; ++c)
          for (int s = 0; s < 4; ++s) zero = zero && p->getState(c, s) == 0.0;
    }
    EXPECT_TRUE(zero);
    EXPECT_EQ(subnormals, 0);
  }
}

// Stages a smaller stack left behind do not keep the stages in use from
// settling to zero.
TEST(FilterDenormals, LeftoverStagesDoNotBlockSettling) {
  br6dbLowpassFilter f;
  f.init(44100.0, 1);
  f.setFrequency(20.0);
  f.setStack(4);
  Channels x = noise(1, 4096, 22);
  process(f, x, 512);
  f.setStack(2);
  x = noise(1, 4096, 23);
  process(f, x, 512);
  ASSERT_NE(f.getState(0, 3), 0.0);
  Channels silence(1, std::vector<double>(44100 * 5, 0.0));
  process(f, silence, 512);
  EXPECT_EQ(f.getState(0, 0), 0.0);
  EXPECT_EQ(f.getState(0, 1), 0.0);
  EXPECT_EQ(silence[0].back(), 0.0);
}

// One non-finite input sample does not silence the band for good.
TEST(FilterNonFinite, StateRecoversAfterBadBlock) {
  for (auto& f : allTypes()) {
    SCOPED_TRACE(f->getName());
    f->init(48000.0, 2);
    settle(*f);
    Channels x = noise(2, 64, 14);
    x[0][10] = std::numeric_limits<double>::quiet_NaN();
    x[1][20] = std::numeric_limits<double>::infinity();
    process(*f, x, 64);
    Channels y = noise(2, 256, 15);
    process(*f, y, 64);
    for (const auto& ch : y)
      for (double v : ch) ASSERT_TRUE(std::isfinite(v));
  }
}

// Channels the filter holds no state for pass unchanged; so does a
// per-sample call for such a channel.
TEST(FilterChannels, ChannelsBeyondStatePassUnchanged) {
  brPeakingEq f;
  f.init(48000.0, 1);
  f.setGain(-12.0);
  settle(f);
  Channels in = noise(3, 128, 16), out(3, std::vector<double>(128, 9.0));
  double* ip[3] = {in[0].data(), in[1].data(), in[2].data()};
  double* op[3] = {out[0].data(), out[1].data(), out[2].data()};
  int channels = 3;
  f.processBlock(ip, op, &channels, 128);
  EXPECT_NE(out[0], in[0]);
  EXPECT_EQ(out[1], in[1]);
  EXPECT_EQ(out[2], in[2]);
  int c = 5;
  double v = 0.5;
  EXPECT_EQ(f.processSample(&v, &c), 0.5);

  brLowPassFilter unset;  // never given channels
  process(unset, in, 64);
}

// The clipper's use of the two-pole high-pass: 2 Hz, one-tick glides.
TEST(FilterClipperUse, TwoHertzHighPassRemovesDc) {
  brHighPassFilter f;
  f.init(48000.0, 2);
  f.setValues(2.0, 0.0, 0.0, 0.0);
  f.setSmoothingSteps(1);
  Channels x(2, std::vector<double>(48000 * 4, 0.5));
  process(f, x, 512);
  EXPECT_NEAR(x[0].back(), 0.0, 1e-6);
  EXPECT_NEAR(x[1].back(), 0.0, 1e-6);
  EXPECT_NEAR(reportedResponse(f, {1000.0})[0], 0.0, 1e-3);
}
