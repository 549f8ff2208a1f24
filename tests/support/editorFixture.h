// An effect built in-process with its editor opened offscreen, a host
// callback that records what reaches the host, and helpers to change
// parameters the way a host does and to let the editor's UI thread catch up.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "engine/brPlugParam.h"
#include "formats/vst2/vst2Effect.h"
#include "os/brMutex.h"
#include "toolkit/CFrame.h"
#include "toolkit/guiClock.h"
#include "ui/display/brEQDisplay.h"
#include "ui/editor/brEQeditor.h"

struct HostRecord {
  VstInt32 opcode;
  VstInt32 index;
  float value;
  bool underLock;  // the call came while the caller held one of our locks
};

// A window resize the editor asked for, and the size effEditGetRect gave
// during the request.
struct SizeRequest {
  int width, height;
  int reportedWidth, reportedHeight;
  bool underLock;
};

struct EditorHost {
  static inline std::mutex lock;
  static inline std::vector<HostRecord> records;
  static inline const char* productName = "tonalith tests";
  // canDo "sizeWindow", and the answer to audioMasterSizeWindow.
  static inline bool canSizeWindow = false;
  static inline bool acceptsSize = true;
  static inline std::vector<SizeRequest> sizeRequests;

  static VstIntPtr callback(AEffect* effect, VstInt32 opcode, VstInt32 index, VstIntPtr value, void* ptr, float opt) {
    switch (opcode) {
      case audioMasterVersion:
        return 2400;
      case audioMasterCanDo:
        return canSizeWindow && ptr && std::strcmp(static_cast<char*>(ptr), "sizeWindow") == 0;
      case audioMasterSizeWindow: {
        ERect* rect = nullptr;
        effect->dispatcher(effect, effEditGetRect, 0, 0, &rect, 0);
        std::lock_guard<std::mutex> hold(lock);
        sizeRequests.push_back({index, static_cast<int>(value), rect ? rect->right - rect->left : 0,
                                rect ? rect->bottom - rect->top : 0, brMutex::heldByThisThread() > 0});
        return acceptsSize ? 1 : 0;
      }
      case audioMasterGetProductString:
        std::strcpy(static_cast<char*>(ptr), productName);
        return 1;
      case audioMasterAutomate:
      case audioMasterBeginEdit:
      case audioMasterEndEdit:
      case audioMasterUpdateDisplay: {
        std::lock_guard<std::mutex> hold(lock);
        records.push_back({opcode, index, opt, brMutex::heldByThisThread() > 0});
        return 1;
      }
      default:
        return 0;
    }
  }
  static std::vector<HostRecord> take() {
    std::lock_guard<std::mutex> hold(lock);
    std::vector<HostRecord> r;
    r.swap(records);
    return r;
  }
};

class EditorTest : public testing::Test {
 protected:
  void SetUp() override {
    guiClock::useManualTime();
    fx = createEffectInstance(&EditorHost::callback);
    ASSERT_NE(fx, nullptr);
    fx->setSampleRate(44100);
    fx->setBlockSize(512);
    fx->resume();
    editor = fx->getEQEditor();
    ASSERT_NE(editor, nullptr);
  }
  void TearDown() override {
    delete fx;
    guiClock::useSystemTime();
    EditorHost::take();
    EditorHost::canSizeWindow = false;
    EditorHost::acceptsSize = true;
    EditorHost::sizeRequests.clear();
  }

  void openEditor() {
    ASSERT_TRUE(editor->openOffscreen());
    settle();
  }
  // One host idle: the queued notifications are applied and dirty views drawn.
  void settle() {
    editor->idle();
    editor->getFrame()->redrawDirty();
  }
  // One timer period, then an idle (the timer fires in it).
  void tick() {
    guiClock::advanceManualTime(brEQeditor::kTimerPeriodMs);
    editor->idle();
  }
  void setPlain(int index, float plain) { fx->setParameter(index, fx->getParam(index)->toNormalized(plain)); }
  void setBand(int band, int k, float plain) { setPlain(bandParamIndex(band, k), plain); }
  // A band after the existing ones; returns its number.
  int addBand(int type, float frequency, float gain, bool onFirst = true, bool onSecond = true) {
    int b = static_cast<int>(fx->getParameterPlain(kParamFilterCount));
    setBand(b, kBandType, static_cast<float>(type));
    setBand(b, kBandFrequency, frequency);
    setBand(b, kBandGain, gain);
    setBand(b, kBandOnCh1, onFirst ? 1.0f : 0.0f);
    setBand(b, kBandOnCh2, onSecond ? 1.0f : 0.0f);
    setPlain(kParamFilterCount, static_cast<float>(b + 1));
    return b;
  }
  brEQDisplay& display() { return *editor->getDisplay(); }
  CFrame& frame() { return *editor->getFrame(); }

  vst2Effect* fx = nullptr;
  brEQeditor* editor = nullptr;
};
