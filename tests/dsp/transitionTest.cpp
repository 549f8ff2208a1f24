// A change between two blocks (a band deleted or retyped, a program or chunk
// loaded, the count, oversampling, stereo mode or sample rate changed, a
// setting of a band jumping across its range) must not burst, click or jump:
// right after it the output stays within what the old and the new settings
// produce when they have been running all along.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "dsp/brFilter.h"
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
constexpr int kHighShelf = 9;
constexpr int kNotch = 6;
constexpr int kTypeCount = 10;

struct Noise {
  std::vector<double> left, right;
};

// What a transition is heard on.
enum class Signal {
  white,  // uniform in +-0.25, independent per channel (so that M-S differs from L-R)
  pink,   // 0.05 RMS, independent per channel: the level of real programme material
  tone,   // 1 kHz at 0.25 on both channels
};

// A fixed signal of the given kind.
Noise makeSignal(Signal kind, size_t frames) {
  Noise n{std::vector<double>(frames), std::vector<double>(frames)};
  if (kind == Signal::tone) {
    for (size_t i = 0; i < frames; ++i)
      n.left[i] = n.right[i] = 0.25 * std::sin(2.0 * 3.141592653589793 * 1000.0 * static_cast<double>(i) / kRate);
    return n;
  }
  WhiteNoise source(20240611u, kind == Signal::white ? 0.25 : 1.0);
  for (size_t i = 0; i < frames; ++i) {
    n.left[i] = source.next();
    n.right[i] = source.next();
  }
  if (kind == Signal::pink) {
    // Kellet's economy filter: -3 dB per octave within 0.5 dB above 30 Hz.
    for (std::vector<double>* channel : {&n.left, &n.right}) {
      double b0 = 0, b1 = 0, b2 = 0, sum = 0;
      for (double& x : *channel) {
        b0 = 0.99765 * b0 + x * 0.0990460;
        b1 = 0.96300 * b1 + x * 0.2965164;
        b2 = 0.57000 * b2 + x * 1.0526913;
        x = b0 + b1 + b2 + x * 0.1848;
        sum += x * x;
      }
      const double scale = 0.05 / std::sqrt(sum / static_cast<double>(channel->size()));
      for (double& x : *channel) x *= scale;
    }
  }
  return n;
}

// Bands 0..count-1 as peaking bands at seeded frequencies with ±3 dB.
void setPeakingBands(Engine& e, int count, unsigned seed = 7u) {
  // Restarting the generator on each call gives equal bands to every engine set up with the same
  // seed. Each band draws its frequency and then its sign, so the first 10 of 63 bands equal those
  // of a call for 10.
  std::mt19937 random(seed);
  std::uniform_real_distribution<float> octave(0.0f, 9.5f);  // 30 Hz .. 20 kHz
  for (int b = 0; b < count; ++b) {
    e.band(b, kBandType, kPeaking);
    // The upper end, 30 * 2^9.5, is about 21.7 kHz, still below half of the 44.1 kHz rate.
    e.band(b, kBandFrequency, 30.0f * std::pow(2.0f, octave(random)));
    e.band(b, kBandGain, (random() & 1u) ? 3.0f : -3.0f);
    e.band(b, kBandQ, 0.71f);
    e.band(b, kBandBandwidth, 1.0f);
  }
  // The count is written last, when the bands it brings in already hold their settings.
  e.plain(kParamFilterCount, static_cast<float>(count));
}

// Bands 0..count-1 as a loud, mixed setting: bells up to +-12 dB, shelves of
// +-6 dB, a few narrow notches.
void setMixedBands(Engine& e, int count, unsigned seed = 11u) {
  std::mt19937 random(seed);
  std::uniform_real_distribution<float> octave(0.0f, 9.0f);  // 30 Hz .. 15 kHz
  std::uniform_real_distribution<float> level(-12.0f, 12.0f);
  for (int b = 0; b < count; ++b) {
    const float frequency = 30.0f * std::pow(2.0f, octave(random));
    const float gain = level(random);
    if (b % 16 == 5) {
      e.band(b, kBandType, kNotch);
      e.band(b, kBandQ, 8.0f);
    } else if (b % 10 == 3) {
      e.band(b, kBandType, b % 20 == 3 ? kLowShelf : kHighShelf);
      e.band(b, kBandGain, gain > 0 ? 6.0f : -6.0f);
      e.band(b, kBandQ, 0.71f);
    } else {
      e.band(b, kBandType, kPeaking);
      e.band(b, kBandGain, gain);
      e.band(b, kBandBandwidth, 0.5f + (random() % 4) * 0.5f);
    }
    e.band(b, kBandFrequency, frequency);
  }
  e.plain(kParamFilterCount, static_cast<float>(count));
}

