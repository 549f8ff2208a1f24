// A small LV2 host of our own on lilv, in-process: it loads Tonalith.lv2 from
// the build tree, runs the instance (on a thread of its own or on the
// caller's), and opens the bundle's UI in a window of the caller's with the
// features a host offers (urid:map, ui:parent, ui:touch, ui:resize,
// instance-access; each can be left out). Like a real host it hands the
// UI's port writes to the audio side through a queue, applies them before a
// run and shows every port change back to the UI as a port_event at the
// next idle. It records the writes, the touch brackets and the size
// requests it got.
#pragma once

#include <dlfcn.h>
#include <lilv/lilv.h>
#include <lv2/core/lv2.h>
#include <lv2/instance-access/instance-access.h>
#include <lv2/ui/ui.h>
#include <lv2/urid/urid.h>

#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "engine/brParameterLayout.h"
#include "formats/lv2/lv2Description.h"
#include "tests/support/allocationCounter.h"

struct PortWrite {
  uint32_t port;
  float value;
  bool operator==(const PortWrite&) const = default;
};

struct TouchCall {
  uint32_t port;
  bool grabbed;
  bool operator==(const TouchCall&) const = default;
};

struct UiFeatures {
  bool parent = true;
  bool instanceAccess = true;
  bool touch = true;
  bool resize = true;
  const char* pluginUri = kLv2PluginUri;
};

class LilvTestHost {
 public:
  static constexpr int kBlock = 256;

  LilvTestHost() {
    setenv("LV2_PATH", TONALITH_LV2_BUNDLE "/..", 1);
    world = lilv_world_new();
    lilv_world_load_all(world);
    LilvNode* uri = lilv_new_uri(world, kLv2PluginUri);
    plugin = lilv_plugins_get_by_uri(lilv_world_get_all_plugins(world), uri);
    lilv_node_free(uri);
    if (!plugin) return;
    // Room enough that the audio side never allocates for them.
    pending.reserve(1 << 14);
    echoes.reserve(1 << 14);
    const LV2_Feature* features[] = {&mapFeature, nullptr};
    instance = lilv_plugin_instantiate(plugin, 48000.0, features);
    if (!instance) return;
    const uint32_t ports = lilv_plugin_get_num_ports(plugin);
    std::vector<float> minimum(ports), maximum(ports), defaults(ports);
    lilv_plugin_get_port_ranges_float(plugin, minimum.data(), maximum.data(), defaults.data());
    for (int i = 0; i < kNumParams; ++i) {
      controls[i] = defaults[i];
      low[i] = minimum[i];
      high[i] = maximum[i];
      shown[i] = controls[i];
      lilv_instance_connect_port(instance, static_cast<uint32_t>(i), &controls[i]);
    }
    for (int c = 0; c < 2; ++c) {
      lilv_instance_connect_port(instance, kLv2FirstAudioIn + c, in[c]);
      lilv_instance_connect_port(instance, kLv2FirstAudioOut + c, out[c]);
    }
    lilv_instance_connect_port(instance, kLv2LatencyPort, &latency);
    lilv_instance_activate(instance);
  }

  ~LilvTestHost() {
    stopAudio();
    closeUi();
    if (instance) {
      lilv_instance_deactivate(instance);
      lilv_instance_free(instance);
    }
    if (uiLibrary) dlclose(uiLibrary);
    lilv_world_free(world);
  }

  bool ready() const { return instance != nullptr; }
  LV2_Handle handle() const { return lilv_instance_get_handle(instance); }
  float lowest(int port) const { return low[port]; }
  float highest(int port) const { return high[port]; }

  // ---------------------------------------------------------------- audio

  // One block: the queued port changes first, as a host applies them.
  void runBlock() {
    applyQueued();
    for (int i = 0; i < kBlock; ++i, ++frame) {
      in[0][i] = 0.5f * std::sin(static_cast<float>(frame) * 0.05f);
      in[1][i] = 0.5f * std::sin(static_cast<float>(frame) * 0.031f);
    }
    lilv_instance_run(instance, kBlock);
    for (int c = 0; c < 2; ++c)
      for (float x : out[c])
        if (!std::isfinite(x)) finite.store(false);
    blocks.fetch_add(1);
  }

