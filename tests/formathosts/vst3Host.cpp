/*
 * Plays the host's side of VST3: it loads a module and lists its classes, creates a component with
 * its controller, runs audio blocks through it and shows its editor. The interfaces that the
 * plug-in calls back are implemented here too, one set per instance in HostObjects and a frame per
 * editor. A module must be loaded before create, and start must succeed before process; destroy
 * stops processing before it takes the connections apart. Parameter changes travel in queues that
 * process clears for each block. Thread-local flags let the handler's log tell where a restart
 * request came from.
 */
#include "tests/formathosts/vst3Host.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <map>
#include <mutex>

#ifdef _WIN32
#include <windows.h>
#else
#include <poll.h>
#endif

namespace formathost {

namespace fs = std::filesystem;
using namespace vst3;

// Stops at a zero or after capacity units, so a full array without a terminator is not overrun. A
// high surrogate followed by a low one is joined: D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 =
// 0x1F600, written as F0 9F 98 80. A surrogate without its partner goes out as three bytes of its
// own.
std::string utf16ToUtf8(const char16_t* text, size_t capacity) {
  std::string out;
  for (size_t i = 0; i < capacity && text[i]; ++i) {
    uint32_t c = text[i];
    if (c >= 0xD800 && c < 0xDC00 && i + 1 < capacity && text[i + 1] >= 0xDC00 && text[i + 1] < 0xE000) {
      c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
      ++i;
    }
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else if (c < 0x800) {
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      out += static_cast<char>(0xE0 | (c >> 12));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (c >> 18));
      out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return out;
}

// The lead byte tells how many continuation bytes follow, and each adds six bits: E2 82 AC starts
// as 2, becomes 0x82 and then 0x20AC, one unit. From 0x10000 on a pair is written, so 0x1F600
// becomes D83D DE00. The input is not validated; a sequence cut short by the end of the text
// yields the bits gathered so far.
std::u16string utf8ToUtf16(const std::string& text) {
  std::u16string out;
  for (size_t i = 0; i < text.size();) {
    const auto b = static_cast<unsigned char>(text[i]);
    uint32_t c = b;
    size_t extra = 0;
    if (b >= 0xF0) {
      c = b & 0x07;
      extra = 3;
    } else if (b >= 0xE0) {
      c = b & 0x0F;
      extra = 2;
    } else if (b >= 0xC0) {
      c = b & 0x1F;
      extra = 1;
    }
    ++i;
    for (size_t k = 0; k < extra && i < text.size(); ++k, ++i)
      c = (c << 6) | (static_cast<unsigned char>(text[i]) & 0x3F);
    if (c >= 0x10000) {
      out += static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10));
      out += static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF));
    } else {
      out += static_cast<char16_t>(c);
    }
  }
  return out;
}

std::string vst3BinaryOf(const std::string& path) {
  const fs::path bundle(path);
  if (!fs::is_directory(bundle)) return path;
#ifdef _WIN32
  return (bundle / "Contents" / "x86_64-win" / bundle.filename()).string();
#else
  return (bundle / "Contents" / "x86_64-linux" / bundle.stem()).string() + ".so";
#endif
}

namespace {

// strnlen bounds the read, so a field filled to its last byte without a terminator is taken whole
// and no further.
std::string fixedText(const char* text, size_t capacity) { return std::string(text, strnlen(text, capacity)); }

// Host objects handed to the plug-in once and owned by the host: their
// counts are kept, but they are freed with the instance.
template <typename Interface>
class HostOwned : public Interface {
 public:
  uint32_t addRef() override { return ++references_; }
  uint32_t release() override { return --references_; }

 protected:
  // Answers for FUnknown and the one interface of the template; a class that offers more tests for
  // that first and then falls back to this. Success adds a reference that the caller must release,
  // and a refusal sets the output to null.
  Result answer(const char* iid, void** object) {
    if (!object) return kInvalidArgument;
    if (FUnknown::iid.matches(iid) || Interface::iid.matches(iid)) {
      *object = this;
      addRef();
      return kResultOk;
    }
    *object = nullptr;
    return kNoInterface;
  }
  std::atomic<uint32_t> references_{1};
};

// Objects the plug-in asks the host to create: freed on their last release.
template <typename Interface>
class Counted : public Interface {
 public:
  // Virtual because release() deletes through this base: without it the derived part, such as the
  // attribute list a Message holds, would not be cleaned up.
  virtual ~Counted() = default;
  uint32_t addRef() override { return ++references_; }
  uint32_t release() override {
    // The count is copied first, since the member is gone once the object has deleted itself.
    const uint32_t left = --references_;
    if (left == 0) delete this;
    return left;
  }
  Result queryInterface(const char* iid, void** object) override {
    if (!object) return kInvalidArgument;
    if (FUnknown::iid.matches(iid) || Interface::iid.matches(iid)) {
      *object = this;
      addRef();
      return kResultOk;
    }
    *object = nullptr;
    return kNoInterface;
  }

 private:
  // A new object already counts one reference, the creator's. Whoever receives the pointer takes
  // that reference over and has to release it.
  std::atomic<uint32_t> references_{1};
};

// Keeps one value per id, and setting an id again replaces the whole value, whatever kind it was.
// The getters do not check the kind: after setInt on an id, getFloat on it succeeds and gives 0.
// An id that was not set gives kResultFalse.
class AttributeList : public Counted<IAttributeList> {
 public:
  Result setInt(const char* id, int64_t value) override { return put(id, Value{value, 0, {}, {}}); }
  Result getInt(const char* id, int64_t& value) override {
    const Value* v = find(id);
    if (!v) return kResultFalse;
    value = v->integer;
    return kResultOk;
  }
  Result setFloat(const char* id, double value) override { return put(id, Value{0, value, {}, {}}); }
  Result getFloat(const char* id, double& value) override {
    const Value* v = find(id);
    if (!v) return kResultFalse;
    value = v->real;
    return kResultOk;
  }
  Result setString(const char* id, const Char16* text) override {
    if (!text) return kInvalidArgument;
    std::u16string s;
    for (const Char16* p = text; *p; ++p) s += *p;
    return put(id, Value{0, 0, s, {}});
  }
  // The size is in bytes, at two per unit, with one unit kept for the terminator: 8 bytes hold
  // three units and the zero. Longer text is cut and still counts as success; below 2 bytes not
  // even the terminator fits, so the call fails.
  Result getString(const char* id, Char16* text, uint32_t sizeInBytes) override {
    const Value* v = find(id);
    if (!v || !text || sizeInBytes < 2) return kResultFalse;
    const size_t units = std::min<size_t>(v->text.size(), sizeInBytes / 2 - 1);
    std::copy_n(v->text.data(), units, text);
    text[units] = 0;
    return kResultOk;
  }
  Result setBinary(const char* id, const void* data, uint32_t sizeInBytes) override {
    if (!data && sizeInBytes) return kInvalidArgument;
    const auto* bytes = static_cast<const uint8_t*>(data);
    return put(id, Value{0, 0, {}, std::vector<uint8_t>(bytes, bytes + sizeInBytes)});
  }
  // Hands out a pointer into the stored vector, not a copy. It holds until the id is set again or
  // the list is freed.
  Result getBinary(const char* id, const void*& data, uint32_t& sizeInBytes) override {
    const Value* v = find(id);
    if (!v) return kResultFalse;
    data = v->binary.data();
    sizeInBytes = static_cast<uint32_t>(v->binary.size());
    return kResultOk;
  }

