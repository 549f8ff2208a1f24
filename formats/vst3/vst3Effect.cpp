#include "formats/vst3/vst3Effect.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>
#include <new>

#include "engine/brParameterDescriptors.h"
#include "engine/brPlugParam.h"
#include "ui/editor/brEQeditor.h"

using namespace vst3;

namespace {

// What the host sees: every engine parameter but the empty band slots, in
// index order, then the bypass.
constexpr int32_t kBypassIndex = -1;
constexpr int32_t kProgramIndex = -2;
struct exposedParam {
  ParamId id;
  int32_t index;
};

struct paramTable {
  std::vector<exposedParam> list;
  std::vector<exposedParam> byId;
  paramTable() {
    for (int32_t i = 0; i < kNumParams; ++i)
      if (const brParameterDescriptor* d = parameterDescriptor(i); d && !d->unused())
        list.push_back({vst3ParamIdOf(d->id.c_str()), i});
    list.push_back({vst3ParamIdOf(kVst3ProgramId), kProgramIndex});
    list.push_back({vst3ParamIdOf(kVst3BypassId), kBypassIndex});
    byId = list;
    std::sort(byId.begin(), byId.end(), [](const exposedParam& a, const exposedParam& b) { return a.id < b.id; });
  }
};

const paramTable& params() {
  static const paramTable table;
  return table;
}

// The engine index of a VST3 id (kBypassIndex, kProgramIndex for ours); false for an id of none.
bool indexOf(ParamId id, int32_t* index) {
  const auto& byId = params().byId;
  const auto it =
      std::lower_bound(byId.begin(), byId.end(), id, [](const exposedParam& p, ParamId i) { return p.id < i; });
  if (it == byId.end() || it->id != id) return false;
  *index = it->index;
  return true;
}

ParamId idOf(int32_t index) {
  const brParameterDescriptor* d = parameterDescriptor(index);
  return d ? vst3ParamIdOf(d->id.c_str()) : 0;
}

// Texts between the host's UTF-16 and our ASCII (every name, unit and choice
// is ASCII; anything else becomes '?').
void toHost(Char16* to, const char* from, size_t capacity) {
  size_t i = 0;
  for (; from && from[i] && i + 1 < capacity; ++i) {
    const auto c = static_cast<unsigned char>(from[i]);
    to[i] = c < 0x80 ? static_cast<Char16>(c) : u'?';
  }
  to[i] = 0;
}

void fromHost(char* to, const Char16* from, size_t capacity) {
  size_t i = 0;
  for (; from[i] && i + 1 < capacity; ++i) to[i] = from[i] < 0x80 ? static_cast<char>(from[i]) : '?';
  to[i] = 0;
}

// A stored setting is at most this long (a bank is 21376 bytes).
constexpr int32_t kMaxStateBytes = 1 << 20;

bool isStereo(const SpeakerArrangement* list, int32_t count) { return count == 1 && list && list[0] == kStereo; }

// Ardour and Mixbus, by the name their host context gives (every build of
// theirs gives its program's name).
bool hostIsArdour(FUnknown* context) {
  void* found = nullptr;
  if (!context || context->queryInterface(IHostApplication::iid.data(), &found) != kResultOk || !found) return false;
  auto* host = static_cast<IHostApplication*>(found);
  String128 name{};
  const bool named = host->getName(name) == kResultOk;
  host->release();
  if (!named) return false;
  name[127] = 0;
  char text[128];
  fromHost(text, name, sizeof text);
  for (char* c = text; *c; ++c) *c = static_cast<char>(toupper(static_cast<unsigned char>(*c)));
  return strstr(text, "ARDOUR") || strstr(text, "MIXBUS");
}

}  // namespace

vst3Effect::vst3Effect() {
  engine.startTellingHost();
  editor = new brEQeditor(&link);
  engine.setListener(editor);
}

vst3Effect::~vst3Effect() {
  stopMessageTimer();
  stopAnnouncer();
  // The editor first: closing it still talks to the engine.
  engine.setListener(nullptr);
  delete editor;
  if (auto* h = handler.exchange(nullptr)) h->release();
}

