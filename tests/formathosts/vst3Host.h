// A small VST3 host for the tests: loads a module (a bundle or its binary),
// lists its classes, makes an instance with its controller (one object or
// two connected ones), sets up processing and processes float audio with
// sample-accurate parameter changes, moves state through memory streams,
// and lists parameters with their texts. Everything on the calling thread;
// the host objects it hands over live as long as the instance.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "formats/vst3/vst3Interface.h"
#include "tests/formathosts/hostModule.h"

namespace formathost {

std::string utf16ToUtf8(const char16_t* text, size_t capacity);
std::u16string utf8ToUtf16(const std::string& text);

// The binary inside a bundle folder (Name.vst3/Contents/<arch>/Name.so or
// .vst3); any other path is taken as the binary itself.
std::string vst3BinaryOf(const std::string& path);

struct Vst3Class {
  vst3::ClassId cid{};
  int32_t cardinality = 0;
  std::string category;
  std::string name;
  // From the factory's second interface, when it has one.
  bool hasInfo2 = false;
  uint32_t classFlags = 0;
  std::string subCategories;
  std::string vendor;
  std::string version;
  std::string sdkVersion;
};

class Vst3Module {
 public:
  Vst3Module() = default;
  ~Vst3Module() { unload(); }
  Vst3Module(const Vst3Module&) = delete;
  Vst3Module& operator=(const Vst3Module&) = delete;

  // Loads, calls the module's entry (ModuleEntry / InitDll), takes the
  // factory and reads its class list. False with error() on any failure.
  bool load(const std::string& path);
  // Releases the factory, calls the module's exit and unloads it. Instances
  // must be gone first.
  void unload();

  vst3::IPluginFactory* factory() const { return factory_; }
  const vst3::PFactoryInfo& factoryInfo() const { return factoryInfo_; }
  const std::vector<Vst3Class>& classes() const { return classes_; }
  const Vst3Class* firstOfCategory(const char* category) const;
  const std::string& error() const { return error_; }

 private:
  HostModule module_;
  bool entered_ = false;
  vst3::IPluginFactory* factory_ = nullptr;
  vst3::PFactoryInfo factoryInfo_{};
  std::vector<Vst3Class> classes_;
  std::string error_;
};

// An IBStream over memory.
class MemoryStream : public vst3::IBStream {
 public:
  MemoryStream() = default;
  explicit MemoryStream(std::vector<uint8_t> bytes) : bytes_(std::move(bytes)) {}
  vst3::Result queryInterface(const char* iid, void** object) override;
  uint32_t addRef() override { return ++references_; }
  uint32_t release() override { return --references_; }
  vst3::Result read(void* buffer, int32_t bytes, int32_t* bytesRead) override;
  vst3::Result write(void* buffer, int32_t bytes, int32_t* bytesWritten) override;
  vst3::Result seek(int64_t position, int32_t origin, int64_t* result) override;
  vst3::Result tell(int64_t* position) override;

  const std::vector<uint8_t>& bytes() const { return bytes_; }
  void rewind() { position_ = 0; }

 private:
  std::vector<uint8_t> bytes_;
  int64_t position_ = 0;
  std::atomic<uint32_t> references_{1};
};

struct Vst3Parameter {
  vst3::ParamId id = 0;
  std::string title;
  std::string shortTitle;
  std::string units;
  int32_t stepCount = 0;
  double defaultNormalized = 0;
  int32_t flags = 0;
};

// One point of a parameter's queue for the next block.
struct Vst3Change {
  vst3::ParamId id;
  int32_t offset;
  double normalized;
};

// One of the component handler's edit calls: 'b'egin, 'p'erform or 'e'nd.
struct Vst3Edit {
  char call;
  vst3::ParamId id;
  double value;  // performEdit's
};

// One restartComponent call: its flags, its thread, whether it came from the
// host's run loop (a timer or descriptor the plug-in registered, or on
// Windows a message the host's loop dispatched, outside every other call of
// the host's), whether it came from inside the host's process call, and
// whether it came after the host had taken its handler back.
struct Vst3Restart {
  int32_t flags;
  std::thread::id thread;
  bool fromRunLoop;
  bool fromProcess;
  bool disconnected;
};

// What the plug-in told the host through the component handler.
struct Vst3HandlerLog {
  int begins = 0;
  int performs = 0;
  int ends = 0;
  int restartFlags = 0;  // all the flags asked for, or-ed
  std::vector<Vst3Edit> edits;
  // The threads restartComponent was called on, in order.
  std::vector<std::thread::id> restartThreads;
  std::vector<Vst3Restart> restarts;
};

// Where the host offers the plug-in a run loop besides a view's frame: on the
// context it gives initialize(), or on its component handler (which some
// hosts do only once they have made a window for the editor).
enum class Vst3RunLoopOffer { none, context, handler };

class Vst3Instance {
 public:
  Vst3Instance();
  ~Vst3Instance();
  Vst3Instance(const Vst3Instance&) = delete;
  Vst3Instance& operator=(const Vst3Instance&) = delete;