 private:
  struct Value {
    int64_t integer;
    double real;
    std::u16string text;
    std::vector<uint8_t> binary;
  };
  Result put(const char* id, Value value) {
    if (!id) return kInvalidArgument;
    values_[id] = std::move(value);
    return kResultOk;
  }
  const Value* find(const char* id) const {
    if (!id) return nullptr;
    auto it = values_.find(id);
    return it == values_.end() ? nullptr : &it->second;
  }
  std::map<std::string, Value> values_;
};

// Owns one reference to its attribute list, made with the message and released with it.
// getAttributes() adds no reference, so a caller that keeps the list longer than the message must
// add its own.
class Message : public Counted<IMessage> {
 public:
  Message() : attributes_(new AttributeList) {}
  ~Message() override { attributes_->release(); }
  const char* getMessageID() override { return id_.c_str(); }
  void setMessageID(const char* id) override { id_ = id ? id : ""; }
  IAttributeList* getAttributes() override { return attributes_; }

 private:
  std::string id_;
  AttributeList* attributes_;
};

class HostApplication : public HostOwned<IHostApplication> {
 public:
  Result queryInterface(const char* iid, void** object) override { return answer(iid, object); }
  // The whole array is zeroed and at most 127 units are copied, so a name of any length ends with
  // a terminator.
  Result getName(String128 name) override {
    std::fill_n(name, 128, u'\0');
    std::copy_n(name_.begin(), std::min<size_t>(name_.size(), 127), name);
    return kResultOk;
  }
  void setName(const std::string& name) { name_ = utf8ToUtf16(name); }
  // Makes an object when the class id and the interface id both name the same one of the two kinds
  // offered. The caller takes over the new object's first reference. The output is cleared up
  // front, so a refusal leaves null there.
  Result createInstance(char* cid, char* iid, void** object) override {
    if (!object) return kInvalidArgument;
    *object = nullptr;
    if (IMessage::iid.matches(cid) && IMessage::iid.matches(iid)) {
      *object = static_cast<IMessage*>(new Message);
      return kResultOk;
    }
    if (IAttributeList::iid.matches(cid) && IAttributeList::iid.matches(iid)) {
      *object = static_cast<IAttributeList*>(new AttributeList);
      return kResultOk;
    }
    return kNoInterface;
  }

 private:
  std::u16string name_ = u"Tonalith test host";
};

// A run loop, as a Linux view finds through its frame and a plug-in through
// the host's context or component handler. Handlers and timers are held
// (add-ref'ed) while registered; a handler that unregisters from inside a
// call is not called again in the same turn. While it calls one, the thread
// is marked, so that the component handler knows what came from the loop;
// so is a thread while it is in the processor's process call.
thread_local bool inRunLoop = false;
// Both flags are per thread, so that a request made on another thread while this one is in the
// loop or in process is not taken for one of its calls.
thread_local bool inProcess = false;

class RunLoop : public HostOwned<IRunLoop> {
 public:
  ~RunLoop() {
    for (auto& h : handlers_) h.first->release();
    for (auto* t : timers_) t->release();
  }
  Result queryInterface(const char* iid, void** object) override { return answer(iid, object); }
  Result registerEventHandler(IEventHandler* handler, FileDescriptor fd) override {
    if (!handler || fd < 0) return kInvalidArgument;
    handler->addRef();
    handlers_.emplace_back(handler, fd);
    return kResultOk;
  }
  // Removes every entry of this handler, whatever its descriptor, and releases one reference for
  // each. unregisterTimer differs: it takes away one registration per call.
  Result unregisterEventHandler(IEventHandler* handler) override {
    bool found = false;
    for (auto it = handlers_.begin(); it != handlers_.end();) {
      if (it->first == handler) {
        it->first->release();
        it = handlers_.erase(it);
        found = true;
      } else {
        ++it;
      }
    }
    return found ? kResultOk : kInvalidArgument;
  }
  // The interval is ignored. Each registered timer fires once per pump(), so the pace depends on
  // how often pump() is called.
  Result registerTimer(ITimerHandler* handler, TimerInterval) override {
    if (!handler) return kInvalidArgument;
    handler->addRef();
    timers_.push_back(handler);
    return kResultOk;
  }
  Result unregisterTimer(ITimerHandler* handler) override {
    auto it = std::find(timers_.begin(), timers_.end(), handler);
    if (it == timers_.end()) return kInvalidArgument;
    (*it)->release();
    timers_.erase(it);
    return kResultOk;
  }

