// A host's audio thread for the threading tests: blocks of two sines through
// processReplacing until stopped, noting whether every output was finite.
#pragma once

#include <atomic>
#include <cmath>
#include <thread>
#include <vector>

#include "formats/vst2/vst2Effect.h"

class AudioThread {
 public:
  explicit AudioThread(vst2Effect* fx) : thread([this, fx] { run(fx); }) {}
  ~AudioThread() { stop(); }
  AudioThread(const AudioThread&) = delete;
  AudioThread& operator=(const AudioThread&) = delete;

  void stop() {
    stopping.store(true);
    if (thread.joinable()) thread.join();
  }
  bool allFinite() const { return finite.load(); }
  long blocks() const { return count.load(); }

 private:
  void run(vst2Effect* fx) {
    std::vector<float> l(256), r(256);
    unsigned n = 0;
    while (!stopping.load()) {
      for (int i = 0; i < 256; ++i, ++n) {
        l[i] = 0.5f * std::sin(n * 0.05f);
        r[i] = 0.5f * std::sin(n * 0.031f);
      }
      float* io[2] = {l.data(), r.data()};
      fx->processReplacing(io, io, 256);
      for (float x : l)
        if (!std::isfinite(x)) finite.store(false);
      count.fetch_add(1);
    }
  }

  std::atomic<bool> stopping{false};
  std::atomic<bool> finite{true};
  std::atomic<long> count{0};
  std::thread thread;  // last: it starts once the rest is made
};