// An engine fed the noise block by block from the start; keeps its output.
struct Rendering {
  Engine engine{kRate, kBlock};
  std::vector<double> left, right;
  // Frames processed so far, which is also the length of both vectors between calls and the
  // position in the noise where the next feed starts.
  size_t done = 0;

  // Appends the next frames of noise and processes them in place, at most kBlock at a time. Every
  // rendering gets the same input at the same frame number, which is what makes the twins
  // comparable. The noise must hold at least done + frames samples; this is not checked.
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
    // Frame 0 has no predecessor. With from at the first frame after a change, the first step
    // measured reaches back to the last frame before it, so a jump exactly at the block boundary
    // counts.
    for (size_t i = std::max<size_t>(from, 1); i < to; ++i)
      s = std::max({s, std::abs(left[i] - left[i - 1]), std::abs(right[i] - right[i - 1])});
    return s;
  }
};

// The format must take exactly one double; text beyond 63 characters is cut off.
std::string figure(const char* format, double value) {
  char text[64];
  snprintf(text, sizeof text, format, value);
  return text;
}

using Action = std::function<void(Engine&)>;

void withProgram(Engine& e, int program) { e.fx->setProgram(program); }

// The chunk is memory the plug-in hands out, so its bytes are copied into the returned vector
// while the source engine still exists.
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
  Signal signal = Signal::white;
};

// What the title menu's "Remove all filters" writes.
void removeAllFilters(Engine& e) {
  e.fx->setParameterPlainAutomated(kParamFilterCount, 1.0f);
  e.fx->setParameterPlainAutomated(bandParamIndex(0, kBandGain), 0.0f);
}

