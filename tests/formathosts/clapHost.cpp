/*
 * Loads a CLAP module and drives one of its plug-ins as a host would, so that tests can check what
 * the plug-in does and what it asks for. ClapModule opens the library and exposes its factory;
 * ClapInstance makes a plug-in from that factory and leads it through activate, start, process,
 * stop, deactivate and destroy. The thread that calls create counts as the main thread, while
 * start, process, stop and an active flush run on a worker thread as the caller waits. The
 * plug-in's calls back reach Shared through host_data, where requests, output events and broken
 * threading rules are recorded for the tests to read.
 */
#include "tests/formathosts/clapHost.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <set>
#include <type_traits>

#ifndef _WIN32
#include <poll.h>
#endif

namespace formathost {

// ---- The module -------------------------------------------------------------

bool ClapModule::load(const std::string& path) {
  // Drops any earlier module first, so load can be called again without its descriptors mixing
  // with the new ones.
  unload();
  if (!module_.open(path)) {
    error_ = path + ": " + module_.error();
    return false;
  }
  // clap_entry is a data symbol: the address found is that of the entry structure itself, not of a
  // function to call.
  entry_ = static_cast<const clap::PluginEntry*>(module_.symbol("clap_entry"));
  if (!entry_) {
    error_ = "no clap_entry in " + path;
    // unload leaves error_ alone, so the message set just before it is still there for the caller.
    unload();
    return false;
  }
  if (!clap::versionIsCompatible(entry_->clap_version)) {
    error_ = "the entry's version " + std::to_string(entry_->clap_version.major) + " is not 1.x";
    unload();
    return false;
  }
  // init has to succeed before get_factory may be called. initialised_ becomes true only after
  // that, so a refused init is not followed by a deinit in unload.
  if (!entry_->init || !entry_->init(path.c_str())) {
    error_ = "the entry's init refused";
    unload();
    return false;
  }
  initialised_ = true;
  factory_ = entry_->get_factory ? static_cast<const clap::PluginFactory*>(entry_->get_factory(clap::kPluginFactoryId))
                                 : nullptr;
  if (!factory_) {
    error_ = "no plug-in factory";
    unload();
    return false;
  }
  const uint32_t count = factory_->get_plugin_count(factory_);
  for (uint32_t i = 0; i < count; ++i) {
    const clap::PluginDescriptor* d = factory_->get_plugin_descriptor(factory_, i);
    // A descriptor without an id or a name is passed over, so descriptors_ can be shorter than the
    // factory's count. Vendor and version are optional and become empty strings.
    if (!d || !d->id || !d->name) continue;
    ClapDescriptor ours{d->id, d->name, d->vendor ? d->vendor : "", d->version ? d->version : "", {}};
    // The feature list has no count: it ends at a null pointer, and the list itself may be null.
    for (const char* const* f = d->features; f && *f; ++f) ours.features.push_back(*f);
    descriptors_.push_back(std::move(ours));
  }
  return true;
}

// deinit runs while the library is still open, and the pointers into it are cleared before it
// closes. A second call does no deinit, because initialised_ is already false.
void ClapModule::unload() {
  if (initialised_ && entry_ && entry_->deinit) entry_->deinit();
  initialised_ = false;
  entry_ = nullptr;
  factory_ = nullptr;
  descriptors_.clear();
  module_.close();
}

// ---- The worker thread ------------------------------------------------------

WorkerThread::WorkerThread() : thread_([this] { loop(); }) {}

// stopping_ is set under the mutex so that loop cannot miss it between testing its condition and
// going to sleep. The join then waits for work already handed over.
WorkerThread::~WorkerThread() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  thread_.join();
}

// Hands over a pointer to the caller's function and blocks until loop sets work_ back to null, so
// locals captured by reference outlive the call. There is one slot for work, so one caller at a
// time. Calling run from inside the work would wait forever, since the worker itself would have to
// finish it.
void WorkerThread::run(const std::function<void()>& work) {
  std::unique_lock<std::mutex> lock(mutex_);
  work_ = &work;
  wake_.notify_all();
  done_.wait(lock, [this] { return work_ == nullptr; });
}

// Holds the mutex except while the work runs. The condition in the wait also covers a notify that
// came before the thread first got here.
void WorkerThread::loop() {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    wake_.wait(lock, [this] { return stopping_ || work_ != nullptr; });
    // Work is looked at before stopping_, so a job handed over just before the destructor is still
    // done.
    if (work_) {
      const std::function<void()>* work = work_;
      // The work runs unlocked, so the mutex is not held through a long call into the plug-in.
      lock.unlock();
      (*work)();
      lock.lock();
      // Clearing work_ is the signal that run waits for. It happens under the mutex after the work
      // has returned, so whatever the work wrote is visible to the caller.
      work_ = nullptr;
      done_.notify_all();
    } else if (stopping_) {
      return;
    }
  }
}

// ---- The host side ----------------------------------------------------------

