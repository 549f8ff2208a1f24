// One engine, every format: the same input renders to the same samples
// through each module at the same settings (a program's record, then
// parameter changes made through each format's own parameter path at the
// same block boundaries), a state saved by one format loads in every other
// as the same settings, and every format names each parameter the same way.
// A row per format; a new format is one more row.
#include <gtest/gtest.h>
#include <lilv/lilv.h>
#include <lv2/state/state.h>
#include <lv2/urid/urid.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/brEQ.h"
#include "engine/brParameterDescriptors.h"
#include "engine/brParameterIds.h"
#include "formats/lv2/lv2Description.h"
#include "formats/vst3/vst3Effect.h"
#include "tests/formathosts/clapHost.h"
#include "tests/formathosts/vst3Host.h"
#include "tools/hostPlugin.h"

namespace {

// Drives one plugin engine through several plugin formats and checks that they agree. Small
// adapter classes behind one interface hide how each format is loaded, fed parameters and asked
// for its state. A table of factories creates them, and its first row is the yardstick the others
// are measured against. A separate bare engine supplies the program records and plain values that
// go in. Rendering loads a record, starts the instance, then alternates parameter changes and
// audio blocks. The state and name tests use instances that are never started.
constexpr double kRate = 44100.0;
constexpr uint32_t kBlock = 333;
using Bytes = std::vector<uint8_t>;

// A setting as the formats' parameter paths take it: normalised for VST 2.4,
// and the plain value that gives in the engine for the formats of plain values.
struct Setting {
  int index;
  float normalized;
  float plain;
};

// The engine's own answers at the test's rate: the plain value of a
// normalised one, and a program's record.
class Reference {
 public:
  // The rate is set before values are asked for, because a parameter's range can move with the
  // sample rate, and the same normalised value would then give another plain one.
  Reference() { engine.setSampleRate(static_cast<float>(kRate)); }
  // Lets the engine do the conversion: the value goes in normalised and is read back plain. The
  // engine is changed by this, so the tests copy the record they start from before they build the
  // automation.
  Setting setting(int index, float normalized) {
    engine.setParameter(index, normalized);
    return {index, normalized, engine.getParameterPlain(index)};
  }
  Bytes program(int program) {
    engine.setProgram(program);
    void* data = nullptr;
    // With true the chunk is the current program's record, not the bank. The engine keeps the
    // memory, hence the copy into Bytes.
    const int32_t size = engine.getChunk(&data, true);
    const auto* bytes = static_cast<const uint8_t*>(data);
    return Bytes(bytes, bytes + size);
  }

 private:
  brEQ engine{nullptr};
};

// One format's instance, as the table drives it. Settings and states are
// taken before start(); set() takes effect from the next block.
class Format {
 public:
  // Instances are held and deleted through unique_ptr<Format>, so the derived destructors, which
  // shut the plugins down, depend on this being virtual.
  virtual ~Format() = default;
  // False when loading failed in the constructor. makeAll() turns that into a test failure, and
  // the tests return before they call anything else on the instance.
  virtual bool ready() = 0;
  virtual bool start() = 0;
  virtual void set(const Setting& s) = 0;
  virtual void process(const float* in[2], float* out[2], uint32_t frames) = 0;
  virtual Bytes state() = 0;
  virtual bool loadState(const Bytes& bytes) = 0;
  // Parameter index to the name the format lists it by.
  virtual std::map<int, std::string> names() = 0;
};

class Vst2 final : public Format {
 public:
  Vst2() { loaded = host.load(TONALITH_PLUGIN_PATH); }
  bool ready() override { return loaded; }
  bool start() override {
    host.start(static_cast<float>(kRate), static_cast<VstInt32>(kBlock));
    return true;
  }
  void set(const Setting& s) override { host.effect()->setParameter(host.effect(), s.index, s.normalized); }
  void process(const float* in[2], float* out[2], uint32_t frames) override {
    // The VST 2.4 entry point takes non-const channel pointers, so the cast only fits the
    // signature. The replacing call overwrites out instead of adding to it.
    host.effect()->processReplacing(host.effect(), const_cast<float**>(in), out, static_cast<VstInt32>(frames));
  }
  Bytes state() override {
    void* data = nullptr;
    // Index 1 asks for the current program's chunk, where 0 would mean the whole bank. The plugin
    // owns the memory it points to, so the bytes are copied at once.
    const auto size = host.dispatch(effGetChunk, 1, 0, &data);
    const auto* bytes = static_cast<const uint8_t*>(data);
    return size > 0 && bytes ? Bytes(bytes, bytes + size) : Bytes();
  }
  // effSetChunk answers nothing: what loaded shows in the state saved after it.
  bool loadState(const Bytes& bytes) override {
    Bytes copy = bytes;
    host.dispatch(effSetChunk, 1, static_cast<VstIntPtr>(copy.size()), copy.data());
    // Succeeds only if the record comes back byte for byte, so a record the plugin would rewrite
    // while loading counts as not loaded.
    return state() == bytes;
  }
  std::map<int, std::string> names() override {
    std::map<int, std::string> n;
    for (int i = 0; i < host.effect()->numParams; ++i) n[i] = host.text(effGetParamName, i);
    return n;
  }

