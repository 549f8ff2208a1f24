// The LV2 bundle as hosts and tools see it: its descriptions against the LV2
// schemas, lv2info's view of ports and presets, lv2apply's rendering against
// the VST 2.4 module's, and the plug-in's state and ports driven in-process.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <lv2/atom/atom.h>
#include <lv2/buf-size/buf-size.h>
#include <lv2/core/lv2.h>
#include <lv2/options/options.h>
#include <lv2/state/state.h>
#include <lv2/ui/ui.h>
#include <lv2/urid/urid.h>
#include <unistd.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "dsp/brAnalyzer.h"
#include "formats/lv2/lv2Description.h"
#include "formats/lv2/lv2Instance.h"
#include "formats/vst2/vst2Effect.h"
#include "os/osInitPreset.h"
#include "tests/dsp/engineFixture.h"
#include "tests/support/allocationCounter.h"
#include "tests/support/commandRunner.h"
#include "tests/support/effectInstance.h"
#include "tools/hostAudioFile.h"

#if defined(__SANITIZE_ADDRESS__)
// This program loads the bundle's module with dlopen. With the checker
// tracking such modules' thread-local blocks through __tls_get_addr, its scan
// at exit met a block record it could not read and stopped with a fatal
// error ("Tracer caught signal 11"; which test met it changed with nothing
// but the program's layout). Without that tracking it scans the threads'
// memory as the system lays it out.
extern "C" __attribute__((visibility("default"), used)) const char* __asan_default_options() {
  return "intercept_tls_get_addr=0";
}
#endif

