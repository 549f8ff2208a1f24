// A host that takes gesture calls only on its audio thread (Ardour): the
// editor's begin-edit, automation and end-edit wait for the next processing
// call, which makes them in order; what gathers while no block comes is
// coalesced and capped, and stays balanced.
// Every other host hears them at once, from the thread that made them.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "formats/vst2/vst2Effect.h"

namespace {

// The host callback is a plain function pointer with no user argument, so what it records is
// static and shared by all instances in the process. The tests therefore keep one Instance alive
// at a time.
struct GestureHost {
  struct Heard {
    VstInt32 opcode;
    VstInt32 index;
    float value;
    std::thread::id thread;
  };
  // Guards heard, because the callback may run on the thread of block() or on the test's own.
  static inline std::mutex lock;
  static inline std::vector<Heard> heard;
  // The callback answers with this name, so Instance sets it before the effect is created.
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
    // Swapping under the lock empties the log in the same step, so a recorded call is returned by
    // one take() only.
    out.swap(heard);
    return out;
  }
};

struct Instance {
  vst2Effect* fx;
  AEffect* e;
  explicit Instance(const char* product) {
    GestureHost::product = product;
    // Drops what an earlier instance left in the shared log.
    GestureHost::take();
    fx = createEffectInstance(&GestureHost::callback);
    e = fx->getAeffect();
    // Rate and block size are set after opening and before effMainsChanged with value 1 switches
    // processing on.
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
    // Joining makes the block synchronous: when block() returns, id is written and the calls made
    // during the block are in the log.
    audio.join();
    return id;
  }
};

// Packs the calls into one string for comparison: begin, automate and end on index 40 give "B40
// A40 E40 ", trailing space included. The last branch can only be an automation, since the
// callback logs just three opcodes.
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

// What gathers while no block comes: only the latest value of each
// parameter within a gesture, one gesture for one that ended and started
// again unheard, and each block sends what waited before it.
TEST(DeferredEdits, CallsGatheredWithoutBlocksAreCoalesced) {
  struct Step {
    char what;  // B, A, E; '|' for a block
    int index;
    float value;
  };
  struct Case {
    const char* name;
    std::vector<Step> steps;
    const char* heard;          // by block, each block's calls ending in '|'
    std::vector<float> values;  // the automation values heard, in order
  };
  const Case cases[] = {
      {"a drag: one value per parameter",
       {{'B', 40, 0}, {'A', 40, .1f}, {'A', 40, .2f}, {'A', 41, .3f}, {'A', 40, .4f}, {'E', 40, 0}, {'|', 0, 0}},
       "B40 A40 A41 E40 |",
       {.4f, .3f}},
      {"two gestures unheard: one",
       {{'B', 40, 0}, {'A', 40, .1f}, {'E', 40, 0}, {'B', 40, 0}, {'A', 40, .2f}, {'E', 40, 0}, {'|', 0, 0}},
       "B40 A40 E40 |",
       {.2f}},
      {"a gesture over two blocks",
       {{'B', 40, 0}, {'A', 40, .1f}, {'|', 0, 0}, {'A', 40, .2f}, {'A', 40, .3f}, {'E', 40, 0}, {'|', 0, 0}},
       "B40 A40 |A40 E40 |",
       {.1f, .3f}},
      {"a gesture heard, then another",
       {{'B', 40, 0},
        {'A', 40, .1f},
        {'E', 40, 0},
        {'|', 0, 0},
        {'B', 40, 0},
        {'A', 40, .2f},
        {'E', 40, 0},
        {'|', 0, 0}},
       "B40 A40 E40 |B40 A40 E40 |",
       {.1f, .2f}},
      {"a heard gesture that ends and starts again: it goes on",
       {{'B', 40, 0}, {'|', 0, 0}, {'A', 40, .5f}, {'E', 40, 0}, {'B', 40, 0}, {'E', 40, 0}, {'|', 0, 0}},
       "B40 |A40 E40 |",
       {.5f}},
      {"values outside gestures",
       {{'A', 16, .1f}, {'A', 18, .2f}, {'A', 16, .3f}, {'|', 0, 0}},
       "A16 A18 |",
       {.3f, .2f}},
  };
  for (const Case& c : cases) {
    Instance a("Ardour");
    std::string heard;
    std::vector<float> values;
    for (const Step& s : c.steps) {
      if (s.what == 'B') a.fx->beginEdit(s.index);
      if (s.what == 'A') a.fx->setParameterAutomated(s.index, s.value);
      if (s.what == 'E') a.fx->endEdit(s.index);
      if (s.what != '|') continue;
      a.block();
      const auto calls = GestureHost::take();
      heard += text(calls) + "|";
      for (const auto& call : calls)
        if (call.opcode == audioMasterAutomate) values.push_back(call.value);
    }
    EXPECT_EQ(heard, c.heard) << c.name;
    EXPECT_EQ(values, c.values) << c.name;
  }
}