 private:
  hostPlugin host;
  bool loaded = false;
};

// Hosts the bundle through lilv. The plugin keeps pointers into this object (controls, latency,
// the map feature), so it must stay at one address while the instance lives; the table hands it
// out by unique_ptr and it is never moved.
class Lv2 final : public Format {
 public:
  Lv2() {
    // Has to come before lilv_world_load_all, which searches LV2_PATH. The last argument replaces
    // a value already in the environment, so an installed copy elsewhere is not picked up instead
    // of the built bundle.
    setenv("LV2_PATH", TONALITH_LV2_BUNDLE "/..", 1);
    world = lilv_world_new();
    lilv_world_load_all(world);
    LilvNode* uri = lilv_new_uri(world, kLv2PluginUri);
    plugin = lilv_plugins_get_by_uri(lilv_world_get_all_plugins(world), uri);
    lilv_node_free(uri);
    if (!plugin) return;
    // LV2 feature lists end with a null pointer. The features are members with initialisers, so
    // they are already set up when this constructor body runs.
    const LV2_Feature* features[] = {&mapFeature, nullptr};
    instance = lilv_plugin_instantiate(plugin, kRate, features);
    if (!instance) return;
    // Every port at its default, as a host that read the description holds them.
    std::vector<float> defaults(lilv_plugin_get_num_ports(plugin));
    lilv_plugin_get_port_ranges_float(plugin, nullptr, nullptr, defaults.data());
    for (int i = 0; i < kNumParams; ++i) {
      // lilv reports NaN for a port without a default; such a port starts at 0. Control ports are
      // numbered like the parameters, so port i reads controls[i].
      controls[i] = std::isnan(defaults[i]) ? 0.0f : defaults[i];
      lilv_instance_connect_port(instance, static_cast<uint32_t>(i), &controls[i]);
    }
    // The plugin writes its latency to this port on its own, so it needs somewhere to write even
    // though no test reads the value.
    lilv_instance_connect_port(instance, kLv2LatencyPort, &latency);
    stateInterface =
        static_cast<const LV2_State_Interface*>(lilv_instance_get_extension_data(instance, LV2_STATE__interface));
  }
  // Teardown runs in reverse: deactivate only if start() activated, then free the instance, and
  // the world last because the plugin description belongs to it.
  ~Lv2() override {
    if (instance) {
      if (active) lilv_instance_deactivate(instance);
      lilv_instance_free(instance);
    }
    lilv_world_free(world);
  }
  bool ready() override { return instance && stateInterface; }
  bool start() override {
    lilv_instance_activate(instance);
    active = true;
    return true;
  }
  // Writing the float is enough, since the plugin holds its address. The state test calls state()
  // with no run in between, so saving must take the port's present value into account.
  void set(const Setting& s) override { controls[s.index] = s.plain; }
  void process(const float* in[2], float* out[2], uint32_t frames) override {
    for (int c = 0; c < 2; ++c) {
      // Audio ports are connected anew for every block because the caller may pass other buffers
      // each time; control ports keep the addresses given in the constructor.
      lilv_instance_connect_port(instance, kLv2FirstAudioIn + c, const_cast<float*>(in[c]));
      lilv_instance_connect_port(instance, kLv2FirstAudioOut + c, out[c]);
    }
    lilv_instance_run(instance, frames);
  }
  Bytes state() override {
    // Emptied first, so that a save which stores nothing gives an empty state and not the bytes of
    // an earlier save or load.
    saved.clear();
    if (stateInterface->save(lilv_instance_get_handle(instance), store, this, 0, nullptr) != LV2_STATE_SUCCESS)
      return {};
    return saved;
  }
  bool loadState(const Bytes& bytes) override {
    // restore() gets no bytes directly: it calls retrieve() with this object as the handle, which
    // hands out saved. It must therefore be filled before the call.
    saved = bytes;
    return stateInterface->restore(lilv_instance_get_handle(instance), retrieve, this, 0, nullptr) == LV2_STATE_SUCCESS;
  }
  std::map<int, std::string> names() override {
    std::map<int, std::string> n;
    for (int i = 0; i < kNumParams; ++i) {
      LilvNode* name = lilv_port_get_name(plugin, lilv_plugin_get_port_by_index(plugin, static_cast<uint32_t>(i)));
      n[i] = name ? lilv_node_as_string(name) : "";
      // lilv_port_get_name returns a node the caller owns. The map holds its own copy of the text
      // by now, and freeing a null node does nothing.
      lilv_node_free(name);
    }
    return n;
  }