Result vst3Effect::queryInterface(const char* iid, void** object) {
  if (!object) return kInvalidArgument;
  *object = nullptr;
  if (FUnknown::iid.matches(iid) || IPluginBase::iid.matches(iid) || IComponent::iid.matches(iid))
    *object = static_cast<IComponent*>(this);
  else if (IAudioProcessor::iid.matches(iid))
    *object = static_cast<IAudioProcessor*>(this);
  else if (IEditController::iid.matches(iid))
    *object = static_cast<IEditController*>(this);
  else if (IUnitInfo::iid.matches(iid))
    *object = static_cast<IUnitInfo*>(this);
  if (!*object) return kNoInterface;
  addRef();
  return kResultOk;
}

uint32_t vst3Effect::release() {
  const uint32_t left = --references;
  if (left == 0) delete this;
  return left;
}

Result vst3Effect::initialize(FUnknown* context) {
  terminated.store(false);
  initializeThread.store(osThreadId());
  startAnnouncer(context, kContextLoop);
  chooseAnnouncer(context);
  return kResultOk;
}

Result vst3Effect::terminate() {
  terminated.store(true);
  waitForProcessAsker();
  latencyFromProcess.store(false);
  stopMessageTimer();
  stopAnnouncer();
  setComponentHandler(nullptr);
  return kResultOk;
}

// One object: there is no controller class to make.
Result vst3Effect::getControllerClassId(char*) { return kResultFalse; }

int32_t vst3Effect::getBusCount(int32_t mediaType, int32_t direction) {
  return mediaType == kAudio && (direction == kInput || direction == kOutput) ? 1 : 0;
}

Result vst3Effect::getBusInfo(int32_t mediaType, int32_t direction, int32_t index, BusInfo& info) {
  if (getBusCount(mediaType, direction) <= index || index < 0) return kInvalidArgument;
  info = BusInfo{};
  info.mediaType = kAudio;
  info.direction = direction;
  info.channelCount = 2;
  toHost(info.name, direction == kInput ? "Input" : "Output", 128);
  info.busType = kMain;
  info.flags = kDefaultActive;
  return kResultOk;
}

Result vst3Effect::activateBus(int32_t mediaType, int32_t direction, int32_t index, Bool) {
  return getBusCount(mediaType, direction) > index && index >= 0 ? kResultOk : kInvalidArgument;
}

Result vst3Effect::setActive(Bool state) {
  applyPendingProgram();
  if (state) {
    engine.resume();
    bypassMix = bypassed.load(std::memory_order_relaxed);
    for (auto& line : dry) std::fill(line.begin(), line.end(), 0.0);
  } else {
    engine.suspend();
  }
  return kResultOk;
}

Result vst3Effect::saveRecord(IBStream* state) {
  applyPendingProgram();
  if (!state) return kInvalidArgument;
  void* data = nullptr;
  const int32_t size = engine.getChunk(&data, true);
  int32_t written = 0;
  if (size <= 0 || !data || state->write(data, size, &written) != kResultOk || written != size) return kResultFalse;
  return kResultOk;
}

Result vst3Effect::loadRecord(IBStream* state) {
  applyPendingProgram();
  if (!state) return kInvalidArgument;
  // The whole stream: a record of a newer version may be longer than ours.
  std::vector<unsigned char> bytes;
  unsigned char piece[4096];
  for (int32_t got = 0;; bytes.insert(bytes.end(), piece, piece + got)) {
    got = 0;
    if (state->read(piece, sizeof piece, &got) != kResultOk || got <= 0) break;
    if (got > static_cast<int32_t>(sizeof piece) || static_cast<int32_t>(bytes.size()) + got > kMaxStateBytes)
      return kResultFalse;
  }
  return engine.setState(bytes.data(), bytes.size(), true) ? kResultOk : kResultFalse;
}

// The same object has loaded it as the component.
Result vst3Effect::setComponentState(IBStream* state) { return state ? kResultOk : kInvalidArgument; }

Result vst3Effect::setBusArrangements(SpeakerArrangement* inputs, int32_t inputCount, SpeakerArrangement* outputs,
                                      int32_t outputCount) {
  return isStereo(inputs, inputCount) && isStereo(outputs, outputCount) ? kResultOk : kResultFalse;
}

