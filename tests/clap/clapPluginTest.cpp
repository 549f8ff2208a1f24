// Tonalith.clap through our CLAP host: what it says it is, its parameters
// (identities, flags, plain values set and read back, texts both ways),
// events at their offsets, state, latency, and what a careless host sends.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstring>
#include <set>

#include "tests/clap/clapFixture.h"

namespace {

using formathost::ClapParamEvent;

class ClapPlugin : public ClapFixture {};

TEST_F(ClapPlugin, DescribesOneStereoEqualiserWithStereoPorts) {
  ASSERT_EQ(module.descriptors().size(), 1u);
  const auto& d = module.descriptors()[0];
  EXPECT_EQ(d.id, kClapPluginId);
  EXPECT_EQ(d.name, "Tonalith");
  EXPECT_EQ(d.vendor, "Brenmark");
  EXPECT_EQ(d.version, "1.4.0");
  EXPECT_EQ(d.features, (std::vector<std::string>{"audio-effect", "equalizer", "stereo"}));
  formathost::ClapInstance other;
  EXPECT_FALSE(other.create(module, "com.brenmark.other"));
  const clap::PluginFactory* f = module.factory();
  EXPECT_EQ(f->create_plugin(f, nullptr, kClapPluginId), nullptr);

  for (const bool input : {true, false}) {
    const auto ports = instance.audioPorts(input);
    ASSERT_EQ(ports.size(), 1u);
    EXPECT_EQ(ports[0].channel_count, 2u);
    EXPECT_STREQ(ports[0].port_type, clap::kPortStereo);
    EXPECT_TRUE(ports[0].flags & clap::kAudioPortIsMain);
    EXPECT_EQ(ports[0].in_place_pair, 0u);
  }
}

TEST_F(ClapPlugin, ParametersAreTheDescriptorsUnderNumbersThatNeverChange) {
  const auto params = instance.parameters();
  std::vector<int> expected;
  for (int i = 0; i < kNumParams; ++i)
    if (!parameterDescriptor(i)->unused()) expected.push_back(i);
  ASSERT_EQ(params.size(), expected.size());
  std::set<clap::Id> ids;
  for (size_t at = 0; at < params.size(); ++at) {
    const clap::ParamInfo& p = params[at].info;
    const brParameterDescriptor& d = *parameterDescriptor(expected[at]);
    SCOPED_TRACE(d.id);
    EXPECT_EQ(p.id, parameterNumberOfId(d.id.c_str()));
    EXPECT_LT(p.id, 0x80000000u);
    ids.insert(p.id);
    EXPECT_EQ(params[at].name(), d.name);
    EXPECT_EQ(std::string(p.module), d.band < 0 ? "Global" : "Band " + std::to_string(d.band));
    EXPECT_EQ(bool(p.flags & clap::kParamIsStepped), d.stepCount() > 0);
    EXPECT_EQ(bool(p.flags & clap::kParamIsAutomatable), d.automatable());
    EXPECT_EQ(bool(p.flags & clap::kParamIsHidden), d.hidden());
    // The host may modulate the continuous settings it automates, as one
    // value for the whole effect (nothing per note, key, channel or port).
    EXPECT_EQ(bool(p.flags & clap::kParamIsModulatable), d.stepCount() == 0 && d.automatable() && !d.hidden());
    EXPECT_FALSE(p.flags & (clap::kParamIsModulatablePerNoteId | clap::kParamIsModulatablePerKey |
                            clap::kParamIsModulatablePerChannel | clap::kParamIsModulatablePerPort));
    EXPECT_LE(p.min_value, p.default_value);
    EXPECT_LE(p.default_value, p.max_value);
  }
  EXPECT_EQ(ids.size(), params.size()) << "two parameters share a number";
  // Stored by hosts in their projects: these numbers are for ever.
  EXPECT_EQ(clapId("oversample"), 1792891421u);
  EXPECT_EQ(clapId("f0_gain"), 112078495u);
  EXPECT_EQ(clapId("f63_on_ch2"), 1289923586u);
  // Plain ranges of no particular rate; the instance flags are the host's to read only.
  for (const auto& p : params) {
    if (p.info.id == clapId("f5_freq")) {
      EXPECT_EQ(p.info.min_value, 20.0);
      EXPECT_EQ(p.info.max_value, 368640.0);
      EXPECT_EQ(p.info.default_value, 2000.0);
    }
    if (p.info.id == clapId("oversample")) {
      EXPECT_EQ(p.info.max_value, 2.0);
      EXPECT_TRUE(p.info.flags & clap::kParamIsEnum);
    }
    if (p.info.id == clapId("editor_open")) {
      EXPECT_TRUE(p.info.flags & clap::kParamIsReadOnly);
    }
  }
}

// What the host sets it reads back as it set it; what the parameter cannot
// hold it reads back as held.
TEST_F(ClapPlugin, ValuesReadBackAsSetOrAsTheParameterHoldsThem) {
  struct Case {
    const char* id;
    double set;
    double back;
  } cases[] = {
      {"f1_freq", 1234.56789012345, 1234.56789012345},
      {"f1_gain", -3.3, -3.3},
      {"f1_q", 0.1234567891, 0.1234567891},
      {"f1_gain", 100.0, 40.0},
      {"f1_gain", -1e300, -40.0},
      {"oversample", 2.0, 2.0},
      {"f2_type", 8.0, 8.0},
      {"f2_bypass", 1.0, 1.0},
      {"stereo_mode", 1.0, 1.0},
  };
  for (const bool active : {false, true}) {
    SCOPED_TRACE(active ? "active" : "inactive");
    if (active) start();
    for (const Case& c : cases) {
      SCOPED_TRACE(c.id);
      ASSERT_TRUE(instance.flush({{clapId(c.id), 0, c.set}}));
      EXPECT_EQ(value(c.id), c.back);
    }
    // No number is no value.
    const double before = value("f1_gain");
    ASSERT_TRUE(instance.flush({{clapId("f1_gain"), 0, NAN}}));
    EXPECT_EQ(value("f1_gain"), before);
    // The instance's own flags are not the host's to set.
    ASSERT_TRUE(instance.flush({{clapId("editor_open"), 0, 1.0}}));
    EXPECT_EQ(value("editor_open"), 0.0);
  }
  // A choice between two steps lands on one.
  ASSERT_TRUE(instance.flush({{clapId("clip_type"), 0, 1.6}}));
  const double choice = value("clip_type");
  EXPECT_EQ(choice, std::floor(choice));
}

TEST_F(ClapPlugin, TextsAreTheEnginesBothWays) {
  struct Case {
    const char* id;
    double value;
    const char* text;
  } cases[] = {
      {"f1_gain", 6.0, "6.00000 dB"}, {"f1_freq", 3000.0, "3000.00 Hz"}, {"oversample", 2.0, "4x"},
      {"stereo_mode", 1.0, "M-S"},    {"f1_type", 1.0, "Peaking EQ"},    {"f1_bandwidth", 1.5, "1.50000 8va"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    EXPECT_EQ(instance.valueText(clapId(c.id), c.value), c.text);
    double back = NAN;
    ASSERT_TRUE(instance.valueFromText(clapId(c.id), c.text, &back));
    EXPECT_EQ(back, c.value);
  }
  double v = 0;
  EXPECT_TRUE(instance.valueFromText(clapId("f1_freq"), "3k", &v));
  EXPECT_EQ(v, 3000.0);
  EXPECT_TRUE(instance.valueFromText(clapId("oversample"), "2X", &v));
  EXPECT_EQ(v, 1.0);
  EXPECT_FALSE(instance.valueFromText(clapId("f1_gain"), "loud", &v));
  EXPECT_FALSE(instance.valueFromText(clapId("f1_gain"), "", &v));
  EXPECT_EQ(instance.valueText(clapId("f1_gain"), NAN), "");
  // Every parameter's text of its default reads back as it.
  for (const auto& p : instance.parameters()) {
    SCOPED_TRACE(p.name());
    const std::string text = instance.valueText(p.info.id, p.info.default_value);
    ASSERT_FALSE(text.empty());
    ASSERT_TRUE(instance.valueFromText(p.info.id, text, &v)) << text;
    EXPECT_NEAR(v, p.info.default_value, 1e-5 * std::max(1.0, std::fabs(p.info.default_value))) << text;
  }
}

// A change at offset 100 of a block sounds as the same change made between
// two blocks cut there, and unlike the change made at the block's start.
TEST_F(ClapPlugin, EventsTakeEffectAtTheirOffsets) {
  const std::vector<ClapParamEvent> setup = {{clapId("band_count"), 0, 2.0},
                                             {clapId("f1_type"), 0, 1.0},
                                             {clapId("f1_freq"), 0, 800.0},
                                             {clapId("f1_gain"), 0, 6.0}};
  auto run = [&](uint32_t block, uint32_t at) {
    EXPECT_TRUE(instance.create(module, kClapPluginId));
    EXPECT_TRUE(instance.flush(setup));
    start(44100, 512);
    std::vector<float> out = render(512, 64);
    const auto more = render(1024, block, {{clapId("f1_gain"), at, -9.0}, {clapId("f1_freq"), at + 3, 3000.0}});
    out.insert(out.end(), more.begin(), more.end());
    return out;
  };
  const auto whole = run(512, 100);
  const auto cut = run(100, 100);
  const auto early = run(512, 0);
  EXPECT_TRUE(whole == cut) << "the block's output depends on where the host cut it";
  EXPECT_FALSE(whole == early);
}

TEST_F(ClapPlugin, StateIsOneRecordThatComesBackInAnyPieces) {
  ASSERT_TRUE(
      instance.flush({{clapId("f3_gain"), 0, 4.5}, {clapId("f3_freq"), 0, 432.1}, {clapId("stereo_mode"), 0, 2}}));
  std::vector<uint8_t> saved;
  ASSERT_TRUE(instance.saveState(&saved));
  EXPECT_EQ(saved.size(), 2672u);
  for (const size_t piece : {size_t{1}, size_t{7}, size_t{0}}) {
    SCOPED_TRACE(piece);
    ASSERT_TRUE(instance.flush({{clapId("f3_gain"), 0, -20.0}, {clapId("stereo_mode"), 0, 0}}));
    ASSERT_TRUE(instance.loadState(saved, piece));
    EXPECT_EQ(value("f3_gain"), 4.5);
    EXPECT_EQ(static_cast<float>(value("f3_freq")), 432.1f);
    EXPECT_EQ(value("stereo_mode"), 2.0);
  }
  // What is no record changes nothing.
  std::vector<uint8_t> truncated(saved.begin(), saved.begin() + 1000);
  std::vector<uint8_t> huge(3u << 20, 0);
  for (const auto* bad : {&truncated, &huge}) {
    EXPECT_FALSE(instance.loadState(*bad));
    EXPECT_EQ(value("f3_gain"), 4.5);
  }
  EXPECT_FALSE(instance.loadState({}));
  std::vector<uint8_t> again;
  ASSERT_TRUE(instance.saveState(&again));
  EXPECT_TRUE(again == saved);
}

// A latency change while active asks for a restart, once, from the main
// thread when the host calls back; the next
// activation tells the host, and reports the engine's latency.
TEST_F(ClapPlugin, ALatencyChangeGoesThroughARestart) {
  start(48000, 256);
  uint32_t before = 99;
  ASSERT_TRUE(instance.latency(&before));
  render(256, 256, {{clapId("match_fft_delay"), 10, 1.0}});
  render(256, 256, {{clapId("fft_res"), 10, 2.0}});
  // Asked for from the main thread, in the host's loop.
  EXPECT_EQ(instance.restartRequests(), 0);
  EXPECT_TRUE(instance.idle());
  EXPECT_EQ(instance.restartRequests(), 1);
  EXPECT_FALSE(instance.idle());
  const int told = instance.latencyChanges();
  instance.deactivate();
  start(48000, 256);
  EXPECT_EQ(instance.latencyChanges(), told + 1);
  uint32_t after = 0;
  ASSERT_TRUE(instance.latency(&after));
  EXPECT_GT(after, before);
  // The same latency again is no news.
  instance.deactivate();
  start(48000, 256);
  EXPECT_EQ(instance.latencyChanges(), told + 1);
}

// Hostile input from the host gets a defined answer and changes nothing it
// does not name.
TEST_F(ClapPlugin, CarelessCallsAreRefusedOrIgnored) {
  const clap::Plugin* p = instance.plugin();
  auto* params = static_cast<const clap::PluginParams*>(instance.extension(clap::kExtParams));
  auto* ports = static_cast<const clap::PluginAudioPorts*>(instance.extension(clap::kExtAudioPorts));
  auto* gui = static_cast<const clap::PluginGui*>(instance.extension(clap::kExtGui));
  ASSERT_TRUE(params && ports && gui);
  EXPECT_EQ(p->get_extension(p, nullptr), nullptr);
  EXPECT_EQ(p->get_extension(p, "clap.unknown"), nullptr);
  clap::ParamInfo info;
  EXPECT_FALSE(params->get_info(p, 100000, &info));
  EXPECT_FALSE(params->get_info(p, 0, nullptr));
  double v = 0;
  EXPECT_FALSE(params->get_value(p, 12345, &v));
  EXPECT_FALSE(params->get_value(p, clapId("f0_unused"), &v));
  EXPECT_FALSE(params->get_value(p, clapId("f1_gain"), nullptr));
  char text[8];
  EXPECT_FALSE(params->value_to_text(p, clapId("f1_gain"), 1.0, nullptr, 8));
  EXPECT_TRUE(params->value_to_text(p, clapId("f1_freq"), 12345.678, text, sizeof text));
  EXPECT_EQ(strlen(text), 7u) << "a short buffer holds what fits, terminated";
  EXPECT_FALSE(params->text_to_value(p, clapId("f1_gain"), nullptr, &v));
  EXPECT_FALSE(ports->get(p, 1, true, nullptr));
  EXPECT_FALSE(gui->create(p, "cocoa", false));
  EXPECT_FALSE(gui->create(p, nullptr, false));
  EXPECT_FALSE(p->activate(p, 0.0, 1, 512));
  EXPECT_FALSE(p->activate(p, NAN, 1, 512));
  EXPECT_FALSE(p->activate(p, 48000, 1, 0));
  params->flush(p, nullptr, nullptr);

  start();
  // Events on nothing, of no size, of another space, of another kind.
  clap::EventParamValue odd[4] = {};
  for (auto& e : odd) {
    e.header = {sizeof e, 0, clap::kCoreEventSpace, clap::kEventParamValue, 0};
    e.param_id = clapId("f1_gain");
    e.value = 12.0;
  }
  odd[0].param_id = 4242;
  odd[1].header.size = 8;
  odd[2].header.space_id = 77;
  odd[3].header.type = clap::kEventParamMod;
  struct List {
    static uint32_t size(const clap::InputEvents*) { return 5; }
    static const clap::EventHeader* get(const clap::InputEvents* l, uint32_t i) {
      return i < 4 ? &static_cast<clap::EventParamValue*>(l->ctx)[i].header : nullptr;
    }
  };
  const clap::InputEvents in{odd, List::size, List::get};
  const double before = value("f1_gain");
  params->flush(p, &in, nullptr);
  EXPECT_EQ(value("f1_gain"), before);
  // Blocks without the buffers they need: silence where there is an output.
  float left[64], right[64];
  std::fill(left, left + 64, 1.0f);
  std::fill(right, right + 64, 1.0f);
  float* channels[2] = {left, right};
  float* missing[2] = {left, nullptr};
  clap::AudioBuffer output{channels, nullptr, 2, 0, 0};
  clap::AudioBuffer oneChannel{missing, nullptr, 1, 0, 0};
  const clap::AudioBuffer* inputs[] = {nullptr, &oneChannel};
  for (const clap::AudioBuffer* input : inputs) {
    clap::Process block{};
    block.frames_count = 64;
    block.audio_inputs = input;
    block.audio_inputs_count = input ? 1 : 0;
    block.audio_outputs = &output;
    block.audio_outputs_count = 1;
    EXPECT_EQ(p->process(p, &block), clap::kProcessContinue);
    EXPECT_TRUE(std::all_of(left, left + 64, [](float s) { return s == 0.0f; }));
    EXPECT_TRUE(std::all_of(right, right + 64, [](float s) { return s == 0.0f; }));
  }
  EXPECT_EQ(p->process(p, nullptr), clap::kProcessError);
}

}  // namespace

namespace {

// A host that restarts the plug-in at once from inside latency.changed and
// request_restart, on the one thread it has, as some hosts do.
struct RestartingHost {
  clap::Host host{};
  const clap::Plugin* plugin = nullptr;
  int latencyCalls = 0;
  int depth = 0;
  int deepest = 0;
  bool callbackAsked = false;
  clap::HostLatency latency{[](const clap::Host* h) {
    auto* self = static_cast<RestartingHost*>(h->host_data);
    ++self->latencyCalls;
    self->restart();
  }};