 private:
  // Gives each URI a number that stays the same for the life of the object. 0 is reserved in LV2
  // for "no URID", so numbers are position plus one: the first URI becomes 1, and asking for it
  // again finds position 0 and returns 1.
  static LV2_URID map(LV2_URID_Map_Handle h, const char* uri) {
    auto& uris = static_cast<Lv2*>(h)->uris;
    for (size_t i = 0; i < uris.size(); ++i)
      if (uris[i] == uri) return static_cast<LV2_URID>(i + 1);
    uris.emplace_back(uri);
    return static_cast<LV2_URID>(uris.size());
  }
  // The key is ignored because the state is taken to be a single property holding the record; a
  // second one would replace the first.
  static LV2_State_Status store(LV2_State_Handle h, uint32_t, const void* value, size_t size, uint32_t, uint32_t) {
    const auto* bytes = static_cast<const uint8_t*>(value);
    static_cast<Lv2*>(h)->saved.assign(bytes, bytes + size);
    return LV2_STATE_SUCCESS;
  }
  // Answers any key with the saved record. The type goes through the same map() the plugin was
  // given, so both sides see the same number for the chunk type.
  static const void* retrieve(LV2_State_Handle h, uint32_t, size_t* size, uint32_t* type, uint32_t* flags) {
    auto* self = static_cast<Lv2*>(h);
    *size = self->saved.size();
    *type = map(self, "http://lv2plug.in/ns/ext/atom#Chunk");
    *flags = LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE;
    return self->saved.data();
  }