struct ClapInstance::Shared {
  // The structure the plug-in is given. Its host_data points back at this Shared, which is how the
  // callbacks below find their instance.
  clap::Host host{};
  // Set by create; isMain compares against it.
  std::thread::id mainThread;
  // The thread that counts as the audio thread in isAudio and in the plug-in's thread check.
  WorkerThread audio;
  // Atomic because the plug-in may ask for a callback from any thread; idle takes the request and
  // clears it.
  std::atomic<bool> callbackRequested{false};
  std::atomic<int> restarts{0};
  std::atomic<int> latencyChanges{0};
  bool activating = false;  // inside activate(), on the main thread
  // Guards the lists below and nextTimer. The atomics above do without it.
  mutable std::mutex mutex;
  std::vector<std::string> violations;
  std::vector<ClapOutputEvent> output;
  // Timers the plug-in registered (id, period).
  std::vector<std::pair<clap::Id, uint32_t>> timers;
  // Ids count up from 1 and are not used again after a timer is unregistered.
  clap::Id nextTimer = 1;
  std::vector<std::pair<int, uint32_t>> fds;  // fd, flags
  std::vector<std::pair<uint32_t, uint32_t>> resizeRequests;

  static Shared* of(const clap::Host* host) { return static_cast<Shared*>(host->host_data); }
  bool isMain() const { return std::this_thread::get_id() == mainThread; }
  bool isAudio() const { return std::this_thread::get_id() == audio.id(); }
  // Takes the mutex itself, and that mutex is not recursive, so callers must not hold it. This is
  // why the host callbacks call mainOnly before they lock.
  void violation(const std::string& what) {
    std::lock_guard<std::mutex> lock(mutex);
    violations.push_back(what);
  }
  // A host call that the interface allows on the main thread only.
  void mainOnly(const char* what) {
    if (!isMain()) violation(std::string(what) + " called off the main thread");
  }
};

