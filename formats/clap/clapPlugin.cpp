#include "formats/clap/clapPlugin.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "engine/brParameterDescriptors.h"
#include "engine/brParameterIds.h"
#include "engine/brPlugParam.h"
#include "ui/editor/brEQeditor.h"

namespace {

constexpr const char* kPluginId = "com.brenmark.tonalith";
constexpr const char* const kFeatures[] = {clap::kFeatureAudioEffect, clap::kFeatureEqualizer, clap::kFeatureStereo,
                                           nullptr};
constexpr double kLowestRate = 8000.0;
constexpr double kHighestRate = 768000.0;
// Ranges and defaults the host is given are those of no particular rate (it
// keeps them for the instance's life): frequencies reach what the highest
// rate allows, and the one default that follows the rate is the 48 kHz one.
// The engine limits a frequency to what its own rate allows.
constexpr float kDefaultsRate = 48000.0f;
constexpr int kLongestBlock = 1 << 16;
// A state is one record; anything this long is no state of ours.
constexpr size_t kLongestState = 1 << 20;

std::string versionText() {
  return std::to_string(kVendorVersion >> 16) + "." + std::to_string((kVendorVersion >> 8) & 255) + "." +
         std::to_string(kVendorVersion & 255);
}
const std::string kVersionText = versionText();

// The parameters the host lists, in index order: every slot but the empty ones.
const std::vector<int>& listed() {
  static const std::vector<int> list = [] {
    std::vector<int> l;
    for (int i = 0; i < kNumParams; ++i)
      if (!parameterDescriptor(i)->unused()) l.push_back(i);
    return l;
  }();
  return list;
}

// The parameter an event names; the cookie (index + 1) saves the lookup.
int indexOf(clap::Id id, void* cookie) {
  const auto at = reinterpret_cast<uintptr_t>(cookie);
  if (at > 0 && at <= static_cast<uintptr_t>(kNumParams) && parameterNumber(static_cast<int>(at - 1)) == id)
    return static_cast<int>(at - 1);
  return parameterIndexOfNumber(id);
}

bool sameBits(float a, float b) { return std::bit_cast<uint32_t>(a) == std::bit_cast<uint32_t>(b); }

void copyText(char* to, size_t capacity, const std::string& from) {
  if (!to || !capacity) return;
  const size_t n = std::min(from.size(), capacity - 1);
  memcpy(to, from.data(), n);
  to[n] = 0;
}

// Entry and factory.
std::atomic<int> entryUsers{0};
bool entryInit(const char* /*path*/) {
  ++entryUsers;
  return true;
}
void entryDeinit() {
  if (entryUsers > 0) --entryUsers;
}
uint32_t factoryCount(const clap::PluginFactory*) { return 1; }
const clap::PluginDescriptor* factoryDescriptor(const clap::PluginFactory*, uint32_t index) {
  return index == 0 ? &clapPlugin::descriptor : nullptr;
}
const clap::Plugin* factoryCreate(const clap::PluginFactory*, const clap::Host* host, const char* id) {
  if (!host || !id || strcmp(id, kPluginId) != 0) return nullptr;
  return clapPlugin::create(host);
}
const clap::PluginFactory kFactory{factoryCount, factoryDescriptor, factoryCreate};
const void* entryFactory(const char* id) { return id && !strcmp(id, clap::kPluginFactoryId) ? &kFactory : nullptr; }

}  // namespace

extern "C" __attribute__((visibility("default")))
const clap::PluginEntry clap_entry{clap::kVersion, entryInit, entryDeinit, entryFactory};

const clap::PluginDescriptor clapPlugin::descriptor{
    clap::kVersion,
    kPluginId,
    "Tonalith",
    "Brenmark",
    "",
    "",
    "",
    kVersionText.c_str(),
    "Stereo parametric equaliser: 64 bands, L/R, M/S and mono, oversampling, clipping, analysers",
    kFeatures};

// ---- Life ---------------------------------------------------------------------

const clap::Plugin* clapPlugin::create(const clap::Host* host) {
  if (!clap::versionIsCompatible(host->clap_version) || !host->get_extension || !host->request_restart) return nullptr;
  auto* self = new (std::nothrow) clapPlugin(host);
  return self ? &self->plugin : nullptr;
}

