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

namespace {

int fail(const std::string& what) {
  fprintf(stderr, "vst3_bench: %s\n", what.c_str());
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  benchOptions o;
  std::string error;
  if (!parseBenchOptions(argc, argv, "--param", "NAME=VALUE", false, "vst3_bench needs a .vst3 bundle", &o, &error)) {
    fprintf(stderr,
            "vst3_bench: %s\nusage: vst3_bench BUNDLE.vst3 [--param NAME=VALUE]... [--rate R] [--block B] "
            "[--seconds S] [--runs N]\n",
            error.c_str());
    return 2;
  }
  formathost::Vst3Module module;
  if (!module.load(o.plugin)) return fail(module.error());
  const formathost::Vst3Class* effect = module.firstOfCategory(vst3::kAudioEffectClass);
  if (!effect) return fail("no audio effect class");
  formathost::Vst3Instance instance;
  if (!instance.create(module, effect->cid)) return fail(instance.error());
  const auto list = instance.parameters();
  for (const auto& [name, text] : o.settings) {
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