Result vst3Effect::getBusArrangement(int32_t direction, int32_t index, SpeakerArrangement& arrangement) {
  if (getBusCount(kAudio, direction) <= index || index < 0) return kInvalidArgument;
  arrangement = kStereo;
  return kResultOk;
}

Result vst3Effect::canProcessSampleSize(int32_t size) {
  return size == kSample32 || size == kSample64 ? kResultOk : kResultFalse;
}

uint32_t vst3Effect::getLatencySamples() { return static_cast<uint32_t>(std::max(0, engine.getLatency())); }

Result vst3Effect::setupProcessing(ProcessSetup& setup) {
  setupThread.store(osThreadId());
  applyPendingProgram();
  if (!(setup.sampleRate >= 8000.0 && setup.sampleRate <= 768000.0) || setup.maxSamplesPerBlock <= 0)
    return kInvalidArgument;
  if (setup.symbolicSampleSize != kSample32 && setup.symbolicSampleSize != kSample64) return kInvalidArgument;
  const float rate = engine.getSampleRate();
  engine.setSampleRate(static_cast<float>(setup.sampleRate));
  engine.setBlockSize(setup.maxSamplesPerBlock);
  // The frequency ranges follow the rate: their normalised values moved. At
  // once, as hosts set up processing before they use the values: one that
  // keeps a copy of them (Ardour) would otherwise store and restore the old.
  if (engine.getSampleRate() != rate) restart(kParamValuesChanged);
  return kResultOk;
}

void vst3Effect::applyChange(int32_t index, double normalized, bool onAudioThread) {
  // The host's double as VST 2.4's float: the same normalised value gives
  // the same plain value in both formats.
  const float value = static_cast<float>(normalized);
  if (index == kBypassIndex) {
    if (!std::isnan(value)) bypassed.store(value >= 0.5f ? 1.0f : 0.0f, std::memory_order_relaxed);
  } else if (index == kProgramIndex) {
    if (std::isnan(value)) return;
    const int program = static_cast<int>(std::lround(brPlugParam::unitRange(value) * (kNumPrograms - 1)));
    if (program == engine.getProgram()) return;
    if (onAudioThread)
      programPending.store(program, std::memory_order_release);
    else
      selectProgram(program);
  } else {
    engine.setParameter(index, value);
  }
}

void vst3Effect::selectProgram(int program) {
  if (program == engine.getProgram()) return;
  engine.setProgram(program);
  restartsPending.fetch_or(kParamValuesChanged);
}

template <typename Sample>
void vst3Effect::runSegment(Sample** in, Sample** out, int32_t offset, int32_t frames) {
  // Blocks no longer than the engine's buffers were made for, nor than the
  // delayed input keeps beside the longest latency.
  const int32_t most = std::clamp(engine.getBlockSize(), 1, kDryLength / 8);
  for (int32_t done = 0; done < frames;) {
    const int32_t n = std::min(frames - done, most);
    Sample* i[2] = {in[0] + offset + done, in[1] + offset + done};
    Sample* o[2] = {out[0] + offset + done, out[1] + offset + done};
    // The input is kept before the path overwrites it (the buffers may be
    // one) while the bypass may need it: always with a latency (its delayed
    // copy must be there when the bypass comes), else only while bypassed.
    const float target = bypassed.load(std::memory_order_relaxed);
    const bool bypassing = target != 0.0f || bypassMix != 0.0f;
    const uint32_t start = dryPosition;
    if (bypassing || engine.getLatency() > 0) {
      for (int c = 0; c < 2; ++c)
        for (int32_t k = 0; k < n; ++k) dry[c][(start + static_cast<uint32_t>(k)) & (kDryLength - 1)] = i[c][k];
      dryPosition = start + static_cast<uint32_t>(n);
    }
    if constexpr (sizeof(Sample) == sizeof(float))
      engine.processReplacing(i, o, n);
    else
      engine.processDoubleReplacing(i, o, n);
    // The bypass: a linear cross-fade of 10 ms between the path's output and
    // the input, delayed by the path's latency so that both line up.
    if (bypassing) {
      const float step = 1.0f / (0.01f * engine.getSampleRate());
      const uint32_t delay = static_cast<uint32_t>(std::clamp(engine.getLatency(), 0, kDryLength - most));
      for (int32_t k = 0; k < n; ++k) {
        bypassMix = target > bypassMix ? std::min(target, bypassMix + step) : std::max(target, bypassMix - step);
        const uint32_t at = (start + static_cast<uint32_t>(k) - delay) & (kDryLength - 1);
        for (int c = 0; c < 2; ++c) o[c][k] = static_cast<Sample>((1.0 - bypassMix) * o[c][k] + bypassMix * dry[c][at]);
      }
    }
    done += n;
  }
}

