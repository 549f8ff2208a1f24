// The engine on its own, as a format adapter drives it: no plug-in format, no
// user interface, no toolkit (this program links neither; see the CMake
// check beside it). A small host records what the engine tells it.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <memory>
#include <vector>

#include "engine/brEQ.h"
#include "engine/brPlugParam.h"

namespace {

struct RecordingHost : brEngineHost {
  std::vector<int> latencies;
  void latencyChanged(int samples) override { latencies.push_back(samples); }
};

std::unique_ptr<brEQ> makeEngine(brEngineHost* host, float rate = 48000.0f, int block = 512) {
  auto engine = std::make_unique<brEQ>(host);
  engine->startTellingHost();
  engine->setSampleRate(rate);
  engine->setBlockSize(block);
  engine->resume();
  return engine;
}

// A second of a chord with noise, rendered in blocks of `block` frames.
std::vector<float> render(brEQ& engine, int block, int frames = 48000) {
  std::vector<float> in[2], out[2];
  for (int c = 0; c < 2; ++c) {
    in[c].resize(static_cast<size_t>(frames));
    out[c].resize(static_cast<size_t>(frames));
  }
  uint32_t seed = 26;
  for (int i = 0; i < frames; ++i) {
    seed = seed * 1664525u + 1013904223u;
    const float noise = static_cast<float>(seed >> 8) / 16777216.0f - 0.5f;
    const double t = i / 48000.0;
    in[0][static_cast<size_t>(i)] = static_cast<float>(0.3 * std::sin(2 * M_PI * 50 * t) + 0.2 * noise);
    in[1][static_cast<size_t>(i)] = static_cast<float>(0.3 * std::sin(2 * M_PI * 1300 * t) - 0.2 * noise);
  }
  for (int done = 0; done < frames; done += block) {
    const int n = std::min(block, frames - done);
    float* ins[2] = {in[0].data() + done, in[1].data() + done};
    float* outs[2] = {out[0].data() + done, out[1].data() + done};
    engine.processReplacing(ins, outs, n);
  }
  std::vector<float> all(out[0]);
  all.insert(all.end(), out[1].begin(), out[1].end());
  return all;
}

bool sameBits(const std::vector<float>& a, const std::vector<float>& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (std::bit_cast<uint32_t>(a[i]) != std::bit_cast<uint32_t>(b[i])) return false;
  return true;
}

}  // namespace

TEST(Engine, PlainValuesAreStoredExactlyAndHeldToTheirRanges) {
  auto engine = makeEngine(nullptr);
  const int freq = bandParamIndex(1, kBandFrequency), q = bandParamIndex(1, kBandQ);
  engine->setParameterPlain(freq, 1234.567f);
  engine->setParameterPlain(q, 7.77f);
  EXPECT_EQ(engine->getParameterPlain(freq), 1234.567f);
  EXPECT_EQ(engine->getParameterPlain(q), 7.77f);
  // Beyond the range, NaN, a choice between two: inside the range, whole.
  engine->setParameterPlain(bandParamIndex(1, kBandGain), 99.0f);
  EXPECT_EQ(engine->getParameterPlain(bandParamIndex(1, kBandGain)), 40.0f);
  engine->setParameterPlain(bandParamIndex(1, kBandGain), std::nanf(""));
  EXPECT_TRUE(std::isfinite(engine->getParameterPlain(bandParamIndex(1, kBandGain))));
  engine->setParameterPlain(kParamStereoMode, 1.0f);
  EXPECT_EQ(engine->getParameterPlain(kParamStereoMode), 1.0f);
  // Nothing happens outside the table or in an empty slot.
  engine->setParameterPlain(-1, 1.0f);
  engine->setParameterPlain(kNumParams, 1.0f);
  engine->setParameterPlain(bandParamIndex(1, kBandEmpty), 1.0f);
  EXPECT_EQ(engine->getParameterPlain(bandParamIndex(1, kBandEmpty)), 0.0f);
}

TEST(Engine, TellsItsHostOfEachLatencyChangeOnce) {
  RecordingHost host;
  auto engine = makeEngine(&host);
  EXPECT_TRUE(host.latencies.empty());
  engine->setParameterPlain(kParamMatchFftDelay, 1.0f);
  EXPECT_EQ(engine->getLatency(), 4096);
  engine->setParameterPlain(kParamFftRes, 3.0f);
  EXPECT_EQ(engine->getLatency(), 16384);
  engine->setParameterPlain(kParamFftRes, 3.0f);
  engine->setParameterPlain(kParamMatchFftDelay, 0.0f);
  EXPECT_EQ(engine->getLatency(), 0);
  EXPECT_EQ(host.latencies, (std::vector<int>{4096, 16384, 0}));
}

TEST(Engine, TheOutputIsTheSameAtAnyBlockSize) {
  // Programs without clipping: 50 Hz hum removal, the 96 dB band-pass, and
  // a band set by hand on top of the default.
  for (int program : {2, 7, 0}) {
    std::vector<float> first;
    for (int block : {1, 333, 4096}) {
      auto engine = makeEngine(nullptr, 48000.0f, block);
      engine->setProgram(program);
      if (program == 0) {
        engine->setParameterPlain(bandParamIndex(1, kBandType), 1.0f);
        engine->setParameterPlain(bandParamIndex(1, kBandGain), 9.0f);
        engine->setParameterPlain(kParamFilterCount, 2.0f);
      }
      const std::vector<float> out = render(*engine, block);
      if (first.empty())
        first = out;
      else
        EXPECT_TRUE(sameBits(out, first)) << "program " << program << ", block " << block;
    }
  }
}

TEST(Engine, StateTravelsBetweenEnginesAndRefusesWhatIsNotOurs) {
  auto a = makeEngine(nullptr);
  a->setProgram(6);
  a->setParameterPlain(bandParamIndex(2, kBandFrequency), 333.3f);
  void* data = nullptr;
  const int32_t size = a->getChunk(&data, true);
  ASSERT_EQ(size, kProgramRecordSize);
  const std::vector<unsigned char> preset(static_cast<unsigned char*>(data), static_cast<unsigned char*>(data) + size);

  auto b = makeEngine(nullptr);
  EXPECT_TRUE(b->setState(preset.data(), preset.size(), true));
  for (int i = 0; i < kNumParams; ++i)
    EXPECT_EQ(std::bit_cast<uint32_t>(b->getParameterPlain(i)), std::bit_cast<uint32_t>(a->getParameterPlain(i))) << i;
  char name[64] = {};
  b->getProgramName(name);
  EXPECT_STREQ(name, "Master EQ");
  // Two engines given the same state sound the same.
  auto c = makeEngine(nullptr);
  EXPECT_TRUE(c->setState(preset.data(), preset.size(), true));
  EXPECT_TRUE(sameBits(render(*b, 512), render(*c, 512)));

  // Not a state of ours: nothing changes.
  EXPECT_FALSE(b->setState(preset.data(), preset.size() - 1, true));
  EXPECT_FALSE(b->setState(nullptr, preset.size(), true));
  EXPECT_FALSE(b->setState(preset.data(), preset.size(), false));
  EXPECT_EQ(b->getParameterPlain(bandParamIndex(2, kBandFrequency)), 333.3f);
}
