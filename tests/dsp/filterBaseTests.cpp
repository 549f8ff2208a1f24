// Settings, glides and the bookkeeping every filter shares.
#include <gtest/gtest.h>

#include <cstring>
#include <typeinfo>

#include "filterTestSupport.h"
#include "tests/support/mathsTolerance.h"

using namespace filtertest;

TEST(FilterTypes, NamesFlagsAndFreshInstances) {
  struct Row {
    const char* name;
    uint32_t flags;
  };
  const Row rows[] = {{"Master Gain", 0x18004}, {"Peaking EQ", 0xD},       {"1P Lowpass", 0x8}, {"1P Highpass", 0x8},
                      {"2P Lowpass", 0x20000C}, {"2P Highpass", 0x10000C}, {"Bandreject", 0x2}, {"Bandpass", 0x9},
                      {"Low Shelf", 0x1000E},   {"High Shelf", 0x2000E}};
  auto types = allTypes();
  ASSERT_EQ(types.size(), std::size(rows));
  for (size_t i = 0; i < types.size(); ++i) {
    SCOPED_TRACE(rows[i].name);
    brFilter& proto = *types[i];
    EXPECT_STREQ(proto.getName(), rows[i].name);
    EXPECT_EQ(proto.getFlags(), rows[i].flags);

    // A used prototype still yields a fresh object with every default.
    proto.init(96000.0, 2);
    proto.setValues(123.0, -3.0, 2.0, 0.5);
    proto.setStack(3);
    FilterPtr fresh(proto.newInstance());
    ASSERT_NE(fresh, nullptr);
    // typeid on the dereferenced objects compares their dynamic classes, so a copy of a base class
    // would fail here.
    EXPECT_EQ(typeid(*fresh), typeid(proto));
    // Bandreject is the one type with its own defaults for Q and bandwidth.
    const bool notch = std::strcmp(rows[i].name, "Bandreject") == 0;
    EXPECT_EQ(fresh->getFrequency(), 1000.0);
    EXPECT_EQ(fresh->getGain(), 6.0);
    EXPECT_EQ(fresh->getQ(), notch ? 8.0 : 0.71);
    EXPECT_EQ(fresh->getBandwidth(), notch ? 0.01 : 1.0);
    EXPECT_EQ(fresh->getSampleRate(), 44100.0);
    EXPECT_EQ(fresh->getStack(), 1);
  }
  brBiquadFilter biquad;
  brSinglePoleFilter singlePole;
  // Used directly, these two have no name, and brBiquadFilter makes no instance: newInstance can
  // return null.
  EXPECT_EQ(biquad.getName(), nullptr);
  EXPECT_EQ(biquad.getFlags(), 0u);
  EXPECT_EQ(biquad.newInstance(), nullptr);
  EXPECT_EQ(singlePole.getName(), nullptr);
  EXPECT_EQ(singlePole.getFlags(), kFilterUsesStack);
}

// Counts design updates and records the order init calls things in.
class ProbePeak : public brPeakingEq {
 public:
  int updates = 0;
  // Each override writes its word before calling the base method, so a call made from inside
  // another one appears after its caller.
  std::string calls;
  void setChannelCount(int n) override {
    calls += "channels ";
    brPeakingEq::setChannelCount(n);
  }
  void setSampleRate(double rate) override {
    calls += "rate ";
    brPeakingEq::setSampleRate(rate);
  }
  void reset() override {
    calls += "reset ";
    brPeakingEq::reset();
  }
  void updateCoefficients() override {
    ++updates;
    calls += "update ";
    brPeakingEq::updateCoefficients();
  }
};

TEST(FilterSettings, InitCallsInOrder) {
  ProbePeak f;
  f.init(48000.0, 2);
  EXPECT_EQ(f.calls, "channels reset rate update reset update ");
  EXPECT_EQ(f.getChannelCount(), 2);
  EXPECT_EQ(f.getSampleRate(), 48000.0);
  // No glide is left running after init: the design is already in place.
  for (int i = 0; i < 5; ++i) EXPECT_EQ(f.getRamp(i).remaining, 0);
}

