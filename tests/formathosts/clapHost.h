// A small CLAP host for the tests. The thread that creates an instance is
// its main thread; the instance has an audio thread of its own, on which
// start_processing, process, stop_processing and the active flush run. The
// host follows the interface's documented order of calls and refuses to
// break it (a call out of order fails with error() saying so), and it notes
// every callback the plug-in makes on a thread the interface does not allow
// for it, and every parameter it describes against the interface's rules
// (violations()).
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "formats/clap/clapInterface.h"
#include "tests/formathosts/hostModule.h"

namespace formathost {

struct ClapDescriptor {
  std::string id;
  std::string name;
  std::string vendor;
  std::string version;
  std::vector<std::string> features;
};

class ClapModule {
 public:
  ClapModule() = default;
  ~ClapModule() { unload(); }
  ClapModule(const ClapModule&) = delete;
  ClapModule& operator=(const ClapModule&) = delete;

  // Loads, checks the entry's version, calls init with the path and reads the
  // plug-in factory's descriptors. False with error() on any failure.
  bool load(const std::string& path);
  // Calls deinit and unloads. Instances must be gone first.
  void unload();

  const clap::PluginEntry* entry() const { return entry_; }
  const clap::PluginFactory* factory() const { return factory_; }
  const std::vector<ClapDescriptor>& descriptors() const { return descriptors_; }
  const std::string& error() const { return error_; }

 private:
  HostModule module_;
  const clap::PluginEntry* entry_ = nullptr;
  const clap::PluginFactory* factory_ = nullptr;
  bool initialised_ = false;
  std::vector<ClapDescriptor> descriptors_;
  std::string error_;
};

// A thread that runs what it is given and waits until it is done.
class WorkerThread {
 public:
  WorkerThread();
  ~WorkerThread();
  WorkerThread(const WorkerThread&) = delete;
  WorkerThread& operator=(const WorkerThread&) = delete;
  void run(const std::function<void()>& work);
  std::thread::id id() const { return thread_.get_id(); }

 private:
  void loop();
  std::mutex mutex_;
  std::condition_variable wake_;
  std::condition_variable done_;
  const std::function<void()>* work_ = nullptr;
  bool stopping_ = false;
  std::thread thread_;  // last: it starts once the rest is made
};

// A parameter event for the next block (plain value, as CLAP carries them).
struct ClapParamEvent {
  clap::Id id;
  uint32_t offset;
  double value;
  bool modulation = false;  // a non-destructive offset instead of a value
};

// What the plug-in sent out of process or flush.
struct ClapOutputEvent {
  uint16_t type;
  uint32_t time;
  clap::Id id;
  double value;
};

struct ClapParam {
  clap::ParamInfo info;
  std::string name() const { return info.name; }
};

class ClapInstance {
 public:
  ClapInstance();
  ~ClapInstance();
  ClapInstance(const ClapInstance&) = delete;
  ClapInstance& operator=(const ClapInstance&) = delete;

  // create_plugin and init, on the calling thread, which becomes the main one.
  bool create(const ClapModule& module, const std::string& id);
  // Stops, deactivates and destroys as needed.
  void destroy();

  bool activate(double rate, uint32_t minFrames, uint32_t maxFrames);
  void deactivate();
  bool startProcessing();  // on the audio thread
  void stopProcessing();   // on the audio thread
  bool active() const { return active_; }
  bool processing() const { return processing_; }

  // One block on the audio thread: in and out hold one vector per channel of
  // the first ports (out is resized to the output port's channel count).
  bool process(const std::vector<std::vector<float>>& in, std::vector<std::vector<float>>& out, uint32_t frames,
               const std::vector<ClapParamEvent>& events = {}, int32_t* status = nullptr);
  // Parameter events without processing: on the main thread while inactive,
  // on the audio thread while active.
  bool flush(const std::vector<ClapParamEvent>& events);

  std::vector<clap::AudioPortInfo> audioPorts(bool input) const;
  std::vector<ClapParam> parameters() const;
  bool value(clap::Id id, double* out) const;
  std::string valueText(clap::Id id, double value) const;
  bool valueFromText(clap::Id id, const std::string& text, double* out) const;
  bool latency(uint32_t* samples) const;
  bool saveState(std::vector<uint8_t>* bytes) const;
  // The stream hands the bytes over in pieces of at most chunk bytes, as a
  // host reading a file may.
  bool loadState(const std::vector<uint8_t>& bytes, size_t chunk = 0);

  // Main-thread housekeeping a host does in its event loop: on_main_thread
  // when the plug-in asked for it. Returns whether it was called.
  bool idle();

  // The editor embedded in a window of the host's (an X11 window id on
  // Linux, an HWND on Windows): create, set_scale, set_parent, show.
  bool openEditor(uintptr_t parent, double scale = 1.0);
  // hide and destroy.
  void closeEditor();
  bool editorSize(uint32_t* width, uint32_t* height) const;
  // can_resize, adjust_size and set_size; the size is updated to what was set.
  bool resizeEditor(uint32_t* width, uint32_t* height);
  // set_scale while the editor is shown (the desktop's scale changed).
  bool setEditorScale(double scale);
  // One turn of the main loop: waits up to timeoutMs for the file
  // descriptors the plug-in registered, calls on_fd for the ready ones,
  // calls on_timer for every timer once, then idle().
  void pump(int timeoutMs);
  int timerCount() const;
  int fdCount() const;
  // Sizes the editor asked for through the host's gui extension.
  std::vector<std::pair<uint32_t, uint32_t>> resizeRequests() const;

  const clap::Plugin* plugin() const { return plugin_; }
  const void* extension(const char* id) const;
  // Events the plug-in sent out since the last call.
  std::vector<ClapOutputEvent> takeOutputEvents();
  // Thread rules the plug-in broke in its calls to the host.
  std::vector<std::string> violations() const;
  int restartRequests() const;
  int latencyChanges() const;
  const std::string& error() const { return error_; }

  struct Shared;

 private:
  bool onMain(const char* what) const;
  std::unique_ptr<Shared> shared_;
  const clap::Plugin* plugin_ = nullptr;
  const clap::PluginParams* params_ = nullptr;
  const clap::PluginState* state_ = nullptr;
  const clap::PluginLatency* latency_ = nullptr;
  const clap::PluginAudioPorts* ports_ = nullptr;
  const clap::PluginGui* gui_ = nullptr;
  bool editorOpen_ = false;
  bool active_ = false;
  bool processing_ = false;
  uint32_t maxFrames_ = 0;
  std::vector<ClapParam> activeParams_;  // as at activation: events carry their cookies
  int64_t steadyTime_ = 0;
  mutable std::string error_;
};

}  // namespace formathost
