// What every bench shares, so that the times of different plug-ins and
// plug-in formats compare: the input (fixed pseudo-random pink noise), the
// timing (a warm-up pass, then the median of several) and the report line.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "tools/hostOptions.h"

inline void benchPinkNoise(std::vector<float>& left, std::vector<float>& right) {
  uint32_t seed = 0x1234567u;
  double b[2][3] = {};
  for (size_t i = 0; i < left.size() && i < right.size(); ++i) {
    for (int c = 0; c < 2; ++c) {
      seed = seed * 1664525u + 1013904223u;
      double white = static_cast<double>(seed) / 2147483648.0 - 1.0;
      b[c][0] = 0.99765 * b[c][0] + white * 0.0990460;
      b[c][1] = 0.96300 * b[c][1] + white * 0.2965164;
      b[c][2] = 0.57000 * b[c][2] + white * 1.0526913;
      float pink = static_cast<float>((b[c][0] + b[c][1] + b[c][2] + white * 0.1848) * 0.1);
      (c ? right : left)[i] = pink;
    }
  }
}

// The median time of one pass over the input, in seconds, after a warm-up
// pass (caches, glides, buffer growth).
template <typename Pass>
double benchMedianSeconds(Pass pass, int runs) {
  pass();
  std::vector<double> times;
  for (int r = 0; r < runs; ++r) {
    auto t0 = std::chrono::steady_clock::now();
    pass();
    auto t1 = std::chrono::steady_clock::now();
    times.push_back(std::chrono::duration<double>(t1 - t0).count());
  }
  std::sort(times.begin(), times.end());
  return times[times.size() / 2];
}

// bench/compare reads the real-time fraction from this line.
inline void benchReport(const char* name, double median, double seconds, long frames, int runs) {
  const double perSecond = median / seconds;
  printf("%s: %.6f s per second of stereo audio (real-time fraction %.7f, %.2f ns per sample), median of %d\n", name,
         perSecond, perSecond, median / static_cast<double>(frames) * 1e9, runs);
}

// The command line the format benches share: one plug-in (a path or a URI),
// settings as NAME=VALUE under one option of the format's own (--port for
// LV2, --param for the others), an optional --id where a module holds more
// than one plug-in, and the rate, block size, seconds and runs of
// tonalith-host bench.
struct benchOptions {
  std::string plugin;
  std::vector<std::pair<std::string, std::string>> settings;  // name, value text
  std::string id;
  double rate = 44100.0;
  int block = 512;
  double seconds = 10.0;
  int runs = 5;
};

// `settingOption` is "--port" or "--param", `settingForm` how its value reads
// ("SYMBOL=VALUE"); `takesId` whether --id is known; `needs` the message when
// no plug-in is named.
inline bool parseBenchOptions(int argc, char** argv, const std::string& settingOption, const char* settingForm,
                              bool takesId, const char* needs, benchOptions* o, std::string* error) {
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    const bool takesValue = a == settingOption || (takesId && a == "--id") || a == "--rate" || a == "--block" ||
                            a == "--seconds" || a == "--runs";
    if (!takesValue) {
      if (a.size() > 1 && a[0] == '-') {
        *error = "unknown option " + a;
        return false;
      }
      if (!o->plugin.empty()) {
        *error = "unexpected argument " + a;
        return false;
      }
      o->plugin = a;
      continue;
    }
    if (i + 1 >= argc) {
      *error = a + " needs a value";
      return false;
    }
    const std::string text = argv[++i];
    double number = 0;
    bool ok = true;
    if (a == settingOption) {
      const size_t eq = text.find('=');
      if (eq == std::string::npos || eq == 0 || eq + 1 == text.size()) {
        *error = settingOption + " needs " + settingForm;
        return false;
      }
      o->settings.emplace_back(text.substr(0, eq), text.substr(eq + 1));
    } else if (a == "--id") {
      o->id = text;
    } else if (a == "--rate") {
      ok = parseNumberOption(a, text, kMinRate, kMaxRate, true, &o->rate, error);
    } else if (a == "--block") {
      ok = parseNumberOption(a, text, 1, kMaxBlock, true, &number, error);
      o->block = static_cast<int>(number);
    } else if (a == "--seconds") {
      ok = parseNumberOption(a, text, 0.001, 3600, false, &o->seconds, error);
    } else {
      ok = parseNumberOption(a, text, 1, 1000, true, &number, error);
      o->runs = static_cast<int>(number);
    }
    if (!ok) return false;
  }
  if (o->plugin.empty()) *error = needs;
  return !o->plugin.empty();
}
