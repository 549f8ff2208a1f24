// The VST3 effect in-process (so that the sanitizer sees our locks): one
// thread processes with queued changes while another makes the controller's
// calls and turns the run loop the component handler offers, and a third
// saves and loads the state. Every restartComponent comes from the run
// loop's timer on its thread, none from the audio thread, and the output
// stays finite.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <mutex>
#include <thread>
#include <vector>

#include "engine/brParameterDescriptors.h"
#include "formats/vst3/vst3Effect.h"

namespace {

using namespace vst3;

// The test's own objects stand in for the host's. Both counts are constants, so no release() can
// bring a destructor about: each object belongs to its scope in the test and must outlive the
// effect's use of it. An interface that a derived type doesn't answer itself is refused here, with
// the caller's pointer set to null.
template <typename Interface>
struct Held : Interface {
  Result queryInterface(const char*, void** object) override {
    if (object) *object = nullptr;
    return kNoInterface;
  }
  uint32_t addRef() override { return 2; }
  uint32_t release() override { return 1; }
};

// One parameter's changes for one block, cut down to a single point: the value `value` at sample
// `offset`. Asking for another point is an error, and the effect can't add one.
struct Queue : Held<IParamValueQueue> {
  ParamId id = 0;
  int32_t offset = 0;
  double value = 0;
  ParamId getParameterId() override { return id; }
  int32_t getPointCount() override { return 1; }
  Result getPoint(int32_t index, int32_t& at, ParamValue& v) override {
    if (index != 0) return kInvalidArgument;
    at = offset;
    v = value;
    return kResultOk;
  }
  Result addPoint(int32_t, ParamValue, int32_t&) override { return kResultFalse; }
};

// The queues live in the object, so the audio thread refills them for each block without
// allocating, and the pointers handed out last as long as the object does.
struct Changes : Held<IParameterChanges> {
  Queue queues[2];
  int32_t getParameterCount() override { return 2; }
  IParamValueQueue* getParameterData(int32_t index) override {
    return index >= 0 && index < 2 ? &queues[index] : nullptr;
  }
  IParamValueQueue* addParameterData(const ParamId&, int32_t&) override { return nullptr; }
};

// A run loop whose one timer the test's user-interface thread turns.
struct RunLoop : Held<IRunLoop> {
  std::atomic<ITimerHandler*> timer{nullptr};
  Result registerEventHandler(IEventHandler*, FileDescriptor) override { return kResultFalse; }
  Result unregisterEventHandler(IEventHandler*) override { return kResultFalse; }
  // The exchange succeeds only while the slot is empty, so a second timer is refused rather than
  // replacing the first.
  Result registerTimer(ITimerHandler* handler, TimerInterval) override {
    ITimerHandler* none = nullptr;
    return handler && timer.compare_exchange_strong(none, handler) ? kResultOk : kResultFalse;
  }
  // Clears the slot only if this handler holds it. On a mismatch the exchange writes the current
  // holder into `handler`, which is just the local parameter.
  Result unregisterTimer(ITimerHandler* handler) override {
    return timer.compare_exchange_strong(handler, nullptr) ? kResultOk : kInvalidArgument;
  }
  // Called by the test's main thread, so that is the thread on which onTimer() runs. The pointer
  // is loaded once, so that the one tested is the one called.
  void turn() {
    if (ITimerHandler* t = timer.load()) t->onTimer();
  }
};

struct Handler : Held<IComponentHandler> {
  RunLoop loop;
  bool offersLoop = true;
  // Set once the effect's terminate() has returned.
  const std::atomic<bool>* terminated = nullptr;
  std::atomic<int> afterTerminate{0};
  // The run loop is a member, not a base, so it has to be handed out by hand. With offersLoop
  // false the request falls through to the refusal in Held.
  Result queryInterface(const char* iid, void** object) override {
    if (object && IRunLoop::iid.matches(iid) && offersLoop) {
      *object = static_cast<IRunLoop*>(&loop);
      return kResultOk;
    }
    return Held<IComponentHandler>::queryInterface(iid, object);
  }
  // Guards `restarts`, because restartComponent() may arrive on a different thread from the one
  // that reads the list.
  std::mutex lock;
  std::vector<std::thread::id> restarts;
  Result beginEdit(ParamId) override { return kResultOk; }
  Result performEdit(ParamId, ParamValue) override { return kResultOk; }
  Result endEdit(ParamId) override { return kResultOk; }
  Result restartComponent(int32_t) override {
    if (terminated && terminated->load()) ++afterTerminate;
    std::lock_guard<std::mutex> hold(lock);
    restarts.push_back(std::this_thread::get_id());
    return kResultOk;
  }
};

struct Stream : Held<IBStream> {
  std::vector<unsigned char> bytes;
  size_t at = 0;
  // Gives what is left when more is asked for: with 10 bytes held, `at` 8 and n 4, it copies 2 and
  // reports 2. A negative n counts as 0. A short read is still kResultOk, so the reader must look
  // at `got`.
  Result read(void* buffer, int32_t n, int32_t* got) override {
    const size_t k = std::min(bytes.size() - at, static_cast<size_t>(std::max(0, n)));
    std::copy_n(bytes.data() + at, k, static_cast<unsigned char*>(buffer));
    at += k;
    if (got) *got = static_cast<int32_t>(k);
    return kResultOk;
  }
  // Appends at the end and leaves `at` alone, so reading begins at the first byte written.
  Result write(void* buffer, int32_t n, int32_t* put) override {
    bytes.insert(bytes.end(), static_cast<unsigned char*>(buffer), static_cast<unsigned char*>(buffer) + n);
    if (put) *put = n;
    return kResultOk;
  }
  Result seek(int64_t, int32_t, int64_t*) override { return kNotImplemented; }
  Result tell(int64_t*) override { return kNotImplemented; }
};

// The context of a host that names itself and offers no run loop.
struct Host : Held<IHostApplication> {
  Result queryInterface(const char* iid, void** object) override {
    if (object && (FUnknown::iid.matches(iid) || IHostApplication::iid.matches(iid))) {
      *object = static_cast<IHostApplication*>(this);
      return kResultOk;
    }
    return Held<IHostApplication>::queryInterface(iid, object);
  }
  Result getName(String128 name) override {
    const char16_t ours[] = u"Ardour";
    // The count takes in the closing zero: six letters and the terminator make 7 elements.
    std::copy(ours, ours + sizeof ours / sizeof ours[0], name);
    return kResultOk;
  }
  Result createInstance(char*, char*, void**) override { return kNotImplemented; }
};

// The id comes from the descriptor's text id, not from the index. The descriptor is used
// unchecked, so the index must be one that has a descriptor.
ParamId idOf(int index) { return vst3ParamIdOf(parameterDescriptor(index)->id.c_str()); }

// The braces zero the fields not set below. The 256 samples match the largest block that both
// tests announce in their ProcessSetup.
ProcessData blockOf(AudioBusBuffers* in, AudioBusBuffers* out, Changes* changes) {
  ProcessData data{};
  data.symbolicSampleSize = kSample32;
  data.numSamples = 256;
  data.numInputs = data.numOutputs = 1;
  data.inputs = in;
  data.outputs = out;
  data.inputParameterChanges = changes;
  return data;
}

}  // namespace

