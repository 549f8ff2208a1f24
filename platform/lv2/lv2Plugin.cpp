// The LV2 plug-in: the same effect object behind the LV2 C interface. Ports
// carry plain values; a changed one reaches the effect as the host's
// normalised value through setParameter, so it glides as under VST 2.4.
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

#include "core/brEQ.h"
#include "core/brPlugParam.h"
#include "platform/lv2/lv2Description.h"
#include "platform/lv2/lv2Instance.h"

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
    if (!strcmp(features[i]->URI, LV2_URID__map)) map = static_cast<LV2_URID_Map*>(features[i]->data);
    if (!strcmp(features[i]->URI, LV2_OPTIONS__options))
      options = static_cast<const LV2_Options_Option*>(features[i]->data);
  }
  auto* s = new (std::nothrow) lv2Instance;
  if (!s) return nullptr;
  s->effect = createEffectInstance(lv2EffectCallback);
  if (!s->effect) {
    delete s;
    return nullptr;
  }
  s->effect->getAeffect()->user = &s->route;
  if (map) {
    s->chunkKey = map->map(map->handle, kLv2ChunkKeyUri);
    s->chunkType = map->map(map->handle, LV2_ATOM__Chunk);
  }
  s->maxBlock = maxBlockFromOptions(options, map);
  // The order a VST 2.4 host follows: open, rate, block size, then resume.
  s->effect->open();
  s->effect->setSampleRate(static_cast<float>(rate));
  s->effect->setBlockSize(s->maxBlock);
  for (int i = 0; i < kNumParams; ++i)
    s->portDefault[i] = static_cast<float>(lv2PortDefault(i, s->effect->getParam(i)));
  return s;
}

void connectPort(LV2_Handle handle, uint32_t port, void* data) {
  auto* s = static_cast<lv2Instance*>(handle);
  if (port < static_cast<uint32_t>(kNumParams))
    s->controls[port] = static_cast<const float*>(data);
  else if (port < static_cast<uint32_t>(kLv2FirstAudioOut))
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

// A port whose value differs from the one last seen, and from what the
// parameter holds, goes to the effect as a VST 2.4 host would send it.
// Returns whether any did.
bool applyControls(lv2Instance* s) {
  bool applied = false;
  for (int i = 0; i < kNumParams; ++i) {
    if (!s->controls[i] || lv2IsInstancePort(i)) continue;
    const float value = *s->controls[i];
    const uint32_t bits = std::bit_cast<uint32_t>(value);
    const bool first = !s->seen[i];
    // A lapsed write mark: the port's value is taken afresh.
    if (s->uiWrites.lapse(i)) s->lastSeen[i] = ~bits;
    if (!first && s->lastSeen[i] == bits) continue;
    s->seen[i] = true;
    s->lastSeen[i] = bits;
    if (s->uiWrites.isEcho(i, value)) continue;
    if (first && atDefault(s, i, value)) continue;
    brPlugParam* p = s->effect->getParam(i);
    float n = 0.0f;
    if (!p || std::bit_cast<uint32_t>(p->getPlainValue()) == bits || !lv2NormalizedFromPort(p, value, &n)) continue;
    s->effect->setParameter(i, n);
    applied = true;
  }
  return applied;
}

void run(LV2_Handle handle, uint32_t frames) {
  auto* s = static_cast<lv2Instance*>(handle);
  const bool applied = applyControls(s);
  if (!s->started) {
    s->started = true;
    // Nothing has sounded since activate: the effect lands on the settings
    // at once (filters made afresh, nothing gliding or fading) instead of
    // moving to them from where it started.
    if (applied) s->effect->resume();
  }
  if (s->latency) *s->latency = static_cast<float>(s->effect->getAeffect()->initialDelay);
  if (!s->audioIn[0] || !s->audioIn[1] || !s->audioOut[0] || !s->audioOut[1]) return;
  // Blocks no longer than the size the effect's buffers were made for.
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
  const VstInt32 size = s->effect->getChunk(&data, true);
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
  // Anything but one program record is refused, as setChunk would ignore it.
  if (size != static_cast<size_t>(kProgramRecordSize)) return LV2_STATE_ERR_UNKNOWN;
  unsigned char record[kProgramRecordSize];
  memcpy(record, data, sizeof record);
  s->effect->setChunk(record, kProgramRecordSize, true);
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
  if (!strcmp(uri, LV2_STATE__interface)) return &state;
  return nullptr;
}

const LV2_Descriptor kDescriptor = {kLv2PluginUri, instantiate, connectPort, activate,
                                    run,           deactivate,  cleanup,     extensionData};

}  // namespace

extern "C" __attribute__((visibility("default"))) const LV2_Descriptor* lv2_descriptor(uint32_t index) {
  return index == 0 ? &kDescriptor : nullptr;
}