  LilvWorld* world = nullptr;
  const LilvPlugin* plugin = nullptr;
  LilvInstance* instance = nullptr;
  const LV2_State_Interface* stateInterface = nullptr;
  bool active = false;
  float controls[kNumParams] = {};
  float latency = 0.0f;
  std::vector<std::string> uris;
  LV2_URID_Map mapRecord{this, map};
  LV2_Feature mapFeature{LV2_URID__map, &mapRecord};
  Bytes saved;
};

class Clap final : public Format {
 public:
  Clap() { loaded = module.load(TONALITH_CLAP_MODULE) && instance.create(module, "com.brenmark.tonalith"); }
  ~Clap() override {
    // Destroyed by hand before the violations are read, so that those recorded during the shutdown
    // are reported too.
    instance.destroy();
    const auto v = instance.violations();
    // v.front() is evaluated only when the expectation fails, that is, when the list has an entry.
    EXPECT_TRUE(v.empty()) << v.front();
  }
  bool ready() override { return loaded; }
  // CLAP requires activation before processing starts. Blocks may be from 1 to kBlock frames long.
  bool start() override { return instance.activate(kRate, 1, kBlock) && instance.startProcessing(); }
  void set(const Setting& s) override {
    const formathost::ClapParamEvent e{parameterNumber(s.index), 0, s.plain};
    // An active instance gets its changes with the next process call. An inactive one has no such
    // call coming, so the change is flushed at once and a state() right after it includes it.
    if (instance.active())
      pending.push_back(e);
    else
      instance.flush({e});
  }
  void process(const float* in[2], float* out[2], uint32_t frames) override {
    std::vector<std::vector<float>> input = {{in[0], in[0] + frames}, {in[1], in[1] + frames}}, output;
    EXPECT_TRUE(instance.process(input, output, frames, pending)) << instance.error();
    // Cleared so that each change is delivered with one block only.
    pending.clear();
    for (int c = 0; c < 2; ++c) std::copy(output[c].begin(), output[c].end(), out[c]);
  }
  Bytes state() override {
    Bytes bytes;
    return instance.saveState(&bytes) ? bytes : Bytes();
  }
  bool loadState(const Bytes& bytes) override { return instance.loadState(bytes); }
  std::map<int, std::string> names() override {
    std::map<int, std::string> n;
    for (const auto& p : instance.parameters()) n[parameterIndexOfNumber(p.info.id)] = p.name();
    return n;
  }

 private:
  formathost::ClapModule module;
  formathost::ClapInstance instance;
  std::vector<formathost::ClapParamEvent> pending;
  bool loaded = false;
};

class Vst3 final : public Format {
 public:
  Vst3() {
    // Each step runs only if the one before succeeded, so classes()[0] is not touched when the
    // module is missing or lists no class.
    loaded = module.load(TONALITH_VST3_BUNDLE) && !module.classes().empty() &&
             instance.create(module, module.classes()[0].cid);
  }
  bool ready() override { return loaded; }
  bool start() override { return instance.start(kRate, kBlock); }
  // Normalised as VST 2.4's: a point at the next block's first frame, or
  // while nothing is processed through the controller, as hosts do.
  void set(const Setting& s) override {
    if (instance.processing())
      pending.push_back({idOf(s.index), 0, s.normalized});
    else
      instance.controller()->setParamNormalized(idOf(s.index), s.normalized);
  }
  void process(const float* in[2], float* out[2], uint32_t frames) override {
    std::vector<std::vector<float>> input = {{in[0], in[0] + frames}, {in[1], in[1] + frames}}, output;
    EXPECT_TRUE(instance.process(input, output, static_cast<int32_t>(frames), pending)) << instance.error();
    pending.clear();
    for (int c = 0; c < 2; ++c) std::copy(output[c].begin(), output[c].end(), out[c]);
  }
  Bytes state() override {
    Bytes bytes;
    return instance.saveState(&bytes, nullptr) ? bytes : Bytes();
  }
  bool loadState(const Bytes& bytes) override { return instance.loadState(bytes, {}); }
  std::map<int, std::string> names() override {
    // vst3ParamIdOf() goes only from the textual id to the number, so the way back to an index is
    // a table built from every parameter.
    std::map<vst3::ParamId, int> indexOf;
    for (int i = 0; i < kNumParams; ++i) indexOf[idOf(i)] = i;
    std::map<int, std::string> n;
    // The format's own parameters (the host's bypass, the program list) are no engine's.
    for (const auto& p : instance.parameters())
      if (indexOf.count(p.id)) n[indexOf.at(p.id)] = p.title;
    return n;
  }

