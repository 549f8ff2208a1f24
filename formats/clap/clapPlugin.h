// The CLAP plug-in: the engine behind the CLAP interface. Parameters carry
// plain values under the descriptors' numeric identities; a value event
// reaches the engine at its sample offset (the block is split there) and
// glides as every change does. The continuous parameters take the host's
// modulation on top of their values (the engine holds the sum, what the host
// reads and the state keep the value it set). The state is the preset record
// every format shares. The editor (clapGui.cpp) is the engine's own, embedded in the
// host's window; its gestures go out as gesture and value events at the
// next process or flush.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include "engine/brEQ.h"
#include "engine/brEditorHost.h"
#include "engine/brEditorLink.h"
#include "formats/clap/clapInterface.h"
#include "os/EditCallQueue.h"

class brEQeditor;

class clapPlugin final : private brEngineHost, private brEditorHost {
 public:
  static const clap::PluginDescriptor descriptor;
  // Null for a host of an incompatible version.
  static const clap::Plugin* create(const clap::Host* host);

 private:
  explicit clapPlugin(const clap::Host* host);
  ~clapPlugin();
  // The spectrum and editor flags describe what the instance is doing, not
  // its settings: the host shows them, but neither sets nor records them.
  static bool isInstanceFlag(int index) { return index == kParamNewSpectrum || index == kParamEditorOpen; }
  static clapPlugin& of(const clap::Plugin* p) { return *static_cast<clapPlugin*>(p->plugin_data); }

  // clap::Plugin
  bool init();
  bool activate(double rate, uint32_t maxFrames);
  int32_t process(const clap::Process& p);
  const void* extension(const char* id);

  // Parameters: events in, the editor's gestures out.
  void applyEvent(const clap::EventHeader* e);
  void applyEvents(const clap::InputEvents* in);
  void sendEditorEvents(const clap::OutputEvents* out);
  bool paramInfo(uint32_t at, clap::ParamInfo* info);
  bool paramValue(clap::Id id, double* value);
  bool valueToText(clap::Id id, double value, char* text, uint32_t capacity);
  bool textToValue(clap::Id id, const char* text, double* value);
  bool saveState(const clap::OutputStream* out);
  bool loadState(const clap::InputStream* in);
  bool onMainThread() const;
  void tellHostValuesChanged();

  // Modulation: an offset in plain units the host keeps on a continuous
  // parameter until it sends another (0 ends it). While it lasts the engine
  // holds base + amount, held to the range, and what the host reads of the
  // parameter (its value, the saved state) is the base. Changed on the
  // audio side (process, flush); the editor moves the base with the value
  // the user sets.
  static bool isModulatable(int index);
  void modulate(int index, double amount);
  void setModulatedBase(int index, double value);
  void applyModulation(int index);
  // Whether the engine still holds what the modulation gave it (a program or
  // a state loaded since replaced it).
  bool holdsModulation(int index, float plain) const;
  // A program or a state replaced the values: they are the new bases, the
  // next block or flush modulates them again.
  void valuesReplaced();
  void restoreModulation();

  // The editor (clapGui.cpp).
  static const clap::PluginGui gui;
  static const clap::PluginTimerSupport timer;
  static const clap::PluginPosixFdSupport fd;
  bool guiCreate(const char* api, bool floating);
  void guiDestroy();
  bool guiSetScale(double scale);
  bool guiSize(uint32_t* width, uint32_t* height);
  bool guiSetParent(const clap::Window* window);
  void guiIdle();
  void watchEditor(bool on);

  // brEngineHost: a latency change while active asks for a restart (from
  // the main thread); at activation the host is told directly.
  void latencyChanged(int samples) override;
  // brEditorHost: the editor's gestures as events for the host.
  bool beginGesture(int32_t index) override;
  void valueChanged(int32_t index, float value) override;
  bool endGesture(int32_t index) override;
  void programChosen(int32_t program) override;
  bool refresh() override;
  bool canResizeWindow() override;
  bool resizeWindow(int width, int height) override;
  void queueEdit(EditCallQueue::Kind kind, int32_t index, float value);

  clap::Plugin plugin{};
  const clap::Host* host;
  const clap::HostParams* hostParams = nullptr;
  const clap::HostState* hostState = nullptr;
  const clap::HostLatency* hostLatency = nullptr;
  const clap::HostThreadCheck* threadCheck = nullptr;
  const clap::HostGui* hostGui = nullptr;
  const clap::HostTimerSupport* hostTimers = nullptr;
  const clap::HostPosixFdSupport* hostFds = nullptr;

  std::unique_ptr<brEQ> engine;
  std::unique_ptr<brEditorLink> link;
  std::unique_ptr<brEQeditor> editor;
  EditCallQueue toHost{kNumParams};

  // The engine's buffers are made for blocks of this many frames; a longer
  // block goes through in pieces.
  int maxBlock = 0;
  // Set once init has made the engine: extensions are offered from then on.
  std::atomic<bool> ready{false};
  std::atomic<bool> active{false};
  std::atomic<bool> activating{false};
  std::atomic<bool> processing{false};
  std::atomic<bool> restartAsked{false};
  int latencyTold = 0;
  // What the host last set, to be read back as it was set while the
  // engine's (single-precision) value is still that one.
  std::atomic<double> hostValue[kNumParams];
  // Modulation per parameter: the host's amount (0: none), the value an
  // unmodulated instance would hold, and what the engine held after the
  // modulation was applied.
  std::atomic<double> modAmount[kNumParams];
  std::atomic<float> modBase[kNumParams];
  std::atomic<float> modHeld[kNumParams];
  std::atomic<int> modulatedCount{0};
  std::atomic<bool> modulationToRestore{false};

  bool guiCreated = false;
  bool guiOpen = false;
  clap::Id timerId = clap::kInvalidId;
  int watchedFd = -1;
};
