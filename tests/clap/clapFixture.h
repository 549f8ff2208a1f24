// Tonalith.clap in our CLAP test host: the module loaded as a host loads it,
// one instance created on the test's thread (its main thread), and the rules
// of the interface checked at the end of every test.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "engine/brParameterDescriptors.h"
#include "engine/brParameterIds.h"
#include "tests/formathosts/clapHost.h"

inline constexpr const char* kClapPluginId = "com.brenmark.tonalith";

// The CLAP id of a parameter, by its string id.
inline clap::Id clapId(const char* id) { return parameterNumberOfId(id); }

// A stereo test signal: two sines of their own per channel.
inline std::vector<std::vector<float>> stereoSignal(uint32_t frames, uint32_t start = 0) {
  std::vector<std::vector<float>> in(2, std::vector<float>(frames));
  for (uint32_t i = 0; i < frames; ++i) {
    const double t = static_cast<double>(start + i);
    in[0][i] = static_cast<float>(0.4 * std::sin(t * 0.031) + 0.2 * std::sin(t * 0.47));
    in[1][i] = static_cast<float>(0.3 * std::sin(t * 0.013) - 0.25 * std::sin(t * 0.71));
  }
  return in;
}

class ClapFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(module.load(TONALITH_CLAP_MODULE)) << module.error();
    ASSERT_TRUE(instance.create(module, kClapPluginId)) << instance.error();
  }
  void TearDown() override {
    instance.destroy();
    const auto v = instance.violations();
    EXPECT_TRUE(v.empty()) << v.front();
  }

  double value(const char* id) {
    double v = NAN;
    EXPECT_TRUE(instance.value(clapId(id), &v)) << id;
    return v;
  }
  void start(double rate = 48000, uint32_t maxFrames = 512) {
    ASSERT_TRUE(instance.activate(rate, 1, maxFrames)) << instance.error();
    ASSERT_TRUE(instance.startProcessing()) << instance.error();
  }
  // Blocks of `block` frames of the test signal, events in the block they
  // fall into; the output of both channels end to end.
  std::vector<float> render(uint32_t frames, uint32_t block,
                            const std::vector<formathost::ClapParamEvent>& events = {}) {
    std::vector<float> all;
    std::vector<std::vector<float>> out;
    for (uint32_t done = 0; done < frames; done += block) {
      const uint32_t n = std::min(block, frames - done);
      std::vector<formathost::ClapParamEvent> here;
      for (auto e : events)
        if (e.offset >= done && e.offset < done + n) {
          e.offset -= done;
          here.push_back(e);
        }
      EXPECT_TRUE(instance.process(stereoSignal(n, done), out, n, here)) << instance.error();
      for (uint32_t i = 0; i < n; ++i) {
        all.push_back(out[0][i]);
        all.push_back(out[1][i]);
      }
    }
    return all;
  }

  formathost::ClapModule module;
  formathost::ClapInstance instance;
};
