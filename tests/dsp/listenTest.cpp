// Listening to a band: what is heard (the band's region on its channels), at
// every factor and stereo mode, at any block size, and that nothing of it is
// saved or reaches the host.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "tests/dsp/engineFixture.h"

namespace {

constexpr double kRate = 44100.0;
enum : int { kPeakingType = 1, kHighPass2 = 5, kNotchType = 6, kBandPassType = 7, kLowShelfType = 8 };

// Level in dB, on each channel, of a sine (left = sign[0] x, right = sign[1] x)
// through the engine once it has settled.
struct Levels {
  double db[2];
};
Levels sineLevels(Engine& e, double frequency, const double sign[2] = nullptr) {
  const int settle = static_cast<int>(kRate * 0.25), measure = static_cast<int>(kRate * 0.25);
  std::vector<double> l(settle + measure), r(settle + measure);
  for (size_t i = 0; i < l.size(); ++i) {
    const double x = 0.1 * std::sin(2 * M_PI * frequency * static_cast<double>(i) / kRate);
    l[i] = (sign ? sign[0] : 1.0) * x;
    r[i] = (sign ? sign[1] : 1.0) * x;
  }
  e.process(l, r, 512);
  Levels out{};
  for (int c = 0; c < 2; ++c) {
    const auto& y = c == 0 ? l : r;
    double energy = 0;
    for (int i = settle; i < settle + measure; ++i) energy += y[i] * y[i];
    out.db[c] = 10 * std::log10(energy / measure + 1e-30) - 20 * std::log10(0.1 / std::sqrt(2.0));
  }
  return out;
}

struct Region {
  const char* name;
  int type;
  float frequency, q, bandwidth;
  double inside;
  std::vector<double> outside;
};

const Region kRegions[] = {
    {"peaking 1 kHz, 1 octave", kPeakingType, 1000, 0.71f, 1.0f, 1000, {125, 8000}},
    {"band-pass 2 kHz, Q 4", kBandPassType, 2000, 4.0f, 1.0f, 2000, {250, 16000}},
    {"band-reject 500 Hz, 2 octaves", kNotchType, 500, 0.71f, 2.0f, 500, {40, 6000}},
    {"low shelf 200 Hz", kLowShelfType, 200, 0.71f, 1.0f, 60, {2000}},
    {"high-pass 4 kHz", kHighPass2, 4000, 0.71f, 1.0f, 12000, {400}},
};

// A band at +9 dB (so that what is heard is plainly not the bank's output).
int addListenedBand(Engine& e, const Region& r) { return e.addBand(r.type, r.frequency, 9.0f, r.q, r.bandwidth); }

}  // namespace

TEST(Listening, OnlyTheBandsRegionIsHeard) {
  for (const Region& r : kRegions) {
    SCOPED_TRACE(r.name);
    Engine e(static_cast<float>(kRate));
    e.fx->setListenBand(addListenedBand(e, r));
    const double inside = sineLevels(e, r.inside).db[0];
    EXPECT_NEAR(inside, 0.0, 1.5) << "inside the region";
    for (double f : r.outside) {
      const double level = sineLevels(e, f).db[0];
      printf("listening %s: %+.2f dB inside, %.1f dB at %g Hz\n", r.name, inside, level, f);
      EXPECT_LE(level, inside - 30.0) << f << " Hz";
    }
  }
}

TEST(Listening, WorksAtEveryFactorAndStereoMode) {
  const Region& peak = kRegions[0];
  const double same[2] = {1, 1}, opposite[2] = {1, -1}, leftOnly[2] = {1, 0};
  for (int oversampling : {0, 1, 2})
    for (int stereo : {kStereoLeftRight, kStereoMidSide, kStereoMono}) {
      SCOPED_TRACE(std::to_string(1 << oversampling) + "x, stereo mode " + std::to_string(stereo));
      Engine e(static_cast<float>(kRate));
      e.plain(kParamOversample, static_cast<float>(oversampling));
      e.plain(kParamStereoMode, static_cast<float>(stereo));
      const int band = addListenedBand(e, peak);
      // On the first channel alone (L or M; in mono the one channel).
      e.band(band, kBandOnCh2, 0);
      e.fx->setListenBand(band);
      const Levels centre = sineLevels(e, 1000, stereo == kStereoMidSide ? same : leftOnly);
      const Levels far = sineLevels(e, 8000, stereo == kStereoMidSide ? same : leftOnly);
      if (stereo == kStereoLeftRight) {
        EXPECT_NEAR(centre.db[0], 0.0, 1.5);
        EXPECT_LE(far.db[0], -30.0);
        EXPECT_LE(sineLevels(e, 1000, same).db[1], -100.0) << "the channel the band is not on is silent";
      } else if (stereo == kStereoMidSide) {
        // Mid alone (L = R) is heard on both sides; side alone is not.
        for (int c = 0; c < 2; ++c) EXPECT_NEAR(centre.db[c], 0.0, 1.5);
        for (int c = 0; c < 2; ++c) EXPECT_LE(far.db[c], -30.0);
        const Levels side = sineLevels(e, 1000, opposite);
        for (int c = 0; c < 2; ++c) EXPECT_LE(side.db[c], -100.0);
      } else {
        // Mono hears the mix of both inputs, half of the left alone.
        for (int c = 0; c < 2; ++c) EXPECT_NEAR(centre.db[c], -6.02, 1.5);
        for (int c = 0; c < 2; ++c) EXPECT_LE(far.db[c], -36.0);
      }
    }
}