namespace {

using Shared = ClapInstance::Shared;

bool isMainThread(const clap::Host* h) { return Shared::of(h)->isMain(); }
bool isAudioThread(const clap::Host* h) { return Shared::of(h)->isAudio(); }
// These tables are handed out by address in hostExtension. They live at namespace scope, so the
// pointers a plug-in keeps stay valid as long as the program runs.
const clap::HostThreadCheck kThreadCheck{isMainThread, isAudioThread};

// Messages of other severities are dropped; a complaint about this host counts as a violation so
// that a test can fail on it.
void logMessage(const clap::Host* h, int32_t severity, const char* message) {
  if (severity == clap::kLogHostMisbehaving)
    Shared::of(h)->violation(std::string("the plug-in says the host misbehaves: ") + (message ? message : ""));
}
const clap::HostLog kLog{logMessage};

void paramsRescan(const clap::Host* h, uint32_t) { Shared::of(h)->mainOnly("params.rescan"); }
void paramsClear(const clap::Host* h, clap::Id, uint32_t) { Shared::of(h)->mainOnly("params.clear"); }
void paramsRequestFlush(const clap::Host*) {}
const clap::HostParams kParams{paramsRescan, paramsClear, paramsRequestFlush};

void stateMarkDirty(const clap::Host* h) { Shared::of(h)->mainOnly("state.mark_dirty"); }
const clap::HostState kState{stateMarkDirty};

// The call is counted even when it breaks a rule, so latencyChanges and violations can be checked
// apart from each other. activating is true just during the plug-in's activate call.
void latencyChanged(const clap::Host* h) {
  Shared* s = Shared::of(h);
  s->mainOnly("latency.changed");
  if (!s->activating) s->violation("latency.changed called outside activate (a later change asks for a restart)");
  ++s->latencyChanges;
}
const clap::HostLatency kLatency{latencyChanged};

bool portsRescanFlagSupported(const clap::Host* h, uint32_t) {
  Shared::of(h)->mainOnly("audio_ports.is_rescan_flag_supported");
  return false;
}
void portsRescan(const clap::Host* h, uint32_t) { Shared::of(h)->mainOnly("audio_ports.rescan"); }
const clap::HostAudioPorts kAudioPorts{portsRescanFlagSupported, portsRescan};

// A call off the main thread is recorded but still served. The period is stored, while pump fires
// each timer once per call whatever its period.
bool registerTimer(const clap::Host* h, uint32_t period, clap::Id* id) {
  Shared* s = Shared::of(h);
  s->mainOnly("timer_support.register_timer");
  if (!id) return false;
  std::lock_guard<std::mutex> lock(s->mutex);
  *id = s->nextTimer++;
  s->timers.emplace_back(*id, period);
  return true;
}
// Returns false for an id that is not registered, including one that was already removed.
bool unregisterTimer(const clap::Host* h, clap::Id id) {
  Shared* s = Shared::of(h);
  s->mainOnly("timer_support.unregister_timer");
  std::lock_guard<std::mutex> lock(s->mutex);
  auto it = std::find_if(s->timers.begin(), s->timers.end(), [id](const auto& t) { return t.first == id; });
  if (it == s->timers.end()) return false;
  s->timers.erase(it);
  return true;
}
const clap::HostTimerSupport kTimers{registerTimer, unregisterTimer};

// Refuses a negative descriptor and one already registered, so modifyFd and unregisterFd have at
// most one entry to find.
bool registerFd(const clap::Host* h, int fd, uint32_t flags) {
  Shared* s = Shared::of(h);
  s->mainOnly("posix_fd_support.register_fd");
  std::lock_guard<std::mutex> lock(s->mutex);
  if (fd < 0 || std::any_of(s->fds.begin(), s->fds.end(), [fd](const auto& f) { return f.first == fd; })) return false;
  s->fds.emplace_back(fd, flags);
  return true;
}
bool modifyFd(const clap::Host* h, int fd, uint32_t flags) {
  Shared* s = Shared::of(h);
  s->mainOnly("posix_fd_support.modify_fd");
  std::lock_guard<std::mutex> lock(s->mutex);
  for (auto& f : s->fds)
    if (f.first == fd) {
      f.second = flags;
      return true;
    }
  return false;
}
bool unregisterFd(const clap::Host* h, int fd) {
  Shared* s = Shared::of(h);
  s->mainOnly("posix_fd_support.unregister_fd");
  std::lock_guard<std::mutex> lock(s->mutex);
  auto it = std::find_if(s->fds.begin(), s->fds.end(), [fd](const auto& f) { return f.first == fd; });
  if (it == s->fds.end()) return false;
  s->fds.erase(it);
  return true;
}
const clap::HostPosixFdSupport kFds{registerFd, modifyFd, unregisterFd};

void guiResizeHintsChanged(const clap::Host* h) { Shared::of(h)->mainOnly("gui.resize_hints_changed"); }
// Has no main-thread check, as CLAP lets this be called from any thread. The size is only
// recorded, and true means the request was taken; a test reads it from resizeRequests and acts on
// it.
bool guiRequestResize(const clap::Host* h, uint32_t width, uint32_t height) {
  Shared* s = Shared::of(h);
  std::lock_guard<std::mutex> lock(s->mutex);
  s->resizeRequests.emplace_back(width, height);
  return true;
}
bool guiRequestShow(const clap::Host*) { return false; }
bool guiRequestHide(const clap::Host*) { return false; }
void guiClosed(const clap::Host* h, bool) { Shared::of(h)->mainOnly("gui.closed"); }
const clap::HostGui kGui{guiResizeHintsChanged, guiRequestResize, guiRequestShow, guiRequestHide, guiClosed};

// A null answer tells the plug-in that the extension is not offered. Ids are compared by their
// text, since the plug-in's pointer differs from this program's constants.
const void* hostExtension(const clap::Host*, const char* id) {
  if (!id) return nullptr;
  const std::string name = id;
  if (name == clap::kExtThreadCheck) return &kThreadCheck;
  if (name == clap::kExtLog) return &kLog;
  if (name == clap::kExtParams) return &kParams;
  if (name == clap::kExtState) return &kState;
  if (name == clap::kExtLatency) return &kLatency;
  if (name == clap::kExtAudioPorts) return &kAudioPorts;
  if (name == clap::kExtTimerSupport) return &kTimers;
  if (name == clap::kExtGui) return &kGui;
#ifndef _WIN32
  if (name == clap::kExtPosixFdSupport) return &kFds;
#endif
  return nullptr;
}
// Restarts are counted but not carried out here: a test that wants one deactivates and activates
// the plug-in itself.
void requestRestart(const clap::Host* h) { ++Shared::of(h)->restarts; }
void requestProcess(const clap::Host*) {}
// May arrive on any thread, so it just raises the flag; on_main_thread is called later from idle.
void requestCallback(const clap::Host* h) { Shared::of(h)->callbackRequested = true; }

// A value or modulation event on the whole parameter (every note, port,
// channel and key); both kinds have the same fields up to the number.
template <typename Event>
Event globalEvent(uint16_t type, const ClapParamEvent& e, void* cookie) {
  Event out{};
  // The size is that of the full event type, not of the header, because the receiver uses it to
  // tell how much it may read. The offset within the block becomes the event's time.
  out.header = {sizeof out, e.offset, clap::kCoreEventSpace, type, 0};
  out.param_id = e.id;
  out.cookie = cookie;
  out.note_id = -1;
  out.port_index = out.channel = out.key = -1;
  // The two event types name their number differently, so the branch has to be chosen at compile
  // time for either to build.
  if constexpr (std::is_same_v<Event, clap::EventParamMod>)
    out.amount = e.value;
  else
    out.value = e.value;
  return out;
}

// The input event list of one block: events sorted by time.
struct EventList {
  // These two vectors own the events, and order holds pointers into them. They must not change
  // once order is filled.
  std::vector<clap::EventParamValue> values;
  std::vector<clap::EventParamMod> mods;
  std::vector<const clap::EventHeader*> order;
  // The context is this object's own address, so an EventList must stay where it was built until
  // the plug-in has finished with it.
  clap::InputEvents list{this, size, get};