TEST(FilterSettings, SettersUpdateOnlyOnChange) {
  ProbePeak f;
  f.init(48000.0, 2);
  struct Row {
    const char* what;
    std::function<void(double)> set;
    // The value the setting has after init; setting it again must not count as a change.
    double current;
  };
  const Row rows[] = {{"frequency", [&](double v) { f.setFrequency(v); }, 1000.0},
                      {"gain", [&](double v) { f.setGain(v); }, 6.0},
                      {"bandwidth", [&](double v) { f.setBandwidth(v); }, 1.0},
                      {"Q", [&](double v) { f.setQ(v); }, 0.71},
                      {"stack", [&](double v) { f.setStack(static_cast<int>(v)); }, 1.0}};
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    settle(f);
    f.updates = 0;
    r.set(r.current);
    EXPECT_EQ(f.updates, 0);
    EXPECT_FALSE(f.isRamping());
    r.set(r.current + 1.0);
    EXPECT_EQ(f.updates, 1);
    EXPECT_TRUE(f.isRamping());
    // Puts the default back, because the setValues checks after the loop compare against the
    // defaults.
    r.set(r.current);
  }

  settle(f);
  f.updates = 0;
  f.setValues(1000.0, 6.0, 0.71, 1.0);
  EXPECT_EQ(f.updates, 0);
  f.setValues(1000.0, 6.0, 0.71, 2.0);
  EXPECT_EQ(f.updates, 1);
  EXPECT_EQ(f.getBandwidth(), 2.0);
  // The arguments are frequency, gain, Q and bandwidth, in that order. All four change here, yet
  // the design is computed once.
  f.setValues(500.0, -2.0, 3.0, 0.5);
  EXPECT_EQ(f.updates, 2);
  EXPECT_EQ(f.getFrequency(), 500.0);
  EXPECT_EQ(f.getGain(), -2.0);
  EXPECT_EQ(f.getQ(), 3.0);
  EXPECT_EQ(f.getBandwidth(), 0.5);

  // The rate is stored and applied without comparing.
  f.updates = 0;
  f.setSampleRate(48000.0);
  EXPECT_EQ(f.updates, 1);
}

TEST(FilterSettings, NewStackRecomputesThenSilences) {
  ProbePeak f;
  f.init(48000.0, 2);
  f.setGain(12.0);
  Channels x = noise(2, 256, 1);
  process(f, x, 64);
  // Without sound in the filter memories the zero checks below would prove nothing.
  ASSERT_NE(f.getState1(0, 0), 0.0);
  f.calls.clear();
  f.setStack(2);
  EXPECT_EQ(f.calls, "update reset ");
  // The second index runs past the new stack of 2, so memories beyond the stages in use are
  // checked as well.
  for (int c = 0; c < 2; ++c)
    for (int s = 0; s < 4; ++s) {
      EXPECT_EQ(f.getState1(c, s), 0.0);
      EXPECT_EQ(f.getState2(c, s), 0.0);
    }
  // reset cut the glide short: the design for 6 dB per stage is in place.
  EXPECT_EQ(f.getRamp(0).remaining, 0);
  float v = 1000.0f;
  int one = 1;
  f.getResponse(&v, &one);
  // getResponse has replaced the frequency with the gain in dB there. 1000 Hz is the centre of the
  // band, where two stages of 6 dB add up to 12.
  EXPECT_NEAR(v, 12.0, 1e-4);
}

TEST(FilterRamp, LandsExactlyOnTargetAfterSteps) {
  for (int steps : {1, 2, 7, 100}) {
    SCOPED_TRACE(steps);
    brRamp r;
    r.setSteps(steps);
    // Starting at rest at 0.3, the way to -0.7 is -1.0, split evenly: with 100 steps a tick moves
    // by -0.01.
    r.current = r.target = 0.3;
    r.retarget(-0.7);
    for (int t = 1; t < steps; ++t) {
      // tick reports whether the target has been reached: false up to the last step, then true,
      // also on further ticks. With one step this loop does not run at all.
      EXPECT_FALSE(r.tick());
      EXPECT_NEAR(r.current, 0.3 - 1.0 * t / steps, 1e-14);
    }
    EXPECT_TRUE(r.tick());
    // Compared exactly, since adding a rounded step over and over could miss the target by a tiny
    // amount.
    EXPECT_EQ(r.current, -0.7);
    EXPECT_TRUE(r.tick());
    EXPECT_EQ(r.current, -0.7);
  }
  brRamp r;
  // Fewer than one step counts as one, which keeps the division by the step count defined and
  // makes the change in a single tick.
  r.setSteps(0);
  EXPECT_EQ(r.steps, 1);
  r.setSteps(-5);
  EXPECT_EQ(r.steps, 1);
}

TEST(FilterRamp, RetargetMidwayContinuesFromPointReached) {
  brRamp r;
  r.current = r.target = 1.0;
  r.retarget(2.0);
  // The default length is 100 steps, so 40 ticks reach about 1.4 and leave 60.
  for (int t = 0; t < 40; ++t) r.tick();
  const double reached = r.current;
  r.retarget(2.0);  // same target: the ramp in progress goes on
  EXPECT_EQ(r.remaining, 60);
  // A different target starts a full length again from the point reached: from about 1.4 to 0 in
  // 100 steps of roughly -0.014.
  r.retarget(0.0);
  EXPECT_EQ(r.current, reached);
  EXPECT_EQ(r.remaining, 100);
  EXPECT_EQ(r.step, (0.0 - reached) / 100);
}