namespace {

const std::string kBundle = TONALITH_LV2_BUNDLE;
const std::string kLv2Path = std::filesystem::path(kBundle).parent_path().string();

// This process's scratch folder, removed when the process ends.
std::filesystem::path scratchRoot() {
  static const struct root {
    std::filesystem::path path = std::filesystem::temp_directory_path() / ("tonalith-lv2-" + std::to_string(getpid()));
    ~root() {
      std::error_code ignored;
      std::filesystem::remove_all(path, ignored);
    }
  } r;
  return r.path;
}

std::string scratchDir(const char* name) {
  const auto dir = scratchRoot() / name;
  std::filesystem::create_directories(dir);
  return dir.string();
}

// One lv2info section per port: its header line up to the next one.
std::vector<std::string> portSections(const std::string& info) {
  std::vector<std::string> sections;
  size_t at = info.find("\tPort ");
  while (at != std::string::npos) {
    const size_t next = info.find("\tPort ", at + 1);
    sections.push_back(info.substr(at, next == std::string::npos ? std::string::npos : next - at));
    at = next;
  }
  return sections;
}

TEST(Lv2Bundle, DescriptionsValidateAgainstTheLv2Schemas) {
  // The schemas are lv2-dev's; plug-in bundles installed beside them bring
  // errors of their own.
  const auto r = runCommand("sord_validate $(dpkg -L lv2-dev | grep '\\.ttl$') " + kBundle + "/manifest.ttl " +
                            kBundle + "/Tonalith.ttl " + kBundle + "/presets.ttl 2>&1");
  EXPECT_EQ(r.status, 0) << r.output;
  EXPECT_NE(r.output.find("Found 0 errors"), std::string::npos) << r.output;
}

TEST(Lv2Bundle, Lv2infoListsEveryParameterPortTheLatencyPortAndThePresets) {
  const auto r = runCommand("LV2_PATH=" + kLv2Path + " timeout 60 lv2info " + kLv2PluginUri + " 2>&1");
  ASSERT_EQ(r.status, 0) << r.output;
  EXPECT_NE(r.output.find("Has latency:       yes, reported by port 660"), std::string::npos);

  const auto sections = portSections(r.output);
  ASSERT_EQ(sections.size(), static_cast<size_t>(kLv2PortCount));
  int controlInputs = 0, audio = 0;
  std::set<std::string> symbols;
  std::map<std::string, std::string> bySymbol;
  const std::regex symbol("Symbol: +([a-z0-9_]+)");
  for (const auto& s : sections) {
    const bool control = s.find("lv2core#ControlPort") != std::string::npos;
    const bool input = s.find("lv2core#InputPort") != std::string::npos;
    if (control && input) ++controlInputs;
    if (s.find("lv2core#AudioPort") != std::string::npos) ++audio;
    std::smatch m;
    ASSERT_TRUE(std::regex_search(s, m, symbol)) << s;
    symbols.insert(m[1]);
    bySymbol[m[1]] = s;
  }
  EXPECT_EQ(controlInputs, kNumParams);
  EXPECT_EQ(audio, 4);
  EXPECT_EQ(symbols.size(), sections.size()) << "symbols repeat";
  // Bounds in hertz, not as shares of the rate, which hosts read differently.
  EXPECT_EQ(r.output.find("lv2core#sampleRate"), std::string::npos);
  EXPECT_NE(r.output.find("lv2core#hardRTCapable"), std::string::npos);

  // A few ports as a host's generic editor shows them.
  struct expected {
    const char* symbol;
    const char* name;
    std::vector<const char*> has;
  };
  const expected cases[] = {
      {"f3_gain", "F3 Gain", {"Minimum:     -40.000000", "Maximum:     40.000000", "units:db"}},
      {"f3_freq",
       "F3 Freq",
       {"Minimum:     20.000000", "Maximum:     368640.000000", "Default:     2000.000000", "port-props#logarithmic",
        "units:hz"}},
      {"display_freq_max", "Display Freq Max", {"Minimum:     20.000000", "Maximum:     368640.000000"}},
      {"f3_bandwidth", "F3 Bandwidth", {"units:oct"}},
      {"f3_type", "F3 Type", {"lv2core#enumeration", "= \"Peaking EQ\""}},
      {"f3_bypass", "F3 Bypass", {"lv2core#toggled"}},
      {"band_count", "Band Count", {"lv2core#integer", "Maximum:     63.000000"}},
      {"oversample", "Oversample", {"lv2core#enumeration", "= \"4x\""}},
      {"latency", "Latency", {"lv2core#OutputPort", "lv2core#reportsLatency"}},
  };
  // lv2info shows no units: those are read from the description itself.
  std::ifstream file(kBundle + "/Tonalith.ttl");
  std::stringstream ttl;
  ttl << file.rdbuf();
  for (const auto& c : cases) {
    ASSERT_TRUE(bySymbol.count(c.symbol)) << c.symbol;
    const size_t at = ttl.str().find(std::string("lv2:symbol \"") + c.symbol + "\"");
    ASSERT_NE(at, std::string::npos) << c.symbol;
    const std::string s = bySymbol[c.symbol] + ttl.str().substr(at, ttl.str().find("\n  ]", at) - at);
    EXPECT_NE(s.find(std::string("Name:        ") + c.name), std::string::npos) << s;
    for (const char* h : c.has) EXPECT_NE(s.find(h), std::string::npos) << c.symbol << " lacks " << h << "\n" << s;
  }

  // The presets are the factory programs, by name.
  EffectInstance eq;
  for (int p = 0; p < kNumPrograms; ++p) {
    char name[64] = {};
    eq.fx->getProgramNameIndexed(0, p, name);
    EXPECT_NE(r.output.find(std::string("\t         ") + name + "\n"), std::string::npos) << name;
  }
}

// A port hidden from the host's controls has no lane the user can see or
// clear, so none may be automated: Ardour 7 aborts while loading a session
// holding automation for one (the display's frequency range was such a port).
TEST(Lv2Bundle, PortsHiddenFromTheHostsControlsAreNotAutomatable) {
  const auto r = runCommand("LV2_PATH=" + kLv2Path + " timeout 60 lv2info " + kLv2PluginUri + " 2>&1");
  ASSERT_EQ(r.status, 0) << r.output;
  const std::regex symbol("Symbol: +([a-z0-9_]+)");
  std::set<std::string> hidden;
  for (const auto& s : portSections(r.output)) {
    if (s.find("port-props#notOnGUI") == std::string::npos) continue;
    std::smatch m;
    ASSERT_TRUE(std::regex_search(s, m, symbol)) << s;
    hidden.insert(m[1]);
    EXPECT_NE(s.find("port-props#notAutomatic"), std::string::npos) << m[1] << " is hidden but automatable";
  }
  for (const char* s : {"display_level_min", "display_level_max", "display_freq_min", "display_freq_max",
                        "new_spectrum", "editor_open"})
    EXPECT_TRUE(hidden.count(s)) << s << " is shown";
  EXPECT_FALSE(hidden.count("f1_freq")) << "band ports are the host's to show";
}

// lv2apply sets ports (plain values); tonalith-host sets the same parameters
// through the VST 2.4 module with the normalised values that stand for them.
TEST(Lv2Bundle, Lv2applyRendersAsTheVstModuleDoes) {
#if defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "lv2apply cannot load a module built for ThreadSanitizer";
#endif
  // lv2apply is not built with the sanitizers: their runtimes come first.
  std::string tool = "timeout 120 lv2apply";
#if defined(__SANITIZE_ADDRESS__)
  tool =
      "LD_PRELOAD=$(gcc -print-file-name=libasan.so):$(gcc -print-file-name=libubsan.so) ASAN_OPTIONS=detect_leaks=0 " +
      tool;
#endif
  const std::string dir = scratchDir("render");
  const std::string host = TONALITH_HOST_PATH;
  ASSERT_EQ(runCommand(host + " generate " + dir + "/in.wav --seconds 0.5 --rate 48000 >/dev/null").status, 0);

  struct setting {
    int index;
    float plain;
  };
  const setting settings[] = {
      {kParamFilterCount, 3},
      {kParamClipType, 2},
      {kParamStereoMode, 1},
      {bandParamIndex(1, kBandType), 1},
      {bandParamIndex(1, kBandFrequency), 1234.5f},
      {bandParamIndex(1, kBandGain), 7.25f},
      {bandParamIndex(1, kBandQ), 2.5f},
      {bandParamIndex(2, kBandType), 8},
      {bandParamIndex(2, kBandFrequency), 180},
      {bandParamIndex(2, kBandGain), -5},
      {bandParamIndex(2, kBandStack), 2},
  };
  EffectInstance eq(48000.0f);
  std::string lv2Args, vstArgs;
  char text[64];
  for (const auto& s : settings) {
    // A VST 2.4 host can only send a normalised value; the port gets the
    // plain value that one stands for (LV2 takes plain values exactly).
    brPlugParam* p = eq.fx->getParam(s.index);
    const float normalised = p->toNormalized(s.plain);
    snprintf(text, sizeof text, "%.9g", static_cast<double>(p->toPlain(normalised)));
    lv2Args += " -c " + lv2PortSymbol(s.index) + " " + text;
    snprintf(text, sizeof text, "%.9g", static_cast<double>(normalised));
    vstArgs += " --set " + std::to_string(s.index) + "=" + text;
  }
  auto r = runCommand("LV2_PATH=" + kLv2Path + " " + tool + " -i " + dir + "/in.wav -o " + dir + "/lv2.wav" + lv2Args +
                      " " + kLv2PluginUri + " 2>&1");
  ASSERT_EQ(r.status, 0) << r.output;
  // lv2apply runs one frame at a time; so does the VST 2.4 render here.
  r = runCommand(host + " render " + TONALITH_PLUGIN_PATH + " " + dir + "/in.wav " + dir +
                 "/vst.wav --rate 48000 --block 1" + vstArgs + " 2>&1");
  ASSERT_EQ(r.status, 0) << r.output;

  hostAudio lv2, vst, in;
  std::string error;
  ASSERT_TRUE(readAudioFile(dir + "/lv2.wav", &lv2, &error)) << error;
  ASSERT_TRUE(readAudioFile(dir + "/vst.wav", &vst, &error)) << error;
  ASSERT_TRUE(readAudioFile(dir + "/in.wav", &in, &error)) << error;
  ASSERT_EQ(lv2.channels, 2);
  ASSERT_EQ(lv2.samples.size(), vst.samples.size());
  long differing = 0;
  for (size_t i = 0; i < lv2.samples.size(); ++i)
    if (std::memcmp(&lv2.samples[i], &vst.samples[i], sizeof(float)) != 0) ++differing;
  EXPECT_EQ(differing, 0) << "of " << lv2.samples.size() << " samples";
  // And the settings did something.
  double change = 0;
  for (size_t i = 0; i < in.samples.size(); ++i) change += std::fabs(in.samples[i] - lv2.samples[i]);
  EXPECT_GT(change / static_cast<double>(in.samples.size()), 1e-3);
}

// The plug-in loaded in-process from the bundle, as a host holds it.
class Lv2Instance {
 public:
  static constexpr int kFrames = 4096;

