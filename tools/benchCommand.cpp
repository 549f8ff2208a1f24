// tonalith-host bench PLUGIN.so [--program N|NAME] [--set INDEX=VALUE]... [--param NAME=VALUE]...
//                    [--rate R] [--block B] [--seconds S] [--runs N]
//
// --set gives a normalised value by index; --param addresses a parameter by
// its name and finds the normalised value whose display text shows VALUE
// (a number, found by bisection, or a choice text such as "Bell"), so that
// different plug-ins can be configured for the same work.
#include "tools/benchCommand.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "tools/benchKit.h"
#include "tools/hostOptions.h"
#include "tools/hostPlugin.h"

namespace {

// The input is held whole: at most 2^27 frames of two channels (1 GiB).
constexpr double kMaxFrames = double(1 << 27);

struct BenchOptions {
  std::string plugin;
  std::string program;
  std::vector<hostSetting> settings;
  float rate = 44100.0f;
  int block = 512;
  double seconds = 10.0;
  int runs = 5;
};

bool parse(int argc, char** argv, BenchOptions* o, std::string* error) {
  for (int i = 2; i < argc; ++i) {
    const std::string a = argv[i];
    const bool takesValue = a == "--program" || a == "--set" || a == "--param" || a == "--rate" || a == "--block" ||
                            a == "--seconds" || a == "--runs";
    if (!takesValue && a.size() > 1 && a[0] == '-') {
      *error = "unknown option " + a;
      return false;
    }
    if (!takesValue) {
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
    if (a == "--program") {
      o->program = text;
    } else if (a == "--set" || a == "--param") {
      ok = parseSettingOption(a, text, &o->settings, error);
    } else if (a == "--rate") {
      ok = parseNumberOption(a, text, kMinRate, kMaxRate, true, &number, error);
      o->rate = static_cast<float>(number);
    } else if (a == "--block") {
      ok = parseNumberOption(a, text, 1, kMaxBlock, true, &number, error);
      o->block = static_cast<int>(number);
    } else if (a == "--seconds") {
      ok = parseNumberOption(a, text, 0.001, 3600, false, &number, error);
      o->seconds = number;
    } else {
      ok = parseNumberOption(a, text, 1, 1000, true, &number, error);
      o->runs = static_cast<int>(number);
    }
    if (!ok) return false;
  }
  if (o->plugin.empty()) {
    *error = "bench needs PLUGIN.so";
    return false;
  }
  if (o->seconds * o->rate > kMaxFrames) {
    *error = "--seconds at --rate is too long for bench (at most " + std::to_string(long(kMaxFrames)) + " frames)";
    return false;
  }
  return true;
}

}  // namespace

int commandBench(int argc, char** argv) {
  BenchOptions o;
  std::string error;
  if (!parse(argc, argv, &o, &error)) {
    fprintf(stderr,
            "tonalith-host: %s\n"
            "usage: tonalith-host bench PLUGIN.so [--program N|NAME] [--set INDEX=VALUE]... [--param NAME=VALUE]...\n"
            "                          [--rate R] [--block B] [--seconds S] [--runs N]\n",
            error.c_str());
    return 2;
  }
  hostPlugin host;
  if (!host.load(o.plugin)) {
    fprintf(stderr, "tonalith-host: %s\n", host.error().c_str());
    return 1;
  }
  host.start(o.rate, o.block);
  AEffect* e = host.effect();
  if (!selectProgram(e, o.program, &error) || !applySettings(e, o.settings, &error)) {
    fprintf(stderr, "tonalith-host: %s\n", error.c_str());
    return 2;
  }

  const long frames = static_cast<long>(o.seconds * o.rate);
  std::vector<float> left(frames), right(frames), outL(o.block), outR(o.block);
  benchPinkNoise(left, right);
  auto pass = [&] {
    for (long start = 0; start < frames; start += o.block) {
      int n = static_cast<int>(std::min<long>(o.block, frames - start));
      float* in[2] = {left.data() + start, right.data() + start};
      float* out[2] = {outL.data(), outR.data()};
      e->processReplacing(e, in, out, n);
    }
  };
  const double median = benchMedianSeconds(pass, o.runs);
  benchReport(host.text(effGetEffectName).c_str(), median, o.seconds, frames, o.runs);
  return 0;
}