  // Blocks on a thread until stopAudio; what it allocates once warm is counted.
  void startAudio() {
    stopping.store(false);
    audio = std::thread([this] {
      for (int i = 0; i < 16 && !stopping.load(); ++i) runBlock();
      CountedScope counted;
      while (!stopping.load()) runBlock();
      audioCalls = counted.counts();
    });
  }
  void stopAudio() {
    stopping.store(true);
    if (audio.joinable()) audio.join();
  }
  bool audioRunning() const { return audio.joinable(); }
  long blocksRun() const { return blocks.load(); }
  bool outputFinite() const { return finite.load(); }
  // Calls of the audio thread once warm, known after stopAudio.
  CallCounts audioCalls;

  // A port change of the host's own (automation, a generic control): it
  // reaches the instance at the next run and the UI after that.
  void setPort(int port, float value) { queue(pending, {static_cast<uint32_t>(port), value}); }

  // ---------------------------------------------------------------- UI

  // Instantiates the bundle's UI in `parent`; false when it refused.
  bool openUi(unsigned long parent, const UiFeatures& offered = {}) {
    if (!uiDescriptor && !loadUi()) return false;
    std::vector<LV2_Feature> features;
    features.push_back(mapFeature);
    if (offered.parent) features.push_back({LV2_UI__parent, reinterpret_cast<void*>(static_cast<uintptr_t>(parent))});
    if (offered.instanceAccess) features.push_back({LV2_INSTANCE_ACCESS_URI, handle()});
    if (offered.touch) features.push_back({LV2_UI__touch, &touch});
    if (offered.resize) features.push_back({LV2_UI__resize, &resize});
    features.push_back({LV2_UI__idleInterface, nullptr});
    std::vector<const LV2_Feature*> list;
    for (const LV2_Feature& f : features) list.push_back(&f);
    list.push_back(nullptr);
    widget = nullptr;
    ui = uiDescriptor->instantiate(uiDescriptor, offered.pluginUri, uiBundle.c_str(), &LilvTestHost::writeFunction,
                                   this, &widget, list.data());
    if (!ui) return false;
    // What a host shows a new UI: every control port's value.
    for (int i = 0; i < kNumParams; ++i)
      uiDescriptor->port_event(ui, static_cast<uint32_t>(i), sizeof(float), 0, &shown[i]);
    return true;
  }

  void closeUi() {
    if (ui) uiDescriptor->cleanup(ui);
    ui = nullptr;
  }

  // The UI's idle after the port changes the instance took were shown to
  // it; without an audio thread the block runs here first.
  void idle() {
    if (!audioRunning()) runBlock();
    std::vector<PortWrite> changed;
    {
      std::lock_guard<std::mutex> hold(lock);
      changed = echoes;
      echoes.clear();
    }
    for (const PortWrite& w : changed) {
      shown[w.port] = w.value;
      if (ui) uiDescriptor->port_event(ui, w.port, sizeof(float), 0, &w.value);
    }
    if (ui && idleInterface) idleInterface->idle(ui);
  }

  unsigned long uiWindow() const { return static_cast<unsigned long>(reinterpret_cast<uintptr_t>(widget)); }
  LV2UI_Handle uiHandle() const { return ui; }

  // What the UI sent, taken (and cleared).
  std::vector<PortWrite> takeWrites() { return take(writes); }
  std::vector<TouchCall> takeTouches() { return take(touches); }
  std::vector<std::pair<int, int>> takeSizes() { return take(sizes); }

 private:
  bool loadUi() {
    LilvUIs* uis = lilv_plugin_get_uis(plugin);
    LILV_FOREACH(uis, it, uis) {
      const LilvUI* candidate = lilv_uis_get(uis, it);
      if (strcmp(lilv_node_as_uri(lilv_ui_get_uri(candidate)), kLv2UiUri) != 0) continue;
      char* binary = lilv_file_uri_parse(lilv_node_as_uri(lilv_ui_get_binary_uri(candidate)), nullptr);
      char* bundle = lilv_file_uri_parse(lilv_node_as_uri(lilv_ui_get_bundle_uri(candidate)), nullptr);
      uiBundle = bundle ? bundle : "";
      // The module the instance came from: dlopen hands back the same one.
      uiLibrary = binary ? dlopen(binary, RTLD_NOW) : nullptr;
      lilv_free(binary);
      lilv_free(bundle);
    }
    lilv_uis_free(uis);
    if (!uiLibrary) return false;
    auto entry = reinterpret_cast<LV2UI_DescriptorFunction>(dlsym(uiLibrary, "lv2ui_descriptor"));
    uiDescriptor = entry ? entry(0) : nullptr;
    if (!uiDescriptor || !uiDescriptor->extension_data) return false;
    idleInterface = static_cast<const LV2UI_Idle_Interface*>(uiDescriptor->extension_data(LV2_UI__idleInterface));
    return true;
  }