template <typename Sample>
void vst3Effect::processAudio(ProcessData& data) {
  Sample** in = nullptr;
  Sample** out = nullptr;
  if (data.numInputs >= 1 && data.numOutputs >= 1 && data.inputs && data.outputs && data.inputs[0].numChannels == 2 &&
      data.outputs[0].numChannels == 2) {
    in = reinterpret_cast<Sample**>(data.inputs[0].channelBuffers32);
    out = reinterpret_cast<Sample**>(data.outputs[0].channelBuffers32);
    if (in && out && (!in[0] || !in[1] || !out[0] || !out[1])) in = out = nullptr;
    data.outputs[0].silenceFlags = 0;
  }
  const int32_t frames = std::max(0, data.numSamples);
  // Each queue's points in order; the block is cut at every point, which
  // takes effect from its offset (the engine glides from there).
  constexpr int kMaxQueues = kNumParams + 1;
  struct cursor {
    IParamValueQueue* queue;
    int32_t index, point, count;
  } cursors[kMaxQueues];
  int queues = 0;
  if (IParameterChanges* changes = data.inputParameterChanges) {
    const int32_t count = changes->getParameterCount();
    for (int32_t q = 0; q < count && queues < kMaxQueues; ++q) {
      IParamValueQueue* queue = changes->getParameterData(q);
      int32_t index = 0;
      if (queue && indexOf(queue->getParameterId(), &index))
        cursors[queues++] = cursor{queue, index, 0, queue->getPointCount()};
    }
  }
  for (int32_t done = 0;;) {
    int32_t next = frames;
    for (int q = 0; q < queues; ++q) {
      cursor& c = cursors[q];
      for (; c.point < c.count; ++c.point) {
        int32_t offset = 0;
        ParamValue value = 0;
        if (c.queue->getPoint(c.point, offset, value) != kResultOk) continue;
        // Points beyond the block take effect at its end.
        if (const int32_t at = std::min(offset, frames); at > done) {
          next = std::min(next, at);
          break;
        }
        applyChange(c.index, value, true);
      }
    }
    if (done >= frames) break;
    if (in && out) {
      runSegment(in, out, done, next - done);
    } else if (data.numOutputs >= 1 && data.outputs && data.outputs[0].channelBuffers32) {
      // No input to process: silence where the host gave outputs.
      for (int32_t c = 0; c < data.outputs[0].numChannels; ++c)
        if (Sample* o = reinterpret_cast<Sample**>(data.outputs[0].channelBuffers32)[c])
          std::fill(o + done, o + next, Sample(0));
    }
    done = next;
  }
}

Result vst3Effect::process(ProcessData& data) {
  processingThread.store(osThreadId(), std::memory_order_relaxed);
  if (data.symbolicSampleSize == kSample64)
    processAudio<double>(data);
  else
    processAudio<float>(data);
  processingThread.store(0, std::memory_order_relaxed);
  announceLatencyFromProcess();
  return kResultOk;
}

int32_t vst3Effect::getParameterCount() { return static_cast<int32_t>(params().list.size()); }