// Begins and ends as the host hears them: never an end before its begin,
// none left open. The count of open gestures per parameter.
void expectBalanced(const std::vector<GestureHost::Heard>& calls, const char* what) {
  std::map<VstInt32, int> open;
  for (const auto& c : calls) {
    if (c.opcode == audioMasterBeginEdit) ++open[c.index];
    if (c.opcode == audioMasterEndEdit) {
      EXPECT_GE(--open[c.index], 0) << what << ": an end before its begin";
    }
  }
  for (const auto& [index, n] : open) EXPECT_EQ(n, 0) << what << ": parameter " << index << " left open";
}

// A flood while the host processes nothing (it deactivated the plug-in):
// what waits stays within the cap, and the next block brings the latest
// value of every parameter with every gesture closed.
TEST(DeferredEdits, AFloodWithoutBlocksStaysBoundedAndBalanced) {
  struct Flood {
    const char* name;
    int rounds;
    int parameters;
  };
  // Plain drags on many parameters; and drags broken up by values outside
  // any gesture, which cannot be merged and fill the queue to its cap.
  for (const Flood& f : {Flood{"drags", 200000, 600}, Flood{"broken drags", 20000, 3}}) {
    Instance a("Ardour");
    std::map<VstInt32, float> latest;
    uint32_t seed = 12345;
    for (int round = 0; round < f.rounds; ++round) {
      seed = seed * 1664525u + 1013904223u;
      const VstInt32 index = kNumGlobalParams + static_cast<VstInt32>(seed % static_cast<uint32_t>(f.parameters));
      const float v = static_cast<float>((seed >> 8) % 1000u) / 1000.0f;
      if (f.parameters == 3) a.fx->setParameterAutomated(index, 1.0f - v);
      a.fx->beginEdit(index);
      a.fx->setParameterAutomated(index, v);
      a.fx->setParameterAutomated(index, v / 2);
      a.fx->endEdit(index);
      latest[index] = v / 2;
    }
    // One gesture left open across the block, closed after it.
    const VstInt32 held = bandParamIndex(63, kBandGain);
    a.fx->beginEdit(held);
    a.fx->setParameterAutomated(held, 0.5f);
    a.block();
    a.fx->endEdit(held);
    a.block();
    const auto calls = GestureHost::take();
    SCOPED_TRACE(f.name);
    EXPECT_LE(calls.size(), static_cast<size_t>(EditCallQueue::kCapacity + 1));
    expectBalanced(calls, f.name);
    std::map<VstInt32, float> last;
    for (const auto& c : calls)
      if (c.opcode == audioMasterAutomate) last[c.index] = c.value;
    for (const auto& [index, v] : latest) EXPECT_EQ(last[index], v) << "parameter " << index;
    a.block();
    EXPECT_TRUE(GestureHost::take().empty());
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