  explicit EventList(const std::vector<ClapParamEvent>& events, const std::vector<ClapParam>& known) {
    values.reserve(events.size());
    mods.reserve(events.size());
    for (const auto& e : events) {
      // The cookie is the pointer the plug-in gave in its parameter info, passed back to spare it
      // a lookup. It stays null for an id that is not among the known parameters.
      void* cookie = nullptr;
      for (const auto& p : known)
        if (p.info.id == e.id) cookie = p.info.cookie;
      if (e.modulation)
        mods.push_back(globalEvent<clap::EventParamMod>(clap::kEventParamMod, e, cookie));
      else
        values.push_back(globalEvent<clap::EventParamValue>(clap::kEventParamValue, e, cookie));
    }
    // Pointers are taken only after both vectors are complete, since adding to a vector may move
    // its elements.
    for (const auto& v : values) order.push_back(&v.header);
    for (const auto& m : mods) order.push_back(&m.header);
    // The sort is stable: at equal times values come before modulations, and each kind keeps the
    // caller's order. A modulation at 10, a value at 10 and a value at 0 come out as value 0,
    // value 10, modulation 10.
    std::stable_sort(order.begin(), order.end(), [](auto* a, auto* b) { return a->time < b->time; });
  }
  static uint32_t size(const clap::InputEvents* l) {
    return static_cast<uint32_t>(static_cast<EventList*>(l->ctx)->order.size());
  }
  // An index past the end gives null instead of reading outside the list.
  static const clap::EventHeader* get(const clap::InputEvents* l, uint32_t index) {
    auto* self = static_cast<EventList*>(l->ctx);
    return index < self->order.size() ? self->order[index] : nullptr;
  }
};

// Collects what the plug-in sends during process or flush into Shared. Like EventList it holds its
// own address as context and must stay in place during the call.
struct OutputList {
  Shared* shared;
  clap::OutputEvents list{this, push};
  // Called on the thread that runs process or flush, hence the lock. Events of kinds not decoded
  // here are kept with their type and time, but with an invalid id and a value of 0.
  static bool push(const clap::OutputEvents* l, const clap::EventHeader* e) {
    if (!e || e->size < sizeof(clap::EventHeader)) return false;
    auto* self = static_cast<OutputList*>(l->ctx);
    ClapOutputEvent out{e->type, e->time, clap::kInvalidId, 0};
    if (e->space_id == clap::kCoreEventSpace) {
      // The stated size is checked before the cast, so a header that claims too small a size is
      // not read as a longer event.
      if (e->type == clap::kEventParamValue && e->size >= sizeof(clap::EventParamValue)) {
        const auto* v = reinterpret_cast<const clap::EventParamValue*>(e);
        out.id = v->param_id;
        out.value = v->value;
      } else if ((e->type == clap::kEventParamGestureBegin || e->type == clap::kEventParamGestureEnd) &&
                 e->size >= sizeof(clap::EventParamGesture)) {
        // A gesture names a parameter but carries no number, so the value stays 0.
        out.id = reinterpret_cast<const clap::EventParamGesture*>(e)->param_id;
      }
    }
    std::lock_guard<std::mutex> lock(self->shared->mutex);
    self->shared->output.push_back(out);
    return true;
  }
};

struct VectorOutput {
  std::vector<uint8_t>* bytes;
  clap::OutputStream stream{this, write};
  // Takes the whole buffer at once and returns its size. A null buffer is accepted only with a
  // size of 0; otherwise the answer is -1, the stream's sign for an error.
  static int64_t write(const clap::OutputStream* s, const void* buffer, uint64_t size) {
    if (!buffer && size) return -1;
    auto* self = static_cast<VectorOutput*>(s->ctx);
    const auto* b = static_cast<const uint8_t*>(buffer);
    self->bytes->insert(self->bytes->end(), b, b + size);
    return static_cast<int64_t>(size);
  }
};

// Feeds saved bytes to the plug-in, at most chunk at a time, so a test can make it cope with short
// reads. With 10 bytes and a chunk of 4, reads of 100 return 4, 4, 2 and then 0 for the end. A
// chunk of 0 sets no limit.
struct VectorInput {
  const std::vector<uint8_t>* bytes;
  size_t chunk;
  size_t position = 0;
  clap::InputStream stream{this, read};
  static int64_t read(const clap::InputStream* s, void* buffer, uint64_t size) {
    auto* self = static_cast<VectorInput*>(s->ctx);
    if (!buffer && size) return -1;
    uint64_t n = std::min<uint64_t>(size, self->bytes->size() - self->position);
    if (self->chunk) n = std::min<uint64_t>(n, self->chunk);
    // Nothing is copied at the end of the data, where the buffer may be null along with a size of
    // 0.
    if (n) std::memcpy(buffer, self->bytes->data() + self->position, n);
    self->position += n;
    return static_cast<int64_t>(n);
  }
};

}  // namespace

// ---- The instance -----------------------------------------------------------

ClapInstance::ClapInstance() : shared_(std::make_unique<Shared>()) {
  // The host structure lives in Shared on the heap, so its address stays the same for as long as
  // the plug-in may hold it.
  clap::Host& h = shared_->host;
  h.clap_version = clap::kVersion;
  h.host_data = shared_.get();
  h.name = "Tonalith test host";
  h.vendor = "Brenmark";
  h.url = "";
  h.version = "1.0";
  h.get_extension = hostExtension;
  h.request_restart = requestRestart;
  h.request_process = requestProcess;
  h.request_callback = requestCallback;
}

// Has to run on the thread that called create, because destroy does nothing elsewhere.
ClapInstance::~ClapInstance() { destroy(); }