  static void writeFunction(LV2UI_Controller controller, uint32_t port, uint32_t size, uint32_t format,
                            const void* buffer) {
    auto* host = static_cast<LilvTestHost*>(controller);
    if (format != 0 || size != sizeof(float) || port >= static_cast<uint32_t>(kNumParams)) {
      host->badWrites.fetch_add(1);
      return;
    }
    float value;
    memcpy(&value, buffer, sizeof value);
    host->queue(host->writes, {port, value});
    host->queue(host->pending, {port, value});
  }
  static void touchFunction(LV2UI_Feature_Handle handle, uint32_t port, bool grabbed) {
    auto* host = static_cast<LilvTestHost*>(handle);
    std::lock_guard<std::mutex> hold(host->lock);
    host->touches.push_back({port, grabbed});
  }
  static int resizeFunction(LV2UI_Feature_Handle handle, int width, int height) {
    auto* host = static_cast<LilvTestHost*>(handle);
    std::lock_guard<std::mutex> hold(host->lock);
    host->sizes.emplace_back(width, height);
    return 0;
  }
  static LV2_URID mapUri(LV2_URID_Map_Handle handle, const char* uri) {
    auto* host = static_cast<LilvTestHost*>(handle);
    std::lock_guard<std::mutex> hold(host->lock);
    for (size_t i = 0; i < host->uris.size(); ++i)
      if (host->uris[i] == uri) return static_cast<LV2_URID>(i + 1);
    host->uris.emplace_back(uri);
    return static_cast<LV2_URID>(host->uris.size());
  }

  // The audio side: the queued changes to the ports, each change then
  // shown to the UI. The fixed buffer keeps the audio thread from allocating.
  void applyQueued() {
    std::lock_guard<std::mutex> hold(lock);
    for (const PortWrite& w : pending) {
      if (std::memcmp(&controls[w.port], &w.value, sizeof(float)) == 0) continue;
      controls[w.port] = w.value;
      echoes.push_back(w);
    }
    pending.clear();
  }

  template <class T>
  void queue(std::vector<T>& to, const T& item) {
    std::lock_guard<std::mutex> hold(lock);
    to.push_back(item);
  }
  template <class T>
  std::vector<T> take(std::vector<T>& from) {
    std::lock_guard<std::mutex> hold(lock);
    std::vector<T> r;
    r.swap(from);
    return r;
  }

 public:
  std::atomic<int> badWrites{0};

 private:
  LilvWorld* world = nullptr;
  const LilvPlugin* plugin = nullptr;
  LilvInstance* instance = nullptr;
  std::vector<std::string> uris;
  LV2_URID_Map map{this, &LilvTestHost::mapUri};
  LV2_Feature mapFeature{LV2_URID__map, &map};
  LV2UI_Touch touch{this, &LilvTestHost::touchFunction};
  LV2UI_Resize resize{this, &LilvTestHost::resizeFunction};

  float controls[kNumParams] = {};
  float low[kNumParams] = {}, high[kNumParams] = {};
  float in[2][kBlock] = {}, out[2][kBlock] = {};
  float latency = 0.0f;
  unsigned frame = 0;
  std::atomic<long> blocks{0};
  std::atomic<bool> finite{true};
  std::atomic<bool> stopping{false};
  std::thread audio;

  void* uiLibrary = nullptr;
  const LV2UI_Descriptor* uiDescriptor = nullptr;
  const LV2UI_Idle_Interface* idleInterface = nullptr;
  std::string uiBundle;
  LV2UI_Handle ui = nullptr;
  LV2UI_Widget widget = nullptr;
  // What the UI was last shown of each port (UI thread).
  float shown[kNumParams] = {};

  std::mutex lock;
  std::vector<PortWrite> pending, echoes, writes;
  std::vector<TouchCall> touches;
  std::vector<std::pair<int, int>> sizes;
};
