// The LV2 plug-in and its UI driven in-process through their descriptors
// (the program links tonalith_lv2_objects), so that a test sees our locks
// and the instance's effect. The host side records every UI call with the
// thread it came on and whether one of our locks was held; the instance
// runs on a thread of its own, taking the UI's writes before each block.
#pragma once

#include <lv2/core/lv2.h>
#include <lv2/instance-access/instance-access.h>
#include <lv2/ui/ui.h>

#include <atomic>
#include <cmath>
#include <cstdint>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "engine/brEQ.h"
#include "engine/brPlugParam.h"
#include "formats/lv2/lv2Instance.h"
#include "os/brMutex.h"

struct Lv2HostCall {
  enum Kind { kWrite, kTouch, kResize } kind;
  uint32_t port;  // kResize: the width
  float value;    // kWrite: the value; kTouch: 1 grabbed, 0 released; kResize: the height
  bool underLock;
  std::thread::id thread;
};

// The host's side of one UI.
struct Lv2UiRecorder {
  std::mutex lock;
  std::vector<Lv2HostCall> calls;
  std::vector<std::pair<uint32_t, float>> pending;
  LV2UI_Touch touchRecord{this, &Lv2UiRecorder::touch};
  LV2UI_Resize resizeRecord{this, &Lv2UiRecorder::resize};

  static void write(LV2UI_Controller controller, uint32_t port, uint32_t size, uint32_t format, const void* buffer) {
    auto* r = static_cast<Lv2UiRecorder*>(controller);
    float value = NAN;
    if (size == sizeof(float) && format == 0) value = *static_cast<const float*>(buffer);
    r->note(Lv2HostCall::kWrite, port, value);
    std::lock_guard<std::mutex> hold(r->lock);
    r->pending.emplace_back(port, value);
  }
  static void touch(LV2UI_Feature_Handle handle, uint32_t port, bool grabbed) {
    static_cast<Lv2UiRecorder*>(handle)->note(Lv2HostCall::kTouch, port, grabbed ? 1.0f : 0.0f);
  }
  static int resize(LV2UI_Feature_Handle handle, int width, int height) {
    static_cast<Lv2UiRecorder*>(handle)->note(Lv2HostCall::kResize, static_cast<uint32_t>(width),
                                              static_cast<float>(height));
    return 0;
  }
  std::vector<Lv2HostCall> take() {
    std::lock_guard<std::mutex> hold(lock);
    std::vector<Lv2HostCall> r;
    r.swap(calls);
    return r;
  }

 private:
  void note(Lv2HostCall::Kind kind, uint32_t port, float value) {
    const bool held = brMutex::heldByThisThread() > 0;
    std::lock_guard<std::mutex> hold(lock);
    calls.push_back({kind, port, value, held, std::this_thread::get_id()});
  }
};

struct Lv2UiOffer {
  bool instanceAccess = true;
  bool touch = true;
  bool resize = false;
};

class brEQeditor;

class Lv2InProcess {
 public:
  static constexpr int kBlock = 256;

  Lv2InProcess() {
    plugin = lv2_descriptor(0);
    ui = lv2ui_descriptor(0);
    if (!plugin || !ui) return;
    handle = plugin->instantiate(plugin, 48000.0, "", nullptr);
    if (!handle) return;
    effect = static_cast<lv2Instance*>(handle)->effect;
    // The ports start where the effect is.
    for (int i = 0; i < kNumParams; ++i) {
      brPlugParam* p = effect->getParam(i);
      controls[i] = p ? p->getPlainValue() : 0.0f;
      plugin->connect_port(handle, static_cast<uint32_t>(i), &controls[i]);
    }
    for (int c = 0; c < 2; ++c) {
      plugin->connect_port(handle, kLv2FirstAudioIn + c, in[c]);
      plugin->connect_port(handle, kLv2FirstAudioOut + c, out[c]);
    }
    plugin->activate(handle);
  }
  ~Lv2InProcess() {
    stopAudio();
    if (handle) {
      plugin->deactivate(handle);
      plugin->cleanup(handle);
    }
  }
  Lv2InProcess(const Lv2InProcess&) = delete;
  Lv2InProcess& operator=(const Lv2InProcess&) = delete;

  bool ready() const { return handle != nullptr; }

  LV2UI_Handle openUi(Lv2UiRecorder& host, unsigned long parent, LV2UI_Widget* widget, const Lv2UiOffer& offer = {}) {
    const LV2_Feature parentFeature{LV2_UI__parent, reinterpret_cast<void*>(static_cast<uintptr_t>(parent))};
    const LV2_Feature access{LV2_INSTANCE_ACCESS_URI, handle};
    const LV2_Feature touchFeature{LV2_UI__touch, &host.touchRecord};
    const LV2_Feature resizeFeature{LV2_UI__resize, &host.resizeRecord};
    std::vector<const LV2_Feature*> features = {&parentFeature};
    if (offer.instanceAccess) features.push_back(&access);
    if (offer.touch) features.push_back(&touchFeature);
    if (offer.resize) features.push_back(&resizeFeature);
    features.push_back(nullptr);
    return ui->instantiate(ui, kLv2PluginUri, "", &Lv2UiRecorder::write, &host, widget, features.data());
  }
  void idle(LV2UI_Handle h) {
    static_cast<const LV2UI_Idle_Interface*>(ui->extension_data(LV2_UI__idleInterface))->idle(h);
  }
  void closeUi(LV2UI_Handle h) { ui->cleanup(h); }

  // Runs the instance on a thread of its own, `host`'s writes applied first.
  void startAudio(Lv2UiRecorder& host) {
    audio = std::thread([this, &host] {
      while (!stop.load()) {
        {
          std::lock_guard<std::mutex> hold(host.lock);
          for (const auto& [port, value] : host.pending)
            if (port < static_cast<uint32_t>(kNumParams)) controls[port] = value;
          host.pending.clear();
        }
        runBlock();
      }
    });
  }
  // One block on the caller's thread, the ports as they are (no audio thread).
  void runBlock() {
    for (int i = 0; i < kBlock; ++i, ++frame) {
      in[0][i] = 0.4f * std::sin(static_cast<float>(frame) * 0.05f);
      in[1][i] = 0.4f * std::sin(static_cast<float>(frame) * 0.031f);
    }
    plugin->run(handle, kBlock);
    for (float v : out[0])
      if (!std::isfinite(v)) finite.store(false);
    blocks.fetch_add(1);
  }
  // A control port as the host holds it (no audio thread).
  float& port(int index) { return controls[index]; }
  void stopAudio() {
    stop.store(true);
    if (audio.joinable()) audio.join();
  }

  const LV2_Descriptor* plugin = nullptr;
  const LV2UI_Descriptor* ui = nullptr;
  LV2_Handle handle = nullptr;
  brEQ* effect = nullptr;
  // The instance's editor, once a UI with instance access has made it.
  brEQeditor* editor() const { return handle ? static_cast<lv2Instance*>(handle)->editor : nullptr; }
  std::atomic<bool> finite{true};
  std::atomic<long> blocks{0};

 private:
  float controls[kNumParams] = {};
  float in[2][kBlock] = {}, out[2][kBlock] = {};
  unsigned frame = 0;
  std::atomic<bool> stop{false};
  std::thread audio;
};
