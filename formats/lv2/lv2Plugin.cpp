// The LV2 plug-in: the engine behind the LV2 C interface. Ports carry plain
// values; a changed one reaches the engine as exactly that plain value (so
// the port, the engine and the saved state agree bit for bit), and glides
// as every change does.
#include <lv2/atom/atom.h>
#include <lv2/buf-size/buf-size.h>
#include <lv2/core/lv2.h>
#include <lv2/options/options.h>
#include <lv2/state/state.h>
#include <lv2/urid/urid.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <new>

#include "engine/brEQ.h"
#include "engine/brPlugParam.h"
#include "formats/lv2/lv2Description.h"
#include "formats/lv2/lv2Instance.h"

namespace {

// Blocks are cut to this many frames when the host names no bound.
constexpr int kDefaultMaxBlock = 4096;

int maxBlockFromOptions(const LV2_Options_Option* options, LV2_URID_Map* map) {
  if (!options || !map) return kDefaultMaxBlock;
  const LV2_URID maxLength = map->map(map->handle, LV2_BUF_SIZE__maxBlockLength);
  const LV2_URID atomInt = map->map(map->handle, LV2_ATOM__Int);
  for (const LV2_Options_Option* o = options; o->key; ++o)
    if (o->key == maxLength && o->type == atomInt && o->size == sizeof(int32_t) && o->value) {
      const int32_t n = *static_cast<const int32_t*>(o->value);
      if (n > 0) return std::min<int32_t>(n, 1 << 20);
    }
  return kDefaultMaxBlock;
}

LV2_Handle instantiate(const LV2_Descriptor* /*descriptor*/, double rate, const char* /*bundlePath*/,
                       const LV2_Feature* const* features) {
  if (!(rate >= kLv2LowestRate && rate <= kLv2HighestRate)) return nullptr;
  LV2_URID_Map* map = nullptr;
  const LV2_Options_Option* options = nullptr;
  for (int i = 0; features && features[i]; ++i) {
    const char* uri = features[i]->URI;
    if (!uri) continue;
    if (!strcmp(uri, LV2_URID__map)) map = static_cast<LV2_URID_Map*>(features[i]->data);
    if (!strcmp(uri, LV2_OPTIONS__options)) options = static_cast<const LV2_Options_Option*>(features[i]->data);
  }
  if (map && !map->map) map = nullptr;
  auto* s = new (std::nothrow) lv2Instance;
  if (!s) return nullptr;
  try {
    s->effect = new brEQ(&s->host);
  } catch (const std::bad_alloc&) {
    delete s;
    return nullptr;
  }
  s->effect->startTellingHost();
  if (map) {
    s->chunkKey = map->map(map->handle, kLv2ChunkKeyUri);
    s->chunkType = map->map(map->handle, LV2_ATOM__Chunk);
  }
  s->maxBlock = maxBlockFromOptions(options, map);
  // Rate and block size, then (at activate) resume.
  s->effect->setSampleRate(static_cast<float>(rate));
  s->effect->setBlockSize(s->maxBlock);
  for (int i = 0; i < kNumParams; ++i) s->portDefault[i] = static_cast<float>(lv2PortDefault(i));
  return s;
}

void connectPort(LV2_Handle handle, uint32_t port, void* data) {
  auto* s = static_cast<lv2Instance*>(handle);
  if (port < static_cast<uint32_t>(kNumParams)) {
    s->controls[port] = static_cast<const float*>(data);
    s->controlsMoved = true;
  } else if (port >= static_cast<uint32_t>(kNumParams) && port < static_cast<uint32_t>(kLv2FirstAudioOut))
    s->audioIn[port - kLv2FirstAudioIn] = static_cast<const float*>(data);
  else if (port < static_cast<uint32_t>(kLv2LatencyPort))
    s->audioOut[port - kLv2FirstAudioOut] = static_cast<float*>(data);
  else if (port == static_cast<uint32_t>(kLv2LatencyPort))
    s->latency = static_cast<float*>(data);
}

void activate(LV2_Handle handle) {
  auto* s = static_cast<lv2Instance*>(handle);
  s->effect->resume();
  s->started = false;
  s->active.store(true, std::memory_order_release);
}

void deactivate(LV2_Handle handle) {
  auto* s = static_cast<lv2Instance*>(handle);
  s->active.store(false, std::memory_order_release);
  s->effect->suspend();
}

bool atDefault(const lv2Instance* s, int i, float value) {
  return std::bit_cast<uint32_t>(value) == std::bit_cast<uint32_t>(s->portDefault[i]);
}

// A port that changed since the last look goes to the engine as its plain
// value, unless it is the echo of a UI's write, a port the host left at its
// default at the first run, a port of the instance's own state, no number,
// or what the engine holds already. Returns whether it went.
bool applyPort(lv2Instance* s, int i, float value, uint32_t bits) {
  const bool first = !s->seen[i];
  s->seen[i] = true;
  s->lastSeen[i] = bits;
  if (lv2IsInstancePort(i) || s->uiWrites.isEcho(i, value)) return false;
  if (first && atDefault(s, i, value)) return false;
  brPlugParam* p = s->effect->getParam(i);
  float plain = 0.0f;
  if (!p || std::bit_cast<uint32_t>(p->getPlainValue()) == bits || !lv2PlainFromPort(i, value, &plain)) return false;
  s->effect->setParameterPlain(i, plain);
  return true;
}

// Where the host keeps every control port in one array (most do), one
// comparison of the whole array finds that nothing changed.
void findContiguousControls(lv2Instance* s) {
  s->controlsMoved = false;
  s->contiguous = s->controls[0] != nullptr;
  for (int i = 1; i < kNumParams && s->contiguous; ++i) s->contiguous = s->controls[i] == s->controls[0] + i;
  s->lookedAtAll = false;
}

// Returns whether any port went to the engine.
bool applyControls(lv2Instance* s) {
  if (s->controlsMoved) findContiguousControls(s);
  const bool marks = s->uiWrites.anyPending();
  if (s->contiguous && s->lookedAtAll && !marks && memcmp(s->controls[0], s->lastSeen, sizeof s->lastSeen) == 0)
    return false;
  bool all = true;
  bool applied = false;
  for (int i = 0; i < kNumParams; ++i) {
    const float* control = s->controls[i];
    if (!control) {
      all = false;
      continue;
    }
    const float value = *control;
    const uint32_t bits = std::bit_cast<uint32_t>(value);
    // A lapsed write mark: the port's value is taken afresh.
    if (marks && s->uiWrites.lapse(i)) s->lastSeen[i] = ~bits;
    if (s->seen[i] && s->lastSeen[i] == bits) continue;
    if (applyPort(s, i, value, bits)) applied = true;
  }
  s->lookedAtAll = all;
  return applied;
}

void run(LV2_Handle handle, uint32_t frames) {
  auto* s = static_cast<lv2Instance*>(handle);
  const bool applied = applyControls(s);
  if (!s->started) {
    s->started = true;
    // Nothing has sounded since activate: the engine lands on the settings
    // at once (filters made afresh, nothing gliding or fading) instead of
    // moving to them from where it started.
    if (applied) s->effect->resume();
  }
  if (s->latency) *s->latency = static_cast<float>(s->effect->getLatency());
  if (!s->audioIn[0] || !s->audioIn[1] || !s->audioOut[0] || !s->audioOut[1]) return;
  // Blocks no longer than the size the engine's buffers were made for.
  for (uint32_t done = 0; done < frames;) {
    const int n = static_cast<int>(std::min<uint32_t>(frames - done, static_cast<uint32_t>(s->maxBlock)));
    float* in[2] = {const_cast<float*>(s->audioIn[0]) + done, const_cast<float*>(s->audioIn[1]) + done};
    float* out[2] = {s->audioOut[0] + done, s->audioOut[1] + done};
    s->effect->processReplacing(in, out, n);
    done += static_cast<uint32_t>(n);
  }
}

void cleanup(LV2_Handle handle) {
  auto* s = static_cast<lv2Instance*>(handle);
  // The editor first: closing it still talks to the engine.
  s->effect->setListener(nullptr);
  if (s->deleteEditor) s->deleteEditor(s);
  delete s->effect;
  delete s;
}

LV2_State_Status saveState(LV2_Handle handle, LV2_State_Store_Function store, LV2_State_Handle state,
                           uint32_t /*flags*/, const LV2_Feature* const* /*features*/) {
  auto* s = static_cast<lv2Instance*>(handle);
  if (!s->chunkKey) return LV2_STATE_ERR_NO_FEATURE;
  // Ports set while the instance was not running (a host's bypass
  // deactivates it) have not reached the effect; the host saves those ports
  // beside this state and restores both, and the state stands over the
  // ports after a restore, so it must carry them. The host makes no run()
  // call until it activates the instance again, and none of those two
  // calls meets a save.
  if (!s->active.load(std::memory_order_acquire)) applyControls(s);
  void* data = nullptr;
  const int32_t size = s->effect->getChunk(&data, true);
  if (size <= 0 || !data) return LV2_STATE_ERR_UNKNOWN;
  return store(state, s->chunkKey, data, static_cast<size_t>(size), s->chunkType,
               LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE);
}

LV2_State_Status restoreState(LV2_Handle handle, LV2_State_Retrieve_Function retrieve, LV2_State_Handle state,
                              uint32_t /*flags*/, const LV2_Feature* const* /*features*/) {
  auto* s = static_cast<lv2Instance*>(handle);
  if (!s->chunkKey) return LV2_STATE_ERR_NO_FEATURE;
  size_t size = 0;
  uint32_t type = 0;
  uint32_t flags = 0;
  const void* data = retrieve(state, s->chunkKey, &size, &type, &flags);
  if (!data) return LV2_STATE_ERR_NO_PROPERTY;
  if (type != s->chunkType) return LV2_STATE_ERR_BAD_TYPE;
  // The record reader every format shares; what it refuses changes nothing.
  if (!s->effect->setState(data, size, true)) return LV2_STATE_ERR_UNKNOWN;
  // The restored state stands over the ports as they are now; a port the
  // host sets after this (Ardour restores its own copy of the ports when it
  // next runs the instance) reaches the effect. No run() meets a restore.
  for (int i = 0; i < kNumParams; ++i) {
    if (!s->controls[i]) continue;
    s->lastSeen[i] = std::bit_cast<uint32_t>(*s->controls[i]);
    s->seen[i] = true;
  }
  return LV2_STATE_SUCCESS;
}

const void* extensionData(const char* uri) {
  static const LV2_State_Interface state = {saveState, restoreState};
  if (uri && !strcmp(uri, LV2_STATE__interface)) return &state;
  return nullptr;
}

const LV2_Descriptor kDescriptor = {kLv2PluginUri, instantiate, connectPort, activate,
                                    run,           deactivate,  cleanup,     extensionData};

}  // namespace

extern "C" __attribute__((visibility("default"))) const LV2_Descriptor* lv2_descriptor(uint32_t index) {
  return index == 0 ? &kDescriptor : nullptr;
}