clapPlugin::clapPlugin(const clap::Host* host) : host(host) {
  plugin.desc = &descriptor;
  plugin.plugin_data = this;
  plugin.init = [](const clap::Plugin* p) { return of(p).init(); };
  plugin.destroy = [](const clap::Plugin* p) { delete &of(p); };
  plugin.activate = [](const clap::Plugin* p, double rate, uint32_t, uint32_t maxFrames) {
    return of(p).activate(rate, maxFrames);
  };
  plugin.deactivate = [](const clap::Plugin* p) {
    clapPlugin& s = of(p);
    if (!s.active.exchange(false)) return;
    s.engine->suspend();
  };
  plugin.start_processing = [](const clap::Plugin* p) {
    of(p).processing = true;
    return true;
  };
  plugin.stop_processing = [](const clap::Plugin* p) { of(p).processing = false; };
  plugin.reset = [](const clap::Plugin* p) {
    // Silence in everything that remembers: the path starts afresh.
    if (!of(p).active) return;
    of(p).engine->suspend();
    of(p).engine->resume();
  };
  plugin.process = [](const clap::Plugin* p, const clap::Process* process) {
    return process ? of(p).process(*process) : static_cast<int32_t>(clap::kProcessError);
  };
  plugin.get_extension = [](const clap::Plugin* p, const char* id) {
    return id && of(p).ready ? of(p).extension(id) : nullptr;
  };
  plugin.on_main_thread = [](const clap::Plugin* p) {
    clapPlugin& s = of(p);
    if (s.restartAsked.exchange(false) && s.active) s.host->request_restart(s.host);
  };
}

clapPlugin::~clapPlugin() {
  if (guiCreated) guiDestroy();
  // The editor first: closing it still talks to the engine.
  if (engine) engine->setListener(nullptr);
  editor.reset();
  link.reset();
  engine.reset();
}

bool clapPlugin::init() {
  if (engine) return true;
  auto find = [this](const char* id) { return host->get_extension(host, id); };
  hostParams = static_cast<const clap::HostParams*>(find(clap::kExtParams));
  hostState = static_cast<const clap::HostState*>(find(clap::kExtState));
  hostLatency = static_cast<const clap::HostLatency*>(find(clap::kExtLatency));
  threadCheck = static_cast<const clap::HostThreadCheck*>(find(clap::kExtThreadCheck));
  hostGui = static_cast<const clap::HostGui*>(find(clap::kExtGui));
  hostTimers = static_cast<const clap::HostTimerSupport*>(find(clap::kExtTimerSupport));
#ifndef _WIN32
  hostFds = static_cast<const clap::HostPosixFdSupport*>(find(clap::kExtPosixFdSupport));
#endif
  // A table with a hole is as good as none.
  if (hostParams && (!hostParams->rescan || !hostParams->request_flush)) hostParams = nullptr;
  if (hostState && !hostState->mark_dirty) hostState = nullptr;
  if (hostLatency && !hostLatency->changed) hostLatency = nullptr;
  if (threadCheck && (!threadCheck->is_main_thread || !threadCheck->is_audio_thread)) threadCheck = nullptr;
  if (hostTimers && (!hostTimers->register_timer || !hostTimers->unregister_timer)) hostTimers = nullptr;
  if (hostFds && (!hostFds->register_fd || !hostFds->unregister_fd)) hostFds = nullptr;
  try {
    engine = std::make_unique<brEQ>(static_cast<brEngineHost*>(this));
    link = std::make_unique<brEditorLink>(*engine, static_cast<brEditorHost&>(*this));
    editor = std::make_unique<brEQeditor>(link.get());
  } catch (const std::bad_alloc&) {
    editor.reset();
    link.reset();
    engine.reset();
    return false;
  }
  engine->setListener(editor.get());
  engine->startTellingHost();
  ready = true;
  return true;
}

