// Test fixture helpers: the built Tonalith.so loaded through its entry point.
#pragma once

#include <gtest/gtest.h>

#include <vector>

#include "tools/hostPlugin.h"

// Built around one plug-in instance: the constructor loads it and starts it at the given rate and
// block size, and the methods drive it through e. A failed load is recorded as a test failure and
// leaves e null, so check e before calling them.
struct LoadedPlugin {
  hostPlugin host;
  AEffect* e = nullptr;

  explicit LoadedPlugin(float rate = 44100.0f, VstInt32 block = 512) {
    if (!host.load(TONALITH_PLUGIN_PATH)) {
      ADD_FAILURE() << host.error();
      return;
    }
    e = host.effect();
    host.start(rate, block);
  }

  void set(VstInt32 index, float value) { e->setParameter(e, index, value); }
  float get(VstInt32 index) { return e->getParameter(e, index); }
  std::string display(VstInt32 index) { return host.text(effGetParamDisplay, index); }

  // Runs stereo float blocks through processReplacing.
  void run(std::vector<float>& left, std::vector<float>& right, int block) {
    std::vector<float> outL(left.size()), outR(right.size());
    for (size_t start = 0; start < left.size(); start += block) {
      // The last block may be shorter: 1000 samples at 512 run as 512, then 488. right needs at
      // least as many samples as left.
      int n = static_cast<int>(std::min<size_t>(block, left.size() - start));
      float* in[2] = {left.data() + start, right.data() + start};
      float* out[2] = {outL.data() + start, outR.data() + start};
      e->processReplacing(e, in, out, n);
    }
    left.swap(outL);
    right.swap(outR);
  }
};