  void pump(int timeoutMs) {
#ifndef _WIN32
    std::vector<pollfd> fds;
    for (const auto& h : handlers_) fds.push_back(pollfd{h.second, POLLIN, 0});
    // With no descriptor registered there is no wait at all, whatever the timeout, and the timers
    // run at once.
    if (!fds.empty() && poll(fds.data(), fds.size(), timeoutMs) > 0) {
      // The copy keeps the order in which fds was built, so index i means the same entry in both
      // even when a callback changes handlers_. A handler registered during the turn is first
      // polled in the next one.
      const auto ready = handlers_;
      for (size_t i = 0; i < fds.size(); ++i) {
        // poll reports errors and hang-ups without being asked for them. They count as ready, so
        // that the handler gets to see that its descriptor has failed or closed.
        if (!(fds[i].revents & (POLLIN | POLLERR | POLLHUP))) continue;
        if (std::find(handlers_.begin(), handlers_.end(), ready[i]) != handlers_.end()) {
          inRunLoop = true;
          ready[i].first->onFDIsSet(ready[i].second);
          inRunLoop = false;
        }
      }
    }
#else
    (void)timeoutMs;
#endif
    // Iterates over a copy because onTimer may register or unregister timers, which would
    // invalidate iterators into timers_. A timer added here waits for the next turn.
    const auto due = timers_;
    for (auto* t : due) {
      if (std::find(timers_.begin(), timers_.end(), t) == timers_.end()) continue;
      inRunLoop = true;
      t->onTimer();
      inRunLoop = false;
    }
  }
  // Drops what is still registered without calling it (its owner is gone);
  // returns how many there were.
  int forget() {
    // release() would be a call into the handler as well, so the lists are emptied without it, and
    // the destructor then finds nothing left to release.
    const int left = static_cast<int>(timers_.size() + handlers_.size());
    timers_.clear();
    handlers_.clear();
    return left;
  }
  int timers() const { return static_cast<int>(timers_.size()); }
  int handlers() const { return static_cast<int>(handlers_.size()); }

 private:
  std::vector<std::pair<IEventHandler*, FileDescriptor>> handlers_;
  std::vector<ITimerHandler*> timers_;
};

// The host's context for one instance, with the host's name, which offers
// that instance's run loop when asked to.
class InstanceContext : public HostApplication {
 public:
  explicit InstanceContext(RunLoop& loop) : loop(loop) {}
  Result queryInterface(const char* iid, void** object) override {
    // The added reference is counted on the loop, the object handed out, not on this context.
    // While the offer is off the query goes on to the base class, which refuses it.
    if (object && IRunLoop::iid.matches(iid) && offersRunLoop) {
      *object = static_cast<IRunLoop*>(&loop);
      loop.addRef();
      return kResultOk;
    }
    return HostApplication::queryInterface(iid, object);
  }
  RunLoop& loop;
  bool offersRunLoop = false;
};

// Records what the plug-in reports and acts on none of it: a restart request is noted, not carried
// out. Calls may come from several threads, so each one takes the lock before it touches the log.
class ComponentHandler : public HostOwned<IComponentHandler> {
 public:
  explicit ComponentHandler(RunLoop& loop) : loop(loop) { makeRoom(); }
  // Room for the entries of a test's calls: logging them allocates nothing
  // in the plug-in's call (on its audio thread, say).
  void makeRoom() {
    // Beyond 256 entries the vectors grow as usual, and logging then does allocate inside the
    // plug-in's call.
    log.edits.reserve(256);
    log.restartThreads.reserve(256);
    log.restarts.reserve(256);
  }
  Result queryInterface(const char* iid, void** object) override {
    if (object && IRunLoop::iid.matches(iid) && offersRunLoop.load()) {
      *object = static_cast<IRunLoop*>(&loop);
      loop.addRef();
      return kResultOk;
    }
    return answer(iid, object);
  }
  Result beginEdit(ParamId id) override {
    std::lock_guard<std::mutex> hold(lock);
    ++log.begins;
    // Begin, perform and end share one list, which keeps their order across parameters. Only 'p'
    // entries carry a value; the other two store 0.
    log.edits.push_back({'b', id, 0});
    return kResultOk;
  }
  Result performEdit(ParamId id, ParamValue value) override {
    std::lock_guard<std::mutex> hold(lock);
    ++log.performs;
    log.edits.push_back({'p', id, value});
    return kResultOk;
  }
  Result endEdit(ParamId id) override {
    std::lock_guard<std::mutex> hold(lock);
    ++log.ends;
    log.edits.push_back({'e', id, 0});
    return kResultOk;
  }
  Result restartComponent(int32_t flags) override {
    std::lock_guard<std::mutex> hold(lock);
    // Flags pile up here until the log is cleared, while restarts keeps each request apart with
    // its thread and circumstances. The last field is true for a request made while the handler
    // was not connected, during the component's initialize for example.
    log.restartFlags |= flags;
    log.restartThreads.push_back(std::this_thread::get_id());
    log.restarts.push_back({flags, std::this_thread::get_id(), inRunLoop, inProcess, !connected});
    return kResultOk;
  }
  std::mutex lock;
  Vst3HandlerLog log;
  RunLoop& loop;
  std::atomic<bool> offersRunLoop{false};
  bool connected = false;  // guarded by lock
};

class ValueQueue : public HostOwned<IParamValueQueue> {
 public:
  explicit ValueQueue(ParamId id) : id_(id) {}
  Result queryInterface(const char* iid, void** object) override { return answer(iid, object); }
  ParamId getParameterId() override { return id_; }
  int32_t getPointCount() override { return static_cast<int32_t>(points_.size()); }
  Result getPoint(int32_t index, int32_t& offset, ParamValue& value) override {
    if (index < 0 || index >= getPointCount()) return kInvalidArgument;
    offset = points_[static_cast<size_t>(index)].first;
    value = points_[static_cast<size_t>(index)].second;
    return kResultOk;
  }
  // With points at offsets 0 and 64, a point at 32 goes before the 64 and gets index 1, so the
  // index of the 64 moves from 1 to 2. Indexes returned earlier can therefore go stale.
  Result addPoint(int32_t offset, ParamValue value, int32_t& index) override {
    // Points stay in the order of their offsets; one at an existing offset
    // replaces it.
    auto it =
        std::lower_bound(points_.begin(), points_.end(), offset, [](const auto& p, int32_t o) { return p.first < o; });
    if (it != points_.end() && it->first == offset) {
      it->second = value;
    } else {
      it = points_.insert(it, {offset, value});
    }
    index = static_cast<int32_t>(it - points_.begin());
    return kResultOk;
  }
  const std::vector<std::pair<int32_t, double>>& points() const { return points_; }