  // What the ports hold before the first run: the values the effect starts
  // with, or the description's defaults.
  enum class start { effectValues, defaults };

  // maxBlock: the bufsz:maxBlockLength option given (0: none).
  explicit Lv2Instance(double rate = 48000.0, bool withMap = true, start ports = start::effectValues,
                       int32_t maxBlock = 0)
      : maxBlockValue(maxBlock) {
    module = dlopen((kBundle + "/Tonalith.so").c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!module) return;
    auto entry = reinterpret_cast<const LV2_Descriptor* (*)(uint32_t)>(dlsym(module, "lv2_descriptor"));
    descriptor = entry ? entry(0) : nullptr;
    if (!descriptor) return;
    map = {this, &Lv2Instance::mapUri};
    mapFeature = {LV2_URID__map, &map};
    options[0] = {LV2_OPTIONS_INSTANCE,
                  0,
                  mapUri(this, LV2_BUF_SIZE__maxBlockLength),
                  sizeof(int32_t),
                  mapUri(this, LV2_ATOM__Int),
                  &maxBlockValue};
    optionsFeature = {LV2_OPTIONS__options, options};
    const LV2_Feature* features[] = {withMap ? &mapFeature : nullptr, maxBlock ? &optionsFeature : nullptr, nullptr};
    if (!withMap) features[0] = features[1], features[1] = nullptr;
    handle = descriptor->instantiate(descriptor, rate, kBundle.c_str(), features);
    if (!handle) return;
    // Every port at the value the effect starts with, as a host that read
    // the defaults would hold them.
    EffectInstance eq(static_cast<float>(rate));
    for (int i = 0; i < kNumParams; ++i) {
      brPlugParam* p = eq.fx->getParam(i);
      const double d = lv2PortDefault(i);
      controls[i] = ports == start::effectValues ? (p ? p->getPlainValue() : 0.0f) : static_cast<float>(d);
      descriptor->connect_port(handle, i, &controls[i]);
    }
    for (int c = 0; c < 2; ++c) {
      descriptor->connect_port(handle, kLv2FirstAudioIn + c, in[c]);
      descriptor->connect_port(handle, kLv2FirstAudioOut + c, out[c]);
    }
    descriptor->connect_port(handle, kLv2LatencyPort, &latency);
    state = static_cast<const LV2_State_Interface*>(descriptor->extension_data(LV2_STATE__interface));
    descriptor->activate(handle);
  }
  ~Lv2Instance() {
    if (handle) {
      descriptor->deactivate(handle);
      descriptor->cleanup(handle);
    }
  }
  bool ready() const { return handle && state; }
  lv2Instance* instance() const { return static_cast<lv2Instance*>(handle); }

  void run(int frames = kFrames) {
    for (int c = 0; c < 2; ++c)
      for (int i = 0; i < frames; ++i) in[c][i] = 0.25f * std::sin(0.05f * static_cast<float>(i + 7 * c));
    descriptor->run(handle, static_cast<uint32_t>(frames));
  }
  void set(int index, float plain) { controls[index] = plain; }
  void deactivate() { descriptor->deactivate(handle); }
  void activate() { descriptor->activate(handle); }

  // The saved properties: key URI to (type URI, bytes).
  using saved = std::map<std::string, std::pair<std::string, std::vector<unsigned char>>>;
  LV2_State_Status save(saved* into) {
    storeTarget target{this, into};
    return state->save(handle, &Lv2Instance::store, &target, 0, nullptr);
  }
  LV2_State_Status restore(const saved& from) {
    restoring = &from;
    return state->restore(handle, &Lv2Instance::retrieve, this, 0, nullptr);
  }
  // The plain value of a parameter in a saved chunk (big-endian floats after
  // the 48-byte header).
  static float chunkValue(const saved& s, int index) {
    const auto& bytes = s.begin()->second.second;
    uint32_t v = 0;
    for (int b = 0; b < 4; ++b) v = (v << 8) | bytes[48 + 4 * index + b];
    float f;
    memcpy(&f, &v, sizeof f);
    return f;
  }

  float controls[kNumParams] = {};
  float in[2][kFrames] = {};
  float out[2][kFrames] = {};
  float latency = -1.0f;