  // The instance's run loop, offered where `where` says: a context offer
  // holds from the next create(), a handler offer at once. The loop's timers
  // run when pumped, on the pumping thread (the host's user-interface thread).
  void offerRunLoop(Vst3RunLoopOffer where);
  // The name the host's context gives (IHostApplication::getName) from the
  // next create(); "Tonalith test host" until set.
  void setHostName(const std::string& name);
  void pumpRunLoop();
  // On Windows one turn of the calling thread's message loop: waits up to
  // timeoutMs for a message, then dispatches every waiting one. False where
  // there is no such loop.
  bool pumpMessages(int timeoutMs);
  int runLoopTimers() const;
  // Timers and handlers the plug-in left registered past its terminate().
  int leftInRunLoop() const { return leftInRunLoop_; }

  // Creates the component of class cid, initialises it, finds or creates its
  // controller, connects the two when they are separate objects, and hands
  // the component's state to the controller, as hosts do.
  bool create(const Vst3Module& module, const vst3::ClassId& cid);
  void destroy();

  bool separateController() const { return separate_; }
  std::vector<vst3::BusInfo> audioBuses(int32_t direction) const;

  // Confirms the buses' arrangements, activates the main audio buses, sets
  // the rate and block and turns processing on.
  bool start(double rate, int32_t maxBlock);
  void stop();
  bool processing() const { return processing_; }

  // One block: in and out hold one vector per channel of the main buses
  // (out is resized to the output bus's channel count), changes go into the
  // input queues at their offsets, and the controller is told the last value
  // of each, as a host does.
  bool process(const std::vector<std::vector<float>>& in, std::vector<std::vector<float>>& out, int32_t frames,
               const std::vector<Vst3Change>& changes = {});

  std::vector<Vst3Parameter> parameters() const;
  std::string valueText(vst3::ParamId id, double normalized) const;
  bool valueFromText(vst3::ParamId id, const std::string& text, double* normalized) const;
  double normalized(vst3::ParamId id) const;
  double toPlain(vst3::ParamId id, double normalized) const;
  uint32_t latency() const;

  // The component's state (and the controller's own), and loading both back
  // the way a host restores a project.
  bool saveState(std::vector<uint8_t>* component, std::vector<uint8_t>* controller) const;
  bool loadState(const std::vector<uint8_t>& component, const std::vector<uint8_t>& controller);

  vst3::IComponent* component() const { return component_; }
  vst3::IEditController* controller() const { return controller_; }
  // A copy: the plug-in may call its handler from any thread.
  Vst3HandlerLog handlerLog() const;
  // Empties the log, with room made for the next entries (logging them
  // allocates nothing in the plug-in's calls).
  void clearHandlerLog();
  const std::string& error() const { return error_; }

 private:
  struct HostObjects;
  std::unique_ptr<HostObjects> host_;
  vst3::IComponent* component_ = nullptr;
  vst3::IAudioProcessor* processor_ = nullptr;
  vst3::IEditController* controller_ = nullptr;
  vst3::IConnectionPoint* componentPoint_ = nullptr;
  vst3::IConnectionPoint* controllerPoint_ = nullptr;
  bool separate_ = false;
  bool active_ = false;
  bool processing_ = false;
  int32_t maxBlock_ = 0;
  int leftInRunLoop_ = 0;
  mutable std::string error_;
};

// The controller's editor embedded in a window of the host's (an X11 window
// id on Linux, an HWND on Windows), with the host's frame and, on Linux, its
// run loop, which serves the view's timers and file descriptors when pumped.
class Vst3Editor {
 public:
  Vst3Editor();
  ~Vst3Editor();
  Vst3Editor(const Vst3Editor&) = delete;
  Vst3Editor& operator=(const Vst3Editor&) = delete;

  // createView, the platform check, the frame, then attached().
  bool open(const Vst3Instance& instance, uintptr_t parent);
  // removed() and the view's release.
  void close();
  bool isOpen() const { return view_ != nullptr; }

  bool size(vst3::ViewRect* rect) const;
  bool canResize() const;
  // checkSizeConstraint, then onSize with what it allowed; the rect is updated.
  bool resize(vst3::ViewRect* rect);
  // False when the view has no content scaling.
  bool setScale(float factor);
  // One turn of the run loop: waits up to timeoutMs for a registered file
  // descriptor, calls the handlers of the ready ones, then every timer once.
  void pump(int timeoutMs);
  int timerCount() const;
  int handlerCount() const;
  // Sizes the view asked for through the frame.
  const std::vector<vst3::ViewRect>& resizeRequests() const;
  const std::string& error() const { return error_; }

 private:
  struct Frame;
  std::unique_ptr<Frame> frame_;
  vst3::IPlugView* view_ = nullptr;
  std::string error_;
};

}  // namespace formathost
