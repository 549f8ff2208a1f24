// vst3_bench BUNDLE.vst3 [--param NAME=VALUE]... [--rate R] [--block B] [--seconds S] [--runs N]
//
// Times any stereo VST3 effect as tonalith-host bench times a VST 2.4 one:
// the same pink noise, block size, warm-up pass, median of the runs and
// report line, so that bench/compare can set one beside the other. The
// module is loaded and set up through the tests' VST3 host; the timed
// blocks go straight to the processor. --param names a parameter by its
// title ("F1 Freq"); its value is a number in the plug-in's plain units or a
// text the plug-in reads ("Peaking EQ", "3k"). The settings are made before
// processing starts, as a host restoring a project.
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "tests/formathosts/vst3Host.h"
#include "tools/benchKit.h"
#include "tools/hostOptions.h"

namespace {

struct Options {
  std::string bundle;
  std::vector<std::pair<std::string, std::string>> params;  // title, value text
  double rate = 44100.0;
  int block = 512;
  double seconds = 10.0;
  int runs = 5;
};

bool parse(int argc, char** argv, Options* o, std::string* error) {
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    const bool takesValue = a == "--param" || a == "--rate" || a == "--block" || a == "--seconds" || a == "--runs";
    if (!takesValue) {
      if ((a.size() > 1 && a[0] == '-') || !o->bundle.empty()) {
        *error = "unexpected argument " + a;
        return false;
      }
      o->bundle = a;
      continue;
    }
    if (i + 1 >= argc) {
      *error = a + " needs a value";
      return false;
    }
    const std::string text = argv[++i];
    double number = 0;
    bool ok = true;
    if (a == "--param") {
      const size_t eq = text.find('=');
      if (eq == std::string::npos || eq == 0 || eq + 1 == text.size()) {
        *error = "--param needs NAME=VALUE";
        return false;
      }
      o->params.emplace_back(text.substr(0, eq), text.substr(eq + 1));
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
  if (o->bundle.empty()) *error = "vst3_bench needs a .vst3 bundle";
  return !o->bundle.empty();
}

int fail(const std::string& what) {
  fprintf(stderr, "vst3_bench: %s\n", what.c_str());
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  Options o;
  std::string error;
  if (!parse(argc, argv, &o, &error)) {
    fprintf(stderr,
            "vst3_bench: %s\nusage: vst3_bench BUNDLE.vst3 [--param NAME=VALUE]... [--rate R] [--block B] "
            "[--seconds S] [--runs N]\n",
            error.c_str());
    return 2;
  }
  formathost::Vst3Module module;
  if (!module.load(o.bundle)) return fail(module.error());
  const formathost::Vst3Class* effect = module.firstOfCategory(vst3::kAudioEffectClass);
  if (!effect) return fail("no audio effect class");
  formathost::Vst3Instance instance;
  if (!instance.create(module, effect->cid)) return fail(instance.error());
  const auto list = instance.parameters();
  for (const auto& [name, text] : o.params) {
    const formathost::Vst3Parameter* p = nullptr;
    for (const auto& candidate : list)
      if (candidate.title == name) p = &candidate;
    if (!p) {
      fprintf(stderr, "vst3_bench: no parameter \"%s\"\n", name.c_str());
      return 2;
    }
    char* end = nullptr;
    const double plain = strtod(text.c_str(), &end);
    double normalized = 0;
    if (end != text.c_str() && *end == '\0' && std::isfinite(plain))
      normalized = instance.controller()->plainParamToNormalized(p->id, plain);
    else if (!instance.valueFromText(p->id, text, &normalized)) {
      fprintf(stderr, "vst3_bench: --param %s: no value \"%s\"\n", name.c_str(), text.c_str());
      return 2;
    }
    instance.controller()->setParamNormalized(p->id, normalized);
  }
  if (!instance.start(o.rate, o.block)) return fail(instance.error());
  void* found = nullptr;
  if (instance.component()->queryInterface(vst3::IAudioProcessor::iid.data(), &found) != vst3::kResultOk || !found)
    return fail("no audio processor");
  auto* processor = static_cast<vst3::IAudioProcessor*>(found);

  const long frames = static_cast<long>(o.seconds * o.rate);
  std::vector<float> left(frames), right(frames), outL(o.block), outR(o.block);
  benchPinkNoise(left, right);
  float* ins[2] = {};
  float* outs[2] = {outL.data(), outR.data()};
  vst3::AudioBusBuffers input{}, output{};
  input.numChannels = output.numChannels = 2;
  input.channelBuffers32 = ins;
  output.channelBuffers32 = outs;
  vst3::ProcessData data{};
  data.processMode = vst3::kRealtime;
  data.symbolicSampleSize = vst3::kSample32;
  data.numInputs = data.numOutputs = 1;
  data.inputs = &input;
  data.outputs = &output;
  auto pass = [&] {
    for (long start = 0; start < frames; start += o.block) {
      ins[0] = left.data() + start;
      ins[1] = right.data() + start;
      data.numSamples = static_cast<int32_t>(std::min<long>(o.block, frames - start));
      processor->process(data);
    }
  };
  const double median = benchMedianSeconds(pass, o.runs);
  benchReport(effect->name.c_str(), median, o.seconds, frames, o.runs);
  processor->release();
  instance.destroy();
  return 0;
}