 private:
  static vst3::ParamId idOf(int index) { return vst3ParamIdOf(parameterDescriptor(index)->id.c_str()); }
  formathost::Vst3Module module;
  formathost::Vst3Instance instance;
  std::vector<formathost::Vst3Change> pending;
  bool loaded = false;
};

struct Row {
  const char* name;
  std::function<std::unique_ptr<Format>()> make;
};

// Built on first use and shared afterwards. The order matters: makeAll() keeps it, so rows()[f]
// names formats[f], and row 0 is the one the tests compare with.
const std::vector<Row>& rows() {
  static const std::vector<Row> table = {
      {"VST 2.4", [] { return std::make_unique<Vst2>(); }},
      {"LV2", [] { return std::make_unique<Lv2>(); }},
      {"CLAP", [] { return std::make_unique<Clap>(); }},
      {"VST3", [] { return std::make_unique<Vst3>(); }},
  };
  return table;
}

// Changes through the parameter paths, before the block of the same number.
std::map<int, std::vector<Setting>> automation(Reference& r) {
  // Blocks count from 0, so the changes under 2 are in force from frame 2 * 333 = 666. Every key
  // must stay below the number of blocks rendered, or its changes are never made.
  return {
      {2, {r.setting(kParamStereoMode, 0.5f), r.setting(bandParamIndex(1, kBandGain), 0.3f)}},
      {4, {r.setting(bandParamIndex(1, kBandFrequency), 0.61803f), r.setting(bandParamIndex(2, kBandQ), 0.27f)}},
      {9, {r.setting(kParamOversample, 0.5f), r.setting(kParamClipType, 1.0f)}},
      {13, {r.setting(bandParamIndex(3, kBandBandwidth), 0.123f), r.setting(bandParamIndex(1, kBandBypass), 1.0f)}},
  };
}

// The format's output for the test signal: the program's record loaded,
// then `blocks` blocks of kBlock frames with the automation.
std::vector<float> render(Format& f, const Bytes& record, int blocks, Reference& r) {
  // The record goes in before start(), as Format asks.
  EXPECT_TRUE(f.loadState(record));
  EXPECT_TRUE(f.start());
  const auto changes = automation(r);
  std::vector<float> all;
  float in[2][kBlock], out[2][kBlock];
  for (int b = 0; b < blocks; ++b) {
    // Changes are handed over before the block is processed, so each format applies them from that
    // block's first frame.
    if (auto it = changes.find(b); it != changes.end())
      for (const Setting& s : it->second) f.set(s);
    for (uint32_t i = 0; i < kBlock; ++i) {
      // Time runs on across blocks: frame 0 of block 1 is t = 333. The sines have no jump at a
      // block boundary, and the channels differ, so swapped channels would show.
      const double t = static_cast<double>(b * kBlock + i);
      in[0][i] = static_cast<float>(0.5 * std::sin(t * 0.021) + 0.3 * std::sin(t * 0.39));
      in[1][i] = static_cast<float>(0.4 * std::sin(t * 0.017) - 0.3 * std::sin(t * 0.83));
    }
    const float* ins[2] = {in[0], in[1]};
    float* outs[2] = {out[0], out[1]};
    f.process(ins, outs, kBlock);
    for (uint32_t i = 0; i < kBlock; ++i) {
      // Left and right are interleaved: value 2n is frame n on the left, 2n + 1 on the right. The
      // failure message undoes this with at / 2 and at % 2.
      all.push_back(out[0][i]);
      all.push_back(out[1][i]);
    }
  }
  return all;
}

size_t firstDifference(const std::vector<float>& a, const std::vector<float>& b) {
  // Compares bits, not values: 0.0 and -0.0 count as different, and NaNs with the same bits as
  // equal. When nothing differs the result is a.size(), which the render test expects.
  for (size_t i = 0; i < std::min(a.size(), b.size()); ++i)
    if (std::memcmp(&a[i], &b[i], sizeof(float)) != 0) return i;
  return a.size() == b.size() ? a.size() : std::min(a.size(), b.size());
}

std::vector<std::unique_ptr<Format>> makeAll() {
  std::vector<std::unique_ptr<Format>> all;
  for (const Row& row : rows()) {
    all.push_back(row.make());
    // Only records the failure, since a fatal assertion cannot be used in a function that returns
    // a value. Callers check HasFailure() before they use the instances.
    EXPECT_TRUE(all.back()->ready()) << row.name << " did not load";
  }
  return all;
}

}  // namespace

