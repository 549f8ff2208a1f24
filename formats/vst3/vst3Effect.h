// The VST3 effect: the engine behind one object that is component, audio
// processor and edit controller at once (hosts take such an object and then
// ask for no separate controller class). Translation only: parameter ids and
// normalised values, the host's queued changes applied at their offsets, the
// state as the engine's preset record, latency and its restart requests, the
// host's bypass as a cross-fade to the delayed input, and the editor's
// gestures as component-handler calls.
#pragma once

#include <atomic>
#include <cstdint>
#include <thread>
#include <vector>

#include "engine/brEQ.h"
#include "engine/brEditorHost.h"
#include "engine/brEditorLink.h"
#include "formats/vst3/vst3Interface.h"
#include "os/osThreadTimer.h"

class brEQeditor;
class vst3View;

// IComponent and IEditController both have setState and getState; these
// sides tell the two apart (a method of the effect would override both).
class vst3ComponentSide : public vst3::IComponent {
 public:
  vst3::Result setState(vst3::IBStream* state) final { return loadRecord(state); }
  vst3::Result getState(vst3::IBStream* state) final { return saveRecord(state); }
  virtual vst3::Result loadRecord(vst3::IBStream* state) = 0;
  virtual vst3::Result saveRecord(vst3::IBStream* state) = 0;
};

// The controller keeps nothing of its own: every setting is in the record.
class vst3ControllerSide : public vst3::IEditController {
 public:
  vst3::Result setState(vst3::IBStream*) final { return vst3::kResultOk; }
  vst3::Result getState(vst3::IBStream*) final { return vst3::kResultOk; }
};

// Our class id, the same for ever (hosts store it in their projects).
inline constexpr vst3::ClassId kVst3ClassId = vst3::makeUid(0x7B3E1A94, 0x5C0D4F21, 0x9E68B3D7, 0x24A1C05F);
// The host's bypass and the program list's selector: parameters of this
// format alone, not of the engine.
inline constexpr const char* kVst3BypassId = "bypass";
inline constexpr const char* kVst3ProgramId = "program";
// The root unit's program list: the effect's programs.
inline constexpr vst3::ProgramListId kVst3ProgramList = 1;

// A parameter's VST3 id from its stable text id (FNV-1a, 31 bits: the top
// bit is the host's).
constexpr vst3::ParamId vst3ParamIdOf(const char* id) {
  uint32_t h = 0x811C9DC5u;
  for (; *id; ++id) h = (h ^ static_cast<uint8_t>(*id)) * 0x01000193u;
  return h & 0x7FFFFFFFu;
}