// One band of a type set across the range of one of its settings in one call,
// at each oversampling factor, both ways.
void addJumps(std::vector<Transition>& list) {
  struct Jump {
    const char* what;
    int setting;
    uint32_t readBy;  // the types whose design reads it
    float low, high;
  };
  const Jump jumps[] = {
      {"frequency", kBandFrequency, 0, 20.0f, 20000.0f},
      {"gain", kBandGain, kFilterUsesGain, -40.0f, 40.0f},
      {"Q", kBandQ, kFilterUsesQ, 0.1f, 40.0f},
      {"bandwidth", kBandBandwidth, kFilterUsesBandwidth, 0.05f, 4.0f},
  };
  Engine probe(kRate, kBlock);
  for (int type = 0; type < kTypeCount; ++type) {
    const uint32_t flags = probe.fx->getFilterTypeFlags(type);
    const std::string typeName = probe.fx->getFilterTypeName(type);
    for (const Jump& j : jumps) {
      if (j.readBy ? !(flags & j.readBy) : (flags & kFilterMasterGain) != 0) continue;
      for (int oversampling : {0, 1, 2})
        for (bool up : {false, true}) {
          const float from = up ? j.low : j.high, to = up ? j.high : j.low;
          const auto before = [type, j, from, oversampling](Engine& e) {
            e.plain(kParamOversample, static_cast<float>(oversampling));
            e.band(0, kBandType, static_cast<float>(type));
            e.band(0, kBandFrequency, 1000.0f);
            e.band(0, kBandGain, 12.0f);
            e.band(0, kBandQ, 2.0f);
            e.band(0, kBandBandwidth, 1.0f);
            e.band(0, j.setting, from);
          };
          const auto change = [j, to](Engine& e) { e.band(0, j.setting, to); };
          list.push_back({typeName + " " + j.what + " " + figure("%g", from) + " to " + figure("%g", to) + " at " +
                              std::to_string(1 << oversampling) + "x",
                          before, change, Signal::pink});
        }
    }
  }
}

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
  // Listening to a loud band, and back: the output cross-fades between the
  // bank and the band's band-pass, at each factor and in M/S.
  for (int oversampling : {0, 1, 2})
    for (int stereo : {0, 1}) {
      const std::string where = " at " + std::to_string(1 << oversampling) + "x" + (stereo ? " in M-S" : "");
      const auto setting = [loudBand, oversampling, stereo](Engine& e) {
        loudBand(e);
        e.plain(kParamOversample, static_cast<float>(oversampling));
        e.plain(kParamStereoMode, static_cast<float>(stereo));
        if (stereo) e.band(12, kBandOnCh2, 0);  // on mid alone: the side falls silent
      };
      list.push_back({"listening to a +12 dB band" + where, setting, [](Engine& e) { e.fx->setListenBand(12); }});
      list.push_back({"listening to a +12 dB band ended" + where,
                      [setting](Engine& e) {
                        setting(e);
                        e.fx->setListenBand(12);
                      },
                      [](Engine& e) { e.fx->setListenBand(-1); }});
    }
  list.push_back({"listening moved from a +12 dB band to another",
                  [loudBand](Engine& e) {
                    loudBand(e);
                    e.fx->setListenBand(12);
                  },
                  [](Engine& e) { e.fx->setListenBand(3); }});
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
  // A/B comparison: program 7 on A, 63 loud mixed bands on B.
  const auto switchSides = [](Engine& e) {
    int32_t changed[kNumParams];
    e.fx->switchCompareSide(changed);
  };
  const auto sidesSet = [switchSides](Engine& e) {
    withProgram(e, 7);
    switchSides(e);
    setMixedBands(e, 63);
  };
  list.push_back({"A/B switch from 63 mixed loud bands to program 7", sidesSet, switchSides, Signal::pink});
  list.push_back({"A/B switch from program 7 to 63 mixed loud bands",
                  [sidesSet, switchSides](Engine& e) {
                    sidesSet(e);
                    switchSides(e);
                  },
                  switchSides, Signal::pink});
  list.push_back(
      {"count 63 to 10", [](Engine& e) { setPeakingBands(e, 63); }, [](Engine& e) { e.plain(kParamFilterCount, 10); }});
  list.push_back({"count 10 to 63",
                  [](Engine& e) {
                    setPeakingBands(e, 63);
                    e.plain(kParamFilterCount, 10);
                  },
                  [](Engine& e) { e.plain(kParamFilterCount, 63); }});
  // Many bands leaving at once fade out together, as a program change does.
  for (int count : {10, 1, 0})
    list.push_back({"count 63 mixed loud bands to " + std::to_string(count), [](Engine& e) { setMixedBands(e, 63); },
                    [count](Engine& e) { e.plain(kParamFilterCount, static_cast<float>(count)); }, Signal::pink});
  list.push_back({"remove all filters of 63 mixed loud bands", [](Engine& e) { setMixedBands(e, 63); },
                  removeAllFilters, Signal::pink});
  list.push_back({"count 40 mixed loud bands to 20 at 4x",
                  [](Engine& e) {
                    e.plain(kParamOversample, 2);
                    setMixedBands(e, 40);
                  },
                  [](Engine& e) { e.plain(kParamFilterCount, 20); }, Signal::pink});
  // +20 and -20 dB at 1 kHz cancel: the response is flat before and after.
  list.push_back({"count 3 to 1 removing a +20/-20 dB pair at 1 kHz",
                  [](Engine& e) {
                    e.band(0, kBandGain, 0.0f);
                    for (int b : {1, 2}) {
                      e.band(b, kBandType, kPeaking);
                      e.band(b, kBandFrequency, 1000.0f);
                      e.band(b, kBandBandwidth, 1.0f);
                      e.band(b, kBandGain, b == 1 ? 20.0f : -20.0f);
                    }
                    e.plain(kParamFilterCount, 3);
                  },
                  [](Engine& e) { e.plain(kParamFilterCount, 1); }, Signal::tone});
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
  // Clipping on and off at 4x, with a band loud enough to clip hard: the
  // output limiter follows its gain while clipping is off, so both ways are
  // immediate and keep the latency.
  const auto loudAt4x = [](Engine& e) {
    setPeakingBands(e, 24);
    e.band(12, kBandFrequency, 3000.0f);
    e.band(12, kBandGain, 24.0f);
    e.plain(kParamOversample, 2);
  };
  for (int clip : {1, 3}) {
    const std::string type = clip == 1 ? "Hard" : "Asym";
    list.push_back({"clip " + type + " on at 4x", loudAt4x,
                    [clip](Engine& e) { e.plain(kParamClipType, static_cast<float>(clip)); }});
    list.push_back({"clip " + type + " off at 4x",
                    [loudAt4x, clip](Engine& e) {
                      loudAt4x(e);
                      e.plain(kParamClipType, static_cast<float>(clip));
                    },
                    [](Engine& e) { e.plain(kParamClipType, 0); }});
  }
  list.push_back({"clip Hard on at 4x in M-S",
                  [loudAt4x](Engine& e) {
                    loudAt4x(e);
                    e.plain(kParamStereoMode, 1);
                  },
                  [](Engine& e) { e.plain(kParamClipType, 1); }});
  list.push_back({"sample rate 44.1 to 96 kHz", [](Engine& e) { setPeakingBands(e, 24); },
                  [](Engine& e) {
                    // As a host does it: suspended around the new rate.
                    e.fx->suspend();
                    e.fx->setSampleRate(96000.0f);
                    e.fx->resume();
                  }});
  addJumps(list);
  return list;
}

}  // namespace

