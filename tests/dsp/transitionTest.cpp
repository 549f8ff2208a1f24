// A change between two blocks (a band deleted or retyped, a program or chunk
// loaded, the count, oversampling, stereo mode or sample rate changed) must
// not burst, click or jump: right after it the output stays within what the
// old and the new settings produce when they have been running all along.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "engineFixture.h"
#include "os/brNumeric.h"
#include "tests/support/noise.h"

namespace {

constexpr float kRate = 44100.0f;
constexpr int kBlock = 512;
constexpr int kBeforeBlocks = 44;  // about 0.5 s at 44.1 kHz
constexpr int kBeforeFrames = kBeforeBlocks * kBlock;
constexpr double kWindowSeconds = 0.2;
constexpr int kPeaking = 1;  // prototype order: Master Gain, Peaking EQ, ...
constexpr int kLowShelf = 8;

struct Noise {
  std::vector<double> left, right;
};

// Fixed white noise, independent per channel (so that M-S differs from L-R).
Noise makeNoise(size_t frames) {
  WhiteNoise source(20240611u, 0.25);
  Noise n{std::vector<double>(frames), std::vector<double>(frames)};
  for (size_t i = 0; i < frames; ++i) {
    n.left[i] = source.next();
    n.right[i] = source.next();
  }
  return n;
}

// Bands 0..count-1 as peaking bands at seeded frequencies with ±3 dB.
void setPeakingBands(Engine& e, int count, unsigned seed = 7u) {
  std::mt19937 random(seed);
  std::uniform_real_distribution<float> octave(0.0f, 9.5f);  // 30 Hz .. 20 kHz
  for (int b = 0; b < count; ++b) {
    e.band(b, kBandType, kPeaking);
    e.band(b, kBandFrequency, 30.0f * std::pow(2.0f, octave(random)));
    e.band(b, kBandGain, (random() & 1u) ? 3.0f : -3.0f);
    e.band(b, kBandQ, 0.71f);
    e.band(b, kBandBandwidth, 1.0f);
  }
  e.plain(kParamFilterCount, static_cast<float>(count));
}

// An engine fed the noise block by block from the start; keeps its output.
struct Rendering {
  Engine engine{kRate, kBlock};
  std::vector<double> left, right;
  size_t done = 0;

  void feed(const Noise& noise, size_t frames) {
    left.resize(done + frames);
    right.resize(done + frames);
    std::copy_n(noise.left.begin() + done, frames, left.begin() + done);
    std::copy_n(noise.right.begin() + done, frames, right.begin() + done);
    for (size_t end = done + frames; done < end;) {
      const int n = static_cast<int>(std::min<size_t>(kBlock, end - done));
      double* io[2] = {left.data() + done, right.data() + done};
      engine.fx->processDoubleReplacing(io, io, n);
      done += n;
    }
  }