namespace {

std::vector<double> noise(size_t n, unsigned seed) {
  std::mt19937 random(seed);
  std::uniform_real_distribution<double> d(-0.3, 0.3);
  std::vector<double> x(n);
  for (double& v : x) v = d(random);
  return x;
}

// Noise through an engine with two bands, block by block; `between` runs
// before the block holding sample `at`.
std::vector<double> render(int block, int oversampling, size_t at, const std::function<void(Engine&)>& between) {
  Engine e(static_cast<float>(kRate), block);
  e.plain(kParamOversample, static_cast<float>(oversampling));
  e.addBand(kPeakingType, 700, 6, 0.71f, 1.5f);
  e.addBand(kLowShelfType, 150, -4);
  std::vector<double> l = noise(44100, 3), r = noise(44100, 4);
  bool done = false;
  for (size_t start = 0; start < l.size(); start += static_cast<size_t>(block)) {
    if (!done && start + static_cast<size_t>(block) > at) {
      between(e);
      done = true;
    }
    const int n = static_cast<int>(std::min<size_t>(static_cast<size_t>(block), l.size() - start));
    double* io[2] = {l.data() + start, r.data() + start};
    e.fx->processDoubleReplacing(io, io, n);
  }
  l.insert(l.end(), r.begin(), r.end());
  return l;
}

}  // namespace

TEST(Listening, SameOutputAtAnyBlockSize) {
  // Listening from the start: the fades and the band-pass's updates count
  // samples, not blocks.
  for (int oversampling : {0, 2}) {
    SCOPED_TRACE(std::to_string(1 << oversampling) + "x");
    const auto listen = [](Engine& e) { e.fx->setListenBand(1); };
    const std::vector<double> reference = render(512, oversampling, 0, listen);
    for (int block : {1, 37, 4096}) EXPECT_EQ(render(block, oversampling, 0, listen), reference) << block;
  }
}

TEST(Listening, ABandThatDoesNotExistIsNotHeardAndEndingLeavesNoTrace) {
  const auto never = [](Engine&) {};
  const std::vector<double> plain = render(256, 0, 0, never);
  // Band 5 of two: nothing changes, bit for bit.
  EXPECT_EQ(render(256, 0, 0, [](Engine& e) { e.fx->setListenBand(5); }), plain);
  // Listening switched on and off again before a block ran.
  EXPECT_EQ(render(256, 0, 0,
                   [](Engine& e) {
                     e.fx->setListenBand(0);
                     e.fx->setListenBand(-1);
                   }),
            plain);
}

TEST(Listening, IsNeverSavedNorReportedToTheHost) {
  Engine quiet(static_cast<float>(kRate)), listening(static_cast<float>(kRate));
  for (Engine* e : {&quiet, &listening}) addListenedBand(*e, kRegions[0]);
  RecordingHost::clear();
  listening.fx->setListenBand(0);
  for (Engine* e : {&quiet, &listening}) {
    std::vector<double> l = noise(8192, 5), r = noise(8192, 6);
    e->process(l, r, 512);
  }
  {
    std::lock_guard<std::mutex> hold(RecordingHost::lock);
    EXPECT_TRUE(RecordingHost::automation.empty());
  }
  for (bool preset : {true, false}) {
    void* a = nullptr;
    void* b = nullptr;
    const VstInt32 sizeA = quiet.fx->getChunk(&a, preset), sizeB = listening.fx->getChunk(&b, preset);
    ASSERT_EQ(sizeA, sizeB);
    EXPECT_EQ(std::vector<unsigned char>(static_cast<unsigned char*>(a), static_cast<unsigned char*>(a) + sizeA),
              std::vector<unsigned char>(static_cast<unsigned char*>(b), static_cast<unsigned char*>(b) + sizeB));
  }
  for (int i = 0; i < kNumParams; ++i) EXPECT_EQ(quiet.fx->getParameter(i), listening.fx->getParameter(i)) << i;
  // A state loaded, or a program chosen, leaves the listening as it was.
  listening.fx->setProgram(2);
  EXPECT_EQ(listening.fx->getListenBand(), 0);
}