TEST(Vst3Threads, ProcessingControllerCallsAndStateMeetSafelyAndRestartsStayOffTheAudioThread) {
  auto* fx = new vst3Effect;
  Handler handler;
  fx->setComponentHandler(&handler);
  // Checked before any thread starts, since an ASSERT that returned past a running std::thread
  // would end the program.
  ASSERT_NE(handler.loop.timer.load(), nullptr) << "no timer in the handler's run loop";
  ProcessSetup setup{kRealtime, kSample32, 256, 48000};
  ASSERT_EQ(fx->setupProcessing(setup), kResultOk);
  fx->setActive(1);

  std::atomic<bool> stop{false};
  std::atomic<bool> finite{true};
  std::atomic<std::thread::id> audioId{};
  std::thread audio([&] {
    audioId = std::this_thread::get_id();
    std::vector<float> l(256), r(256);
    float* channels[2] = {l.data(), r.data()};
    // Input and output share the same channel arrays, so the effect works in place and `l` holds
    // its output after process().
    AudioBusBuffers in{2, 0, {channels}}, out{2, 0, {channels}};
    Changes changes;
    changes.queues[0].id = idOf(kParamMatchFftDelay);
    changes.queues[1].id = idOf(bandParamIndex(0, kBandGain));
    // Runs until told to stop, but for 200 blocks at least, so the switch below changes over 12
    // times however soon the other threads finish.
    for (int block = 0; !stop.load() || block < 200; ++block) {
      for (int i = 0; i < 256; ++i) l[i] = r[i] = 0.25f * std::sin(0.05f * static_cast<float>(block * 256 + i));
      // Integer division holds the switch for 16 blocks at a time: blocks 0 to 15 send 0, blocks
      // 16 to 31 send 1. The offset moves on by one sample per block, so the change falls at a
      // different place each time.
      changes.queues[0].value = (block / 16) % 2;
      changes.queues[0].offset = block % 256;
      changes.queues[1].value = (block % 7) / 7.0;
      ProcessData data = blockOf(&in, &out, &changes);
      fx->process(data);
      for (float x : l)
        if (!std::isfinite(x)) finite = false;
    }
  });
  std::thread saver([&] {
    for (int round = 0; round < 40; ++round) {
      Stream s;
      // The VST3 component and controller interfaces each declare getState and setState; the cast
      // picks the component's pair.
      static_cast<IComponent*>(fx)->getState(&s);
      s.at = 0;
      static_cast<IComponent*>(fx)->setState(&s);
    }
  });
  char16_t text[128];
  for (int round = 0; round < 400; ++round) {
    const ParamId id = idOf(bandParamIndex(round % 4, kBandFrequency));
    fx->setParamNormalized(id, (round % 10) / 10.0);
    fx->getParamNormalized(idOf(kParamMatchFftDelay));
    fx->getParamStringByValue(id, 0.5, text);
    fx->getLatencySamples();
    handler.loop.turn();
  }
  // The saver is joined before `stop` is set, so audio is still running through every save and
  // load.
  saver.join();
  stop = true;
  audio.join();
  fx->getParamNormalized(idOf(kParamMatchFftDelay));
  // A last turn once the audio thread is gone, so that a change from its final blocks can still be
  // announced on this thread.
  handler.loop.turn();
  fx->setActive(0);
  EXPECT_TRUE(finite.load());
  {
    std::lock_guard<std::mutex> hold(handler.lock);
    EXPECT_FALSE(handler.restarts.empty()) << "the latency changes were never announced";
    for (const auto& id : handler.restarts) {
      EXPECT_NE(id, audioId.load()) << "restartComponent on the audio thread";
      EXPECT_EQ(id, std::this_thread::get_id()) << "restartComponent off the run loop's thread";
    }
  }
  fx->terminate();
  // Checked before release(), while both the effect and the run loop still exist.
  EXPECT_EQ(handler.loop.timer.load(), nullptr) << "the timer outlived terminate()";
  fx->release();
}

