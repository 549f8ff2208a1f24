// tonalith-host bench PLUGIN.so [--program N] [--set INDEX=VALUE]... [--param NAME=VALUE]...
//                    [--rate R] [--block B] [--seconds S] [--runs N]
//
// --set gives a normalised value by index; --param addresses a parameter by
// its name and finds the normalised value whose display text shows VALUE
// (a number, found by bisection, or a choice text such as "Bell"), so that
// different plug-ins can be configured for the same work.
#include "tools/benchCommand.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "tools/hostPlugin.h"

namespace {

struct BenchOptions {
  std::string plugin;
  int program = -1;
  std::vector<std::pair<int, float>> sets;
  std::vector<std::pair<std::string, std::string>> named;
  float rate = 44100.0f;
  int block = 512;
  double seconds = 10.0;
  int runs = 5;
};

std::string displayAt(AEffect* e, int index, float value) {
  e->setParameter(e, index, value);
  char text[256] = {};
  e->dispatcher(e, effGetParamDisplay, index, 0, text, 0.0f);
  std::string s = text;
  while (!s.empty() && s.back() == ' ') s.pop_back();
  while (!s.empty() && s.front() == ' ') s.erase(s.begin());
  return s;
}

// The normalised value that shows `wanted`; false when none does.
bool findValue(AEffect* e, int index, const std::string& wanted, float* out) {
  char* end = nullptr;
  double target = strtod(wanted.c_str(), &end);
  const bool numeric = end && *end == 0 && !wanted.empty();
  if (!numeric) {
    for (int i = 0; i <= 1000; ++i) {
      float v = i / 1000.0f;
      if (displayAt(e, index, v).rfind(wanted, 0) == 0) {
        *out = v;
        return true;
      }
    }
    return false;
  }
  auto shown = [&](float v) { return strtod(displayAt(e, index, v).c_str(), nullptr); };
  float lo = 0.0f, hi = 1.0f;
  const bool rising = shown(hi) >= shown(lo);
  for (int i = 0; i < 40; ++i) {
    float mid = 0.5f * (lo + hi);
    if ((shown(mid) < target) == rising)
      lo = mid;
    else
      hi = mid;
  }
  *out = 0.5f * (lo + hi);
  return std::fabs(shown(*out) - target) <= std::max(0.02 * std::fabs(target), 0.05);
}

int parameterNamed(AEffect* e, const std::string& name) {
  for (int i = 0; i < e->numParams; ++i) {
    char text[256] = {};
    e->dispatcher(e, effGetParamName, i, 0, text, 0.0f);
    if (name == text) return i;
  }
  return -1;
}

bool parse(int argc, char** argv, BenchOptions* o) {
  for (int i = 2; i < argc; ++i) {
    std::string a = argv[i];
    auto value = [&]() { return i + 1 < argc ? std::string(argv[++i]) : std::string(); };
    if (a == "--program") {
      o->program = atoi(value().c_str());
    } else if (a == "--set" || a == "--param") {
      std::string s = value();
      size_t eq = s.find('=');
      if (eq == std::string::npos) return false;
      if (a == "--set")
        o->sets.push_back({atoi(s.substr(0, eq).c_str()), static_cast<float>(atof(s.substr(eq + 1).c_str()))});
      else
        o->named.push_back({s.substr(0, eq), s.substr(eq + 1)});
    } else if (a == "--rate") {
      o->rate = static_cast<float>(atof(value().c_str()));
    } else if (a == "--block") {
      o->block = atoi(value().c_str());
    } else if (a == "--seconds") {
      o->seconds = atof(value().c_str());
    } else if (a == "--runs") {
      o->runs = atoi(value().c_str());
    } else if (!a.empty() && a[0] == '-') {
      return false;
    } else {
      o->plugin = a;
    }
  }
  return !o->plugin.empty() && o->rate > 0 && o->block > 0 && o->seconds > 0 && o->runs > 0;
}

}  // namespace

int commandBench(int argc, char** argv) {
  BenchOptions o;
  if (!parse(argc, argv, &o)) {
    fprintf(stderr,
            "usage: tonalith-host bench PLUGIN.so [--program N] [--set INDEX=VALUE]... [--param NAME=VALUE]...\n"
            "                          [--rate R] [--block B] [--seconds S] [--runs N]\n");
    return 2;
  }
  hostPlugin host;
  if (!host.load(o.plugin)) {
    fprintf(stderr, "tonalith-host: %s\n", host.error().c_str());
    return 1;
  }
  host.start(o.rate, o.block);
  AEffect* e = host.effect();
  if (o.program >= 0) host.dispatch(effSetProgram, 0, o.program);
  for (auto& [index, v] : o.sets) e->setParameter(e, index, v);
  for (auto& [name, text] : o.named) {
    int index = parameterNamed(e, name);
    float v;
    if (index < 0 || !findValue(e, index, text, &v)) {
      fprintf(stderr, "tonalith-host: cannot set %s to %s\n", name.c_str(), text.c_str());
      return 1;
    }
    e->setParameter(e, index, v);
  }

  // Fixed pseudo-random pink noise, the same for every plug-in.
  const long frames = static_cast<long>(o.seconds * o.rate);
  std::vector<float> left(frames), right(frames), outL(o.block), outR(o.block);
  uint32_t seed = 0x1234567u;
  double b[2][3] = {};
  for (long i = 0; i < frames; ++i) {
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
  auto pass = [&] {
    for (long start = 0; start < frames; start += o.block) {
      int n = static_cast<int>(std::min<long>(o.block, frames - start));
      float* in[2] = {left.data() + start, right.data() + start};
      float* out[2] = {outL.data(), outR.data()};
      e->processReplacing(e, in, out, n);
    }
  };
  pass();  // warm-up: caches, glides, buffer growth
  std::vector<double> times;
  for (int r = 0; r < o.runs; ++r) {
    auto t0 = std::chrono::steady_clock::now();
    pass();
    auto t1 = std::chrono::steady_clock::now();
    times.push_back(std::chrono::duration<double>(t1 - t0).count());
  }
  std::sort(times.begin(), times.end());
  const double median = times[times.size() / 2];
  const double perSecond = median / o.seconds;
  printf("%s: %.6f s per second of stereo audio (real-time fraction %.7f, %.2f ns per sample), median of %d\n",
         host.text(effGetEffectName).c_str(), perSecond, perSecond, median / frames * 1e9, o.runs);
  return 0;
}