Result vst3Effect::getParameterInfo(int32_t index, ParameterInfo& info) {
  applyPendingProgram();
  const auto& list = params().list;
  if (index < 0 || index >= static_cast<int32_t>(list.size())) return kInvalidArgument;
  info = ParameterInfo{};
  info.id = list[static_cast<size_t>(index)].id;
  const int32_t i = list[static_cast<size_t>(index)].index;
  if (i == kBypassIndex) {
    toHost(info.title, "Bypass", 128);
    toHost(info.shortTitle, "Bypass", 128);
    info.stepCount = 1;
    info.flags = ParameterInfo::kCanAutomate | ParameterInfo::kIsBypass;
    return kResultOk;
  }
  if (i == kProgramIndex) {
    toHost(info.title, "Program", 128);
    toHost(info.shortTitle, "Program", 128);
    info.stepCount = kNumPrograms - 1;
    info.defaultNormalizedValue = 0;
    info.unitId = kRootUnitId;
    info.flags = ParameterInfo::kIsProgramChange | ParameterInfo::kIsList;
    return kResultOk;
  }
  const brParameterDescriptor& d = *parameterDescriptor(i);
  toHost(info.title, d.name.c_str(), 128);
  toHost(info.shortTitle, d.shortName.c_str(), 128);
  toHost(info.units, d.unit.c_str(), 128);
  info.stepCount = d.stepCount();
  info.defaultNormalizedValue = engine.getParameterDefault(i);
  // The editor's own state (display ranges, its flags) is hidden and not
  // automated; the instance's flags are the engine's to set.
  if (d.hidden())
    info.flags = ParameterInfo::kIsHidden;
  else if (d.automatable())
    info.flags = ParameterInfo::kCanAutomate;
  if (i == kParamNewSpectrum || i == kParamEditorOpen) info.flags |= ParameterInfo::kIsReadOnly;
  return kResultOk;
}

Result vst3Effect::getParamStringByValue(ParamId id, ParamValue normalized, String128 text) {
  applyPendingProgram();
  int32_t index = 0;
  if (!text || !indexOf(id, &index)) return kInvalidArgument;
  char display[kParamTextCapacity];
  if (index == kBypassIndex)
    strcpy(display, normalized >= 0.5 ? "on" : "off");
  else if (index == kProgramIndex)
    engine.getProgramNameIndexed(0, static_cast<int32_t>(normalizedParamToPlain(id, normalized)), display);
  else
    engine.getParameterDisplayOf(index, static_cast<float>(normalizedParamToPlain(id, normalized)), display);
  toHost(text, display, 128);
  return kResultOk;
}

Result vst3Effect::getParamValueByString(ParamId id, Char16* text, ParamValue& normalized) {
  int32_t index = 0;
  if (!text || !indexOf(id, &index)) return kInvalidArgument;
  char typed[128];
  fromHost(typed, text, sizeof typed);
  float plain = 0;
  if (index == kBypassIndex) {
    if (strcmp(typed, "on") && strcmp(typed, "off")) return kResultFalse;
    normalized = strcmp(typed, "on") == 0 ? 1.0 : 0.0;
    return kResultOk;
  }
  if (index == kProgramIndex) {
    for (int32_t p = 0; p < kNumPrograms; ++p) {
      char name[kParamTextCapacity] = {};
      if (engine.getProgramNameIndexed(0, p, name) && strcmp(name, typed) == 0) {
        normalized = static_cast<double>(p) / (kNumPrograms - 1);
        return kResultOk;
      }
    }
    return kResultFalse;
  }
  if (!engine.parameterFromText(index, typed, &plain)) return kResultFalse;
  normalized = engine.normalizedForHost(index, plain);
  return kResultOk;
}

ParamValue vst3Effect::normalizedParamToPlain(ParamId id, ParamValue normalized) {
  int32_t index = 0;
  if (!indexOf(id, &index)) return 0;
  brPlugParam* p = engine.getParam(index);
  const float n = std::isnan(normalized) ? 0.0f : brPlugParam::unitRange(static_cast<float>(normalized));
  if (index == kProgramIndex) return std::lround(n * (kNumPrograms - 1));
  if (!p) return n >= 0.5f ? 1.0 : 0.0;
  return p->toPlain(n);
}