 private:
  static LV2_URID mapUri(LV2_URID_Map_Handle h, const char* uri) {
    auto* self = static_cast<Lv2Instance*>(h);
    for (size_t i = 0; i < self->uris.size(); ++i)
      if (self->uris[i] == uri) return static_cast<LV2_URID>(i + 1);
    self->uris.push_back(uri);
    return static_cast<LV2_URID>(self->uris.size());
  }
  static std::string unmap(Lv2Instance* self, uint32_t id) {
    return id && id <= self->uris.size() ? self->uris[id - 1] : "";
  }
  struct storeTarget {
    Lv2Instance* self;
    saved* into;
  };
  static LV2_State_Status store(LV2_State_Handle h, uint32_t key, const void* value, size_t size, uint32_t type,
                                uint32_t /*flags*/) {
    auto* t = static_cast<storeTarget*>(h);
    const auto* bytes = static_cast<const unsigned char*>(value);
    (*t->into)[unmap(t->self, key)] = {unmap(t->self, type), std::vector<unsigned char>(bytes, bytes + size)};
    return LV2_STATE_SUCCESS;
  }
  static const void* retrieve(LV2_State_Handle h, uint32_t key, size_t* size, uint32_t* type, uint32_t* flags) {
    auto* self = static_cast<Lv2Instance*>(h);
    auto it = self->restoring->find(unmap(self, key));
    if (it == self->restoring->end()) return nullptr;
    *size = it->second.second.size();
    *type = mapUri(self, it->second.first.c_str());
    *flags = LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE;
    return it->second.second.data();
  }