class vst3Effect final : public vst3ComponentSide,
                         public vst3::IAudioProcessor,
                         public vst3ControllerSide,
                         public vst3::IUnitInfo,
                         private brEngineHost,
                         private brEditorHost {
 public:
  vst3Effect();
  ~vst3Effect();
  vst3Effect(const vst3Effect&) = delete;
  vst3Effect& operator=(const vst3Effect&) = delete;

  // FUnknown
  vst3::Result queryInterface(const char* iid, void** object) override;
  uint32_t addRef() override { return ++references; }
  uint32_t release() override;

  // IPluginBase (component and controller alike)
  vst3::Result initialize(vst3::FUnknown* context) override;
  vst3::Result terminate() override;

  // IComponent
  vst3::Result getControllerClassId(char* classId) override;
  vst3::Result setIoMode(int32_t) override { return vst3::kResultOk; }
  int32_t getBusCount(int32_t mediaType, int32_t direction) override;
  vst3::Result getBusInfo(int32_t mediaType, int32_t direction, int32_t index, vst3::BusInfo& info) override;
  vst3::Result getRoutingInfo(vst3::RoutingInfo&, vst3::RoutingInfo&) override { return vst3::kNotImplemented; }
  vst3::Result activateBus(int32_t mediaType, int32_t direction, int32_t index, vst3::Bool state) override;
  vst3::Result setActive(vst3::Bool state) override;
  vst3::Result loadRecord(vst3::IBStream* state) override;
  vst3::Result saveRecord(vst3::IBStream* state) override;

  // IAudioProcessor
  vst3::Result setBusArrangements(vst3::SpeakerArrangement* inputs, int32_t inputCount,
                                  vst3::SpeakerArrangement* outputs, int32_t outputCount) override;
  vst3::Result getBusArrangement(int32_t direction, int32_t index, vst3::SpeakerArrangement& arrangement) override;
  vst3::Result canProcessSampleSize(int32_t size) override;
  uint32_t getLatencySamples() override;
  vst3::Result setupProcessing(vst3::ProcessSetup& setup) override;
  vst3::Result setProcessing(vst3::Bool) override { return vst3::kResultOk; }
  vst3::Result process(vst3::ProcessData& data) override;
  uint32_t getTailSamples() override { return static_cast<uint32_t>(engine.getTailSize()); }

  // IEditController
  vst3::Result setComponentState(vst3::IBStream* state) override;
  int32_t getParameterCount() override;
  vst3::Result getParameterInfo(int32_t index, vst3::ParameterInfo& info) override;
  vst3::Result getParamStringByValue(vst3::ParamId id, vst3::ParamValue normalized, vst3::String128 text) override;
  vst3::Result getParamValueByString(vst3::ParamId id, vst3::Char16* text, vst3::ParamValue& normalized) override;
  vst3::ParamValue normalizedParamToPlain(vst3::ParamId id, vst3::ParamValue normalized) override;
  vst3::ParamValue plainParamToNormalized(vst3::ParamId id, vst3::ParamValue plain) override;
  vst3::ParamValue getParamNormalized(vst3::ParamId id) override;
  vst3::Result setParamNormalized(vst3::ParamId id, vst3::ParamValue normalized) override;
  vst3::Result setComponentHandler(vst3::IComponentHandler* handler) override;
  vst3::IPlugView* createView(const char* name) override;

  // IUnitInfo: one unit, the root, whose program list is the programs.
  int32_t getUnitCount() override { return 1; }
  vst3::Result getUnitInfo(int32_t unitIndex, vst3::UnitInfo& info) override;
  int32_t getProgramListCount() override { return 1; }
  vst3::Result getProgramListInfo(int32_t listIndex, vst3::ProgramListInfo& info) override;
  vst3::Result getProgramName(vst3::ProgramListId listId, int32_t programIndex, vst3::String128 name) override;
  vst3::Result getProgramInfo(vst3::ProgramListId, int32_t, const char*, vst3::String128) override {
    return vst3::kResultFalse;
  }
  vst3::Result hasProgramPitchNames(vst3::ProgramListId, int32_t) override { return vst3::kResultFalse; }
  vst3::Result getProgramPitchName(vst3::ProgramListId, int32_t, int16_t, vst3::String128) override {
    return vst3::kResultFalse;
  }
  vst3::UnitId getSelectedUnit() override { return vst3::kRootUnitId; }
  vst3::Result selectUnit(vst3::UnitId unitId) override {
    return unitId == vst3::kRootUnitId ? vst3::kResultOk : vst3::kInvalidArgument;
  }
  vst3::Result getUnitByBus(int32_t, int32_t, int32_t, int32_t, vst3::UnitId& unitId) override {
    unitId = vst3::kRootUnitId;
    return vst3::kResultOk;
  }
  vst3::Result setUnitProgramData(int32_t, int32_t, vst3::IBStream*) override { return vst3::kNotImplemented; }

  // For the view: the editor, made with the effect, and the restart
  // requests that waited for the user-interface thread outside the host's
  // calls (its timer).
  brEQeditor* getEditor() const { return editor; }
  void announcePending();
  // For the view, once attached: the component handler may offer a run loop
  // only now that the host has made a window for the editor (Ardour does).
  void findRunLoop();

 private:
  // brEngineHost
  void latencyChanged(int samples) override;
  // brEditorHost: gestures as component-handler calls.
  bool beginGesture(int32_t index) override;
  void valueChanged(int32_t index, float value) override;
  bool endGesture(int32_t index) override;
  void programChosen(int32_t) override { restart(vst3::kParamValuesChanged); }
  bool refresh() override { return restart(vst3::kParamValuesChanged); }
  bool canResizeWindow() override;
  bool resizeWindow(int width, int height) override;

  bool restart(int32_t flags);
  // A value from the host; a program chosen on the audio thread waits for
  // the next call from elsewhere.
  void applyChange(int32_t index, double normalized, bool onAudioThread);
  void selectProgram(int program);
  template <typename Sample>
  void runSegment(Sample** in, Sample** out, int32_t offset, int32_t frames);
  template <typename Sample>
  void processAudio(vst3::ProcessData& data);

  std::atomic<uint32_t> references{1};
  brEQ engine{this};
  brEditorLink link{engine, *this};
  brEQeditor* editor = nullptr;
  std::atomic<vst3::IComponentHandler*> handler{nullptr};
  // The open view (user-interface thread), which resizes through its frame.
  vst3View* view = nullptr;
  friend class vst3View;

  // Restart flags waiting for a timer, and a program the host chose on the
  // audio thread, which the next call from elsewhere loads.
  std::atomic<int32_t> restartsPending{0};
  // After terminate() the host hears nothing more from the effect.
  std::atomic<bool> terminated{false};

  // The timer that makes the waiting restart requests on the host's
  // user-interface thread, outside every call of the host's, whether or not
  // the editor is open: registered with the run loop of the host's context,
  // else of its component handler, until terminate() (or until that handler
  // goes). Without such a run loop the open view's timer makes them, and the
  // ways below.
  class announcer final : public vst3::ITimerHandler {
   public:
    explicit announcer(vst3Effect& effect) : effect(effect) {}
    vst3::Result queryInterface(const char* iid, void** object) override;
    // A part of the effect, never registered beyond its life.
    uint32_t addRef() override { return 2; }
    uint32_t release() override { return 1; }
    void onTimer() override { effect.announcePending(); }

   private:
    vst3Effect& effect;
  };
  static constexpr int kAnnouncePeriodMs = 50;
  enum : int { kNoLoop, kContextLoop, kHandlerLoop };
  announcer announcerTimer{*this};
  std::atomic<vst3::IRunLoop*> announcerLoop{nullptr};
  std::atomic<int> announcerSource{kNoLoop};
  void startAnnouncer(vst3::FUnknown* host, int source);
  void stopAnnouncer();

  // Where the host offers no run loop at initialize(), the requests go out
  // another way. Ardour 7 (and Mixbus) re-read a latency only when asked to
  // restart, take the request from its process thread without its locks,
  // and offer a run loop only once it has made a window for the editor; so
  // for it the audio thread asks for kLatencyChanged at the end of a
  // process call (kParamValuesChanged still waits for a run loop). Other
  // hosts on a system with message-loop timers (Windows) get the requests
  // from a timer in the message loop of the thread that initialised us.
  std::atomic<bool> latencyFromProcess{false};
  std::atomic<osThreadTimer*> messageTimer{nullptr};
  void chooseAnnouncer(vst3::FUnknown* context);
  void stopMessageTimer();
  void announceLatencyFromProcess();
  // The threads that set us up (initialize(), the latest setupProcessing()):
  // a host that runs process() there for a bounce or an analysis holds its
  // locks, unlike its process threads, and is not asked from inside it.
  std::atomic<uint64_t> initializeThread{0};
  std::atomic<uint64_t> setupThread{0};
  // The thread asking from process() while it does (0: none); the handler
  // is not let go, nor terminate() over, until it is done.
  std::atomic<uint64_t> processAsker{0};
  // Only a change made outside process() (a preset, a state, a value from
  // the host's controls) is asked for from there: a change the audio thread
  // made itself (automation) waits for a run loop, as a host rendering on a
  // thread of its own (a freeze) calls process() holding its locks.
  std::atomic<uint64_t> processingThread{0};
  std::atomic<bool> latencyChangedOutsideProcess{false};
  void waitForProcessAsker();
  std::atomic<int> programPending{-1};
  void applyPendingProgram();

  // The host's bypass: the output cross-fades to the input, delayed as the
  // path delays it, and back.
  std::atomic<float> bypassed{0.0f};
  float bypassMix = 0.0f;                     // 0: processed, 1: bypassed (audio thread)
  static constexpr int kDryLength = 1 << 15;  // above the longest latency
  std::vector<double> dry[2] = {std::vector<double>(kDryLength), std::vector<double>(kDryLength)};
  uint32_t dryPosition = 0;
};

// The view that shows the effect's editor in the host's window (vst3View.cpp).
vst3::IPlugView* createVst3View(vst3Effect& effect);