 private:
  ParamId id_;
  std::vector<std::pair<int32_t, double>> points_;
};

// The queues are held by pointer, so one handed to the plug-in stays where it is when more are
// added. clear() frees them all, which ends the life of those pointers at the next block.
class ParameterChanges : public HostOwned<IParameterChanges> {
 public:
  Result queryInterface(const char* iid, void** object) override { return answer(iid, object); }
  int32_t getParameterCount() override { return static_cast<int32_t>(queues_.size()); }
  IParamValueQueue* getParameterData(int32_t index) override {
    if (index < 0 || index >= getParameterCount()) return nullptr;
    return queues_[static_cast<size_t>(index)].get();
  }
  // There is one queue per parameter: asking again for an id returns the existing queue and its
  // index, and further points join it.
  IParamValueQueue* addParameterData(const ParamId& id, int32_t& index) override {
    for (size_t i = 0; i < queues_.size(); ++i) {
      if (queues_[i]->getParameterId() == id) {
        index = static_cast<int32_t>(i);
        return queues_[i].get();
      }
    }
    queues_.push_back(std::make_unique<ValueQueue>(id));
    index = static_cast<int32_t>(queues_.size() - 1);
    return queues_.back().get();
  }
  void clear() { queues_.clear(); }
  const std::vector<std::unique_ptr<ValueQueue>>& queues() const { return queues_; }

 private:
  std::vector<std::unique_ptr<ValueQueue>> queues_;
};

// One host application for the process: a factory keeps the context it was
// given until its own last release, which may come after every instance.
HostApplication& hostApplication() {
  static HostApplication application;
  return application;
}

// Asks for an interface and returns it with a reference that the caller must release. A null
// object, or one that refuses, gives null.
template <typename Interface>
Interface* query(FUnknown* object) {
  void* found = nullptr;
  if (!object || object->queryInterface(Interface::iid.data(), &found) != kResultOk) return nullptr;
  return static_cast<Interface*>(found);
}

}  // namespace

// ---- The module -------------------------------------------------------------

bool Vst3Module::load(const std::string& path) {
  // Starts from a clean state, so loading twice does not mix the classes of two modules.
  unload();
  const std::string binary = vst3BinaryOf(path);
  if (!module_.open(binary)) {
    error_ = binary + ": " + module_.error();
    return false;
  }
#ifdef _WIN32
  // A module without InitDll is accepted. entered_ stays false then, as it does after a refusal,
  // so unload() will not call ExitDll for an entry that did not happen.
  if (auto init = reinterpret_cast<InitDllProc>(module_.symbol("InitDll"))) {
    if (!init()) {
      error_ = "InitDll refused";
      unload();
      return false;
    }
    entered_ = true;
  }
#else
  // ModuleEntry receives the loader's handle. As on Windows, a module without the function still
  // loads, and entered_ records whether unload() owes it a ModuleExit.
  if (auto entry = reinterpret_cast<ModuleEntryProc>(module_.symbol("ModuleEntry"))) {
    if (!entry(module_.handle())) {
      // unload() leaves error_ alone, so the reason set before it reaches the caller. The failures
      // below rely on this too.
      error_ = "ModuleEntry refused";
      unload();
      return false;
    }
    entered_ = true;
  }
#endif
  auto getFactory = reinterpret_cast<GetFactoryProc>(module_.symbol("GetPluginFactory"));
  if (!getFactory) {
    error_ = "no GetPluginFactory in " + binary;
    unload();
    return false;
  }
  factory_ = getFactory();
  if (!factory_) {
    error_ = "GetPluginFactory returned null";
    unload();
    return false;
  }
  if (factory_->getFactoryInfo(&factoryInfo_) != kResultOk) factoryInfo_ = PFactoryInfo{};
  // Null when the factory offers just the first interface version; the classes then carry only
  // what PClassInfo holds, and hasInfo2 is not set.
  IPluginFactory2* second = query<IPluginFactory2>(factory_);
  const int32_t count = factory_->countClasses();
  for (int32_t i = 0; i < count; ++i) {
    PClassInfo info{};
    // A class whose info is refused is left out, so a position in classes_ need not equal the
    // factory's index.
    if (factory_->getClassInfo(i, &info) != kResultOk) continue;
    Vst3Class c;
    c.cid = ClassId::from(info.cid);
    c.cardinality = info.cardinality;
    c.category = fixedText(info.category, sizeof info.category);
    c.name = fixedText(info.name, sizeof info.name);
    PClassInfo2 info2{};
    if (second && second->getClassInfo2(i, &info2) == kResultOk) {
      c.hasInfo2 = true;
      c.classFlags = info2.classFlags;
      c.subCategories = fixedText(info2.subCategories, sizeof info2.subCategories);
      c.vendor = fixedText(info2.vendor, sizeof info2.vendor);
      c.version = fixedText(info2.version, sizeof info2.version);
      c.sdkVersion = fixedText(info2.sdkVersion, sizeof info2.sdkVersion);
    }
    classes_.push_back(std::move(c));
  }
  if (second) second->release();
  return true;
}

// The factory goes first and the exit function next, both while the module is still open, since
// each runs code inside it. Everything is reset on the way, so a second call, or one after a load
// that failed half-way, does no harm.
void Vst3Module::unload() {
  if (factory_) factory_->release();
  factory_ = nullptr;
  if (entered_) {
#ifdef _WIN32
    if (auto exit = reinterpret_cast<ExitDllProc>(module_.symbol("ExitDll"))) exit();
#else
    if (auto exit = reinterpret_cast<ModuleExitProc>(module_.symbol("ModuleExit"))) exit();
#endif
  }
  entered_ = false;
  classes_.clear();
  module_.close();
}

// The pointer leads into classes_ and holds until the next load or unload. Null means that no
// class has this category.
const Vst3Class* Vst3Module::firstOfCategory(const char* category) const {
  for (const auto& c : classes_)
    if (c.category == category) return &c;
  return nullptr;
}

// ---- The stream -------------------------------------------------------------

Result MemoryStream::queryInterface(const char* iid, void** object) {
  if (!object) return kInvalidArgument;
  if (FUnknown::iid.matches(iid) || IBStream::iid.matches(iid)) {
    *object = static_cast<IBStream*>(this);
    addRef();
    return kResultOk;
  }
  *object = nullptr;
  return kNoInterface;
}

// Reaching the end is not an error: with 10 bytes and the position at 8, asking for 4 copies 2 and
// still succeeds, so the caller must look at bytesRead. After a seek past the end the remainder is
// negative and the clamp makes it 0.
Result MemoryStream::read(void* buffer, int32_t bytes, int32_t* bytesRead) {
  if (bytes < 0 || (!buffer && bytes > 0)) return kInvalidArgument;
  const int64_t left = static_cast<int64_t>(bytes_.size()) - position_;
  const int32_t n = static_cast<int32_t>(std::clamp<int64_t>(left, 0, bytes));
  if (n > 0) std::memcpy(buffer, bytes_.data() + position_, static_cast<size_t>(n));
  position_ += n;
  if (bytesRead) *bytesRead = n;
  return kResultOk;
}

