// Analysers share their FFT plans and windows across the process. Two of them,
// each on its own audio thread changing sizes and feeding, each read by its
// own display thread under its owner's lock, while a third thread creates and
// destroys analysers and transforms: each must give exactly what it gives
// alone.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <random>
#include <thread>
#include <vector>

#include "dsp/brAnalyzer.h"
#include "platform/fft/brRealFft.h"

namespace {

struct Owner {
  brSpectrumAnalyzer analyzer;
  std::mutex lock;  // the effect's analyser lock
};

// A fixed series of size changes, each followed by a few hops of noise.
std::vector<float> play(Owner& owner, unsigned seed) {
  const int sizes[] = {4096, 8192, 16384, 32768};
  std::mt19937 rng(seed);
  std::uniform_real_distribution<double> dist(-0.5, 0.5);
  std::vector<double> block(480);
  {
    std::lock_guard<std::mutex> guard(owner.lock);
    owner.analyzer.setSampleRate(48000.0);
    owner.analyzer.setDecay(30.0f);
  }
  for (int change = 0; change < 12; ++change) {
    {
      std::lock_guard<std::mutex> guard(owner.lock);
      owner.analyzer.setFftSize(sizes[(seed + static_cast<unsigned>(change) * 3u) % 4]);
    }
    for (int b = 0; b < 40; ++b) {
      for (double& v : block) {
        v = dist(rng);
      }
      std::lock_guard<std::mutex> guard(owner.lock);
      owner.analyzer.feed(block.data(), static_cast<int>(block.size()));
    }
  }
  std::lock_guard<std::mutex> guard(owner.lock);
  const float* spectrum = owner.analyzer.getSpectrum();
  return std::vector<float>(spectrum, spectrum + owner.analyzer.getSpectrumSize());
}

}  // namespace

TEST(Threads, AnalysersSharingPlansStayIndependent) {
  const unsigned seeds[2] = {1u, 2u};
  std::vector<float> expected[2];
  for (int i = 0; i < 2; ++i) {
    Owner alone;
    expected[i] = play(alone, seeds[i]);
  }

  auto owners = std::make_unique<Owner[]>(2);
  std::vector<float> results[2];
  std::atomic<int> playing{2};
  std::vector<std::thread> threads;
  for (int i = 0; i < 2; ++i) {
    threads.emplace_back([&, i] {
      results[i] = play(owners[i], seeds[i]);
      playing.fetch_sub(1);
    });
    threads.emplace_back([&, i] {
      std::vector<float> x(200), db(200);
      while (playing.load() > 0) {
        std::lock_guard<std::mutex> guard(owners[i].lock);
        owners[i].analyzer.getCurve(20.0f, 20000.0f, 200, x.data(), db.data());
      }
    });
  }
  threads.emplace_back([&] {
    // Takes and drops shared plans and windows, and sizes no analyser uses,
    // whose last user releases the plan while the others run theirs.
    std::vector<double> data(2048, 0.25);
    while (playing.load() > 0) {
      auto churned = std::make_unique<brSpectrumAnalyzer>();
      churned->setFftSize(32768);
      brRealFft other(2048);
      other.forward(data.data());
    }
  });
  for (std::thread& t : threads) {
    t.join();
  }
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(results[i], expected[i]) << "analyser " << i;
  }
}