bool clapPlugin::activate(double rate, uint32_t maxFrames) {
  if (!ready || active || !(rate >= kLowestRate && rate <= kHighestRate) || maxFrames == 0) return false;
  activating = true;
  maxBlock = static_cast<int>(std::min<uint32_t>(maxFrames, kLongestBlock));
  engine->setSampleRate(static_cast<float>(rate));
  engine->setBlockSize(maxBlock);
  engine->resume();
  restartAsked = false;
  active = true;
  activating = false;
  // The one moment the host may be told of a new latency directly. Told
  // first, as a host may restart the plug-in from inside the call.
  const int latency = engine->getLatency();
  if (latency != latencyTold) {
    latencyTold = latency;
    if (hostLatency) hostLatency->changed(host);
  }
  return true;
}

void clapPlugin::latencyChanged(int /*samples*/) {
  // Inside activate the host hears of it there; while inactive it reads it
  // at the next activation.
  if (activating || !active) return;
  // The restart is asked for from the host's own main loop (on_main_thread):
  // hosts may restart at once, and inside the editor's or the audio
  // thread's call that changed the latency they would deactivate the
  // instance under it (or ignore the request on their audio thread).
  if (!restartAsked.exchange(true)) host->request_callback(host);
}

bool clapPlugin::onMainThread() const { return !threadCheck || threadCheck->is_main_thread(host); }

// ---- Audio --------------------------------------------------------------------

int32_t clapPlugin::process(const clap::Process& p) {
  if (!active) return clap::kProcessError;
  sendEditorEvents(p.out_events);
  restoreModulation();
  const uint32_t frames = p.frames_count;
  const clap::InputEvents* in = p.in_events && p.in_events->size && p.in_events->get ? p.in_events : nullptr;
  const uint32_t count = in ? in->size(in) : 0;
  uint32_t next = 0;
  const clap::AudioBuffer* input = p.audio_inputs_count ? p.audio_inputs : nullptr;
  clap::AudioBuffer* output = p.audio_outputs_count ? p.audio_outputs : nullptr;
  const bool audio = input && output && input->data32 && output->data32 && input->channel_count >= 2 &&
                     output->channel_count >= 2 && input->data32[0] && input->data32[1] && output->data32[0] &&
                     output->data32[1];
  // The block is cut where an event lies, and into pieces the engine's
  // buffers hold; the engine's output does not depend on the cuts.
  for (uint32_t done = 0; done < frames;) {
    uint32_t end = frames;
    for (; next < count; ++next) {
      const clap::EventHeader* e = in->get(in, next);
      if (e && e->time > done) {
        end = std::min(end, e->time);
        break;
      }
      applyEvent(e);
    }
    const int n = static_cast<int>(std::min<uint32_t>(end - done, static_cast<uint32_t>(maxBlock)));
    if (audio) {
      float* ins[2] = {input->data32[0] + done, input->data32[1] + done};
      float* outs[2] = {output->data32[0] + done, output->data32[1] + done};
      engine->processReplacing(ins, outs, n);
    }
    done += static_cast<uint32_t>(n);
  }
  // Events at or past the block's end take effect from the next one.
  for (; next < count; ++next) applyEvent(in->get(in, next));
  if (!audio && output && output->data32)
    for (uint32_t c = 0; c < output->channel_count; ++c)
      if (output->data32[c]) std::fill(output->data32[c], output->data32[c] + frames, 0.0f);
  if (output) output->constant_mask = 0;
  return clap::kProcessContinue;
}

// ---- Parameters ---------------------------------------------------------------

void clapPlugin::applyEvent(const clap::EventHeader* e) {
  if (!e || e->space_id != clap::kCoreEventSpace) return;
  if (e->type == clap::kEventParamMod && e->size >= sizeof(clap::EventParamMod)) {
    const auto* m = reinterpret_cast<const clap::EventParamMod*>(e);
    const int index = indexOf(m->param_id, m->cookie);
    // The whole parameter only: the effect has no notes or keys, and its
    // one port's channels share every setting. No number changes nothing.
    if (index < 0 || !isModulatable(index) || m->note_id != -1 || m->port_index != -1 || m->channel != -1 ||
        m->key != -1 || !std::isfinite(m->amount))
      return;
    modulate(index, m->amount);
    return;
  }
  if (e->type != clap::kEventParamValue || e->size < sizeof(clap::EventParamValue)) return;
  const auto* v = reinterpret_cast<const clap::EventParamValue*>(e);
  const int index = indexOf(v->param_id, v->cookie);
  // No number leaves the setting as it was; the engine holds the rest to
  // the range.
  if (index < 0 || isInstanceFlag(index) || !engine->getParam(index) || std::isnan(v->value)) return;
  hostValue[index].store(v->value, std::memory_order_relaxed);
  if (modAmount[index].load(std::memory_order_relaxed) != 0.0)
    setModulatedBase(index, v->value);
  else
    engine->setParameterPlain(index, static_cast<float>(v->value));
}