  double peak(size_t from, size_t to) const {
    double p = 0;
    for (size_t i = from; i < to; ++i) p = std::max({p, std::abs(left[i]), std::abs(right[i])});
    return p;
  }
  // Largest sample-to-sample step landing in [from, to).
  double step(size_t from, size_t to) const {
    double s = 0;
    for (size_t i = std::max<size_t>(from, 1); i < to; ++i)
      s = std::max({s, std::abs(left[i] - left[i - 1]), std::abs(right[i] - right[i - 1])});
    return s;
  }
};

using Action = std::function<void(Engine&)>;

void withProgram(Engine& e, int program) { e.fx->setProgram(program); }

std::vector<unsigned char> presetChunkOf(int program) {
  Engine source(kRate, kBlock);
  source.fx->setProgram(program);
  void* data = nullptr;
  const VstInt32 size = source.fx->getChunk(&data, true);
  const auto* bytes = static_cast<const unsigned char*>(data);
  return std::vector<unsigned char>(bytes, bytes + size);
}

struct Transition {
  std::string name;
  Action before;  // the settings the change starts from
  Action change;  // made between two blocks
};

std::vector<Transition> transitions() {
  std::vector<Transition> list;
  for (int count : {12, 24, 63})
    for (int which : {0, 1, 2}) {
      const int band = which == 0 ? 0 : which == 1 ? count / 2 : count - 1;
      const char* where = which == 0 ? "first" : which == 1 ? "middle" : "last";
      list.push_back({"delete " + std::string(where) + " band of " + std::to_string(count),
                      [count](Engine& e) { setPeakingBands(e, count); },
                      [band](Engine& e) { e.fx->deleteBand(band); }});
    }
  list.push_back({"type change of band 20 of 40", [](Engine& e) { setPeakingBands(e, 40); },
                  [](Engine& e) { e.band(20, kBandType, kLowShelf); }});
  // A loud band switched off, back on, and over to one channel.
  const auto loudBand = [](Engine& e) {
    setPeakingBands(e, 24);
    e.band(12, kBandFrequency, 3000.0f);
    e.band(12, kBandGain, 12.0f);
  };
  list.push_back({"bypass of a +12 dB band among 24", loudBand, [](Engine& e) { e.band(12, kBandBypass, 1); }});
  list.push_back({"a +12 dB band back from bypass",
                  [loudBand](Engine& e) {
                    loudBand(e);
                    e.band(12, kBandBypass, 1);
                  },
                  [](Engine& e) { e.band(12, kBandBypass, 0); }});
  list.push_back({"a +12 dB band stacked four times", loudBand, [](Engine& e) { e.band(12, kBandStack, 3); }});
  list.push_back({"a +12 dB band moved to the second channel", loudBand, [](Engine& e) { e.band(12, kBandOnCh1, 0); }});
  list.push_back(
      {"program 0 (63 bands) to 6", [](Engine& e) { setPeakingBands(e, 63); }, [](Engine& e) { withProgram(e, 6); }});
  list.push_back({"program 6 to 7", [](Engine& e) { withProgram(e, 6); }, [](Engine& e) { withProgram(e, 7); }});
  list.push_back({"program 7 to 2", [](Engine& e) { withProgram(e, 7); }, [](Engine& e) { withProgram(e, 2); }});
  const std::vector<unsigned char> chunk = presetChunkOf(7);
  list.push_back({"preset chunk of program 7 over 63 bands", [](Engine& e) { setPeakingBands(e, 63); },
                  [chunk](Engine& e) {
                    std::vector<unsigned char> copy = chunk;
                    e.fx->setChunk(copy.data(), static_cast<VstInt32>(copy.size()), true);
                  }});
  list.push_back(
      {"count 63 to 10", [](Engine& e) { setPeakingBands(e, 63); }, [](Engine& e) { e.plain(kParamFilterCount, 10); }});
  list.push_back({"count 10 to 63",
                  [](Engine& e) {
                    setPeakingBands(e, 63);
                    e.plain(kParamFilterCount, 10);
                  },
                  [](Engine& e) { e.plain(kParamFilterCount, 63); }});
  list.push_back(
      {"resume with 63 bands", [](Engine& e) { setPeakingBands(e, 63); }, [](Engine& e) { e.fx->resume(); }});
  list.push_back({"oversampling 1x to 4x", [](Engine& e) { setPeakingBands(e, 24); },
                  [](Engine& e) { e.plain(kParamOversample, 2); }});
  list.push_back({"stereo mode L-R to M-S", [](Engine& e) { setPeakingBands(e, 24); },
                  [](Engine& e) { e.plain(kParamStereoMode, 1); }});
  // The analyser-matching delay cross-fades between the undelayed and the
  // delayed signal, and between two lengths.
  const auto delayed = [](Engine& e) {
    setPeakingBands(e, 24);
    e.plain(kParamMatchFftDelay, 1);
  };
  list.push_back({"Match FFT Delay on", [](Engine& e) { setPeakingBands(e, 24); },
                  [](Engine& e) { e.plain(kParamMatchFftDelay, 1); }});
  list.push_back({"Match FFT Delay off", delayed, [](Engine& e) { e.plain(kParamMatchFftDelay, 0); }});
  list.push_back({"FFT Res 8k to 32k with Match FFT Delay on", delayed, [](Engine& e) { e.plain(kParamFftRes, 3); }});
  list.push_back({"FFT Res 8k to 4k with Match FFT Delay on", delayed, [](Engine& e) { e.plain(kParamFftRes, 0); }});
  list.push_back({"sample rate 44.1 to 96 kHz", [](Engine& e) { setPeakingBands(e, 24); },
                  [](Engine& e) {
                    // As a host does it: suspended around the new rate.
                    e.fx->suspend();
                    e.fx->setSampleRate(96000.0f);
                    e.fx->resume();
                  }});
  return list;
}

std::string figure(const char* format, double value) {
  char text[64];
  snprintf(text, sizeof text, format, value);
  return text;
}

}  // namespace