TEST(Transitions, NoBurstClickOrJumpAfterAChange) {
  const std::vector<Transition> list = transitions();
  const size_t frames = kBeforeFrames + static_cast<size_t>(96000 * kWindowSeconds) + kBlock;
  const Noise signals[] = {makeSignal(Signal::white, frames), makeSignal(Signal::pink, frames),
                           makeSignal(Signal::tone, frames)};

  for (const Transition& t : list) {
    SCOPED_TRACE(t.name);
    const Noise& noise = signals[static_cast<int>(t.signal)];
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

// Counts frames, not samples: a frame where both channels differ counts once. The first one is
// given relative to the start of the compared range.
struct Mismatch {
  size_t differing = 0, first = 0;
  double largest = 0;
};

Mismatch compare(const Rendering& a, const Rendering& b, size_t from, size_t to) {
  Mismatch m;
  for (size_t i = from; i < to; ++i) {
    // A byte comparison is stricter than ==: 0.0 against -0.0 counts as a difference, although it
    // adds nothing to the largest.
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
  const Noise noise = makeSignal(Signal::white, kBeforeFrames + window);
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

namespace {

// |X(f)| of x by a Kaiser-windowed DFT at one frequency: side lobes below
// -120 dB, so a sideband at -90 dBc is measured, not the window's leakage.
double levelAt(const std::vector<double>& x, double hz) {
  const double beta = 16.0;
  const auto bessel0 = [](double v) {
    double sum = 1.0, term = 1.0;
    for (int k = 1; k < 60; ++k) {
      term *= (v / (2.0 * k)) * (v / (2.0 * k));
      sum += term;
    }
    return sum;
  };
  const size_t n = x.size();
  double re = 0.0, im = 0.0, weight = 0.0;
  for (size_t i = 0; i < n; ++i) {
    const double r = 2.0 * static_cast<double>(i) / static_cast<double>(n - 1) - 1.0;
    const double w = bessel0(beta * std::sqrt(std::max(0.0, 1.0 - r * r)));
    const double phase = 2.0 * 3.141592653589793 * hz * static_cast<double>(i) / kRate;
    re += w * x[i] * std::cos(phase);
    im -= w * x[i] * std::sin(phase);
    weight += w;
  }
  return std::hypot(re, im) / weight;
}

}  // namespace

// A host that automates a value once per block moves the band at a steady
// pace, not in a step per block: a gain ramp written every 512 samples on a
// 1 kHz tone leaves no sidebands at the block rate (86 Hz) and its multiples.
TEST(Transitions, AutomationOncePerBlockLeavesNoBlockRateSidebands) {
  struct Case {
    const char* name;
    int type;
  };
  for (const Case& c : {Case{"a peaking band at 1 kHz", kPeaking}, Case{"the master gain", 0}}) {
    SCOPED_TRACE(c.name);
    Engine e(kRate, kBlock);
    e.band(0, kBandType, static_cast<float>(c.type));
    e.band(0, kBandFrequency, 1000.0f);
    e.band(0, kBandBandwidth, 1.0f);
    e.band(0, kBandGain, -12.0f);
    // -12 dB to +12 dB in 2 s, a new value before every block.
    const int blocks = static_cast<int>(2.0 * kRate / kBlock);
    std::vector<double> left(static_cast<size_t>(blocks) * kBlock), right(left.size());
    for (size_t i = 0; i < left.size(); ++i)
      left[i] = right[i] = 0.25 * std::sin(2.0 * 3.141592653589793 * 1000.0 * static_cast<double>(i) / kRate);
    for (int b = 0; b < blocks; ++b) {
      e.band(0, kBandGain, -12.0f + 24.0f * static_cast<float>(b) / static_cast<float>(blocks));
      double* io[2] = {left.data() + static_cast<size_t>(b) * kBlock, right.data() + static_cast<size_t>(b) * kBlock};
      e.fx->processDoubleReplacing(io, io, kBlock);
    }
    // The middle second, where the ramp runs steadily.
    const std::vector<double> middle(left.begin() + static_cast<long>(kRate / 2),
                                     left.begin() + static_cast<long>(3 * kRate / 2));
    const double carrier = levelAt(middle, 1000.0);
    double worst = -400.0, worstAt = 0.0;
    for (int k = 1; k <= 4; ++k)
      for (int side : {-1, 1}) {
        const double hz = 1000.0 + side * k * kRate / kBlock;
        const double dBc = 20.0 * std::log10(levelAt(middle, hz) / carrier);
        if (dBc > worst) {
          worst = dBc;
          worstAt = hz;
        }
      }
    printf("zipper %s: largest block-rate sideband %.1f dBc at %.1f Hz\n", c.name, worst, worstAt);
    ::testing::Test::RecordProperty(std::string(c.name) + " sideband dBc", figure("%.1f", worst));
    EXPECT_LE(worst, -90.0) << "at " << worstAt << " Hz";
  }
}