void clapPlugin::applyEvents(const clap::InputEvents* in) {
  if (!in || !in->size || !in->get) return;
  const uint32_t count = in->size(in);
  for (uint32_t i = 0; i < count; ++i) applyEvent(in->get(in, i));
}

void clapPlugin::sendEditorEvents(const clap::OutputEvents* out) {
  if (!out || !out->try_push) return;
  toHost.drain([&](const EditCallQueue::Call& call) {
    const clap::Id id = parameterNumber(call.index);
    void* cookie = reinterpret_cast<void*>(static_cast<uintptr_t>(call.index) + 1);
    if (call.kind == EditCallQueue::Kind::value) {
      clap::EventParamValue v{};
      v.header = {sizeof v, 0, clap::kCoreEventSpace, clap::kEventParamValue, 0};
      v.param_id = id;
      v.cookie = cookie;
      v.note_id = -1;
      v.port_index = v.channel = v.key = -1;
      v.value = call.value;
      out->try_push(out, &v.header);
    } else {
      clap::EventParamGesture g{};
      const uint16_t type =
          call.kind == EditCallQueue::Kind::begin ? clap::kEventParamGestureBegin : clap::kEventParamGestureEnd;
      g.header = {sizeof g, 0, clap::kCoreEventSpace, type, 0};
      g.param_id = id;
      out->try_push(out, &g.header);
    }
  });
}

// ---- Modulation -----------------------------------------------------------------

bool clapPlugin::isModulatable(int index) {
  const brParameterDescriptor* d = parameterDescriptor(index);
  return d && !d->unused() && !d->hidden() && d->automatable() && d->stepCount() == 0;
}

void clapPlugin::modulate(int index, double amount) {
  const double was = modAmount[index].load(std::memory_order_relaxed);
  if (was == 0.0 && amount == 0.0) return;
  // Unmodulated, the engine holds the base itself.
  if (was == 0.0) {
    modBase[index].store(engine->getParameterPlain(index), std::memory_order_relaxed);
    modulatedCount.fetch_add(1, std::memory_order_relaxed);
  } else if (amount == 0.0) {
    modulatedCount.fetch_sub(1, std::memory_order_relaxed);
  }
  modAmount[index].store(amount, std::memory_order_relaxed);
  applyModulation(index);
}

void clapPlugin::setModulatedBase(int index, double value) {
  // The base becomes what the parameter would store of the value: the
  // value itself inside the range, else the end of the range it maps to
  // (kept when the parameter already stands there).
  brPlugParam* p = engine->getParam(index);
  const float plain = static_cast<float>(value);
  float base = modBase[index].load(std::memory_order_relaxed);
  if (plain >= p->getMinimum() && plain <= p->getMaximum()) {
    base = plain;
  } else {
    const float n = p->toNormalizedClamped(plain);
    if (!sameBits(n, brPlugParam::unitRange(p->toNormalized(base)))) base = p->toPlain(n);
  }
  modBase[index].store(base, std::memory_order_relaxed);
  applyModulation(index);
}

void clapPlugin::applyModulation(int index) {
  brPlugParam* p = engine->getParam(index);
  const float base = modBase[index].load(std::memory_order_relaxed);
  const double low = p->getMinimum(), high = p->getMaximum();
  // A base beyond what the range holds at this rate (a frequency from a
  // record made at a higher one) is kept as it is: the engine could not
  // return to it exactly.
  float target = base;
  if (base >= low && base <= high)
    target = static_cast<float>(std::clamp(base + modAmount[index].load(std::memory_order_relaxed), low, high));
  // The engine takes it as it takes a value event: gliding, or
  // cross-fading a far jump.
  if (!sameBits(target, engine->getParameterPlain(index))) engine->setParameterPlain(index, target);
  modHeld[index].store(engine->getParameterPlain(index), std::memory_order_relaxed);
}