// The guard for calls that belong on the main thread: it sets error_ and returns false, and the
// caller gives up before touching the plug-in.
bool ClapInstance::onMain(const char* what) const {
  if (shared_->isMain()) return true;
  error_ = std::string(what) + " belongs on the main thread";
  return false;
}

// Replaces any plug-in the instance already holds. The old one is destroyed before mainThread
// changes, so that destroy still checks against the thread that made it.
bool ClapInstance::create(const ClapModule& module, const std::string& id) {
  destroy();
  // Set before create_plugin, because the plug-in may ask the host's thread check while it is
  // being created or initialised.
  shared_->mainThread = std::this_thread::get_id();
  const clap::PluginFactory* factory = module.factory();
  if (!factory) {
    error_ = "no module loaded";
    return false;
  }
  plugin_ = factory->create_plugin(factory, &shared_->host, id.c_str());
  if (!plugin_) {
    error_ = "create_plugin refused " + id;
    return false;
  }
  if (!plugin_->init(plugin_)) {
    error_ = "init failed";
    // A plug-in whose init fails still has to be destroyed, since create_plugin had already made
    // it.
    plugin_->destroy(plugin_);
    plugin_ = nullptr;
    return false;
  }
  // Extensions are asked for after init, as CLAP requires. Each pointer is null if the plug-in
  // lacks the extension, and the methods that use it test for that.
  params_ = static_cast<const clap::PluginParams*>(plugin_->get_extension(plugin_, clap::kExtParams));
  state_ = static_cast<const clap::PluginState*>(plugin_->get_extension(plugin_, clap::kExtState));
  latency_ = static_cast<const clap::PluginLatency*>(plugin_->get_extension(plugin_, clap::kExtLatency));
  ports_ = static_cast<const clap::PluginAudioPorts*>(plugin_->get_extension(plugin_, clap::kExtAudioPorts));
  gui_ = static_cast<const clap::PluginGui*>(plugin_->get_extension(plugin_, clap::kExtGui));
  return true;
}

// Takes the states down in the reverse of their order: editor, processing, activation, then the
// plug-in. The extension pointers belong to the plug-in and are cleared with it.
void ClapInstance::destroy() {
  if (!plugin_ || !onMain("destroy")) return;
  closeEditor();
  stopProcessing();
  deactivate();
  plugin_->destroy(plugin_);
  plugin_ = nullptr;
  params_ = nullptr;
  state_ = nullptr;
  latency_ = nullptr;
  ports_ = nullptr;
  gui_ = nullptr;
}

const void* ClapInstance::extension(const char* id) const {
  return plugin_ ? plugin_->get_extension(plugin_, id) : nullptr;
}

bool ClapInstance::activate(double rate, uint32_t minFrames, uint32_t maxFrames) {
  if (!plugin_ || !onMain("activate")) return false;
  if (active_) {
    error_ = "activate while active";
    return false;
  }
  // Written as a negated comparison so that a rate of NaN is refused along with zero and negative
  // ones.
  if (!(rate > 0) || minFrames > maxFrames || maxFrames == 0) {
    error_ = "activate needs a positive rate and 1 <= min <= max frames";
    return false;
  }
  // Set around the plug-in's call so that latencyChanged can tell a permitted call from one made
  // at another time.
  shared_->activating = true;
  const bool ok = plugin_->activate(plugin_, rate, minFrames, maxFrames);
  shared_->activating = false;
  if (!ok) {
    error_ = "activate refused";
    return false;
  }
  active_ = true;
  maxFrames_ = maxFrames;
  // The parameter list is read once here, on the main thread. process and an active flush take
  // their cookies from it instead of asking the plug-in again for each block.
  activeParams_ = parameters();
  return true;
}

// Stops processing first if needed, since a plug-in must not be deactivated while it processes.
// Does nothing when inactive or off the main thread.
void ClapInstance::deactivate() {
  if (!plugin_ || !active_ || !shared_->isMain()) return;
  if (processing_) stopProcessing();
  plugin_->deactivate(plugin_);
  active_ = false;
}

// Needs a successful activate; calling it again while processing returns true without a second
// call to the plug-in.
bool ClapInstance::startProcessing() {
  if (!plugin_ || !active_) {
    error_ = "start_processing needs an active plug-in";
    return false;
  }
  if (processing_) return true;
  bool ok = false;
  // Capturing ok by reference works because run returns only after the worker has finished with
  // it.
  shared_->audio.run([&] { ok = plugin_->start_processing(plugin_); });
  if (!ok) {
    error_ = "start_processing refused";
    return false;
  }
  processing_ = true;
  return true;
}

void ClapInstance::stopProcessing() {
  if (!plugin_ || !processing_) return;
  shared_->audio.run([&] { plugin_->stop_processing(plugin_); });
  processing_ = false;
}