// Overwrites from the position on and grows the data when needed. After a seek past the end the
// gap is filled with zeros: 10 bytes, position 12 and a write of 4 give 16 bytes, with 10 and 11
// zero.
Result MemoryStream::write(void* buffer, int32_t bytes, int32_t* bytesWritten) {
  if (bytes < 0 || (!buffer && bytes > 0)) return kInvalidArgument;
  const size_t end = static_cast<size_t>(position_) + static_cast<size_t>(bytes);
  if (end > bytes_.size()) bytes_.resize(end);
  if (bytes > 0) std::memcpy(bytes_.data() + position_, buffer, static_cast<size_t>(bytes));
  position_ = static_cast<int64_t>(end);
  if (bytesWritten) *bytesWritten = bytes;
  return kResultOk;
}

// A target past the end is allowed and does not change the size. One before the start, or an
// unknown origin, is refused and the position stays as it was.
Result MemoryStream::seek(int64_t position, int32_t origin, int64_t* result) {
  int64_t base = 0;
  if (origin == kSeekCurrent)
    base = position_;
  else if (origin == kSeekEnd)
    base = static_cast<int64_t>(bytes_.size());
  else if (origin != kSeekSet)
    return kInvalidArgument;
  const int64_t target = base + position;
  if (target < 0) return kInvalidArgument;
  position_ = target;
  if (result) *result = position_;
  return kResultOk;
}

Result MemoryStream::tell(int64_t* position) {
  if (!position) return kInvalidArgument;
  *position = position_;
  return kResultOk;
}

// ---- The instance -----------------------------------------------------------

struct Vst3Instance::HostObjects {
  // Declared first because the handler and the context below keep references to it; members are
  // destroyed in reverse order, so it outlives both.
  RunLoop runLoop;
  ComponentHandler handler{runLoop};
  InstanceContext context{runLoop};
  Vst3RunLoopOffer offer = Vst3RunLoopOffer::none;
  ParameterChanges inputChanges;
  ParameterChanges outputChanges;
  ProcessContext processContext{};
  std::vector<std::vector<float>> scratch;  // silent channels of buses beyond the main ones
};

// The host objects belong to this object and not to one plug-in instance, so the handler's log and
// the run-loop offer carry over from one create() to the next.
Vst3Instance::Vst3Instance() : host_(std::make_unique<HostObjects>()) {}

Vst3Instance::~Vst3Instance() { destroy(); }

// Builds the instance in the order the interfaces need: host context for the factory, component,
// processor, controller, connection, handler, and last the component's state for a separate
// controller. On failure error() gives the reason and what was made so far is released again.
bool Vst3Instance::create(const Vst3Module& module, const ClassId& cid) {
  destroy();
  IPluginFactory* factory = module.factory();
  if (!factory) {
    error_ = "no module loaded";
    return false;
  }
  // Comes before createInstance, so that the context is there when the factory makes its first
  // object. Factories without this interface go without.
  if (auto* third = query<IPluginFactory3>(factory)) {
    third->setHostContext(&hostApplication());
    third->release();
  }
  void* object = nullptr;
  if (factory->createInstance(cid.data(), IComponent::iid.data(), &object) != kResultOk || !object) {
    error_ = "the factory made no component";
    return false;
  }
  component_ = static_cast<IComponent*>(object);
  host_->context.offersRunLoop = host_->offer == Vst3RunLoopOffer::context;
  FUnknown* context = &host_->context;
  if (component_->initialize(context) != kResultOk) {
    error_ = "the component refused to initialise";
    // Released by hand: destroy() would call terminate() on a component that never initialised.
    component_->release();
    component_ = nullptr;
    return false;
  }
  processor_ = query<IAudioProcessor>(component_);
  if (!processor_) {
    error_ = "the component has no audio processor";
    destroy();
    return false;
  }
  // A plug-in in one piece answers for its controller itself. This is then a second reference to
  // the same object, and separate_ stays false so that it is not initialised or terminated twice.
  // Otherwise the component names a controller class for the factory to make.
  controller_ = query<IEditController>(component_);
  if (!controller_) {
    char controllerId[16] = {};
    if (component_->getControllerClassId(controllerId) != kResultOk) {
      error_ = "the component has neither a controller nor a controller class";
      destroy();
      return false;
    }
    object = nullptr;
    if (factory->createInstance(controllerId, IEditController::iid.data(), &object) != kResultOk || !object) {
      error_ = "the factory made no controller";
      destroy();
      return false;
    }
    controller_ = static_cast<IEditController*>(object);
    separate_ = true;
    if (controller_->initialize(context) != kResultOk) {
      error_ = "the controller refused to initialise";
      // Cleared here so that destroy() neither terminates a controller that never initialised nor
      // releases it a second time.
      controller_->release();
      controller_ = nullptr;
      destroy();
      return false;
    }
    // Each query adds a reference that destroy() gives back. The two halves are joined directly,
    // and only when both offer a connection point.
    componentPoint_ = query<IConnectionPoint>(component_);
    controllerPoint_ = query<IConnectionPoint>(controller_);
    if (componentPoint_ && controllerPoint_) {
      componentPoint_->connect(controllerPoint_);
      controllerPoint_->connect(componentPoint_);
    }
  }
  {
    // Set before the handler is passed on, so a restart request made from inside
    // setComponentHandler already counts as connected.
    std::lock_guard<std::mutex> hold(host_->handler.lock);
    host_->handler.connected = true;
  }
  controller_->setComponentHandler(&host_->handler);
  if (separate_) {
    MemoryStream state;
    if (component_->getState(&state) == kResultOk) {
      // getState leaves the position at the end of what it wrote; without the rewind the
      // controller would read nothing.
      state.rewind();
      controller_->setComponentState(&state);
    }
  }
  return true;
}