bool clapPlugin::holdsModulation(int index, float plain) const {
  return modAmount[index].load(std::memory_order_relaxed) != 0.0 &&
         sameBits(plain, modHeld[index].load(std::memory_order_relaxed));
}

void clapPlugin::restoreModulation() {
  if (!modulationToRestore.load(std::memory_order_relaxed) || !modulationToRestore.exchange(false)) return;
  for (int i = 0; i < kNumParams; ++i) {
    if (modAmount[i].load(std::memory_order_relaxed) == 0.0) continue;
    const float plain = engine->getParameterPlain(i);
    if (holdsModulation(i, plain)) continue;
    modBase[i].store(plain, std::memory_order_relaxed);
    applyModulation(i);
  }
}

void clapPlugin::valuesReplaced() {
  if (modulatedCount.load(std::memory_order_relaxed) > 0) modulationToRestore = true;
}

bool clapPlugin::paramInfo(uint32_t at, clap::ParamInfo* info) {
  if (!info || at >= listed().size()) return false;
  const int index = listed()[at];
  const brParameterDescriptor& d = *parameterDescriptor(index);
  *info = clap::ParamInfo{};
  info->id = parameterNumber(index);
  info->cookie = reinterpret_cast<void*>(static_cast<uintptr_t>(index) + 1);
  if (d.stepCount()) info->flags |= clap::kParamIsStepped;
  if (d.mapping == brParamMapping::choice && !d.choices.empty()) info->flags |= clap::kParamIsEnum;
  if (d.automatable()) info->flags |= clap::kParamIsAutomatable;
  if (d.hidden()) info->flags |= clap::kParamIsHidden;
  if (isModulatable(index)) info->flags |= clap::kParamIsModulatable;
  if (isInstanceFlag(index)) info->flags |= clap::kParamIsReadOnly;
  copyText(info->name, sizeof info->name, d.name);
  copyText(info->module, sizeof info->module, d.band < 0 ? "Global" : "Band " + std::to_string(d.band));
  info->min_value = d.minimum;
  info->max_value = parameterMaximumAt(index, static_cast<float>(kHighestRate));
  info->default_value = parameterDefaultAt(index, kDefaultsRate);
  return true;
}

bool clapPlugin::paramValue(clap::Id id, double* value) {
  const int index = parameterIndexOfNumber(id);
  if (!value || index < 0 || !engine->getParam(index)) return false;
  float plain = engine->getParameterPlain(index);
  if (holdsModulation(index, plain)) plain = modBase[index].load(std::memory_order_relaxed);
  const double set = hostValue[index].load(std::memory_order_relaxed);
  *value = sameBits(static_cast<float>(set), plain) ? set : plain;
  return true;
}

bool clapPlugin::valueToText(clap::Id id, double value, char* text, uint32_t capacity) {
  const int index = parameterIndexOfNumber(id);
  if (!text || !capacity || index < 0 || !engine->getParam(index) || std::isnan(value)) return false;
  char display[kParamTextCapacity] = {};
  engine->getParameterDisplayOf(index, static_cast<float>(value), display);
  std::string shown = display;
  const brParameterDescriptor& d = *parameterDescriptor(index);
  // A choice shows its name; a number its unit.
  if (d.mapping != brParamMapping::choice && !d.unit.empty()) shown += " " + d.unit;
  copyText(text, capacity, shown);
  return true;
}

bool clapPlugin::textToValue(clap::Id id, const char* text, double* value) {
  const int index = parameterIndexOfNumber(id);
  float plain = 0.0f;
  if (!text || !value || index < 0 || !engine->parameterFromText(index, text, &plain)) return false;
  *value = plain;
  return true;
}

void clapPlugin::tellHostValuesChanged() {
  if (hostParams) hostParams->rescan(host, clap::kParamRescanValues);
  if (hostState) hostState->mark_dirty(host);
}

// ---- State --------------------------------------------------------------------