// Runs one block. The caller's channels go to the first port in each direction; other ports get
// silence as input and have their output thrown away. Returns false with error_ set if the block
// is refused or the plug-in reports an error.
bool ClapInstance::process(const std::vector<std::vector<float>>& in, std::vector<std::vector<float>>& out,
                           uint32_t frames, const std::vector<ClapParamEvent>& events, int32_t* status) {
  if (!processing_) {
    error_ = "process outside start_processing/stop_processing";
    return false;
  }
  if (frames == 0 || frames > maxFrames_) {
    error_ = "a block of 1 to the activated maximum of frames";
    return false;
  }
  for (const auto& e : events) {
    // Offsets count from 0, so in a block of 64 frames the last one allowed is 63.
    if (e.offset >= frames) {
      error_ = "an event beyond the block";
      return false;
    }
  }
  const auto inPorts = audioPorts(true);
  const auto outPorts = audioPorts(false);
  std::vector<std::vector<float>> input = in;  // the plug-in may process in place
  // Brings each channel to the block's length: 10 samples in a block of 64 are followed by 54
  // zeros, and a longer channel is cut.
  for (auto& channel : input) channel.resize(frames, 0.0f);
  if (!outPorts.empty()) out.assign(outPorts[0].channel_count, std::vector<float>(frames, 0.0f));
  std::vector<std::vector<float>> scratch;
  // Counts every channel of every port, which is the most makeBuffer can ask for, so nextScratch
  // stays in bounds. A stereo input, a mono side input and a stereo output give 5; if the caller
  // passes one channel, 2 of them are used.
  size_t scratchCount = 0;
  for (const auto& p : inPorts) scratchCount += p.channel_count;
  for (const auto& p : outPorts) scratchCount += p.channel_count;
  scratch.assign(scratchCount, std::vector<float>(frames, 0.0f));
  size_t nextScratch = 0;
  std::vector<std::vector<float*>> pointers;
  pointers.reserve(inPorts.size() + outPorts.size());
  auto makeBuffer = [&](const clap::AudioPortInfo& port, std::vector<std::vector<float>>* main) {
    std::vector<float*> channels;
    // A channel the caller did not supply falls back to a scratch buffer of zeros, so the plug-in
    // gets a valid pointer for each channel it declared.
    for (uint32_t c = 0; c < port.channel_count; ++c) {
      if (main && c < main->size())
        channels.push_back((*main)[c].data());
      else
        channels.push_back(scratch[nextScratch++].data());
    }
    // The audio buffer keeps a raw pointer to this array of channel pointers, so pointers has to
    // hold it until process has returned.
    pointers.push_back(std::move(channels));
    clap::AudioBuffer b{};
    b.data32 = pointers.back().data();
    b.channel_count = port.channel_count;
    return b;
  };
  std::vector<clap::AudioBuffer> inputs, outputs;
  for (size_t i = 0; i < inPorts.size(); ++i) inputs.push_back(makeBuffer(inPorts[i], i == 0 ? &input : nullptr));
  for (size_t i = 0; i < outPorts.size(); ++i) outputs.push_back(makeBuffer(outPorts[i], i == 0 ? &out : nullptr));

  EventList list(events, activeParams_);
  OutputList sent{shared_.get()};
  clap::Process p{};
  p.steady_time = steadyTime_;
  p.frames_count = frames;
  // No transport is passed, which tells the plug-in that the host has no timeline.
  p.transport = nullptr;
  p.audio_inputs = inputs.empty() ? nullptr : inputs.data();
  p.audio_outputs = outputs.empty() ? nullptr : outputs.data();
  p.audio_inputs_count = static_cast<uint32_t>(inputs.size());
  p.audio_outputs_count = static_cast<uint32_t>(outputs.size());
  p.in_events = &list.list;
  p.out_events = &sent.list;
  int32_t result = clap::kProcessError;
  shared_->audio.run([&] { result = plugin_->process(plugin_, &p); });
  // The running frame count moves on even if the plug-in reports an error, so the next block
  // starts at a later time.
  steadyTime_ += frames;
  // Written before the error check, so the caller sees the plug-in's own code in either case.
  if (status) *status = result;
  if (result == clap::kProcessError) {
    error_ = "process returned an error";
    return false;
  }
  return true;
}

bool ClapInstance::flush(const std::vector<ClapParamEvent>& events) {
  if (!plugin_ || !params_ || !params_->flush) {
    error_ = "no params.flush";
    return false;
  }
  // Inactive: on the main thread; active: on the audio thread, between
  // blocks (this host's blocks never overlap a flush).
  if (!active_ && !onMain("flush of an inactive plug-in")) return false;
  // An inactive plug-in is asked for its parameters afresh; an active one uses the list kept from
  // activate.
  EventList list(events, active_ ? activeParams_ : parameters());
  OutputList sent{shared_.get()};
  if (active_)
    shared_->audio.run([&] { params_->flush(plugin_, &list.list, &sent.list); });
  else
    params_->flush(plugin_, &list.list, &sent.list);
  return true;
}

// Asks the plug-in each time. A port whose description it refuses is left out of the list.
std::vector<clap::AudioPortInfo> ClapInstance::audioPorts(bool input) const {
  std::vector<clap::AudioPortInfo> list;
  if (!ports_) return list;
  const uint32_t count = ports_->count(plugin_, input);
  for (uint32_t i = 0; i < count; ++i) {
    clap::AudioPortInfo info{};
    if (ports_->get(plugin_, i, input, &info)) list.push_back(info);
  }
  return list;
}