TEST(FilterRamp, SmoothingStepsSetGlideLengthOfEveryFamily) {
  for (auto& f : allTypes()) {
    SCOPED_TRACE(f->getName());
    f->init(48000.0, 1);
    for (int steps : {0, -3, 10}) {
      f->setSmoothingSteps(steps);
      settle(*f);
      // Both settings change because not every type reacts to both: Master Gain has a flat curve
      // without a frequency. Two changes before the first tick still share one glide length.
      f->setGain(f->getGain() + 1.0);
      f->setFrequency(f->getFrequency() * 1.5);
      const int expected = steps > 0 ? steps : 1;
      for (int t = 0; t < expected; ++t) {
        EXPECT_TRUE(f->isRamping());
        f->tickSmoothing();
      }
      EXPECT_FALSE(f->isRamping()) << "steps " << steps;
    }
  }
}

// The curve drawn during a glide already shows the final response.
TEST(FilterRamp, ResponseReadsTargets) {
  for (auto& f : allTypes()) {
    SCOPED_TRACE(f->getName());
    f->init(48000.0, 1);
    f->setValues(300.0, 9.0, 1.5, 0.7);
    std::vector<float> during = {50.0f, 300.0f, 2000.0f, 15000.0f};
    // Copied now, because getResponse overwrites the frequencies it is given.
    std::vector<float> after = during;
    int n = static_cast<int>(during.size());
    f->getResponse(during.data(), &n);
    settle(*f);
    f->getResponse(after.data(), &n);
    EXPECT_EQ(during, after);
  }
}

// A short move glides the coefficients straight to the new design; a long
// one walks the settings in steps, each step a straight glide between two
// neighbouring designs. A new setting in the middle of either continues from
// the point reached; the coefficients never jump and land exactly on the
// design of the final settings.
TEST(FilterRamp, FrequencyTwiceWithinOneGlideNeverJumps) {
  brLowShelfFilter f;
  f.init(48000.0, 1);
  f.setGain(-10.0);
  settle(f);
  f.setFrequency(1500.0);  // under an octave: one straight glide
  EXPECT_EQ(f.glideSteps(), 1);
  for (int i = 0; i < 5; ++i) EXPECT_EQ(f.getRamp(i).remaining, 100);
  settle(f);

  f.setFrequency(200.0);
  EXPECT_EQ(f.glideSteps(), 3);  // 2.9 octaves
  for (int t = 0; t < 30; ++t) f.tickSmoothing();
  double previous[5];
  for (int i = 0; i < 5; ++i) previous[i] = f.getRamp(i).current;
  f.setFrequency(5000.0);
  EXPECT_EQ(f.glideSteps(), 3);  // from the first step's end, 767 Hz, 2.7 octaves
  double largest[5] = {};
  int ticks = 0;
  for (; f.isRamping() && ticks < 100000; ++ticks) {
    f.tickSmoothing();
    for (int i = 0; i < 5; ++i) {
      largest[i] = std::max(largest[i], std::fabs(f.getRamp(i).current - previous[i]));
      previous[i] = f.getRamp(i).current;
    }
  }
  // Three steps of 1 ms each.
  EXPECT_EQ(ticks, 3 * 48);

  brLowShelfFilter direct;
  direct.init(48000.0, 1);
  direct.setValues(5000.0, -10.0, f.getQ(), f.getBandwidth());
  settle(direct);
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(f.getRamp(i).current, direct.getRamp(i).current) << "coefficient " << i;
    // No tick moves a coefficient by more than a step's share of its way.
    EXPECT_LT(largest[i], 0.05 * std::max(1.0, std::fabs(direct.getRamp(i).current))) << "coefficient " << i;
  }
}

// The walk reads the settings the type designs from: the notch walks for a
// far Q, not for a far gain, which it does not read; a reset lands at once.
TEST(FilterRamp, WalkFollowsTheSettingsTheTypeReads) {
  brNotchFilter notch;
  notch.init(44100.0, 1);
  settle(notch);
  notch.setGain(-40.0);
  EXPECT_EQ(notch.glideSteps(), 1);
  settle(notch);
  notch.setQ(0.1);  // 6.3 octaves below 8
  EXPECT_EQ(notch.glideSteps(), 7);
  EXPECT_EQ(notch.glideLength(), 7 * 44);
  notch.reset();
  EXPECT_EQ(notch.glideSteps(), 1);
  brNotchFilter direct;
  direct.init(44100.0, 1);
  direct.setQ(0.1);
  settle(direct);
  for (int i = 0; i < 5; ++i) EXPECT_EQ(notch.getRamp(i).current, direct.getRamp(i).current);
}

