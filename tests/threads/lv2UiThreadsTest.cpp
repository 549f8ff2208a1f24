// The LV2 UI with instance access, in-process through the descriptors (so
// that the host sees our locks): it opens and closes in a real window while
// one thread runs the instance and another makes the effect's host calls
// off the UI thread. Every gesture reaches the host on the UI thread, with
// no lock of ours held, as plain values; calls from other threads reach no
// UI. A second UI of the same instance mirrors it beside the first.
#include <gtest/gtest.h>
#include <lv2/core/lv2.h>
#include <lv2/instance-access/instance-access.h>
#include <lv2/ui/ui.h>

#include <atomic>
#include <cmath>
#include <mutex>
#include <thread>
#include <vector>

#include "core/brEQ.h"
#include "core/brPlugParam.h"
#include "editor/brEQeditor.h"
#include "platform/lv2/lv2Instance.h"
#include "platform/os/brMutex.h"
#include "tests/support/privateXServer.h"

// Last: Xlib's macros clash with names in the headers above.
#include <X11/Xlib.h>

namespace {

constexpr int kBlock = 256;

struct HostCall {
  uint32_t port;
  float value;  // writes: the value; touches: 1 grabbed, 0 released
  bool touch;
  bool underLock;
  std::thread::id thread;
};

// The host's side of one UI: what reached it, and the writes waiting for
// the audio thread.
struct UiHost {
  std::mutex lock;
  std::vector<HostCall> calls;
  std::vector<std::pair<uint32_t, float>> pending;

