// The whole effect against a reference written here from the filter formulas:
// every band's plain per-sample loop (a glide tick, then the recursion of each
// stage), applied band after band in band order. The effect fuses runs of
// bands, pipelines them across sections, cuts blocks where glides end and
// takes AVX2 or SSE2; none of that may change a single bit of the output or
// of any filter's memory.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "dsp/brBiquadFilter.h"
#include "dsp/brCpuSwitch.h"
#include "dsp/brFilterCascade.h"
#include "dsp/brGainFilter.h"
#include "dsp/brOversampler.h"
#include "dsp/brPeakLimiter.h"
#include "dsp/brSinglePoleFilter.h"
#include "engineFixture.h"
#include "tests/support/referenceFilters.h"

namespace {

bool sameBits(double a, double b) { return std::bit_cast<uint64_t>(a) == std::bit_cast<uint64_t>(b); }

struct Ramp {
  double current = 0, target = 0, step = 0;
  int remaining = 0;
  // One tick; true once the ramp has landed.
  bool tick() {
    if (remaining > 0) {
      --remaining;
      if (remaining > 0)
        current += step;
      else
        current = target;
    }
    return remaining == 0;
  }
};

Ramp copyRamp(const brRamp& r) { return {r.current, r.target, r.step, r.remaining}; }

// One band as the formulas describe it. Ramps in the families' order:
// biquad b0 b1 b2 a1 a2, first order a1 b0 b1, gain the factor.
struct ReferenceBand {
  enum Kind { gain, biquad, firstOrder } kind = gain;
  int stages = 0;
  bool ramping = false;
  std::vector<Ramp> ramps;
  std::vector<double> working;
  double z[2][4][2] = {};

  void tick() {
    if (!ramping) return;
    bool finished = true;
    for (auto& r : ramps) finished = r.tick() && finished;
    for (size_t i = 0; i < ramps.size(); ++i) working[i] = ramps[i].current;
    if (finished) ramping = false;
  }

  double filter(double x, int c) {
    if (kind == gain) return x * working[0];
    for (int s = 0; s < stages; ++s) {
      double* st = z[c][s];
      if (kind == biquad)
        x = referenceBiquadStep(x, working[0], working[1], working[2], working[3], working[4], st);
      else
        x = referenceFirstOrderStep(x, working[1], working[2], working[0], st[0]);
    }
    return x;
  }

