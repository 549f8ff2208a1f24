// Tonalith.clap under the host's modulation: what is heard is the value the
// host set plus its amount (held to the range), reached as a value event at
// the same offset reaches it; what the host reads of the parameter and the
// state it saves stay those of an instance that was never modulated.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "tests/clap/clapFixture.h"

namespace {

using formathost::ClapParamEvent;

// Four bands for the modulation to move far: a peaking bell, a low shelf, a
// band-pass and a notch, in mid/side.
const std::vector<ClapParamEvent> kSetup = {
    {clapId("band_count"), 0, 5.0},  {clapId("f1_type"), 0, 1.0},      {clapId("f1_freq"), 0, 800.0},
    {clapId("f1_gain"), 0, 6.0},     {clapId("f1_q"), 0, 2.0},         {clapId("f2_type"), 0, 8.0},
    {clapId("f2_freq"), 0, 150.0},   {clapId("f2_gain"), 0, -12.0},    {clapId("f3_type"), 0, 7.0},
    {clapId("f3_freq"), 0, 5000.0},  {clapId("f3_bandwidth"), 0, 1.0}, {clapId("f3_gain"), 0, 0.0},
    {clapId("f4_type"), 0, 6.0},     {clapId("f4_freq"), 0, 3000.0},   {clapId("f4_q"), 0, 2.0},
    {clapId("stereo_mode"), 0, 1.0},
};

ClapParamEvent mod(const char* id, uint32_t at, double amount) { return {clapId(id), at, amount, true}; }
ClapParamEvent set(const char* id, uint32_t at, double value) { return {clapId(id), at, value}; }

class ClapModulation : public ClapFixture {
 protected:
  // A fresh instance with the setup, run for a while, then `frames` more
  // in blocks of `block` with the events; the output of the second part.
  std::vector<float> run(const std::vector<ClapParamEvent>& events, uint32_t frames = 12288, uint32_t block = 512) {
    instance.destroy();
    EXPECT_TRUE(instance.create(module, kClapPluginId));
    EXPECT_TRUE(instance.flush(kSetup));
    start(48000, 512);
    render(1024, 256);
    return render(frames, block, events);
  }
  std::vector<uint8_t> state() {
    std::vector<uint8_t> bytes;
    EXPECT_TRUE(instance.saveState(&bytes));
    return bytes;
  }
  std::vector<double> values() {
    std::vector<double> all;
    for (const auto& p : instance.parameters()) {
      double v = NAN;
      EXPECT_TRUE(instance.value(p.info.id, &v));
      all.push_back(v);
    }
    return all;
  }
};

// The amount reaches the engine as a value event of base + amount at the
// same offset does: far jumps, the ends of the ranges, a second amount in
// the same block and the way back to none.
TEST_F(ClapModulation, SoundsAsTheSumSetAsAValueAtTheSameOffset) {
  struct Case {
    const char* id;
    double amount, heard;        // base + amount, held to the range
    double second, heardSecond;  // a later amount in the same block
  } cases[] = {
      {"f1_gain", 5.0, 11.0, -30.5, -24.5},    {"f1_gain", 1e300, 40.0, -1e300, -40.0},
      {"f2_gain", -100.0, -40.0, 12.0, 0.0},   {"f1_freq", 9000.0, 9800.0, -5000.0, 20.0},
      {"f1_freq", 1e9, 23040.0, 0.25, 800.25}, {"f4_q", 30.0, 32.0, -1.995, 0.01f},
      {"f3_bandwidth", 6.5, 7.5, -0.5, 0.5},   {"f2_freq", 0.5, 150.5, 20000.0, 20150.0},
  };
  const auto unmodulated = run({});
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.id) + " by " + std::to_string(c.amount));
    const auto modulated = run({mod(c.id, 700, c.amount), mod(c.id, 1703, c.second), mod(c.id, 2900, 0.0)});
    double base = 0;
    for (const auto& e : kSetup)
      if (e.id == clapId(c.id)) base = e.value;
    const auto twin = run({set(c.id, 700, c.heard), set(c.id, 1703, c.heardSecond), set(c.id, 2900, base)});
    ASSERT_EQ(modulated.size(), twin.size());
    EXPECT_TRUE(modulated == twin) << "the modulation is heard unlike the same value set";
    EXPECT_FALSE(modulated == unmodulated) << "the modulation was not heard";
    // Back at the base, once the glide is over and the filters' memories
    // of the detour have faded, it is the unmodulated output exactly.
    const size_t settled = 2 * 8192;
    EXPECT_TRUE(std::equal(modulated.begin() + settled, modulated.end(), unmodulated.begin() + settled))
        << "the way back to no modulation left a trace";
  }
}