// Reading the list also checks it: what breaks the interface's rules is recorded as a violation
// while the parameter stays in the list. activate and an inactive flush call this too, so one
// fault can be recorded several times.
std::vector<ClapParam> ClapInstance::parameters() const {
  std::vector<ClapParam> list;
  if (!params_) return list;
  const uint32_t count = params_->count(plugin_);
  std::set<clap::Id> ids;
  int bypasses = 0;
  for (uint32_t i = 0; i < count; ++i) {
    ClapParam p{};
    if (!params_->get_info(plugin_, i, &p.info)) continue;
    // Ends both texts by force before p.name() reads them, in case the plug-in filled the whole
    // array.
    p.info.name[clap::kNameSize - 1] = 0;
    p.info.module[clap::kPathSize - 1] = 0;
    // What the interface asks of every parameter's description.
    const clap::ParamInfo& d = p.info;
    const std::string name = "parameter '" + p.name() + "' ";
    if (!ids.insert(d.id).second) shared_->violation(name + "shares its id with another");
    // The comparisons are negated so that NaN fails them: with bounds 0 and 1 and a default of
    // NaN, 0 <= NaN is false and the violation is recorded.
    if (!std::isfinite(d.min_value) || !std::isfinite(d.max_value) || !(d.min_value <= d.default_value) ||
        !(d.default_value <= d.max_value))
      shared_->violation(name + "has a bound that is no number or a default outside its range");
    if ((d.flags & clap::kParamIsEnum) && !(d.flags & clap::kParamIsStepped))
      shared_->violation(name + "is an enum but not stepped");
    if (d.flags & clap::kParamIsBypass) {
      ++bypasses;
      if (!(d.flags & clap::kParamIsStepped)) shared_->violation(name + "is the bypass but not stepped");
    }
    list.push_back(p);
  }
  if (bypasses > 1) shared_->violation("more than one parameter is the bypass");
  return list;
}

bool ClapInstance::value(clap::Id id, double* out) const {
  return params_ && out && params_->get_value(plugin_, id, out);
}

// Returns an empty string if the plug-in has no parameters or refuses. The last byte is set to 0
// in case the text fills the buffer.
std::string ClapInstance::valueText(clap::Id id, double value) const {
  if (!params_) return {};
  char text[256] = {};
  if (!params_->value_to_text(plugin_, id, value, text, sizeof text)) return {};
  text[sizeof text - 1] = 0;
  return text;
}

bool ClapInstance::valueFromText(clap::Id id, const std::string& text, double* out) const {
  return params_ && out && params_->text_to_value(plugin_, id, text.c_str(), out);
}

// CLAP allows this question only while the plug-in is active, so an inactive one is refused here
// without being asked.
bool ClapInstance::latency(uint32_t* samples) const {
  if (!latency_ || !samples || !onMain("latency.get")) return false;
  if (!active_) {
    error_ = "latency.get belongs to an active plug-in";
    return false;
  }
  *samples = latency_->get(plugin_);
  return true;
}

// Clears the target first. If the plug-in fails partway, the bytes it had already written remain
// there.
bool ClapInstance::saveState(std::vector<uint8_t>* bytes) const {
  if (!state_ || !bytes || !onMain("state.save")) return false;
  bytes->clear();
  VectorOutput out{bytes};
  return state_->save(plugin_, &out.stream);
}

// chunk limits how many bytes one read returns; 0 means no limit.
bool ClapInstance::loadState(const std::vector<uint8_t>& bytes, size_t chunk) {
  if (!state_ || !onMain("state.load")) return false;
  VectorInput in{&bytes, chunk};
  return state_->load(plugin_, &in.stream);
}

bool ClapInstance::idle() {
  if (!plugin_ || !shared_->isMain()) return false;
  // The flag is cleared before the plug-in is called, so a request it makes from inside
  // on_main_thread is kept for the next idle.
  if (!shared_->callbackRequested.exchange(false)) return false;
  plugin_->on_main_thread(plugin_);
  return true;
}

// Empties the list as it returns it, so each event is handed out once.
std::vector<ClapOutputEvent> ClapInstance::takeOutputEvents() {
  std::lock_guard<std::mutex> lock(shared_->mutex);
  std::vector<ClapOutputEvent> out;
  out.swap(shared_->output);
  return out;
}

// Returns a copy and keeps the record, unlike takeOutputEvents, so violations add up over the life
// of the instance.
std::vector<std::string> ClapInstance::violations() const {
  std::lock_guard<std::mutex> lock(shared_->mutex);
  return shared_->violations;
}

int ClapInstance::restartRequests() const { return shared_->restarts; }
int ClapInstance::latencyChanges() const { return shared_->latencyChanges; }

// ---- The editor -------------------------------------------------------------