ParamValue vst3Effect::plainParamToNormalized(ParamId id, ParamValue plain) {
  int32_t index = 0;
  if (!indexOf(id, &index)) return 0;
  if (index == kBypassIndex) return plain >= 0.5 ? 1.0 : 0.0;
  if (index == kProgramIndex)
    return std::isnan(plain) ? 0.0 : std::clamp(std::round(plain), 0.0, kNumPrograms - 1.0) / (kNumPrograms - 1);
  return engine.normalizedForHost(index, static_cast<float>(plain));
}

ParamValue vst3Effect::getParamNormalized(ParamId id) {
  applyPendingProgram();
  int32_t index = 0;
  if (!indexOf(id, &index)) return 0;
  if (index == kProgramIndex) return static_cast<double>(engine.getProgram()) / (kNumPrograms - 1);
  return index == kBypassIndex ? bypassed.load(std::memory_order_relaxed) : engine.getParameter(index);
}

Result vst3Effect::setParamNormalized(ParamId id, ParamValue normalized) {
  applyPendingProgram();
  int32_t index = 0;
  if (!indexOf(id, &index)) return kInvalidArgument;
  applyChange(index, normalized, false);
  return kResultOk;
}

Result vst3Effect::setComponentHandler(IComponentHandler* h) {
  if (announcerSource.load() == kHandlerLoop) stopAnnouncer();
  if (h) h->addRef();
  if (auto* old = handler.exchange(h)) {
    waitForProcessAsker();
    old->release();
  }
  if (h && !terminated.load()) startAnnouncer(h, kHandlerLoop);
  return kResultOk;
}

void vst3Effect::findRunLoop() {
  if (IComponentHandler* h = handler.load(std::memory_order_acquire); h && !terminated.load())
    startAnnouncer(h, kHandlerLoop);
}

Result vst3Effect::announcer::queryInterface(const char* iid, void** object) {
  if (!object) return kInvalidArgument;
  *object = nullptr;
  if (!FUnknown::iid.matches(iid) && !ITimerHandler::iid.matches(iid)) return kNoInterface;
  *object = static_cast<ITimerHandler*>(this);
  return kResultOk;
}

// The first run loop found serves until it is stopped; the host's calls
// (query, register) are made outside any lock of ours.
void vst3Effect::startAnnouncer(FUnknown* host, int source) {
  if (!host || announcerLoop.load()) return;
  void* found = nullptr;
  if (host->queryInterface(IRunLoop::iid.data(), &found) != kResultOk || !found) return;
  auto* loop = static_cast<IRunLoop*>(found);
  IRunLoop* none = nullptr;
  if (!announcerLoop.compare_exchange_strong(none, loop)) {
    loop->release();
    return;
  }
  announcerSource.store(source);
  if (loop->registerTimer(&announcerTimer, kAnnouncePeriodMs) != kResultOk) stopAnnouncer();
}

void vst3Effect::stopAnnouncer() {
  IRunLoop* loop = announcerLoop.exchange(nullptr);
  announcerSource.store(kNoLoop);
  if (!loop) return;
  loop->unregisterTimer(&announcerTimer);
  loop->release();
}

// Decided once the host has had its chance to offer a run loop at
// initialize(): a host that offered one is served from it alone.
void vst3Effect::chooseAnnouncer(FUnknown* context) {
  const bool ardour = !announcerLoop.load() && hostIsArdour(context);
  latencyFromProcess.store(ardour);
  if (announcerLoop.load() || ardour || messageTimer.load() || !osThreadTimersExist()) return;
  osThreadTimer* made = osThreadTimerStart(
      kAnnouncePeriodMs, [](void* effect) { static_cast<vst3Effect*>(effect)->announcePending(); }, this);
  osThreadTimer* none = nullptr;
  if (made && !messageTimer.compare_exchange_strong(none, made)) osThreadTimerStop(made);
}

void vst3Effect::stopMessageTimer() { osThreadTimerStop(messageTimer.exchange(nullptr)); }