// What the host reads and saves while it modulates is the base it set, the
// same as an instance it never modulated: values, texts, the state byte for
// byte, also after values set under the modulation (in range and not).
TEST_F(ClapModulation, TheHostReadsAndSavesTheBaseNotTheSum) {
  const std::vector<ClapParamEvent> later = {set("f1_gain", 40, -7.25), set("f1_freq", 41, 1234.5678901),
                                             set("f2_gain", 42, 300.0), set("f3_bandwidth", 43, -3.0)};
  std::vector<ClapParamEvent> modulated = {mod("f1_gain", 10, 20.0), mod("f1_freq", 11, -700.0),
                                           mod("f2_gain", 12, 33.0), mod("f3_bandwidth", 13, 4.0),
                                           mod("f1_q", 14, 11.0)};
  modulated.insert(modulated.end(), later.begin(), later.end());
  run(later, 512);
  const auto twinValues = values();
  const auto twinState = state();
  const std::string twinText = instance.valueText(clapId("f1_gain"), value("f1_gain"));
  run(modulated, 512);
  EXPECT_TRUE(values() == twinValues);
  EXPECT_TRUE(state() == twinState) << "the state holds the modulated values";
  EXPECT_EQ(instance.valueText(clapId("f1_gain"), value("f1_gain")), twinText);
  EXPECT_EQ(value("f1_freq"), 1234.5678901);
  EXPECT_EQ(value("f2_gain"), 40.0);
  // Inactive, the modulation stays the host's until it says otherwise.
  instance.deactivate();
  EXPECT_TRUE(state() == twinState);
  EXPECT_TRUE(values() == twinValues);
}

// A state or program loaded under the modulation gives new bases: the
// modulation goes on on top of them, and the host reads them as loaded.
TEST_F(ClapModulation, AStateLoadedUnderModulationIsTheNewBase) {
  run({set("f1_gain", 0, -3.0)}, 256);
  const auto loaded = state();
  const auto loadedValues = values();
  run({mod("f1_gain", 0, 9.0), mod("f1_freq", 0, 100.0)}, 256);
  ASSERT_TRUE(instance.loadState(loaded));
  EXPECT_TRUE(values() == loadedValues);
  EXPECT_TRUE(state() == loaded);
  const auto modulated = render(2048, 256);
  // The twin: the same values, the sums set as values at the same point.
  run({set("f1_freq", 0, 900.0), set("f1_gain", 0, 15.0)}, 256);
  ASSERT_TRUE(instance.loadState(loaded));
  const auto twin = render(2048, 256, {set("f1_freq", 0, 900.0), set("f1_gain", 0, 6.0)});
  EXPECT_TRUE(modulated == twin) << "the modulation did not go on over the loaded values";
}

// What is no amount, or no amount for this effect, changes nothing: no
// number, one for a choice, a switch, a hidden or unknown parameter, or
// for one note, key, channel or port.
TEST_F(ClapModulation, AmountsThatAreNoneOfOursChangeNothing) {
  const double inf = std::numeric_limits<double>::infinity();
  const auto unmodulated = run({});
  const auto values0 = values();
  const auto state0 = state();
  const auto hostile = run({mod("f1_gain", 5, NAN),
                            mod("f1_freq", 6, inf),
                            mod("f1_q", 7, -inf),
                            mod("f1_type", 8, 3.0),
                            mod("band_count", 9, 5.0),
                            mod("f1_bypass", 10, 1.0),
                            mod("f1_stack", 11, 2.0),
                            mod("display_freq_min", 12, 500.0),
                            mod("editor_open", 13, 1.0),
                            {4242, 14, 1.0, true}});
  EXPECT_TRUE(hostile == unmodulated);
  EXPECT_TRUE(values() == values0);
  EXPECT_TRUE(state() == state0);

  const clap::Plugin* p = instance.plugin();
  auto* params = static_cast<const clap::PluginParams*>(instance.extension(clap::kExtParams));
  clap::EventParamMod voices[5] = {};
  for (auto& e : voices) {
    e.header = {sizeof e, 0, clap::kCoreEventSpace, clap::kEventParamMod, 0};
    e.param_id = clapId("f1_gain");
    e.note_id = -1;
    e.port_index = e.channel = e.key = -1;
    e.amount = 12.0;
  }
  voices[0].note_id = 3;
  voices[1].port_index = 0;
  voices[2].channel = 1;
  voices[3].key = 60;
  voices[4].header.size = sizeof(clap::EventHeader) + 8;
  struct List {
    static uint32_t size(const clap::InputEvents*) { return 5; }
    static const clap::EventHeader* get(const clap::InputEvents* l, uint32_t i) {
      return &static_cast<clap::EventParamMod*>(l->ctx)[i].header;
    }
  };
  const clap::InputEvents in{voices, List::size, List::get};
  // Through a flush while inactive, then one more block after a restart; a
  // NaN after a real amount keeps the real one.
  instance.deactivate();
  params->flush(p, &in, nullptr);
  start(48000, 512);
  const auto kept = render(1024, 256, {mod("f1_gain", 0, 4.0), mod("f1_gain", 300, NAN)});
  run({});
  instance.deactivate();
  start(48000, 512);
  const auto twin = render(1024, 256, {set("f1_gain", 0, 10.0)});
  EXPECT_TRUE(kept == twin) << "an amount for one voice, or no number, was heard";
}

}  // namespace