TEST(CrossFormat, TheSameInputRendersToTheSameSamplesInEveryFormat) {
  for (const int program : {0, 3, 6}) {
    SCOPED_TRACE("program " + std::to_string(program));
    Reference r;
    const Bytes record = r.program(program);
    // New instances for each program, because the previous ones have been started and automated.
    auto formats = makeAll();
    // This also sees failures from earlier programs, so a mismatch in program 0 ends the test here
    // before program 3 is rendered.
    if (HasFailure()) return;
    // 24 blocks leave ten after the last change, at block 13, for a late difference to appear.
    const std::vector<float> first = render(*formats[0], record, 24, r);
    double energy = 0;
    for (float v : first) energy += static_cast<double>(v) * v;
    // Without this, formats that all output silence would agree with each other and pass.
    EXPECT_GT(energy, 1.0) << "the render is silence";
    for (size_t f = 1; f < formats.size(); ++f) {
      const std::vector<float> other = render(*formats[f], record, 24, r);
      const size_t at = firstDifference(first, other);
      EXPECT_EQ(at, first.size()) << rows()[f].name << " departs from " << rows()[0].name << " at sample " << at / 2
                                  << " of channel " << at % 2;
    }
  }
}

TEST(CrossFormat, AStateSavedInOneFormatLoadsInEveryOtherAsTheSameSettings) {
  Reference r;
  const Bytes record = r.program(6);
  auto formats = makeAll();
  if (HasFailure()) return;
  // The same settings made through each format's parameters save the same state.
  std::vector<Bytes> saved;
  for (auto& f : formats) {
    EXPECT_TRUE(f->loadState(record));
    // The block numbers serve only as an order here: all changes are made at once on instances
    // that were never started.
    for (const auto& [block, settings] : automation(r))
      for (const Setting& s : settings) f->set(s);
    saved.push_back(f->state());
  }
  for (size_t f = 0; f < formats.size(); ++f) {
    EXPECT_EQ(saved[f].size(), static_cast<size_t>(kProgramRecordSize)) << rows()[f].name;
    EXPECT_TRUE(saved[f] == saved[0]) << rows()[f].name << " saves other settings than " << rows()[0].name;
  }
  // Each state into every format: the settings it saves again are those.
  Bytes other = r.program(2);
  for (size_t from = 0; from < formats.size(); ++from)
    for (size_t to = 0; to < formats.size(); ++to) {
      SCOPED_TRACE(std::string(rows()[from].name) + " to " + rows()[to].name);
      // The saved states are expected to be equal, so the target may already hold these settings.
      // Loading another program first means a load that does nothing cannot pass.
      ASSERT_TRUE(formats[to]->loadState(other));
      ASSERT_TRUE(formats[to]->loadState(saved[from]));
      EXPECT_TRUE(formats[to]->state() == saved[from]);
    }
}

TEST(CrossFormat, EveryFormatNamesEachParameterTheSameWay) {
  auto formats = makeAll();
  if (HasFailure()) return;
  const auto reference = formats[0]->names();
  EXPECT_EQ(reference.size(), static_cast<size_t>(kNumParams));
  for (size_t f = 1; f < formats.size(); ++f) {
    SCOPED_TRACE(rows()[f].name);
    const auto names = formats[f]->names();
    // A format may list fewer parameters than the engine has, but at most kNumBands fewer. The
    // names it does list are checked below.
    EXPECT_GE(names.size(), static_cast<size_t>(kNumParams - kNumBands)) << "a format leaves parameters out";
    for (const auto& [index, name] : names) {
      // Fatal, because reference.at() on the next line would throw for an unknown index.
      ASSERT_TRUE(reference.count(index)) << "parameter " << index << " is unknown to " << rows()[0].name;
      EXPECT_EQ(name, reference.at(index)) << "parameter " << index;
    }
  }
}
