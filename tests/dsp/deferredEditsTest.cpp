// A host that takes gesture calls only on its audio thread (Ardour): the
// editor's begin-edit, automation and end-edit wait for the next processing
// call, which makes them in order; nothing is dropped while no block comes.
// Every other host hears them at once, from the thread that made them.
#include <gtest/gtest.h>

#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "formats/vst2/vst2Effect.h"

namespace {

struct GestureHost {
  struct Heard {
    VstInt32 opcode;
    VstInt32 index;
    float value;
    std::thread::id thread;
  };
  static inline std::mutex lock;
  static inline std::vector<Heard> heard;
  static inline const char* product = "Ardour";

  static VstIntPtr callback(AEffect*, VstInt32 opcode, VstInt32 index, VstIntPtr, void* ptr, float opt) {
    switch (opcode) {
      case audioMasterVersion:
        return 2400;
      case audioMasterGetVendorVersion:
        return 900;
      case audioMasterGetProductString:
        std::strcpy(static_cast<char*>(ptr), product);
        return 1;
      case audioMasterAutomate:
      case audioMasterBeginEdit:
      case audioMasterEndEdit: {
        std::lock_guard<std::mutex> hold(lock);
        heard.push_back({opcode, index, opt, std::this_thread::get_id()});
        return 1;
      }
      default:
        return 0;
    }
  }
  static std::vector<Heard> take() {
    std::lock_guard<std::mutex> hold(lock);
    std::vector<Heard> out;
    out.swap(heard);
    return out;
  }
};

struct Instance {
  vst2Effect* fx;
  AEffect* e;
  explicit Instance(const char* product) {
    GestureHost::product = product;
    GestureHost::take();
    fx = createEffectInstance(&GestureHost::callback);
    e = fx->getAeffect();
    e->dispatcher(e, effOpen, 0, 0, nullptr, 0);
    e->dispatcher(e, effSetSampleRate, 0, 0, nullptr, 48000);
    e->dispatcher(e, effSetBlockSize, 0, 256, nullptr, 0);
    e->dispatcher(e, effMainsChanged, 0, 1, nullptr, 0);
  }
  ~Instance() { e->dispatcher(e, effClose, 0, 0, nullptr, 0); }
  // One block on a thread of its own, as a host's audio thread runs it.
  std::thread::id block() {
    std::thread::id id;
    std::thread audio([&] {
      std::vector<float> l(256), r(256);
      float* io[2] = {l.data(), r.data()};
      e->processReplacing(e, io, io, 256);
      id = std::this_thread::get_id();
    });
    audio.join();
    return id;
  }
};

std::string text(const std::vector<GestureHost::Heard>& calls) {
  std::string out;
  for (const auto& c : calls) {
    out += c.opcode == audioMasterBeginEdit ? 'B' : c.opcode == audioMasterEndEdit ? 'E' : 'A';
    out += std::to_string(c.index);
    out += ' ';
  }
  return out;
}

}  // namespace

TEST(DeferredEdits, ArdourHearsGesturesAtTheNextBlockOnItsAudioThread) {
  Instance a("Ardour");
  a.fx->beginEdit(40);
  a.fx->setParameterAutomated(40, 0.25f);
  a.fx->setParameterAutomated(41, 0.75f);
  a.fx->endEdit(40);
  EXPECT_EQ(a.fx->getParameter(40), 0.25f) << "the value itself takes effect at once";
  EXPECT_TRUE(GestureHost::take().empty()) << "nothing reaches the host before a block";
  const std::thread::id audio = a.block();
  const auto calls = GestureHost::take();
  EXPECT_EQ(text(calls), "B40 A40 A41 E40 ");
  for (const auto& c : calls) EXPECT_EQ(c.thread, audio);
  EXPECT_EQ(calls[1].value, 0.25f);
  a.block();
  EXPECT_TRUE(GestureHost::take().empty()) << "each call goes out once";
}

TEST(DeferredEdits, ManyCallsWithoutBlocksWaitInOrder) {
  Instance a("Ardour");
  const int n = 5000;  // more than the ring holds
  for (int i = 0; i < n; ++i) a.fx->setParameterAutomated(40 + i % 10, static_cast<float>(i % 100) / 100.0f);
  std::vector<GestureHost::Heard> all;
  for (int round = 0; round < 20 && static_cast<int>(all.size()) < n; ++round) {
    a.block();
    a.e->dispatcher(a.e, effEditIdle, 0, 0, nullptr, 0);
    for (const auto& c : GestureHost::take()) all.push_back(c);
  }
  ASSERT_EQ(static_cast<int>(all.size()), n);
  for (int i = 0; i < n; ++i) {
    ASSERT_EQ(all[i].index, 40 + i % 10) << i;
    ASSERT_EQ(all[i].value, static_cast<float>(i % 100) / 100.0f) << i;
  }
}

TEST(DeferredEdits, OtherHostsHearGesturesAtOnce) {
  for (const char* product : {"Bitwig Studio", "REAPER", "Carla"}) {
    Instance a(product);
    a.fx->beginEdit(40);
    a.fx->setParameterAutomated(40, 0.5f);
    a.fx->endEdit(40);
    const auto calls = GestureHost::take();
    EXPECT_EQ(text(calls), "B40 A40 E40 ") << product;
    for (const auto& c : calls) EXPECT_EQ(c.thread, std::this_thread::get_id()) << product;
  }
}