// Takes apart in roughly the reverse order what create() made. Every step tests its own pointer or
// flag, so this also serves an instance that was only half built, and a second call finds nothing
// to do.
void Vst3Instance::destroy() {
  stop();
  if (componentPoint_ && controllerPoint_) {
    componentPoint_->disconnect(controllerPoint_);
    controllerPoint_->disconnect(componentPoint_);
  }
  if (componentPoint_) componentPoint_->release();
  if (controllerPoint_) controllerPoint_->release();
  componentPoint_ = controllerPoint_ = nullptr;
  if (controller_) {
    controller_->setComponentHandler(nullptr);
    {
      // From here on a request counts as made without a connection, including one that the plug-in
      // still sends from inside terminate().
      std::lock_guard<std::mutex> hold(host_->handler.lock);
      host_->handler.connected = false;
    }
    // When both roles share one object, the component's terminate() below is the only one it gets.
    if (separate_) controller_->terminate();
    controller_->release();
  }
  controller_ = nullptr;
  if (processor_) processor_->release();
  processor_ = nullptr;
  if (component_) {
    component_->terminate();
    // Nothing of the plug-in's may stay in the run loop once it is terminated.
    leftInRunLoop_ += host_->runLoop.forget();
    component_->release();
  }
  component_ = nullptr;
  separate_ = false;
}

// The handler's answer changes at once. The context's is copied from offer in create(), just
// before initialize, so that choice takes effect with the next instance.
void Vst3Instance::offerRunLoop(Vst3RunLoopOffer where) {
  host_->offer = where;
  host_->handler.offersRunLoop.store(where == Vst3RunLoopOffer::handler);
}

// Renames this instance's context only; the process-wide application that factories receive keeps
// its default name.
void Vst3Instance::setHostName(const std::string& name) { host_->context.setName(name); }

// A timeout of 0 means that ready descriptors are served without waiting for others.
void Vst3Instance::pumpRunLoop() { host_->runLoop.pump(0); }

bool Vst3Instance::pumpMessages(int timeoutMs) {
#ifdef _WIN32
  // Negative timeouts are raised to 0, because -1 cast to DWORD would be INFINITE. Running out of
  // time is not a failure; the false on other systems says that there is no message queue to pump.
  if (MsgWaitForMultipleObjects(0, nullptr, FALSE, static_cast<DWORD>(std::max(0, timeoutMs)), QS_ALLINPUT) ==
      WAIT_TIMEOUT)
    return true;
  MSG message;
  while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
    TranslateMessage(&message);
    // The plug-in's window procedures run inside DispatchMessageW, so a restart request made there
    // is logged as coming from the run loop.
    inRunLoop = true;
    DispatchMessageW(&message);
    inRunLoop = false;
  }
  return true;
#else
  (void)timeoutMs;
  return false;
#endif
}

int Vst3Instance::runLoopTimers() const { return host_->runLoop.timers(); }

// Empty without an instance. A bus whose info is refused is left out.
std::vector<BusInfo> Vst3Instance::audioBuses(int32_t direction) const {
  std::vector<BusInfo> buses;
  if (!component_) return buses;
  const int32_t count = component_->getBusCount(kAudio, direction);
  for (int32_t i = 0; i < count; ++i) {
    BusInfo info{};
    if (component_->getBusInfo(kAudio, direction, i, info) == kResultOk) buses.push_back(info);
  }
  return buses;
}

// The order matters: arrangements and set-up are given while the component is inactive, then come
// the buses, setActive and setProcessing. A running instance is therefore stopped first, which
// also allows a restart with another rate or block size.
bool Vst3Instance::start(double rate, int32_t maxBlock) {
  if (!processor_) {
    error_ = "no instance";
    return false;
  }
  stop();
  std::vector<SpeakerArrangement> ins, outs;
  for (int32_t direction : {kInput, kOutput}) {
    const int32_t count = component_->getBusCount(kAudio, direction);
    for (int32_t i = 0; i < count; ++i) {
      SpeakerArrangement arrangement = 0;
      processor_->getBusArrangement(direction, i, arrangement);
      (direction == kInput ? ins : outs).push_back(arrangement);
    }
  }
  // Proposes exactly the arrangements the plug-in just reported, so nothing should change. The
  // answer is not looked at, and a plug-in that refuses keeps its own.
  processor_->setBusArrangements(ins.data(), static_cast<int32_t>(ins.size()), outs.data(),
                                 static_cast<int32_t>(outs.size()));
  if (processor_->canProcessSampleSize(kSample32) != kResultOk) {
    error_ = "the processor cannot process 32-bit floats";
    return false;
  }
  ProcessSetup setup{kRealtime, kSample32, maxBlock, rate};
  if (processor_->setupProcessing(setup) != kResultOk) {
    error_ = "setupProcessing refused";
    return false;
  }
  // Activates the first bus of each direction, the one that carries the caller's channels. The
  // others are not activated, yet process() still gives them buffers.
  for (int32_t direction : {kInput, kOutput})
    if (component_->getBusCount(kAudio, direction) > 0) component_->activateBus(kAudio, direction, 0, 1);
  if (component_->setActive(1) != kResultOk) {
    error_ = "setActive refused";
    return false;
  }
  // Set before setProcessing is tried, so that stop() deactivates the component again if that is
  // refused.
  active_ = true;
  // Some hosts ignore the answer of setProcessing; a plug-in may say "not
  // implemented" and still process.
  const Result r = processor_->setProcessing(1);
  if (r != kResultOk && r != kNotImplemented) {
    error_ = "setProcessing refused";
    stop();
    return false;
  }
  processing_ = true;
  maxBlock_ = maxBlock;
  // A fresh context starts the project time over. Tempo and time signature come with their valid
  // flags, without which a plug-in would have to ignore the two fields.
  host_->processContext = ProcessContext{};
  host_->processContext.sampleRate = rate;
  host_->processContext.tempo = 120;
  host_->processContext.timeSigNumerator = 4;
  host_->processContext.timeSigDenominator = 4;
  host_->processContext.state = ProcessContext::kTempoValid | ProcessContext::kTimeSigValid;
  return true;
}

// Undoes start() in reverse: processing ends before the component is deactivated. The flags make a
// repeated call harmless.
void Vst3Instance::stop() {
  if (processing_ && processor_) processor_->setProcessing(0);
  processing_ = false;
  if (active_ && component_) component_->setActive(0);
  active_ = false;
}

