// The VST3 effect in-process (so that the sanitizer sees our locks): one
// thread processes with queued changes while another makes the controller's
// calls and turns the run loop the component handler offers, and a third
// saves and loads the state. Every restartComponent comes from the run
// loop's timer on its thread, none from the audio thread, and the output
// stays finite.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <mutex>
#include <thread>
#include <vector>

#include "engine/brParameterDescriptors.h"
#include "formats/vst3/vst3Effect.h"

namespace {

using namespace vst3;

template <typename Interface>
struct Held : Interface {
  Result queryInterface(const char*, void** object) override {
    if (object) *object = nullptr;
    return kNoInterface;
  }
  uint32_t addRef() override { return 2; }
  uint32_t release() override { return 1; }
};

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
  Result registerTimer(ITimerHandler* handler, TimerInterval) override {
    ITimerHandler* none = nullptr;
    return handler && timer.compare_exchange_strong(none, handler) ? kResultOk : kResultFalse;
  }
  Result unregisterTimer(ITimerHandler* handler) override {
    return timer.compare_exchange_strong(handler, nullptr) ? kResultOk : kInvalidArgument;
  }
  void turn() {
    if (ITimerHandler* t = timer.load()) t->onTimer();
  }
};

struct Handler : Held<IComponentHandler> {
  RunLoop loop;
  Result queryInterface(const char* iid, void** object) override {
    if (object && IRunLoop::iid.matches(iid)) {
      *object = static_cast<IRunLoop*>(&loop);
      return kResultOk;
    }
    return Held<IComponentHandler>::queryInterface(iid, object);
  }
  std::mutex lock;
  std::vector<std::thread::id> restarts;
  Result beginEdit(ParamId) override { return kResultOk; }
  Result performEdit(ParamId, ParamValue) override { return kResultOk; }
  Result endEdit(ParamId) override { return kResultOk; }
  Result restartComponent(int32_t) override {
    std::lock_guard<std::mutex> hold(lock);
    restarts.push_back(std::this_thread::get_id());
    return kResultOk;
  }
};

struct Stream : Held<IBStream> {
  std::vector<unsigned char> bytes;
  size_t at = 0;
  Result read(void* buffer, int32_t n, int32_t* got) override {
    const size_t k = std::min(bytes.size() - at, static_cast<size_t>(std::max(0, n)));
    std::copy_n(bytes.data() + at, k, static_cast<unsigned char*>(buffer));
    at += k;
    if (got) *got = static_cast<int32_t>(k);
    return kResultOk;
  }
  Result write(void* buffer, int32_t n, int32_t* put) override {
    bytes.insert(bytes.end(), static_cast<unsigned char*>(buffer), static_cast<unsigned char*>(buffer) + n);
    if (put) *put = n;
    return kResultOk;
  }
  Result seek(int64_t, int32_t, int64_t*) override { return kNotImplemented; }
  Result tell(int64_t*) override { return kNotImplemented; }
};

ParamId idOf(int index) { return vst3ParamIdOf(parameterDescriptor(index)->id.c_str()); }

}  // namespace

TEST(Vst3Threads, ProcessingControllerCallsAndStateMeetSafelyAndRestartsStayOffTheAudioThread) {
  auto* fx = new vst3Effect;
  Handler handler;
  fx->setComponentHandler(&handler);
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
    AudioBusBuffers in{2, 0, {channels}}, out{2, 0, {channels}};
    Changes changes;
    changes.queues[0].id = idOf(kParamMatchFftDelay);
    changes.queues[1].id = idOf(bandParamIndex(0, kBandGain));
    for (int block = 0; !stop.load() || block < 200; ++block) {
      for (int i = 0; i < 256; ++i) l[i] = r[i] = 0.25f * std::sin(0.05f * static_cast<float>(block * 256 + i));
      changes.queues[0].value = (block / 16) % 2;
      changes.queues[0].offset = block % 256;
      changes.queues[1].value = (block % 7) / 7.0;
      ProcessData data{};
      data.symbolicSampleSize = kSample32;
      data.numSamples = 256;
      data.numInputs = data.numOutputs = 1;
      data.inputs = &in;
      data.outputs = &out;
      data.inputParameterChanges = &changes;
      fx->process(data);
      for (float x : l)
        if (!std::isfinite(x)) finite = false;
    }
  });
  std::thread saver([&] {
    for (int round = 0; round < 40; ++round) {
      Stream s;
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
  saver.join();
  stop = true;
  audio.join();
  fx->getParamNormalized(idOf(kParamMatchFftDelay));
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
  EXPECT_EQ(handler.loop.timer.load(), nullptr) << "the timer outlived terminate()";
  fx->release();
}
