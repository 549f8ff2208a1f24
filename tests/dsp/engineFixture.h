// An effect object built in-process with a host callback that records what
// the effect reports.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <mutex>
#include <vector>

#include "engine/brPlugParam.h"
#include "formats/vst2/vst2Effect.h"
#include "tests/support/effectInstance.h"

// Gives tests an effect to drive, a host that notes its calls, and a way to measure its output.
// Engine passes RecordingHost's callback to the effect by default, so automation and I/O changes
// land in static lists shared by all instances; clear() empties them between checks.
// brEQTestAccess hands out the effect's own filters and locks rather than copies. measureSineDb
// sends a sine through Engine::process and compares levels.
struct RecordingHost {
  static inline std::mutex lock;
  static inline std::vector<std::pair<VstInt32, float>> automation;
  static inline int ioChanged = 0;

  static VstIntPtr callback(AEffect* effect, VstInt32 opcode, VstInt32 index, VstIntPtr, void*, float opt) {
    std::lock_guard<std::mutex> hold(lock);
    switch (opcode) {
      case audioMasterVersion:
        return 2400;
      case audioMasterAutomate:
        // Entries keep the order of the calls, so back() is the latest one, with its value
        // normalised.
        automation.push_back({index, opt});
        return 1;
      case audioMasterIOChanged:
        ++ioChanged;
        (void)effect;
        return 1;
      default:
        return 0;
    }
  }
  static void clear() {
    std::lock_guard<std::mutex> hold(lock);
    automation.clear();
    ioChanged = 0;
  }
};

class brEQTestAccess {
 public:
  static std::vector<brFilter*>& filters(brEQ& fx) { return fx.filters; }
  // Every named lock the instance owns (the audio thread may take these).
  static std::vector<brMutex*> ownLocks(brEQ& fx) {
    return {&fx.processingLock, &fx.filtersLock, &fx.analyzerLock, &fx.programsLock};
  }
};

struct Engine : EffectInstance {
  explicit Engine(float rate = 44100.0f, int block = 512, audioMasterCallback host = &RecordingHost::callback)
      : EffectInstance(rate, block, host) {}

  void plain(int index, float value) { setPlain(index, value); }
  void band(int b, int k, float value) { setBand(b, k, value); }

  // Adds a band with the given type and settings and raises the count.
  int addBand(int type, float frequency, float gain, float q = 0.71f, float bandwidth = 1.0f) {
    // The current count is also the index of the next free band: with one filter present, the new
    // band is 1.
    int b = static_cast<int>(fx->getParameterPlain(kParamFilterCount));
    band(b, kBandType, static_cast<float>(type));
    band(b, kBandFrequency, frequency);
    band(b, kBandGain, gain);
    band(b, kBandQ, q);
    band(b, kBandBandwidth, bandwidth);
    // The count goes up last, so the band's settings are already stored when its filter comes to
    // life.
    plain(kParamFilterCount, static_cast<float>(b + 1));
    return b;
  }

  void process(std::vector<double>& left, std::vector<double>& right, int block) {
    for (size_t start = 0; start < left.size(); start += block) {
      // The last block may be shorter: 44100 samples in blocks of 512 leave 68. The right channel
      // must be at least as long as the left, whose size sets the loop.
      int n = static_cast<int>(std::min<size_t>(block, left.size() - start));
      double* io[2] = {left.data() + start, right.data() + start};
      fx->processDoubleReplacing(io, io, n);
    }
  }
};

// Steady-state level in dB of a sine of frequency f through the engine.
inline double measureSineDb(Engine& e, double frequency, double rate, int channel = 0) {
  // The first half second lets glides and filter ringing die away and is left out of the
  // measurement.
  const int settle = static_cast<int>(rate * 0.5), measure = static_cast<int>(rate * 0.5);
  std::vector<double> l(settle + measure), r(settle + measure);
  for (size_t i = 0; i < l.size(); ++i) l[i] = r[i] = 0.1 * std::sin(2 * M_PI * frequency * i / rate);
  e.process(l, r, 512);
  // The buffers were processed in place, so l and r now hold the output.
  const auto& y = channel == 0 ? l : r;
  double energy = 0;
  for (int i = settle; i < settle + measure; ++i) energy += y[i] * y[i];
  double rms = std::sqrt(energy / measure);
  // The reference is the RMS of the input sine, 0.1 / sqrt(2), about 0.0707. An output RMS of
  // 0.1414 reads as about +6 dB, and a silent output as minus infinity.
  return 20 * std::log10(rms / (0.1 / std::sqrt(2.0)));
}