  void* module = nullptr;
  const LV2_Descriptor* descriptor = nullptr;
  LV2_Handle handle = nullptr;
  const LV2_State_Interface* state = nullptr;
  std::vector<std::string> uris;
  LV2_URID_Map map{};
  LV2_Feature mapFeature{};
  int32_t maxBlockValue = 0;
  LV2_Options_Option options[2] = {};
  LV2_Feature optionsFeature{};
  const saved* restoring = nullptr;
};

TEST(Lv2Plugin, StateRestoresEveryParameterBitForBit) {
  Lv2Instance a;
  ASSERT_TRUE(a.ready());
  // Values whose normalised round trip is inexact, and a type change.
  a.set(kParamFilterCount, 4);
  a.set(bandParamIndex(1, kBandType), 1);
  a.set(bandParamIndex(1, kBandFrequency), 1234.567f);
  a.set(bandParamIndex(2, kBandBandwidth), 0.3333f);
  a.set(bandParamIndex(3, kBandQ), 7.77f);
  a.set(kParamStereoMode, 1);
  a.run();
  a.run();
  Lv2Instance::saved first, second;
  ASSERT_EQ(a.save(&first), LV2_STATE_SUCCESS);
  ASSERT_EQ(first.size(), 1u);
  EXPECT_EQ(first.begin()->first, kLv2ChunkKeyUri);
  EXPECT_EQ(first.begin()->second.first, LV2_ATOM__Chunk);
  ASSERT_EQ(first.begin()->second.second.size(), static_cast<size_t>(kProgramRecordSize));
  EXPECT_EQ(Lv2Instance::chunkValue(first, kParamFilterCount), 4.0f);
  EXPECT_NEAR(Lv2Instance::chunkValue(first, bandParamIndex(1, kBandFrequency)), 1234.567f, 0.01f);

  // A fresh instance whose ports still hold the defaults: the restored
  // state stands through the following runs.
  Lv2Instance b;
  ASSERT_TRUE(b.ready());
  b.run();
  ASSERT_EQ(b.restore(first), LV2_STATE_SUCCESS);
  b.run();
  b.run();
  ASSERT_EQ(b.save(&second), LV2_STATE_SUCCESS);
  EXPECT_EQ(first, second);
  // Both now sound the same.
  a.run();
  b.run();
  EXPECT_EQ(std::memcmp(a.out, b.out, sizeof a.out), 0);

  // A port moved after the restore still reaches the effect.
  b.set(bandParamIndex(1, kBandGain), 3.0f);
  b.run();
  Lv2Instance::saved third;
  ASSERT_EQ(b.save(&third), LV2_STATE_SUCCESS);
  EXPECT_EQ(Lv2Instance::chunkValue(third, bandParamIndex(1, kBandGain)), 3.0f);
}

// A host's bypass deactivates the instance; ports set meanwhile reach no
// run(), yet the host saves them beside the state and restores both, the
// state standing over the ports: the saved state must already carry them.
TEST(Lv2Plugin, StateSavedWhileDeactivatedCarriesThePortsSetMeanwhile) {
  Lv2Instance a;
  ASSERT_TRUE(a.ready());
  a.run();
  a.deactivate();
  a.set(bandParamIndex(1, kBandType), 1);
  a.set(bandParamIndex(1, kBandFrequency), 777.25f);
  a.set(bandParamIndex(1, kBandGain), -4.5f);
  Lv2Instance::saved saved;
  ASSERT_EQ(a.save(&saved), LV2_STATE_SUCCESS);
  EXPECT_NEAR(Lv2Instance::chunkValue(saved, bandParamIndex(1, kBandFrequency)), 777.25f, 0.01f);
  EXPECT_NEAR(Lv2Instance::chunkValue(saved, bandParamIndex(1, kBandGain)), -4.5f, 1e-4f);
  a.activate();
  a.run();

  // Restored into an instance whose ports the host set to the same values.
  Lv2Instance b;
  ASSERT_TRUE(b.ready());
  for (int i = 0; i < kNumParams; ++i) b.set(i, a.controls[i]);
  ASSERT_EQ(b.restore(saved), LV2_STATE_SUCCESS);
  b.run();
  b.run();
  Lv2Instance::saved again;
  ASSERT_EQ(b.save(&again), LV2_STATE_SUCCESS);
  EXPECT_EQ(saved, again);
  a.run();
  b.run();
  EXPECT_EQ(std::memcmp(a.out, b.out, sizeof a.out), 0);

  // A port the host sets after the restore, before the next run (Ardour
  // restores its own copy of the ports then), reaches the effect.
  ASSERT_EQ(b.restore(saved), LV2_STATE_SUCCESS);
  b.set(bandParamIndex(1, kBandGain), 2.0f);
  b.run();
  Lv2Instance::saved later;
  ASSERT_EQ(b.save(&later), LV2_STATE_SUCCESS);
  EXPECT_EQ(Lv2Instance::chunkValue(later, bandParamIndex(1, kBandGain)), 2.0f);
}

// A new instance starts from the stored Init preset as under VST 2.4; ports
// the host leaves at their defaults do not undo it, ports it sets do apply.
TEST(Lv2Plugin, PortsAtTheirDefaultsKeepTheStoredInitPreset) {
  // A configuration folder of its own: the other tests, run beside this one,
  // must not start from this preset.
  const char* held = getenv("XDG_CONFIG_HOME");
  const std::string previous = held ? held : "";
  setenv("XDG_CONFIG_HOME", scratchDir("init-config").c_str(), 1);
  unsigned char record[kProgramRecordSize];
  {
    EffectInstance eq(48000.0f);
    eq.setPlain(kParamFilterCount, 2);
    eq.setBand(1, kBandType, 1);
    eq.setBand(1, kBandFrequency, 345.0f);
    eq.setBand(1, kBandGain, -9.0f);
    eq.fx->writeProgramRecord(record);
  }
  ASSERT_TRUE(storeInitPreset(record, kProgramRecordSize));
  {
    for (double rate : {44100.0, 48000.0, 96000.0}) {
      Lv2Instance a(rate, true, Lv2Instance::start::defaults);
      ASSERT_TRUE(a.ready());
      a.set(bandParamIndex(1, kBandQ), 3.0f);
      a.run();
      Lv2Instance::saved s;
      ASSERT_EQ(a.save(&s), LV2_STATE_SUCCESS);
      EXPECT_EQ(Lv2Instance::chunkValue(s, kParamFilterCount), 2.0f) << rate;
      EXPECT_EQ(Lv2Instance::chunkValue(s, bandParamIndex(1, kBandFrequency)), 345.0f) << rate;
      EXPECT_EQ(Lv2Instance::chunkValue(s, bandParamIndex(1, kBandGain)), -9.0f) << rate;
      EXPECT_NEAR(Lv2Instance::chunkValue(s, bandParamIndex(1, kBandQ)), 3.0f, 1e-5f) << rate;
      // Other bands keep their frequency default whatever the host made of it.
      EXPECT_EQ(Lv2Instance::chunkValue(s, bandParamIndex(5, kBandFrequency)), 2000.0f) << rate;
    }
  }
  std::filesystem::remove(initPresetPath());
  if (held)
    setenv("XDG_CONFIG_HOME", previous.c_str(), 1);
  else
    unsetenv("XDG_CONFIG_HOME");
}

TEST(Lv2Plugin, StateRefusesWhatIsNotOneProgramRecord) {
  Lv2Instance a;
  ASSERT_TRUE(a.ready());
  a.set(bandParamIndex(0, kBandGain), 5.0f);
  a.run();
  Lv2Instance::saved good, after;
  ASSERT_EQ(a.save(&good), LV2_STATE_SUCCESS);

  Lv2Instance::saved shortChunk = good;
  shortChunk.begin()->second.second.resize(100);
  EXPECT_NE(a.restore(shortChunk), LV2_STATE_SUCCESS);
  Lv2Instance::saved wrongType = good;
  wrongType.begin()->second.first = LV2_ATOM__String;
  EXPECT_EQ(a.restore(wrongType), LV2_STATE_ERR_BAD_TYPE);
  EXPECT_EQ(a.restore(Lv2Instance::saved{}), LV2_STATE_ERR_NO_PROPERTY);
  ASSERT_EQ(a.save(&after), LV2_STATE_SUCCESS);
  EXPECT_EQ(good, after);

  // Without a URID map there is no state, and nothing breaks.
  Lv2Instance bare(48000.0, false);
  ASSERT_TRUE(bare.ready());
  bare.run();
  Lv2Instance::saved none;
  EXPECT_EQ(bare.save(&none), LV2_STATE_ERR_NO_FEATURE);
  EXPECT_TRUE(none.empty());
}

// Settings a host gives a new instance's ports before its first run.
const std::pair<int, float> kFirstSettings[] = {{kParamOversample, 2.0f},
                                                {kParamFilterCount, 3.0f},
                                                {kParamClipType, 3.0f},
                                                {bandParamIndex(0, kBandGain), 6.0f},
                                                {bandParamIndex(1, kBandType), 1.0f},
                                                {bandParamIndex(1, kBandFrequency), 380.0f},
                                                {bandParamIndex(1, kBandGain), 12.0f},
                                                {bandParamIndex(1, kBandQ), 2.0f},
                                                {bandParamIndex(1, kBandStack), 1.0f},
                                                {bandParamIndex(2, kBandType), 9.0f},
                                                {bandParamIndex(2, kBandFrequency), 5000.0f},
                                                {bandParamIndex(2, kBandGain), -9.0f}};

float largestDifference(const float* a, const float* b, int n) {
  float most = 0.0f;
  for (int i = 0; i < n; ++i) most = std::max(most, std::fabs(a[i] - b[i]));
  return most;
}

TEST(Lv2Plugin, LatencyPortFollowsMatchFftDelayAtOnce) {
  Lv2Instance a;
  ASSERT_TRUE(a.ready());
  a.run(1);
  EXPECT_EQ(a.latency, 0.0f);
  a.set(kParamMatchFftDelay, 1);
  a.run(1);
  EXPECT_EQ(a.latency, static_cast<float>(kAnalyzerSizes[1] / 2));
  a.set(kParamFftRes, 3);
  a.run(1);
  EXPECT_EQ(a.latency, static_cast<float>(kAnalyzerSizes[3] / 2));
  a.set(kParamMatchFftDelay, 0);
  a.run(1);
  EXPECT_EQ(a.latency, 0.0f);
}

// The description says hard real-time capable: run() allocates nothing,
// opens no file and takes no lock but the effect's own, from the first run
// (which lands on the ports' values at once) through every port a host may
// move, the switches and band types among them.
TEST(Lv2Plugin, RunAllocatesNothingAndTakesOnlyItsOwnLocks) {
  Lv2Instance a;
  ASSERT_TRUE(a.ready());
  // The effect's named locks, and those of the choice names the stereo-mode
  // change renames.
  brEQ* fx = a.instance()->effect;
  std::vector<const void*> own;
  for (brMutex* m : brEQTestAccess::ownLocks(*fx))
    own.push_back(firstLockTakenBy([m] {
      m->lock();
      m->unlock();
    }));
  char text[kChoiceNameCapacity];
  for (int index : {kParamStereoMode, kParamViewMode})
    own.push_back(firstLockTakenBy([&] { fx->getParameterChoiceName(index, 0, text); }));
  setOwnLocks(own);
  for (const auto& [index, plain] : kFirstSettings) a.set(index, plain);
  const CallCounts first = countCalls([&] { a.run(); });
  EXPECT_TRUE(first.clean()) << "first run: " << first;
  const CallCounts counts = countCalls([&] {
    for (int block = 0; block < 50; ++block) {
      const float step = static_cast<float>(block);
      a.set(bandParamIndex(1, kBandFrequency), 200.0f + 37.0f * step);
      a.set(bandParamIndex(1, kBandGain), static_cast<float>(block % 13) - 6.0f);
      a.set(bandParamIndex(2, kBandQ), 0.5f + 0.1f * step);
      a.set(bandParamIndex(2, kBandBypass), static_cast<float>(block % 2));
      a.set(bandParamIndex(2, kBandType), static_cast<float>(1 + block % 9));
      a.set(bandParamIndex(1, kBandStack), static_cast<float>(block % 4));
      a.set(kParamFilterCount, static_cast<float>(2 + block % 5));
      a.set(kParamOversample, static_cast<float>(block / 7 % 3));
      a.set(kParamStereoMode, static_cast<float>(block / 5 % 3));
      a.set(kParamClipType, static_cast<float>(block % 4));
      a.set(kParamFftRes, static_cast<float>(block / 3 % 4));
      a.set(kParamMatchFftDelay, static_cast<float>(block / 11 % 2));
      a.run();
    }
  });
  EXPECT_TRUE(counts.clean()) << counts;
  setOwnLocks({});
}

// Each preset is its factory program: the state exactly, the port values as
// the program's plain values.
TEST(Lv2Bundle, PresetsHoldTheFactoryPrograms) {
  std::ifstream file(kBundle + "/presets.ttl");
  std::stringstream text;
  text << file.rdbuf();
  const std::string presets = text.str();
  auto decode = [](const std::string& b64) {
    std::vector<unsigned char> out;
    uint32_t v = 0;
    int bits = 0;
    for (char ch : b64) {
      const char* digits = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
      const char* at = ch ? strchr(digits, ch) : nullptr;
      if (!at) continue;
      v = (v << 6) | static_cast<uint32_t>(at - digits);
      bits += 6;
      if (bits >= 8) {
        bits -= 8;
        out.push_back(static_cast<unsigned char>((v >> bits) & 0xff));
      }
    }
    return out;
  };
  EffectInstance eq(48000.0f);
  for (int p = 0; p < kNumPrograms; ++p) {
    const std::string uri = std::string("<") + kLv2PresetUriPrefix + std::to_string(p) + ">";
    const size_t at = presets.find(uri);
    ASSERT_NE(at, std::string::npos) << uri;
    const std::string preset = presets.substr(at, presets.find(" .\n", at) - at);
    const size_t open = preset.find("> \"");
    ASSERT_NE(open, std::string::npos);
    const auto chunk = decode(preset.substr(open + 3, preset.find('"', open + 3) - open - 3));

    eq.fx->setProgram(p);
    void* data = nullptr;
    const VstInt32 size = eq.fx->getChunk(&data, true);
    ASSERT_EQ(chunk.size(), static_cast<size_t>(size)) << p;
    size_t differs = 0;
    while (differs < chunk.size() && chunk[differs] == static_cast<unsigned char*>(data)[differs]) ++differs;
    EXPECT_EQ(differs, chunk.size()) << "preset " << p << " differs from its program at byte " << differs;

    for (int i : {int{kParamFilterCount}, int{kParamStereoMode}, bandParamIndex(0, kBandFrequency),
                  bandParamIndex(1, kBandGain), bandParamIndex(2, kBandQ)}) {
      const std::string key = "lv2:symbol \"" + lv2PortSymbol(i) + "\" ; pset:value ";
      brPlugParam* param = eq.fx->getParam(i);
      const size_t v = preset.find(key);
      ASSERT_NE(v, std::string::npos) << key;
      EXPECT_EQ(strtof(preset.c_str() + v + key.size(), nullptr), param->getPlainValue())
          << "preset " << p << ", " << key;
    }
  }
}

// A host block longer than the bound the host named is cut to it: the
// output is the VST 2.4 path's in blocks of that bound.
TEST(Lv2Plugin, LongBlocksAreCutToTheHostsBound) {
  constexpr int kBound = 64;
  Lv2Instance a(48000.0, true, Lv2Instance::start::effectValues, kBound);
  ASSERT_TRUE(a.ready());
  EffectInstance eq(48000.0f, kBound);
  // In port order, as the plug-in applies them.
  const std::pair<int, float> settings[] = {{kParamOversample, 1.0f},
                                            {kParamFilterCount, 2.0f},
                                            {bandParamIndex(1, kBandType), 1.0f},
                                            {bandParamIndex(1, kBandFrequency), 3000.0f},
                                            {bandParamIndex(1, kBandGain), 8.0f}};
  for (const auto& [index, plain] : settings) {
    a.set(index, plain);
    eq.setPlain(index, plain);
  }
  // Both start at the settings: the instance at its first run, the effect
  // as a host restarts it.
  eq.fx->suspend();
  eq.fx->resume();
  // The settings land in a first short run; the long ones then allocate
  // nothing, as they would if the effect were handed more than it was sized for.
  a.run(kBound);
  std::vector<float> first[2] = {std::vector<float>(kBound), std::vector<float>(kBound)};
  {
    std::vector<float> in[2] = {std::vector<float>(a.in[0], a.in[0] + kBound),
                                std::vector<float>(a.in[1], a.in[1] + kBound)};
    float* i[2] = {in[0].data(), in[1].data()};
    float* o[2] = {first[0].data(), first[1].data()};
    eq.fx->processReplacing(i, o, kBound);
  }
  for (int block = 0; block < 4; ++block) {
    const CallCounts counts = countCalls([&] { a.run(Lv2Instance::kFrames); });
    EXPECT_EQ(counts.allocations, 0) << "block " << block;
    std::vector<float> in[2], out[2];
    for (int c = 0; c < 2; ++c) {
      in[c].assign(a.in[c], a.in[c] + Lv2Instance::kFrames);
      out[c].resize(Lv2Instance::kFrames);
    }
    for (int done = 0; done < Lv2Instance::kFrames; done += kBound) {
      float* i[2] = {in[0].data() + done, in[1].data() + done};
      float* o[2] = {out[0].data() + done, out[1].data() + done};
      eq.fx->processReplacing(i, o, kBound);
    }
    for (int c = 0; c < 2; ++c)
      EXPECT_EQ(std::memcmp(out[c].data(), a.out[c], sizeof a.out[c]), 0) << "block " << block << ", channel " << c;
  }
}

TEST(Lv2Plugin, OddPortValuesAndRatesAreSafe) {
  // Rates the effect does not run at are refused at instantiation.
  for (double rate : {0.0, -1.0, 4000.0, 1e7, std::nan("")}) {
    Lv2Instance x(rate);
    EXPECT_FALSE(x.ready()) << rate;
  }
  Lv2Instance a;
  ASSERT_TRUE(a.ready());
  a.set(kParamFilterCount, 2);
  a.set(bandParamIndex(1, kBandType), 1);
  a.set(bandParamIndex(1, kBandFrequency), std::nanf(""));
  a.set(bandParamIndex(1, kBandGain), 1e30f);
  a.set(bandParamIndex(1, kBandQ), -5.0f);
  a.set(kParamOversample, 99.0f);
  for (int i = 0; i < 4; ++i) a.run();
  for (int c = 0; c < 2; ++c)
    for (float v : a.out[c]) ASSERT_TRUE(std::isfinite(v));
}

// Port value = engine value = saved value, bit for bit, for continuous
// values anywhere in their ranges (a normalised round trip would move most of
// them by an ulp or two); out-of-range values end inside the range.
TEST(Lv2Plugin, PortValuesReachTheEngineAndTheStateExactly) {
  Lv2Instance a;
  ASSERT_TRUE(a.ready());
  std::mt19937 random(28);
  auto within = [&](float lo, float hi) { return std::uniform_real_distribution<float>(lo, hi)(random); };
  struct Setting {
    int index;
    float value;
  };
  std::vector<Setting> settings;
  for (int round = 0; round < 50; ++round) {
    settings.clear();
    for (int b = 0; b < 16; ++b) {
      settings.push_back({bandParamIndex(b, kBandFrequency), std::exp(within(std::log(20.0f), std::log(23040.0f)))});
      settings.push_back({bandParamIndex(b, kBandBandwidth), within(0.01f, 8.0f)});
      settings.push_back({bandParamIndex(b, kBandQ), std::exp(within(std::log(0.01f), std::log(40.0f)))});
      settings.push_back({bandParamIndex(b, kBandGain), within(-40.0f, 40.0f)});
    }
    for (const Setting& x : settings) a.set(x.index, x.value);
    a.run(64);
    Lv2Instance::saved state;
    ASSERT_EQ(a.save(&state), LV2_STATE_SUCCESS);
    for (const Setting& x : settings)
      ASSERT_EQ(std::bit_cast<uint32_t>(Lv2Instance::chunkValue(state, x.index)), std::bit_cast<uint32_t>(x.value))
          << "port " << x.index << " = " << x.value << " in round " << round;
  }
  // Beyond the range: held to it; a choice between two choices: a whole one.
  a.set(bandParamIndex(1, kBandGain), 100.0f);
  a.set(bandParamIndex(1, kBandQ), -3.0f);
  a.set(kParamStereoMode, 1.0f);
  a.run(64);
  Lv2Instance::saved state;
  ASSERT_EQ(a.save(&state), LV2_STATE_SUCCESS);
  EXPECT_EQ(Lv2Instance::chunkValue(state, bandParamIndex(1, kBandGain)), 40.0f);
  EXPECT_NEAR(Lv2Instance::chunkValue(state, bandParamIndex(1, kBandQ)), 0.01f, 1e-8f);
  EXPECT_EQ(Lv2Instance::chunkValue(state, kParamStereoMode), 1.0f);
}

// A host's null arguments are refused, never followed.
TEST(Lv2Plugin, NullArgumentsFromTheHostAreRefused) {
  void* module = dlopen((kBundle + "/Tonalith.so").c_str(), RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(module, nullptr);
  auto entry = reinterpret_cast<const LV2_Descriptor* (*)(uint32_t)>(dlsym(module, "lv2_descriptor"));
  ASSERT_NE(entry, nullptr);
  const LV2_Descriptor* d = entry(0);
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(d->extension_data(nullptr), nullptr);
  LV2_URID_Map nullMap{nullptr, nullptr};
  const LV2_Feature unnamed{nullptr, nullptr}, unnamedData{nullptr, &nullMap},
      mapWithoutFunction{LV2_URID__map, &nullMap};
  const LV2_Feature* features[] = {&unnamed, &unnamedData, &mapWithoutFunction, nullptr};
  LV2_Handle h = d->instantiate(d, 48000.0, kBundle.c_str(), features);
  ASSERT_NE(h, nullptr);
  float in[64] = {}, out[2][64] = {};
  d->connect_port(h, kLv2FirstAudioIn, in);
  d->connect_port(h, kLv2FirstAudioIn + 1, in);
  d->connect_port(h, kLv2FirstAudioOut, out[0]);
  d->connect_port(h, kLv2FirstAudioOut + 1, out[1]);
  d->activate(h);
  d->run(h, 64);
  d->deactivate(h);
  d->cleanup(h);
  auto uiEntry = reinterpret_cast<const LV2UI_Descriptor* (*)(uint32_t)>(dlsym(module, "lv2ui_descriptor"));
  ASSERT_NE(uiEntry, nullptr);
  const LV2UI_Descriptor* ui = uiEntry(0);
  ASSERT_NE(ui, nullptr);
  EXPECT_EQ(ui->extension_data(nullptr), nullptr);
  // No parent among features with null names: refused before any window.
  LV2UI_Widget widget = nullptr;
  EXPECT_EQ(ui->instantiate(
                ui, kLv2PluginUri, kBundle.c_str(), [](void*, uint32_t, uint32_t, uint32_t, const void*) {}, nullptr,
                &widget, features),
            nullptr);
  EXPECT_EQ(ui->instantiate(
                ui, nullptr, kBundle.c_str(), [](void*, uint32_t, uint32_t, uint32_t, const void*) {}, nullptr, &widget,
                features),
            nullptr);
}

// Values present at the first run are where the instance starts: it sounds
// from its first sample as a twin that was restored to them beforehand.
TEST(Lv2Plugin, PortsSetBeforeTheFirstRunApplyAtOnce) {
  Lv2Instance reference;
  ASSERT_TRUE(reference.ready());
  for (const auto& [index, plain] : kFirstSettings) reference.set(index, plain);
  reference.run(64);
  Lv2Instance::saved settled;
  ASSERT_EQ(reference.save(&settled), LV2_STATE_SUCCESS);

  for (int block : {64, 512, 4096}) {
    Lv2Instance a, twin;
    ASSERT_TRUE(a.ready() && twin.ready());
    for (const auto& [index, plain] : kFirstSettings) a.set(index, plain);
    ASSERT_EQ(twin.restore(settled), LV2_STATE_SUCCESS);
    for (int pass = 0; pass < 3; ++pass) {
      a.run(block);
      twin.run(block);
      for (int c = 0; c < 2; ++c)
        EXPECT_LE(largestDifference(a.out[c], twin.out[c], block), 1e-6f)
            << "block " << block << ", pass " << pass << ", channel " << c;
    }
  }
}

// LV2 toggles are off at 0 and below, on above; a port holding NaN is no
// value and leaves the parameter where it was, for every kind of port.
TEST(Lv2Plugin, TogglesFollowTheirSignAndANanPortLeavesTheLastValue) {
  Lv2Instance a;
  ASSERT_TRUE(a.ready());
  brEQ* fx = a.instance()->effect;
  const int bypass = bandParamIndex(1, kBandBypass), gain = bandParamIndex(0, kBandGain);
  const int freq = bandParamIndex(0, kBandFrequency);
  a.run();
  struct step {
    int port;
    float value;
    float expected;
  };
  const float nan = std::nanf("");
  const step steps[] = {
      {bypass, 0.25f, 1.0f},
      {bypass, -1.0f, 0.0f},
      {bypass, 2.0f, 1.0f},
      {bypass, -0.0f, 0.0f},
      {bypass, 1.0f, 1.0f},
      {bypass, nan, 1.0f},
      {bypass, -nan, 1.0f},
      {bypass, 0.0f, 0.0f},
      {bypass, nan, 0.0f},
      {gain, 6.0f, 6.0f},
      {gain, nan, 6.0f},
      {gain, -3.0f, -3.0f},
      {freq, 440.0f, 440.0f},
      {freq, nan, 440.0f},
      {kParamOversample, 1.0f, 1.0f},
      {kParamOversample, nan, 1.0f},
      {kParamStereoMode, 2.0f, 2.0f},
      {kParamStereoMode, nan, 2.0f},
  };
  for (const step& s : steps) {
    a.set(s.port, s.value);
    a.run(64);
    EXPECT_NEAR(fx->getParam(s.port)->getPlainValue(), s.expected, 1e-3f) << "port " << s.port << " at " << s.value;
  }
  for (int c = 0; c < 2; ++c)
    for (int i = 0; i < 64; ++i) ASSERT_TRUE(std::isfinite(a.out[c][i]));
}

}  // namespace

// An LV2 host lists each port under the name a VST 2.4 host lists the parameter by.
TEST(Lv2Bundle, PortsAreNamedAsTheVstModuleNamesTheParameters) {
  const auto r = runCommand("LV2_PATH=" + kLv2Path + " timeout 60 lv2info " + kLv2PluginUri + " 2>&1");
  ASSERT_EQ(r.status, 0) << r.output;
  const std::regex index("Port (\\d+):"), name("Name: +([^\\n]+)");
  EffectInstance eq;
  int named = 0;
  for (const auto& s : portSections(r.output)) {
    std::smatch i, n;
    ASSERT_TRUE(std::regex_search(s, i, index)) << s;
    ASSERT_TRUE(std::regex_search(s, n, name)) << s;
    const int port = std::stoi(i[1]);
    if (port >= kNumParams) continue;
    char vstName[64] = {};
    eq.fx->getParameterName(port, vstName);
    EXPECT_EQ(n[1].str(), vstName) << "port " << port;
    ++named;
  }
  EXPECT_EQ(named, kNumParams);
}