  // End of a block: a channel whose stages in use hold a non-finite value, or
  // nothing above 1e-20, starts from silence.
  void settle(int channels) {
    if (kind == gain) return;
    const int k = kind == biquad ? 2 : 1;
    for (int c = 0; c < channels; ++c) {
      bool finite = true;
      double peak = 0;
      for (int s = 0; s < stages; ++s)
        for (int i = 0; i < k; ++i) {
          finite = finite && std::isfinite(z[c][s][i]);
          peak = std::max(peak, std::fabs(z[c][s][i]));
        }
      if (!finite || peak < 1e-20)
        for (int s = 0; s < stages; ++s)
          for (int i = 0; i < k; ++i) z[c][s][i] = 0.0;
    }
  }
};

int stagesOf(brFilter* f) {
  if (!(f->getFlags() & kFilterUsesStack)) return 1;
  return f->getStack() >= 1 && f->getStack() <= 4 ? f->getStack() : 0;
}

// Everything of a live filter the reference needs, taken when the filter is
// new or its settings changed (the design itself is not under test here).
ReferenceBand snapshot(brFilter* f) {
  ReferenceBand r;
  r.stages = stagesOf(f);
  r.ramping = f->isRamping();
  if (auto* g = dynamic_cast<brGainFilter*>(f)) {
    r.kind = ReferenceBand::gain;
    r.ramps = {copyRamp(g->getRamp())};
    r.working = {g->getFactor()};
  } else if (auto* b = dynamic_cast<brBiquadFilter*>(f)) {
    r.kind = ReferenceBand::biquad;
    for (int i = 0; i < 5; ++i) r.ramps.push_back(copyRamp(b->getRamp(i)));
    for (int c = 0; c < b->getChannelCount() && c < 2; ++c)
      for (int s = 0; s < 4; ++s) {
        r.z[c][s][0] = b->getState1(c, s);
        r.z[c][s][1] = b->getState2(c, s);
      }
  } else if (auto* p = dynamic_cast<brSinglePoleFilter*>(f)) {
    r.kind = ReferenceBand::firstOrder;
    for (int i = 0; i < 3; ++i) r.ramps.push_back(copyRamp(p->getRamp(i)));
    for (int c = 0; c < p->getChannelCount() && c < 2; ++c)
      for (int s = 0; s < 4; ++s) r.z[c][s][0] = p->getState(c, s);
  }
  if (r.kind != ReferenceBand::gain) {
    // Outside a glide the working copy equals the ramp's current value.
    for (const Ramp& ramp : r.ramps) r.working.push_back(ramp.current);
  }
  return r;
}

// A setting changed: the live filter has new glide targets; the reference
// keeps its own current values and state.
void retarget(ReferenceBand& r, brFilter* f) {
  const ReferenceBand fresh = snapshot(f);
  r.ramping = fresh.ramping;
  for (size_t i = 0; i < r.ramps.size(); ++i) {
    r.ramps[i].target = fresh.ramps[i].target;
    r.ramps[i].step = fresh.ramps[i].step;
    r.ramps[i].remaining = fresh.ramps[i].remaining;
  }
}

// Compares the reference's memory with the live filter's, bit for bit.
void expectSameMemory(const ReferenceBand& r, brFilter* f, const std::string& where) {
  const ReferenceBand live = snapshot(f);
  ASSERT_EQ(r.ramps.size(), live.ramps.size()) << where;
  EXPECT_EQ(r.ramping, live.ramping) << where;
  for (size_t i = 0; i < r.ramps.size(); ++i) {
    EXPECT_TRUE(sameBits(r.ramps[i].current, live.ramps[i].current)) << where << " ramp " << i;
    EXPECT_EQ(r.ramps[i].remaining, live.ramps[i].remaining) << where << " ramp " << i;
  }
  for (int c = 0; c < 2; ++c)
    for (int s = 0; s < 4; ++s)
      for (int k = 0; k < 2; ++k)
        EXPECT_TRUE(sameBits(r.z[c][s][k], live.z[c][s][k])) << where << " channel " << c << " stage " << s << " state "
                                                             << k << ": " << r.z[c][s][k] << " vs " << live.z[c][s][k];
}

struct Band {
  int type;
  float frequency, gain, q, bandwidth;
  int stack;  // 1..4
  bool bypass, first, second;
};

// A mix of everything the stage has to keep apart: runs of two-channel
// biquads with different stacks, broken by one-channel bands, a bypassed
// band, a band on no channel, first-order and gain bands.
const Band kBands[] = {
    {0, 1000, 0, 0.71f, 1, 1, false, true, true},       // master gain at unity
    {1, 80, 5, 0.71f, 1.5f, 2, false, true, true},      // peaking, stack 2
    {8, 150, -4, 0.9f, 1, 1, false, true, true},        // low shelf
    {1, 300, 3, 0.71f, 0.7f, 1, false, true, true},     // peaking
    {5, 40, 0, 0.71f, 1, 3, false, true, true},         // 2P highpass, stack 3
    {6, 500, 0, 4, 0.01f, 1, false, true, false},       // band-reject, first channel only
    {1, 700, -6, 0.71f, 1, 4, false, true, true},       // peaking, stack 4
    {7, 900, 0, 0.71f, 2, 2, false, false, true},       // band-pass, second channel only
    {1, 1200, 9, 0.71f, 1, 1, true, true, true},        // bypassed
    {4, 15000, 3, 0.71f, 1, 2, false, true, true},      // 2P lowpass, stack 2
    {2, 12000, 0, 0.71f, 1, 2, false, true, true},      // 1P lowpass, stack 2
    {9, 5000, 2, 0.71f, 1, 1, false, true, true},       // high shelf
    {0, 1000, -2, 0.71f, 1, 1, false, true, true},      // master gain, -2 dB
    {1, 2000, 4, 0.71f, 0.5f, 1, false, false, false},  // on no channel
    {3, 30, 0, 0.71f, 1, 1, false, true, true},         // 1P highpass
    {1, 2500, -3, 0.71f, 1, 3, false, true, true},      // peaking, stack 3
    {1, 3100, 2, 0.71f, 1, 1, false, true, true},      {8, 4000, 1, 0.71f, 1, 2, false, true, true},
    {1, 6000, -5, 0.71f, 1.2f, 1, false, true, true},  {1, 8000, 6, 0.71f, 0.8f, 4, false, true, true},
    {9, 9000, -1, 0.71f, 1, 1, false, true, true},     {1, 11000, 2, 0.71f, 1, 2, false, true, true},
};
constexpr int kBandCount = static_cast<int>(sizeof kBands / sizeof kBands[0]);

struct Case {
  int oversampling;  // parameter 0: 0 (1x) or 1 (2x)
  bool mono;
  bool avx2;
};

// Named as the instantiation names it, so the test's name is the same in every build.
void PrintTo(const Case& c, std::ostream* out) {
  *out << (c.oversampling ? "2x" : "1x") << (c.mono ? " mono" : " stereo") << (c.avx2 ? " AVX2" : " SSE2");
}

class FusedStage : public ::testing::TestWithParam<Case> {
 protected:
  void SetUp() override {
    wasAvx2 = brCpuSwitch::avx2Enabled();
    if (GetParam().avx2 && !brCpuSwitch::processorHasAvx2()) GTEST_SKIP() << "no AVX2 here";
    brCpuSwitch::setAvx2Enabled(GetParam().avx2);
  }
  void TearDown() override { brCpuSwitch::setAvx2Enabled(wasAvx2); }
  bool wasAvx2 = false;
};

TEST_P(FusedStage, WholeEffectMatchesPlainPerSampleLoopsInBandOrder) {
  const Case c = GetParam();
  Engine e;
  e.plain(kParamOversample, static_cast<float>(c.oversampling));
  e.plain(kParamClipType, 0);
  e.plain(kParamMatchFftDelay, 0);
  if (c.mono) e.plain(kParamStereoMode, 2);
  // Band 0 exists from the start (the master gain); configure it and add the rest.
  for (int b = 0; b < kBandCount; ++b) {
    const Band& s = kBands[b];
    e.band(b, kBandType, static_cast<float>(s.type));
    e.band(b, kBandFrequency, s.frequency);
    e.band(b, kBandGain, s.gain);
    e.band(b, kBandQ, s.q);
    e.band(b, kBandBandwidth, s.bandwidth);
    e.band(b, kBandStack, static_cast<float>(s.stack - 1));
    e.band(b, kBandBypass, s.bypass ? 1.0f : 0.0f);
    e.band(b, kBandOnCh1, s.first ? 1.0f : 0.0f);
    e.band(b, kBandOnCh2, s.second ? 1.0f : 0.0f);
  }
  // One step at a time, so each new band glides from the default design.
  for (int n = 2; n <= kBandCount; ++n) e.plain(kParamFilterCount, static_cast<float>(n));
  auto& live = brEQTestAccess::filters(*e.fx);
  ASSERT_EQ(static_cast<int>(live.size()), kBandCount);

  std::vector<ReferenceBand> ref;
  // A band's cross-fade: 5 ms at the processing rate.
  ReferenceBand outgoing;
  int fadePosition = -1;
  const int fadeLength = static_cast<int>(std::lround(44100.0 * (c.oversampling == 1 ? 2 : 1) * 0.005));
  for (brFilter* f : live) ref.push_back(snapshot(f));
  const int factor = c.oversampling == 1 ? 2 : 1;
  std::unique_ptr<brOversampler> over[2];
  for (auto& o : over) o.reset(factor == 2 ? new brOversampler2IIR : new brOversampler);
  // Oversampled, the output limiter's look-ahead follows (no clipping: a delay).
  brPeakLimiter limiter;

  std::mt19937 random(17);
  std::uniform_real_distribution<double> level(-0.9, 0.9);
  const int blocks[] = {512, 1, 37, 64, 300, 2, 512, 128, 5, 700, 64, 64, 256, 3, 512};
  int blockIndex = 0;
  for (int length : blocks) {
    // Settings change between blocks, as under automation: new glides start
    // in the middle of the stream, a stack change silences its band.
    switch (blockIndex) {
      case 1:
        e.band(3, kBandFrequency, 320);
        break;
      case 3:
        e.band(6, kBandGain, -2);
        e.band(15, kBandFrequency, 2600);
        break;
      case 5:
        e.band(9, kBandStack, 0);
        break;
      case 6:
        e.band(12, kBandGain, 1);
        break;
      case 8:
        e.band(1, kBandBandwidth, 1.0f);
        e.band(18, kBandGain, 6);
        break;
      case 10:
        e.band(10, kBandFrequency, 9000);
        break;
      default:
        break;
    }
    for (int b = 0; b < kBandCount; ++b) {
      if (blockIndex == 5 && b == 9) {
        // The stack change cross-fades from the old filter, which goes on
        // as it was, to a new one that starts from silent memories.
        outgoing = ref[b];
        ref[b] = snapshot(live[b]);
        fadePosition = 0;
      } else {
        retarget(ref[b], live[b]);
      }
    }

    // The first blocks are far below audibility, so that the end-of-block
    // settling has memories to clear.
    const double scale = blockIndex < 3 ? 1e-23 : 1.0;
    std::vector<double> l(length), r(length);
    for (int i = 0; i < length; ++i) {
      l[i] = scale * level(random);
      r[i] = scale * level(random);
    }
    // The reference path: input conditioning, upsampling, the bands in
    // order, downsampling.
    std::vector<double> in0 = l, in1 = r;
    if (c.mono)
      for (int i = 0; i < length; ++i) in0[i] = (in1[i] + in0[i]) * 0.5;
    const int channels = c.mono ? 1 : 2;
    const int os = factor * length;
    std::vector<double> up[2] = {std::vector<double>(os), std::vector<double>(os)};
    over[0]->upsampleBlock(in0.data(), up[0].data(), length);
    if (channels == 2) over[1]->upsampleBlock(in1.data(), up[1].data(), length);
    for (int b = 0; b < kBandCount; ++b) {
      const Band& s = kBands[b];
      const bool bypassed = e.fx->getParameterPlain(bandParamIndex(b, kBandBypass)) != 0.0f;
      if (bypassed) continue;
      // Buffers the band filters, each with the state channel it uses.
      std::vector<std::pair<double*, int>> routes;
      if (channels == 1) {
        routes = {{up[0].data(), 0}};
      } else if (s.first && s.second) {
        routes = {{up[0].data(), 0}, {up[1].data(), 1}};
      } else if (s.first) {
        routes = {{up[0].data(), 0}};
      } else if (s.second) {
        routes = {{up[1].data(), 0}};  // the filter's first channel state
      } else {
        continue;
      }
      const bool fading = b == 9 && fadePosition >= 0;
      std::vector<std::vector<double>> before;
      if (fading) {
        // The outgoing filter on a copy of what the band gets.
        for (auto& [buffer, state] : routes) before.emplace_back(buffer, buffer + os);
        for (int i = 0; i < os; ++i) {
          outgoing.tick();
          for (size_t k = 0; k < routes.size(); ++k) before[k][i] = outgoing.filter(before[k][i], routes[k].second);
        }
        if (os > 0) outgoing.settle(static_cast<int>(routes.size()));
      }
      for (int i = 0; i < os; ++i) {
        ref[b].tick();
        for (auto& [buffer, state] : routes) buffer[i] = ref[b].filter(buffer[i], state);
      }
      if (os > 0) ref[b].settle(static_cast<int>(routes.size()));
      if (fading) {
        for (int i = 0; i < os; ++i) {
          const double w = std::min(1.0, static_cast<double>(fadePosition + i + 1) / fadeLength);
          for (size_t k = 0; k < routes.size(); ++k)
            routes[k].first[i] = (1.0 - w) * before[k][i] + w * routes[k].first[i];
        }
        fadePosition += os;
        if (fadePosition >= fadeLength) fadePosition = -1;
      }
    }
    std::vector<double> expectL(length), expectR(length);
    over[0]->downsampleBlock(up[0].data(), expectL.data(), length);
    if (channels == 2)
      over[1]->downsampleBlock(up[1].data(), expectR.data(), length);
    else
      expectR = expectL;
    if (factor > 1) {
      double* limited[2] = {expectL.data(), expectR.data()};
      limiter.process(limited, channels, length, false);
      if (channels == 1) expectR = expectL;
    }

    e.process(l, r, length);
    const std::string where = "block " + std::to_string(blockIndex) + " (" + std::to_string(length) + " samples)";
    for (int i = 0; i < length; ++i) {
      ASSERT_TRUE(sameBits(l[i], expectL[i])) << where << ", left sample " << i << ": " << l[i] << " vs " << expectL[i];
      ASSERT_TRUE(sameBits(r[i], expectR[i])) << where << ", right sample " << i;
    }
    for (int b = 0; b < kBandCount; ++b) expectSameMemory(ref[b], live[b], where + ", band " + std::to_string(b));
    ++blockIndex;
  }
}

INSTANTIATE_TEST_SUITE_P(Paths, FusedStage,
                         ::testing::Values(Case{0, false, true}, Case{1, false, true}, Case{0, true, true},
                                           Case{0, false, false}, Case{1, false, false}, Case{1, true, false}),
                         [](const ::testing::TestParamInfo<Case>& info) {
                           return std::string(info.param.oversampling ? "Oversampled2x" : "HostRate") +
                                  (info.param.mono ? "Mono" : "Stereo") + (info.param.avx2 ? "Avx2" : "Sse2");
                         });

}  // namespace
