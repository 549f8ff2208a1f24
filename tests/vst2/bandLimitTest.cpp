// Where a band's frequency reaches its filter it is limited by the rate that
// filter runs at (host rate x oversampling), not by the host-rate range.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "engine/brPlugParam.h"
#include "formats/vst2/vst2Effect.h"
#include "tests/support/effectInstance.h"

namespace {

void setPlain(vst2Effect* fx, int index, float plain) {
  fx->setParameter(index, fx->getParam(index)->toNormalized(plain));
}

// An instance whose band 1 is a +9 dB peaking band at `frequency` (stored as
// is, as a record may hold it), running at `rate` with an oversampling choice.
vst2Effect* withPeakingBand(float rate, int oversampleChoice, float frequency) {
  vst2Effect* fx = createEffectInstance(&quietHost);
  fx->setSampleRate(rate);
  fx->resume();
  setPlain(fx, kParamOversample, static_cast<float>(oversampleChoice));
  setPlain(fx, kParamFilterCount, 2);
  setPlain(fx, bandParamIndex(1, kBandType), 1);
  setPlain(fx, bandParamIndex(1, kBandGain), 9);
  fx->getParam(bandParamIndex(1, kBandFrequency))->setPlainValue(frequency);
  fx->resume();
  return fx;
}

float filterGainAt20k(vst2Effect* fx) {
  float at[1] = {20000.0f};
  int count = 1;
  fx->fetchFilterGains(1, at, &count);
  EXPECT_EQ(count, 1);
  return at[0];
}

// Output over input level of a 20 kHz sine, in dB, after the path settled.
double renderedGainAt20k(vst2Effect* fx, double rate) {
  const int block = 512, blocks = 80;
  std::vector<double> l(block), r(block);
  double in2 = 0, out2 = 0;
  long n = 0;
  for (int b = 0; b < blocks; ++b) {
    for (int i = 0; i < block; ++i, ++n) l[i] = r[i] = 0.25 * std::sin(2 * M_PI * 20000.0 * n / rate);
    const std::vector<double> x = l;
    double* io[2] = {l.data(), r.data()};
    fx->processDoubleReplacing(io, io, block);
    if (b < blocks / 2) continue;
    for (int i = 0; i < block; ++i) {
      in2 += x[i] * x[i];
      out2 += l[i] * l[i];
    }
  }
  return 10 * std::log10(out2 / in2);
}

}  // namespace

TEST(BandLimit, FrequencyLimitFollowsTheFiltersOwnRate) {
  // Each band is set at 96 kHz; the host then moves to 44.1 kHz and resumes.
  // The filter must behave as the same band on an instance that runs at the
  // processing rate without oversampling, at `reachedFrequency`.
  struct Case {
    const char* what;
    int oversampleChoice;
    float bandFrequency;
    float reachedFrequency;
  };
  const Case cases[] = {
      {"1x: limited at 0.48 x 44.1 kHz", 0, 25000.0f, 0.48f * 44100.0f},
      {"2x: 25 kHz stays 25 kHz", 1, 25000.0f, 25000.0f},
      {"4x: 25 kHz stays 25 kHz", 2, 25000.0f, 25000.0f},
      {"4x: far above, limited at 0.48 x 176.4 kHz", 2, 1e9f, 0.48f * 44100.0f * 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    vst2Effect* fx = withPeakingBand(96000.0f, c.oversampleChoice, c.bandFrequency);
    fx->setSampleRate(44100.0f);
    fx->resume();
    const int factor = fx->getOversamplingFactor();
    ASSERT_EQ(factor, 1 << c.oversampleChoice);
    vst2Effect* reference = withPeakingBand(44100.0f * factor, 0, c.reachedFrequency);
    EXPECT_NEAR(filterGainAt20k(fx), filterGainAt20k(reference), 1e-3);
    delete reference;
    delete fx;
  }
}

TEST(BandLimit, RenderedLevelAt4xAfterTheRateFell) {
  vst2Effect* fx = withPeakingBand(96000.0f, 2, 25000.0f);
  fx->setSampleRate(44100.0f);
  fx->resume();
  // The band's own +6.38 dB; the way up and down is flat within 0.05 dB.
  EXPECT_NEAR(renderedGainAt20k(fx, 44100.0), 6.43, 0.03);
  delete fx;
}