TEST(Transitions, NoBurstClickOrJumpAfterAChange) {
  const std::vector<Transition> list = transitions();
  const Noise noise = makeNoise(kBeforeFrames + static_cast<size_t>(96000 * kWindowSeconds) + kBlock);

  for (const Transition& t : list) {
    SCOPED_TRACE(t.name);
    Rendering changing, oldTwin, newTwin;
    t.before(changing.engine);
    t.before(oldTwin.engine);
    t.before(newTwin.engine);
    t.change(newTwin.engine);  // the new settings from the start

    changing.feed(noise, kBeforeFrames);
    t.change(changing.engine);
    const size_t window = static_cast<size_t>(changing.engine.fx->getSampleRate() * kWindowSeconds);
    changing.feed(noise, window);
    oldTwin.feed(noise, kBeforeFrames + window);
    newTwin.feed(noise, kBeforeFrames + window);

    const size_t from = kBeforeFrames, to = kBeforeFrames + window;
    const double reference = std::max(oldTwin.peak(from, to), newTwin.peak(from, to));
    const double peakDb = 20 * std::log10(changing.peak(from, to) / reference);
    const double largerStep = std::max(oldTwin.step(from, to), newTwin.step(from, to));
    const double smallerStep = std::min(oldTwin.step(from, to), newTwin.step(from, to));
    const double step = changing.step(from, to);

    const std::string summary = t.name + ": peak " + figure("%+.2f", peakDb) + " dB over the louder twin (" +
                                figure("%.4g", changing.peak(from, to)) + " against " + figure("%.4g", reference) +
                                "), largest step " + figure("%.2f", step / largerStep) + "x the larger twin step, " +
                                figure("%.2f", step / smallerStep) + "x the smaller";
    printf("transition %s\n", summary.c_str());
    ::testing::Test::RecordProperty(t.name + " peak dB", figure("%.2f", peakDb));
    ::testing::Test::RecordProperty(t.name + " step ratio", figure("%.3f", step / largerStep));

    EXPECT_TRUE(std::isfinite(peakDb)) << summary;
    EXPECT_LE(peakDb, 1.0) << summary;
    EXPECT_LE(step, 1.5 * largerStep) << summary;
  }
}

namespace {

struct Mismatch {
  size_t differing = 0, first = 0;
  double largest = 0;
};

Mismatch compare(const Rendering& a, const Rendering& b, size_t from, size_t to) {
  Mismatch m;
  for (size_t i = from; i < to; ++i) {
    if (std::memcmp(&a.left[i], &b.left[i], sizeof(double)) == 0 &&
        std::memcmp(&a.right[i], &b.right[i], sizeof(double)) == 0)
      continue;
    if (m.differing++ == 0) m.first = i - from;
    m.largest = std::max({m.largest, std::abs(a.left[i] - b.left[i]), std::abs(a.right[i] - b.right[i])});
  }
  return m;
}

}  // namespace