bool Vst3Instance::process(const std::vector<std::vector<float>>& in, std::vector<std::vector<float>>& out,
                           int32_t frames, const std::vector<Vst3Change>& changes) {
  if (!processing_) {
    error_ = "process before start";
    return false;
  }
  // The plug-in was promised blocks of at most maxBlock in its set-up. After start(rate, 512), 0
  // to 512 frames are accepted and 513 is refused.
  if (frames < 0 || frames > maxBlock_) {
    error_ = "block larger than the set-up's";
    return false;
  }
  const auto inBuses = audioBuses(kInput);
  const auto outBuses = audioBuses(kOutput);
  // Every bus gets buffers; the main ones carry the caller's channels, the
  // others silence.
  auto& scratch = host_->scratch;
  scratch.clear();
  size_t scratchCount = 0;
  // Counts the channels of all buses, the most that could need a silent buffer, so nextScratch
  // cannot run past the end. A stereo input, a mono side-chain and a stereo output make 5, of
  // which one is used when the caller supplies both input channels. A negative channel count adds
  // nothing.
  for (const auto& b : inBuses) scratchCount += static_cast<size_t>(std::max(0, b.channelCount));
  for (const auto& b : outBuses) scratchCount += static_cast<size_t>(std::max(0, b.channelCount));
  scratch.assign(scratchCount, std::vector<float>(static_cast<size_t>(frames), 0.0f));
  size_t nextScratch = 0;

  // The output is cleared before the call, so channels the plug-in does not write are silent.
  // Without an output bus the caller's vector keeps what it held.
  if (!outBuses.empty())
    out.assign(static_cast<size_t>(std::max(0, outBuses[0].channelCount)),
               std::vector<float>(static_cast<size_t>(frames), 0.0f));
  // Holds the arrays of channel pointers that the bus buffers refer to, so it has to live until
  // the plug-in's process call returns.
  std::vector<std::vector<float*>> pointers;
  pointers.reserve(inBuses.size() + outBuses.size());
  std::vector<AudioBusBuffers> inputs, outputs;
  auto makeBus = [&](const BusInfo& bus, std::vector<std::vector<float>>* mainChannels, bool isMain) {
    std::vector<float*> channels;
    for (int32_t c = 0; c < bus.channelCount; ++c) {
      const size_t ch = static_cast<size_t>(c);
      // A caller's channel is used if it exists and has enough frames; otherwise a silent one
      // takes its place. A mono input to a stereo bus thus gives sound on channel 0 and silence on
      // channel 1.
      if (isMain && mainChannels && ch < mainChannels->size() &&
          (*mainChannels)[ch].size() >= static_cast<size_t>(frames))
        channels.push_back((*mainChannels)[ch].data());
      else
        channels.push_back(scratch[nextScratch++].data());
    }
    pointers.push_back(std::move(channels));
    AudioBusBuffers buffers{};
    buffers.numChannels = bus.channelCount;
    buffers.channelBuffers32 = pointers.back().data();
    return buffers;
  };
  // The input is copied: a plug-in may process in place.
  std::vector<std::vector<float>> input = in;
  for (size_t i = 0; i < inBuses.size(); ++i) inputs.push_back(makeBus(inBuses[i], &input, i == 0));
  for (size_t i = 0; i < outBuses.size(); ++i) outputs.push_back(makeBus(outBuses[i], &out, i == 0));

  host_->inputChanges.clear();
  host_->outputChanges.clear();
  // Several changes to one parameter gather in one queue, which sorts them by offset, so the list
  // may come in any order. Two at the same offset leave the later one.
  for (const auto& change : changes) {
    int32_t index = 0;
    IParamValueQueue* queue = host_->inputChanges.addParameterData(change.id, index);
    queue->addPoint(change.offset, change.normalized, index);
  }
  ProcessData data{};
  data.processMode = kRealtime;
  data.symbolicSampleSize = kSample32;
  data.numSamples = frames;
  data.numInputs = static_cast<int32_t>(inputs.size());
  data.numOutputs = static_cast<int32_t>(outputs.size());
  data.inputs = inputs.empty() ? nullptr : inputs.data();
  data.outputs = outputs.empty() ? nullptr : outputs.data();
  data.inputParameterChanges = &host_->inputChanges;
  data.outputParameterChanges = &host_->outputChanges;
  data.processContext = &host_->processContext;
  inProcess = true;
  const Result r = processor_->process(data);
  inProcess = false;
  // The clock moves on even when the plug-in reports a failure. Blocks of 512 start at 0, 512,
  // 1024 and so on.
  host_->processContext.projectTimeSamples += frames;
  if (r != kResultOk) {
    error_ = "process failed";
    return false;
  }
  // The controller hears what the processor was sent, and what it sent back.
  if (separate_ && controller_) {
    // A controller holds one value per parameter without a time, so only the last point counts;
    // the queue is sorted by offset, which makes back() the latest.
    for (const auto& queue : host_->inputChanges.queues())
      if (!queue->points().empty())
        controller_->setParamNormalized(queue->getParameterId(), queue->points().back().second);
  }
  // What came out goes to a controller of either kind. One that is the component itself was left
  // out above, since it received the inputs in process already.
  if (controller_) {
    for (const auto& queue : host_->outputChanges.queues())
      if (!queue->points().empty())
        controller_->setParamNormalized(queue->getParameterId(), queue->points().back().second);
  }
  return true;
}

std::vector<Vst3Parameter> Vst3Instance::parameters() const {
  std::vector<Vst3Parameter> list;
  if (!controller_) return list;
  const int32_t count = controller_->getParameterCount();
  for (int32_t i = 0; i < count; ++i) {
    ParameterInfo info{};
    // Parameters whose info is refused are left out, so use the id and not the position in the
    // list to name one.
    if (controller_->getParameterInfo(i, info) != kResultOk) continue;
    Vst3Parameter p;
    p.id = info.id;
    p.title = utf16ToUtf8(info.title, 128);
    p.shortTitle = utf16ToUtf8(info.shortTitle, 128);
    p.units = utf16ToUtf8(info.units, 128);
    p.stepCount = info.stepCount;
    p.defaultNormalized = info.defaultNormalizedValue;
    p.flags = info.flags;
    list.push_back(std::move(p));
  }
  return list;
}

// Empty when there is no controller or the plug-in refuses, which the caller cannot tell from a
// text that is empty.
std::string Vst3Instance::valueText(ParamId id, double normalized) const {
  if (!controller_) return {};
  String128 text{};
  if (controller_->getParamStringByValue(id, normalized, text) != kResultOk) return {};
  return utf16ToUtf8(text, 128);
}

bool Vst3Instance::valueFromText(ParamId id, const std::string& text, double* normalized) const {
  if (!controller_ || !normalized) return false;
  // The plug-in gets a pointer without a length, so it depends on the terminator that data()
  // includes.
  std::u16string wide = utf8ToUtf16(text);
  return controller_->getParamValueByString(id, wide.data(), *normalized) == kResultOk;
}