bool ClapInstance::openEditor(uintptr_t parent, double scale) {
  if (!plugin_ || !onMain("the gui")) return false;
  if (!gui_) {
    error_ = "no gui extension";
    return false;
  }
  // A plug-in has one editor at a time, so an open one is closed before another is created.
  closeEditor();
#ifdef _WIN32
  const char* api = clap::kWindowApiWin32;
#else
  const char* api = clap::kWindowApiX11;
#endif
  if (!gui_->is_api_supported(plugin_, api, false)) {
    error_ = std::string("the gui does not support embedding in ") + api;
    return false;
  }
  if (!gui_->create(plugin_, api, false)) {
    error_ = "gui.create failed";
    return false;
  }
  // Set as soon as create succeeds, because closeEditor does nothing without it and the failures
  // below rely on closeEditor to destroy the gui.
  editorOpen_ = true;
  gui_->set_scale(plugin_, scale);  // may be refused: the plug-in then asks the system
  clap::Window window{};
  window.api = api;
#ifdef _WIN32
  window.win32 = reinterpret_cast<void*>(parent);
#else
  window.x11 = static_cast<unsigned long>(parent);
#endif
  if (!gui_->set_parent(plugin_, &window)) {
    error_ = "gui.set_parent failed";
    closeEditor();
    return false;
  }
  if (!gui_->show(plugin_)) {
    error_ = "gui.show failed";
    closeEditor();
    return false;
  }
  return true;
}

void ClapInstance::closeEditor() {
  if (!editorOpen_ || !gui_ || !shared_->isMain()) return;
  gui_->hide(plugin_);
  gui_->destroy(plugin_);
  editorOpen_ = false;
}

bool ClapInstance::editorSize(uint32_t* width, uint32_t* height) const {
  return editorOpen_ && width && height && gui_->get_size(plugin_, width, height);
}

// The plug-in may change the wanted size to one it can show. The adjusted numbers are written back
// through the pointers, so the caller learns which size was set.
bool ClapInstance::resizeEditor(uint32_t* width, uint32_t* height) {
  if (!editorOpen_ || !width || !height || !gui_->can_resize(plugin_)) return false;
  gui_->adjust_size(plugin_, width, height);
  return gui_->set_size(plugin_, *width, *height);
}

bool ClapInstance::setEditorScale(double scale) { return editorOpen_ && gui_->set_scale(plugin_, scale); }

// One turn of the event loop for the plug-in: ready descriptors, then timers, then a requested
// callback. It has to be called repeatedly from the main thread.
void ClapInstance::pump(int timeoutMs) {
  if (!plugin_ || !shared_->isMain()) return;
#ifndef _WIN32
  std::vector<std::pair<int, uint32_t>> fds;
  {
    // The list is copied and the lock released before the plug-in is called, since it may register
    // or remove descriptors from its handler and that takes the same mutex.
    std::lock_guard<std::mutex> lock(shared_->mutex);
    fds = shared_->fds;
  }
  auto* fdSupport =
      static_cast<const clap::PluginPosixFdSupport*>(plugin_->get_extension(plugin_, clap::kExtPosixFdSupport));
  // With no descriptors there is no poll, so the call does not wait and timeoutMs has no effect.
  if (!fds.empty() && fdSupport) {
    std::vector<pollfd> polled;
    for (const auto& f : fds) {
      short events = 0;
      if (f.second & clap::kFdRead) events |= POLLIN;
      if (f.second & clap::kFdWrite) events |= POLLOUT;
      polled.push_back(pollfd{f.first, events, 0});
    }
    // A result of 0 is a timeout and a negative one an error; in both cases no descriptor is
    // reported.
    if (poll(polled.data(), polled.size(), timeoutMs) > 0) {
      for (const auto& p : polled) {
        uint32_t flags = 0;
        if (p.revents & POLLIN) flags |= clap::kFdRead;
        if (p.revents & POLLOUT) flags |= clap::kFdWrite;
        // poll reports errors and hang-ups without being asked for them, so they are passed on
        // whatever flags the plug-in registered.
        if (p.revents & (POLLERR | POLLHUP)) flags |= clap::kFdError;
        if (flags) fdSupport->on_fd(plugin_, p.fd, flags);
      }
    }
  }
#else
  (void)timeoutMs;
#endif
  auto* timerSupport =
      static_cast<const clap::PluginTimerSupport*>(plugin_->get_extension(plugin_, clap::kExtTimerSupport));
  std::vector<std::pair<clap::Id, uint32_t>> timers;
  {
    std::lock_guard<std::mutex> lock(shared_->mutex);
    // Copied for the same reason as the descriptors: a timer's handler may register or remove
    // timers.
    timers = shared_->timers;
  }
  if (timerSupport)
    for (const auto& t : timers) timerSupport->on_timer(plugin_, t.first);
  // Comes last so that a callback requested by a descriptor or timer handler is served in the same
  // turn.
  idle();
}

// Lets a test check that the plug-in removed its timers, for example after the editor closes.
int ClapInstance::timerCount() const {
  std::lock_guard<std::mutex> lock(shared_->mutex);
  return static_cast<int>(shared_->timers.size());
}

int ClapInstance::fdCount() const {
  std::lock_guard<std::mutex> lock(shared_->mutex);
  return static_cast<int>(shared_->fds.size());
}

// Returns a copy of all requests so far in the order they came; reading does not clear them.
std::vector<std::pair<uint32_t, uint32_t>> ClapInstance::resizeRequests() const {
  std::lock_guard<std::mutex> lock(shared_->mutex);
  return shared_->resizeRequests;
}

}  // namespace formathost