// Bands that do not change keep running as they were: removing a 0 dB last
// band or a rejected add leaves the output exactly what it would have been.
TEST(Transitions, ChangesThatAlterNothingLeaveTheOutputBitIdentical) {
  const size_t window = static_cast<size_t>(kRate * kWindowSeconds);
  const Noise noise = makeNoise(kBeforeFrames + window);
  const size_t from = kBeforeFrames, to = kBeforeFrames + window;

  {
    SCOPED_TRACE("delete the last band, at 0 dB");
    auto withSilentLastBand = [](Engine& e) {
      setPeakingBands(e, 24);
      e.band(23, kBandGain, 0.0f);
    };
    Rendering changing, twin;
    withSilentLastBand(changing.engine);
    withSilentLastBand(twin.engine);
    twin.engine.fx->deleteBand(23);
    changing.feed(noise, kBeforeFrames);
    changing.engine.fx->deleteBand(23);
    changing.feed(noise, window);
    twin.feed(noise, kBeforeFrames + window);
    EXPECT_EQ(changing.engine.fx->getLiveFilterCount(), 23);
    const Mismatch m = compare(changing, twin, from, to);
    printf("transition delete silent last band: %zu of %zu frames differ from the twin without it, largest %.3g\n",
           m.differing, window, m.largest);
    EXPECT_EQ(m.differing, 0u) << "first at frame " << m.first << " after the change, largest difference " << m.largest;
  }
  {
    SCOPED_TRACE("add a band with all 63 in use");
    Rendering changing, twin;
    setPeakingBands(changing.engine, 63);
    setPeakingBands(twin.engine, 63);
    changing.feed(noise, kBeforeFrames);
    // What the display's type menu writes for a new band in the next slot.
    vst2Effect& fx = *changing.engine.fx;
    const int slot = brTruncate(fx.getParameterPlain(kParamFilterCount));
    ASSERT_EQ(slot, 63) << "the count's highest plain value";
    for (int k = 0; k < kParamsPerBand; ++k)
      fx.setParameterAutomated(bandParamIndex(slot, k), fx.getParameterDefault(bandParamIndex(slot, k)));
    fx.setParameterPlainAutomated(bandParamIndex(slot, kBandType), kPeaking);
    fx.setParameterPlainAutomated(bandParamIndex(slot, kBandFrequency), 1000.0f);
    fx.setParameterPlainAutomated(bandParamIndex(slot, kBandGain), 12.0f);
    fx.setParameterPlainAutomated(kParamFilterCount, static_cast<float>(slot + 1));
    changing.feed(noise, window);
    twin.feed(noise, kBeforeFrames + window);

    EXPECT_EQ(fx.getLiveFilterCount(), 63);
    EXPECT_EQ(fx.getParameterPlain(kParamFilterCount), 63.0f);
    const Mismatch m = compare(changing, twin, from, to);
    printf("transition add beyond the last band: %zu of %zu frames differ from the untouched twin, largest %.3g\n",
           m.differing, window, m.largest);
    EXPECT_EQ(m.differing, 0u) << "first at frame " << m.first << " after the add, largest difference " << m.largest;
  }
  {
    // A band fading in, out or to another type on one channel leaves the
    // other channel exactly as it was.
    SCOPED_TRACE("bands on the first channel only");
    Rendering changing, twin;
    setPeakingBands(changing.engine, 12);
    setPeakingBands(twin.engine, 12);
    changing.feed(noise, kBeforeFrames);
    changing.engine.band(12, kBandType, kPeaking);
    changing.engine.band(12, kBandFrequency, 1000.0f);
    changing.engine.band(12, kBandGain, 12.0f);
    changing.engine.band(12, kBandOnCh2, 0.0f);
    changing.engine.plain(kParamFilterCount, 13);
    changing.feed(noise, kBlock);
    changing.engine.band(12, kBandType, kLowShelf);
    changing.feed(noise, kBlock);
    changing.engine.fx->deleteBand(12);
    changing.feed(noise, window - 2 * kBlock);
    twin.feed(noise, kBeforeFrames + window);
    size_t differing = 0;
    for (size_t i = from; i < to; ++i) differing += changing.right[i] != twin.right[i];
    EXPECT_EQ(differing, 0u) << "of " << window << " frames of the second channel";
  }
}