// 0 stands both for a parameter at its lowest value and for no controller at all.
double Vst3Instance::normalized(ParamId id) const { return controller_ ? controller_->getParamNormalized(id) : 0; }

double Vst3Instance::toPlain(ParamId id, double normalized) const {
  return controller_ ? controller_->normalizedParamToPlain(id, normalized) : 0;
}

uint32_t Vst3Instance::latency() const { return processor_ ? processor_->getLatencySamples() : 0; }

// Either pointer may be null when that half is not wanted. The controller's bytes come back empty
// when it is the same object as the component, and also when its getState fails, which does not
// count as a failure here.
bool Vst3Instance::saveState(std::vector<uint8_t>* component, std::vector<uint8_t>* controller) const {
  if (!component_) return false;
  MemoryStream ours;
  if (component_->getState(&ours) != kResultOk) {
    error_ = "the component's getState failed";
    return false;
  }
  if (component) *component = ours.bytes();
  if (controller) {
    controller->clear();
    if (separate_ && controller_) {
      MemoryStream theirs;
      if (controller_->getState(&theirs) == kResultOk) *controller = theirs.bytes();
    }
  }
  return true;
}

// The component comes first, then a separate controller hears the component's state and last its
// own. Without the middle step it would go on showing the old values. The answer to the
// controller's own setState is not checked.
bool Vst3Instance::loadState(const std::vector<uint8_t>& component, const std::vector<uint8_t>& controller) {
  if (!component_) return false;
  MemoryStream ours(component);
  if (component_->setState(&ours) != kResultOk) {
    error_ = "the component's setState failed";
    return false;
  }
  if (separate_ && controller_) {
    // A second stream over the same bytes, because the component's reading has moved the position
    // of the first.
    MemoryStream again(component);
    if (controller_->setComponentState(&again) != kResultOk) {
      error_ = "the controller's setComponentState failed";
      return false;
    }
    if (!controller.empty()) {
      MemoryStream theirs(controller);
      controller_->setState(&theirs);
    }
  }
  return true;
}

Vst3HandlerLog Vst3Instance::handlerLog() const {
  // The log is copied under the lock, so the caller can read its copy while the plug-in's threads
  // go on logging.
  std::lock_guard<std::mutex> hold(host_->handler.lock);
  return host_->handler.log;
}

void Vst3Instance::clearHandlerLog() {
  std::lock_guard<std::mutex> hold(host_->handler.lock);
  host_->handler.log = Vst3HandlerLog{};
  // Assigning an empty log gives up the reserved room, so it is reserved again before the lock
  // lets the next entry in.
  host_->handler.makeRoom();
}

// ---- The editor -------------------------------------------------------------

// The frame answers for the run loop too, as hosts' frames do on Linux.
struct Vst3Editor::Frame : HostOwned<IPlugFrame> {
  Result queryInterface(const char* iid, void** object) override {
#ifndef _WIN32
    if (object && IRunLoop::iid.matches(iid)) {
      *object = static_cast<IRunLoop*>(&runLoop);
      runLoop.addRef();
      return kResultOk;
    }
#endif
    return answer(iid, object);
  }
  Result resizeView(IPlugView* view, ViewRect* rect) override {
    if (!view || !rect) return kInvalidArgument;
    // Noted before onSize is called, so a further request made from inside onSize lands after this
    // one.
    requests.push_back(*rect);
    // The host gives the view the size it asked for.
    return view->onSize(rect);
  }
  // Separate from the instance's loop: what a view registers through its frame runs in
  // Vst3Editor::pump(), not in pumpRunLoop().
  RunLoop runLoop;
  std::vector<ViewRect> requests;
};

// The frame lives as long as this object, so the resize requests of several open() calls add up in
// one list.
Vst3Editor::Vst3Editor() : frame_(std::make_unique<Frame>()) {}

Vst3Editor::~Vst3Editor() { close(); }

bool Vst3Editor::open(const Vst3Instance& instance, uintptr_t parent) {
  close();
  if (!instance.controller()) {
    error_ = "no instance";
    return false;
  }
  view_ = instance.controller()->createView(kEditorView);
  if (!view_) {
    error_ = "the controller has no editor view";
    return false;
  }
#ifdef _WIN32
  const char* type = kPlatformTypeHwnd;
#else
  const char* type = kPlatformTypeX11;
#endif
  if (view_->isPlatformTypeSupported(type) != kResultOk) {
    error_ = std::string("the view does not support ") + type;
    close();
    return false;
  }
  // The frame has to be there before attached(), since a Linux view looks for its run loop through
  // it while it attaches.
  view_->setFrame(frame_.get());
  if (view_->attached(reinterpret_cast<void*>(parent), type) != kResultOk) {
    error_ = "attached() failed";
    // The view did not attach, so it is let go without a call to removed().
    view_->setFrame(nullptr);
    view_->release();
    view_ = nullptr;
    return false;
  }
  return true;
}

void Vst3Editor::close() {
  if (!view_) return;
  // removed() comes while the frame is still set, so that the view can unregister its timers and
  // handlers from the run loop.
  view_->removed();
  view_->setFrame(nullptr);
  view_->release();
  view_ = nullptr;
}

bool Vst3Editor::size(ViewRect* rect) const { return view_ && rect && view_->getSize(rect) == kResultOk; }

bool Vst3Editor::canResize() const { return view_ && view_->canResize() == kResultTrue; }

bool Vst3Editor::resize(ViewRect* rect) {
  if (!view_ || !rect) return false;
  // The view may change the rectangle to a size it accepts. The changed one is then set, and the
  // caller finds it in rect.
  view_->checkSizeConstraint(rect);
  return view_->onSize(rect) == kResultOk;
}

// False when no view is open, since query() takes null, and when the view does not offer the scale
// interface.
bool Vst3Editor::setScale(float factor) {
  auto* scaling = query<IPlugViewContentScaleSupport>(view_);
  if (!scaling) return false;
  const bool ok = scaling->setContentScaleFactor(factor) == kResultOk;
  scaling->release();
  return ok;
}

// Must be called repeatedly while an editor is open: on Linux its timers and descriptors are
// served nowhere else.
void Vst3Editor::pump(int timeoutMs) { frame_->runLoop.pump(timeoutMs); }
int Vst3Editor::timerCount() const { return frame_->runLoop.timers(); }
int Vst3Editor::handlerCount() const { return frame_->runLoop.handlers(); }
const std::vector<ViewRect>& Vst3Editor::resizeRequests() const { return frame_->requests; }

}  // namespace formathost