// Master Gain 0 dB -> -40 dB: the factor falls linearly from 1.0 to 0.01 in
// 100 samples; a new target half-way continues from the point reached.
TEST(FilterRamp, MasterGainFadesLinearly) {
  brGainFilter f;
  f.init(44100.0, 2);
  f.setGain(0.0);
  // With an input of 1.0 the output is the gain factor itself. 100 samples cover the whole glide,
  // so the next part starts at rest.
  Channels x(2, std::vector<double>(100, 1.0));
  process(f, x, 100);
  EXPECT_EQ(x[0].back(), 1.0);

  f.setGain(-40.0);
  x.assign(2, std::vector<double>(150, 1.0));
  // Blocks of 64 put the end of the glide, sample 100, inside the second block, so the glide has
  // to carry over a block boundary.
  process(f, x, 64);
  // The factor moves before it is applied, so the first sample is already one step down: 1 -
  // 0.0099 = 0.9901.
  for (int i = 0; i < 99; ++i) EXPECT_NEAR(x[0][i], 1.0 - 0.99 * (i + 1) / 100.0, 1e-12) << i;
  EXPECT_MATHS_EQ(x[0][99], std::pow(10.0, -2.0));
  EXPECT_MATHS_EQ(x[0][149], std::pow(10.0, -2.0));
  EXPECT_EQ(x[0], x[1]);
  EXPECT_FALSE(f.isRamping());

  // Restart half-way: 0.01 -> +6 dB, then after 50 samples -> -20 dB.
  f.setGain(6.0);
  x.assign(1, std::vector<double>(50, 1.0));
  process(f, x, 50);
  const double reached = x[0].back();
  // 50 of 100 steps lead half of the way from 0.01 to 1.9953, to about 1.0026.
  EXPECT_NEAR(reached, 0.01 + (std::pow(10.0, 0.05 * 6.0) - 0.01) / 2.0, 1e-12);
  f.setGain(-20.0);
  x.assign(1, std::vector<double>(100, 1.0));
  process(f, x, 37);
  // -20 dB is a factor of 0.1, so a step is about (0.1 - 1.0026) / 100 = -0.009.
  const double step = (0.1 - reached) / 100.0;
  EXPECT_NEAR(x[0][0], reached + step, 1e-12);
  for (int i = 1; i < 99; ++i) EXPECT_NEAR(x[0][i] - x[0][i - 1], step, 1e-12);
  EXPECT_EQ(x[0][99], std::pow(10.0, -1.0));

  // +6 dB once the glide has ended, and a flat curve at the set gain.
  f.setGain(6.0);
  x.assign(1, std::vector<double>(200, 1.0));
  process(f, x, 200);
  EXPECT_EQ(x[0].back(), std::pow(10.0, 0.05 * 6.0));
  EXPECT_NEAR(x[0].back(), 1.9953, 1e-4);
  std::vector<float> hz = {20.0f, 1000.0f, 20000.0f};
  int n = 3;
  f.getResponse(hz.data(), &n);
  for (float v : hz) EXPECT_EQ(v, 6.0f);
}

// A reset does not cut a gain glide short: the gain keeps no state.
TEST(FilterRamp, MasterGainResetKeepsGlide) {
  brGainFilter f;
  f.init(44100.0, 1);
  f.setGain(-40.0);
  f.tickSmoothing();
  f.reset();
  EXPECT_TRUE(f.isRamping());
  // One of the 100 steps was taken before the reset, and the other 99 are still to come.
  EXPECT_EQ(f.getRamp().remaining, 99);
}

// A new band glides from the default design to its real one.
TEST(FilterRamp, NewBandGlidesFromDefaults) {
  brGainFilter g;
  g.init(44100.0, 1);
  // Other than the peaking filter above, whose ramps rest after init, the gain starts at factor 1
  // with its default of 6 dB as the target.
  EXPECT_EQ(g.getFactor(), 1.0);
  EXPECT_EQ(g.getRamp().target, std::pow(10.0, 0.05 * 6.0));
  g.setGain(-6.0);
  EXPECT_EQ(g.getRamp().current, 1.0);

  br6dbLowpassFilter lp;
  lp.init(44100.0, 1);
  const double fromB0 = lp.getRamp(1).current;
  // The one-pole design at the default 1000 Hz: 1 - exp(-0.1425) is about 0.133.
  EXPECT_EQ(fromB0, 1.0 - std::exp(-2.0 * std::numbers::pi * 1000.0 / 44100.0));
  lp.setFrequency(100.0);
  // A new frequency moves only the target; the coefficient in use stays until the next tick.
  EXPECT_EQ(lp.getRamp(1).current, fromB0);
  EXPECT_EQ(lp.getRamp(1).remaining, 100);
}
