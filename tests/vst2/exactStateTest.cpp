// Saving and loading return every plain value bit for bit, at any rate and in
// either order of the host's rate and chunk calls.
#include <cstring>

#include "stateFixture.h"

namespace {

using ExactState = FreshConfig;

uint32_t bitsOf(float v) {
  uint32_t b;
  memcpy(&b, &v, sizeof b);
  return b;
}

// Normalised values a host or editor may store: the ends of every mapping and
// points inside, among them the bandwidths the square law rounds.
const float kHostValues[] = {0.0f, 1.0f, 0.5f, 0.1f, 0.123456f, 0.3520f, 0.7071068f, 0.99999f, 1e-6f, 0.2f};

// Every parameter gets a value from the list, shifted per round so that
// every value reaches every parameter; the band count stays small.
void storeRound(vst2Effect* fx, int round) {
  constexpr int n = sizeof kHostValues / sizeof kHostValues[0];
  for (int i = 0; i < kNumParams; ++i) {
    // The editor-open flag belongs to the instance and is not loaded.
    if (!fx->getParam(i) || i == kParamEditorOpen) continue;
    float v = kHostValues[(i + round) % n];
    if (i == kParamFilterCount) v = 8.0f / 63.0f;
    fx->setParameter(i, v);
  }
}

}  // namespace

TEST_F(ExactState, EveryPlainValueSurvivesSaveAndLoad) {
  for (float rate : {44100.0f, 48000.0f, 96000.0f, 192000.0f}) {
    for (int round = 0; round < 10; ++round) {
      SCOPED_TRACE(testing::Message() << rate << " Hz, round " << round);
      Instance a;
      a.fx->setSampleRate(rate);
      a.fx->resume();
      storeRound(a.fx, round);
      const std::vector<float> before = a.state();
      const bytes saved = a.chunk(true);

      Instance b;
      b.fx->setSampleRate(rate);
      b.fx->resume();
      b.load(saved, true);
      const std::vector<float> after = b.state();
      for (int i = 0; i < kNumParams; ++i)
        ASSERT_EQ(bitsOf(after[i]), bitsOf(before[i]))
            << "parameter " << i << ": " << before[i] << " came back as " << after[i];
      // And the record it saves again is the same, byte for byte.
      EXPECT_EQ(b.chunk(true), saved);
      // A program change out and back, which saves and loads the slot, too.
      b.fx->setProgram(3);
      b.fx->setProgram(0);
      EXPECT_EQ(b.chunk(true), saved);
    }
  }
}

// A session saved at 96 kHz, loaded by a host that sets the rate before the
// chunk and by one that sets it after (the instance still at its 44.1 kHz
// start): every value comes back, also the bands above 0.48 x 44.1 kHz.
TEST_F(ExactState, HigherRateSessionLoadsInEitherCallOrder) {
  Instance a;
  a.fx->setSampleRate(96000.0f);
  a.fx->resume();
  a.setPlain(kParamFilterCount, 4);
  a.setBand(1, kBandType, 1);  // peaking
  a.setBand(1, kBandFrequency, 40000);
  a.setBand(1, kBandGain, 9);
  a.setBand(2, kBandFrequency, 30000);
  a.setBand(3, kBandFrequency, 200);
  a.setPlain(kParamFreqMin, 25000);
  a.setPlain(kParamFreqMax, 45000);
  const std::vector<float> saved = a.state();
  ASSERT_GT(saved[bandParamIndex(1, kBandFrequency)], 39990.0f);
  const bytes preset = a.chunk(true);
  const bytes bank = a.chunk(false);

  for (bool rateFirst : {true, false}) {
    for (bool isPreset : {true, false}) {
      SCOPED_TRACE(testing::Message() << (rateFirst ? "rate, then chunk" : "chunk, then rate")
                                      << (isPreset ? ", preset" : ", bank"));
      vst2Effect* fx = createEffectInstance(&quietHost);
      ASSERT_NE(fx, nullptr);
      const bytes& data = isPreset ? preset : bank;
      auto load = [&] {
        fx->setChunk(const_cast<unsigned char*>(data.data()), static_cast<VstInt32>(data.size()), isPreset);
      };
      if (rateFirst) {
        fx->setSampleRate(96000.0f);
        load();
      } else {
        load();
        fx->setSampleRate(96000.0f);
      }
      fx->resume();
      for (int i = 0; i < kNumParams; ++i) {
        ASSERT_EQ(bitsOf(fx->getParameterPlain(i)), bitsOf(saved[i]))
            << "parameter " << i << ": " << saved[i] << " came back as " << fx->getParameterPlain(i);
        ASSERT_LE(fx->getParameter(i), 1.0f) << "parameter " << i;
      }
      // The 40 kHz band is where it was saved: its peak, not a shelf at 21 kHz.
      float at[2] = {40000.0f, 21168.0f};
      int count = 2;
      fx->fetchFilterGains(1, at, &count);
      ASSERT_EQ(count, 2);
      EXPECT_NEAR(at[0], 9.0f, 0.05f);
      EXPECT_LT(at[1], 6.0f);
      delete fx;
    }
  }
}