bool clapPlugin::saveState(const clap::OutputStream* out) {
  if (!out || !out->write) return false;
  void* data = nullptr;
  const int32_t size = engine->getChunk(&data, true);
  if (size != kProgramRecordSize || !data) return false;
  std::array<uint8_t, kProgramRecordSize> record;
  memcpy(record.data(), data, record.size());
  // A modulated parameter is saved at its base, as an instance without the
  // modulation saves it.
  if (modulatedCount.load(std::memory_order_relaxed) > 0)
    for (int i = 0; i < kNumParams; ++i) {
      uint8_t* at = record.data() + kProgramRecordHeaderSize + 4 * i;
      const auto held =
          std::bit_cast<float>(uint32_t{at[0]} << 24 | uint32_t{at[1]} << 16 | uint32_t{at[2]} << 8 | at[3]);
      if (!holdsModulation(i, held)) continue;
      const auto bits = std::bit_cast<uint32_t>(modBase[i].load(std::memory_order_relaxed));
      for (int b = 0; b < 4; ++b) at[b] = static_cast<uint8_t>(bits >> (24 - 8 * b));
    }
  for (size_t done = 0; done < record.size();) {
    const int64_t n = out->write(out, record.data() + done, record.size() - done);
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

bool clapPlugin::loadState(const clap::InputStream* in) {
  if (!in || !in->read) return false;
  std::vector<uint8_t> bytes;
  uint8_t piece[4096];
  for (;;) {
    const int64_t n = in->read(in, piece, sizeof piece);
    if (n < 0 || n > static_cast<int64_t>(sizeof piece)) return false;
    if (n == 0) break;
    if (bytes.size() + static_cast<size_t>(n) > kLongestState) return false;
    bytes.insert(bytes.end(), piece, piece + n);
  }
  // The record reader every format shares; what it refuses changes nothing.
  // The host that asked reads the values again itself (telling it here
  // would count as a change of the settings it has just restored).
  if (!engine->setState(bytes.data(), bytes.size(), true)) return false;
  valuesReplaced();
  return true;
}

// ---- Extensions ---------------------------------------------------------------

const void* clapPlugin::extension(const char* id) {
  static const clap::PluginAudioPorts ports{
      [](const clap::Plugin*, bool) -> uint32_t { return 1; },
      [](const clap::Plugin*, uint32_t index, bool input, clap::AudioPortInfo* info) {
        if (index != 0 || !info) return false;
        *info = clap::AudioPortInfo{};
        info->id = 0;
        copyText(info->name, sizeof info->name, input ? "Input" : "Output");
        info->flags = clap::kAudioPortIsMain;
        info->channel_count = 2;
        info->port_type = clap::kPortStereo;
        info->in_place_pair = 0;
        return true;
      }};
  static const clap::PluginParams params{
      [](const clap::Plugin*) { return static_cast<uint32_t>(listed().size()); },
      [](const clap::Plugin* p, uint32_t at, clap::ParamInfo* info) { return of(p).paramInfo(at, info); },
      [](const clap::Plugin* p, clap::Id id, double* value) { return of(p).paramValue(id, value); },
      [](const clap::Plugin* p, clap::Id id, double value, char* text, uint32_t capacity) {
        return of(p).valueToText(id, value, text, capacity);
      },
      [](const clap::Plugin* p, clap::Id id, const char* text, double* value) {
        return of(p).textToValue(id, text, value);
      },
      [](const clap::Plugin* p, const clap::InputEvents* in, const clap::OutputEvents* out) {
        of(p).restoreModulation();
        of(p).applyEvents(in);
        of(p).sendEditorEvents(out);
      }};
  static const clap::PluginState state{
      [](const clap::Plugin* p, const clap::OutputStream* out) { return of(p).saveState(out); },
      [](const clap::Plugin* p, const clap::InputStream* in) { return of(p).loadState(in); }};
  static const clap::PluginLatency latency{
      [](const clap::Plugin* p) { return static_cast<uint32_t>(std::max(0, of(p).engine->getLatency())); }};
  const std::pair<const char*, const void*> offered[] = {
      {clap::kExtAudioPorts, &ports},  {clap::kExtParams, &params}, {clap::kExtState, &state},
      {clap::kExtLatency, &latency},   {clap::kExtGui, &gui},       {clap::kExtTimerSupport, &timer},
#ifndef _WIN32
      {clap::kExtPosixFdSupport, &fd},
#endif
  };
  for (const auto& [name, table] : offered)
    if (!strcmp(id, name)) return table;
  return nullptr;
}