// At the end of a process call, on the host's process thread: no lock of
// ours is held and nothing is allocated. One request per change (whoever
// takes the flag asks), and only while there is a handler to ask.
void vst3Effect::announceLatencyFromProcess() {
  if (!latencyFromProcess.load(std::memory_order_relaxed) ||
      !latencyChangedOutsideProcess.load(std::memory_order_relaxed) ||
      !(restartsPending.load(std::memory_order_relaxed) & kLatencyChanged))
    return;
  const uint64_t self = osThreadId();
  if (self == initializeThread.load(std::memory_order_relaxed) || self == setupThread.load(std::memory_order_relaxed))
    return;
  uint64_t none = 0;
  if (!processAsker.compare_exchange_strong(none, self)) return;
  // Marked before these are read: terminate() and a new handler wait for it.
  IComponentHandler* h = handler.load();
  if (h && !terminated.load() && latencyChangedOutsideProcess.exchange(false) &&
      (restartsPending.fetch_and(~kLatencyChanged) & kLatencyChanged))
    h->restartComponent(kLatencyChanged);
  processAsker.store(0);
}

// The host's restartComponent on its process thread returns at once (it
// takes none of its locks there); a thread asking from inside it does not
// wait for itself.
void vst3Effect::waitForProcessAsker() {
  const uint64_t self = osThreadId();
  for (uint64_t asker = processAsker.load(); asker != 0 && asker != self; asker = processAsker.load())
    std::this_thread::yield();
}

IPlugView* vst3Effect::createView(const char* name) {
  if (!name || strcmp(name, kEditorView) != 0) return nullptr;
  return createVst3View(*this);
}

bool vst3Effect::restart(int32_t flags) {
  if (terminated.load()) return false;
  IComponentHandler* h = handler.load(std::memory_order_acquire);
  return h && h->restartComponent(flags) == kResultOk;
}

// A host may hold its own locks while it calls us (Ardour does while it
// loads a preset, and its restartComponent takes them again): requests wait
// for a timer on the user-interface thread outside every call (the host's
// run loop, the message loop's, the open view's), or, for Ardour without a
// run loop, for the end of the next process call.
void vst3Effect::latencyChanged(int) {
  restartsPending.fetch_or(kLatencyChanged);
  if (osThreadId() != processingThread.load(std::memory_order_relaxed)) latencyChangedOutsideProcess.store(true);
}

void vst3Effect::applyPendingProgram() {
  if (programPending.load(std::memory_order_acquire) >= 0) selectProgram(programPending.exchange(-1));
}

void vst3Effect::announcePending() {
  if (terminated.load()) return;
  applyPendingProgram();
  latencyChangedOutsideProcess.store(false);
  if (const int32_t flags = restartsPending.exchange(0)) restart(flags);
}

Result vst3Effect::getUnitInfo(int32_t unitIndex, UnitInfo& info) {
  if (unitIndex != 0) return kInvalidArgument;
  info = UnitInfo{};
  info.id = kRootUnitId;
  info.parentUnitId = kNoParentUnitId;
  toHost(info.name, "Tonalith", 128);
  info.programListId = kVst3ProgramList;
  return kResultOk;
}

Result vst3Effect::getProgramListInfo(int32_t listIndex, ProgramListInfo& info) {
  if (listIndex != 0) return kInvalidArgument;
  info = ProgramListInfo{};
  info.id = kVst3ProgramList;
  toHost(info.name, "Programs", 128);
  info.programCount = kNumPrograms;
  return kResultOk;
}

Result vst3Effect::getProgramName(ProgramListId listId, int32_t programIndex, String128 name) {
  char text[kParamTextCapacity] = {};
  if (listId != kVst3ProgramList || !name || !engine.getProgramNameIndexed(0, programIndex, text))
    return kInvalidArgument;
  toHost(name, text, 128);
  return kResultOk;
}

bool vst3Effect::beginGesture(int32_t index) {
  IComponentHandler* h = handler.load(std::memory_order_acquire);
  return h && engine.getParam(index) && h->beginEdit(idOf(index)) == kResultOk;
}

void vst3Effect::valueChanged(int32_t index, float value) {
  IComponentHandler* h = handler.load(std::memory_order_acquire);
  if (h && engine.getParam(index)) h->performEdit(idOf(index), value);
}

bool vst3Effect::endGesture(int32_t index) {
  IComponentHandler* h = handler.load(std::memory_order_acquire);
  return h && engine.getParam(index) && h->endEdit(idOf(index)) == kResultOk;
}