// Ardour without a run loop: the audio thread asks for the latency at the
// end of its process calls while the user-interface thread changes it,
// swaps the component handler and terminates the effect with the audio
// still running. Every restart comes from the audio thread, at least one
// arrives, and none once terminate() has returned.
TEST(Vst3Threads, ForArdourTheAudioThreadAsksForTheLatencyAndNothingComesAfterTerminate) {
  auto* fx = new vst3Effect;
  Host host;
  Handler handlers[2];
  std::atomic<bool> terminated{false};
  // Set up before the effect sees either handler, since the plain fields are not meant to change
  // once other threads may read them.
  for (auto& h : handlers) {
    h.offersLoop = false;
    h.terminated = &terminated;
  }
  ASSERT_EQ(fx->initialize(&host), kResultOk);
  fx->setComponentHandler(&handlers[0]);
  ProcessSetup setup{kRealtime, kSample32, 256, 48000};
  ASSERT_EQ(fx->setupProcessing(setup), kResultOk);
  fx->setActive(1);
  // The values the new rate moved are re-read at once, from this thread.
  handlers[0].restarts.clear();

  std::atomic<long> blocks{0};
  std::atomic<bool> stop{false};
  std::atomic<std::thread::id> audioId{};
  std::thread audio([&] {
    audioId = std::this_thread::get_id();
    std::vector<float> l(256, 0.1f), r(256, 0.1f);
    float* channels[2] = {l.data(), r.data()};
    AudioBusBuffers in{2, 0, {channels}}, out{2, 0, {channels}};
    Changes changes;
    changes.queues[0].id = idOf(kParamMatchFftDelay);
    changes.queues[1].id = idOf(bandParamIndex(0, kBandGain));
    while (!stop.load()) {
      // Counted before processing, so a block that is counted may still be running. If the count
      // reads 10, block 9 may be unfinished; at 12, block 10 has both begun and ended since. That
      // is why the wait after the changes asks for two more.
      const long block = blocks++;
      changes.queues[0].value = (block / 8) % 2;
      changes.queues[1].value = (block % 7) / 7.0;
      ProcessData data = blockOf(&in, &out, &changes);
      fx->process(data);
    }
  });
  for (int round = 0; round < 400; ++round) {
    // Steps through 0, 0.5 and 1. The handler changes every 40 rounds, between the two in turn,
    // while the audio thread goes on processing.
    fx->setParamNormalized(idOf(kParamOversample), (round % 3) / 2.0);
    if (round % 40 == 0) fx->setComponentHandler(&handlers[(round / 40) % 2]);
    fx->getLatencySamples();
  }
  // Blocks processed after the last of those changes: the audio thread has
  // had its turn to ask for it.
  for (const long until = std::max(100L, blocks.load() + 2); blocks.load() < until;) std::this_thread::yield();
  fx->terminate();
  // Raised only after terminate() has returned, so a restart that comes during the call isn't
  // counted as late. The hundred blocks that follow give a late one the chance to show itself.
  terminated = true;
  for (const long until = blocks.load() + 100; blocks.load() < until;) std::this_thread::yield();
  stop = true;
  audio.join();
  fx->setActive(0);
  size_t restarts = 0;
  for (auto& h : handlers) {
    std::lock_guard<std::mutex> hold(h.lock);
    // Summed over both handlers, because either may be the current one when a restart comes.
    restarts += h.restarts.size();
    for (const auto& id : h.restarts) EXPECT_EQ(id, audioId.load()) << "a restart off the audio thread";
    EXPECT_EQ(h.afterTerminate.load(), 0) << "a restart after terminate()";
  }
  EXPECT_GT(restarts, 0u) << "the latency changes were never announced";
  fx->release();
}