  static void write(LV2UI_Controller controller, uint32_t port, uint32_t size, uint32_t format, const void* buffer) {
    auto* h = static_cast<UiHost*>(controller);
    float value = NAN;
    if (size == sizeof(float) && format == 0) value = *static_cast<const float*>(buffer);
    const bool held = brMutex::heldByThisThread() > 0;
    std::lock_guard<std::mutex> hold(h->lock);
    h->calls.push_back({port, value, false, held, std::this_thread::get_id()});
    h->pending.emplace_back(port, value);
  }
  static void touch(LV2UI_Feature_Handle handle, uint32_t port, bool grabbed) {
    auto* h = static_cast<UiHost*>(handle);
    const bool held = brMutex::heldByThisThread() > 0;
    std::lock_guard<std::mutex> hold(h->lock);
    h->calls.push_back({port, grabbed ? 1.0f : 0.0f, true, held, std::this_thread::get_id()});
  }
  std::vector<HostCall> take() {
    std::lock_guard<std::mutex> hold(lock);
    std::vector<HostCall> r;
    r.swap(calls);
    return r;
  }
};

class Lv2UiThreads : public testing::Test {
 protected:
  static void SetUpTestSuite() { server = new PrivateXServer("1024x768x24", 140, 149); }
  static void TearDownTestSuite() {
    delete server;
    server = nullptr;
  }
  void SetUp() override {
    if (!server->running()) GTEST_SKIP() << "Xvfb could not be started: " << server->problem;
    setenv("DISPLAY", server->display.c_str(), 1);
    x = XOpenDisplay(server->display.c_str());
    ASSERT_NE(x, nullptr);
    parent = XCreateSimpleWindow(x, DefaultRootWindow(x), 0, 0, 720, 445, 0, 0, 0);
    XMapWindow(x, parent);
    XSync(x, False);
    plugin = lv2_descriptor(0);
    ui = lv2ui_descriptor(0);
    ASSERT_TRUE(plugin && ui);
    handle = plugin->instantiate(plugin, 48000.0, "", nullptr);
    ASSERT_NE(handle, nullptr);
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
  void TearDown() override {
    if (handle) {
      plugin->deactivate(handle);
      plugin->cleanup(handle);
    }
    if (x) {
      XDestroyWindow(x, parent);
      XCloseDisplay(x);
    }
  }

  LV2UI_Handle openUi(UiHost& host, LV2UI_Widget* widget) {
    LV2UI_Touch touch{&host, &UiHost::touch};
    const LV2_Feature parentFeature{LV2_UI__parent, reinterpret_cast<void*>(static_cast<uintptr_t>(parent))};
    const LV2_Feature access{LV2_INSTANCE_ACCESS_URI, handle};
    const LV2_Feature touchFeature{LV2_UI__touch, &touch};
    const LV2_Feature* features[] = {&parentFeature, &access, &touchFeature, nullptr};
    return ui->instantiate(ui, kLv2PluginUri, "", &UiHost::write, &host, widget, features);
  }
  void idle(LV2UI_Handle h) {
    static_cast<const LV2UI_Idle_Interface*>(ui->extension_data(LV2_UI__idleInterface))->idle(h);
  }

  // Runs the instance on a thread of its own, host writes applied first.
  void startAudio(UiHost& host) {
    audio = std::thread([this, &host] {
      unsigned n = 0;
      while (!stop.load()) {
        {
          std::lock_guard<std::mutex> hold(host.lock);
          for (const auto& [port, value] : host.pending)
            if (port < static_cast<uint32_t>(kNumParams)) controls[port] = value;
          host.pending.clear();
        }
        for (int i = 0; i < kBlock; ++i, ++n) {
          in[0][i] = 0.4f * std::sin(n * 0.05f);
          in[1][i] = 0.4f * std::sin(n * 0.031f);
        }
        plugin->run(handle, kBlock);
        for (float v : out[0])
          if (!std::isfinite(v)) finite.store(false);
        blocks.fetch_add(1);
      }
    });
  }
  void stopAudio() {
    stop.store(true);
    if (audio.joinable()) audio.join();
  }

  static PrivateXServer* server;
  Display* x = nullptr;
  Window parent = 0;
  const LV2_Descriptor* plugin = nullptr;
  const LV2UI_Descriptor* ui = nullptr;
  LV2_Handle handle = nullptr;
  brEQ* effect = nullptr;
  float controls[kNumParams] = {};
  float in[2][kBlock] = {}, out[2][kBlock] = {};
  std::atomic<bool> stop{false};
  std::atomic<bool> finite{true};
  std::atomic<long> blocks{0};
  std::thread audio;
};

PrivateXServer* Lv2UiThreads::server = nullptr;

}  // namespace

TEST_F(Lv2UiThreads, GesturesReachTheHostOnTheUiThreadOutsideOurLocksWhileTheUiComesAndGoes) {
  UiHost host;
  startAudio(host);
  // Another thread makes the effect's host calls all along, as the audio
  // path and a VST-style automation would: none may reach a UI.
  std::atomic<bool> stopCalls{false};
  std::thread other([&] {
    AEffect* e = effect->getAeffect();
    for (int i = 0; !stopCalls.load(); ++i) {
      lv2EffectCallback(e, audioMasterBeginEdit, bandParamIndex(0, kBandGain), 0, nullptr, 0.0f);
      lv2EffectCallback(e, audioMasterAutomate, bandParamIndex(0, kBandGain), 0, nullptr, 0.5f);
      lv2EffectCallback(e, audioMasterEndEdit, bandParamIndex(0, kBandGain), 0, nullptr, 0.0f);
      if (i % 64 == 0) std::this_thread::yield();
    }
  });

  constexpr int kRounds = 8;
  const int gain = bandParamIndex(0, kBandGain);
  for (int round = 0; round < kRounds; ++round) {
    LV2UI_Widget widget = nullptr;
    LV2UI_Handle h = openUi(host, &widget);
    ASSERT_NE(h, nullptr) << "round " << round;
    idle(h);
    // A gesture as the editor's controls make it.
    brEQeditor* editor = effect->getEQEditor();
    ASSERT_NE(editor, nullptr);
    editor->beginEdit(gain);
    editor->getEQ()->setParameterPlainAutomated(gain, static_cast<float>(round) - 4.0f);
    editor->endEdit(gain);
    idle(h);
    ui->cleanup(h);
  }
  stopCalls.store(true);
  other.join();
  stopAudio();

  const std::thread::id uiThread = std::this_thread::get_id();
  std::vector<float> written;
  int grabs = 0, releases = 0;
  for (const HostCall& c : host.take()) {
    EXPECT_EQ(c.thread, uiThread) << "port " << c.port;
    EXPECT_FALSE(c.underLock) << "port " << c.port;
    EXPECT_EQ(c.port, static_cast<uint32_t>(gain));
    if (c.touch)
      ++(c.value != 0.0f ? grabs : releases);
    else
      written.push_back(c.value);
  }
  ASSERT_EQ(written.size(), static_cast<size_t>(kRounds));
  for (int round = 0; round < kRounds; ++round)
    EXPECT_NEAR(written[static_cast<size_t>(round)], static_cast<float>(round) - 4.0f, 1e-4f) << "round " << round;
  EXPECT_EQ(grabs, kRounds);
  EXPECT_EQ(releases, kRounds);
  EXPECT_TRUE(finite.load());
  EXPECT_GT(blocks.load(), 0);
}

TEST_F(Lv2UiThreads, ASecondUiOfOneInstanceMirrorsItAndTheFirstKeepsTheInstance) {
  UiHost first, second;
  startAudio(first);
  LV2UI_Widget firstWidget = nullptr, secondWidget = nullptr;
  LV2UI_Handle a = openUi(first, &firstWidget);
  ASSERT_NE(a, nullptr);
  LV2UI_Handle b = openUi(second, &secondWidget);
  ASSERT_NE(b, nullptr);
  EXPECT_NE(firstWidget, secondWidget);
  idle(a);
  idle(b);
  // The instance's own editor writes through the first UI's host alone.
  const int frequency = bandParamIndex(0, kBandFrequency);
  effect->getEQEditor()->getEQ()->setParameterPlainAutomated(frequency, 440.0f);
  ui->cleanup(b);
  effect->getEQEditor()->getEQ()->setParameterPlainAutomated(frequency, 880.0f);
  idle(a);
  ui->cleanup(a);
  stopAudio();
  EXPECT_TRUE(second.take().empty());
  const auto calls = first.take();
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_NEAR(calls[0].value, 440.0f, 0.01f);
  EXPECT_NEAR(calls[1].value, 880.0f, 0.01f);
}