  RestartingHost() {
    host.clap_version = clap::kVersion;
    host.host_data = this;
    host.name = host.vendor = host.url = host.version = "";
    host.get_extension = [](const clap::Host* h, const char* id) -> const void* {
      return id && !strcmp(id, clap::kExtLatency) ? &static_cast<RestartingHost*>(h->host_data)->latency : nullptr;
    };
    host.request_restart = [](const clap::Host* h) { static_cast<RestartingHost*>(h->host_data)->restart(); };
    host.request_process = [](const clap::Host*) {};
    host.request_callback = [](const clap::Host* h) {
      static_cast<RestartingHost*>(h->host_data)->callbackAsked = true;
    };
  }
  void restart() {
    if (++depth > deepest) deepest = depth;
    if (depth < 8) {
      plugin->deactivate(plugin);
      EXPECT_TRUE(plugin->activate(plugin, 48000, 1, 256));
    }
    --depth;
  }
};

}  // namespace

TEST_F(ClapPlugin, AHostThatRestartsInsideItsCallbacksMeetsNoSecondReport) {
  RestartingHost h;
  const clap::PluginFactory* f = module.factory();
  h.plugin = f->create_plugin(f, &h.host, kClapPluginId);
  ASSERT_NE(h.plugin, nullptr);
  ASSERT_TRUE(h.plugin->init(h.plugin));
  auto* params = static_cast<const clap::PluginParams*>(h.plugin->get_extension(h.plugin, clap::kExtParams));
  // A latency from the start: the first activation tells the host, which
  // restarts the plug-in inside the call.
  clap::EventParamValue on{};
  on.header = {sizeof on, 0, clap::kCoreEventSpace, clap::kEventParamValue, 0};
  on.param_id = clapId("match_fft_delay");
  on.note_id = -1;
  on.port_index = on.channel = on.key = -1;
  on.value = 1.0;
  struct One {
    static uint32_t size(const clap::InputEvents*) { return 1; }
    static const clap::EventHeader* get(const clap::InputEvents* l, uint32_t) {
      return static_cast<const clap::EventHeader*>(l->ctx);
    }
  };
  const clap::InputEvents in{&on.header, One::size, One::get};
  params->flush(h.plugin, &in, nullptr);
  ASSERT_TRUE(h.plugin->activate(h.plugin, 48000, 1, 256));
  EXPECT_EQ(h.latencyCalls, 1);
  EXPECT_EQ(h.deepest, 1) << "the restarted plug-in reported again inside the restart";
  // A change while active: the restart is asked for from on_main_thread only.
  on.value = 0.0;
  params->flush(h.plugin, &in, nullptr);
  EXPECT_TRUE(h.callbackAsked);
  EXPECT_EQ(h.deepest, 1);
  // The restart's activation tells the new latency once, and the host's
  // restart inside that call hears nothing more.
  h.plugin->on_main_thread(h.plugin);
  EXPECT_EQ(h.latencyCalls, 2);
  EXPECT_EQ(h.deepest, 2);
  h.plugin->deactivate(h.plugin);
  h.plugin->destroy(h.plugin);
}
