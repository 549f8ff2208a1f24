// clap_bench MODULE.clap [--id ID] [--param NAME=VALUE]... [--rate R] [--block B] [--seconds S] [--runs N]
//
// Times any stereo CLAP effect as tonalith-host bench times a VST 2.4 one:
// the same pink noise, block size, warm-up pass, median of the runs and
// report line, so that bench/compare can set one beside the other. The host
// is the least one: one thread, no host extensions. --param names a
// parameter as the plug-in lists it ("F1 Freq"); its value is a number in
// the plug-in's plain units or a text the plug-in reads ("Peaking EQ", "3k").
// The settings are made before activation, as a host restoring a project.
#include <dlfcn.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "formats/clap/clapInterface.h"
#include "tools/benchKit.h"

namespace {

// The parameter events of the settings, in one list.
struct Events {
  std::vector<clap::EventParamValue> values;
  clap::InputEvents list{
      this,
      [](const clap::InputEvents* l) { return static_cast<uint32_t>(static_cast<Events*>(l->ctx)->values.size()); },
      [](const clap::InputEvents* l, uint32_t i) -> const clap::EventHeader* {
        return &static_cast<Events*>(l->ctx)->values[i].header;
      }};
};

const clap::Host kHost{clap::kVersion,
                       nullptr,
                       "clap_bench",
                       "Brenmark",
                       "",
                       "1.0",
                       [](const clap::Host*, const char*) -> const void* { return nullptr; },
                       [](const clap::Host*) {},
                       [](const clap::Host*) {},
                       [](const clap::Host*) {}};

int fail(const char* what) {
  fprintf(stderr, "clap_bench: %s\n", what);
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  benchOptions o;
  std::string error;
  if (!parseBenchOptions(argc, argv, "--param", "NAME=VALUE", true, "clap_bench needs a .clap module", &o, &error)) {
    fprintf(stderr,
            "clap_bench: %s\nusage: clap_bench MODULE.clap [--id ID] [--param NAME=VALUE]... [--rate R] [--block B] "
            "[--seconds S] [--runs N]\n",
            error.c_str());
    return 2;
  }
  void* module = dlopen(o.plugin.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!module) return fail(dlerror());
  const auto* entry = static_cast<const clap::PluginEntry*>(dlsym(module, "clap_entry"));
  if (!entry || !clap::versionIsCompatible(entry->clap_version) || !entry->init(o.plugin.c_str()))
    return fail("no usable clap_entry");
  const auto* factory = static_cast<const clap::PluginFactory*>(entry->get_factory(clap::kPluginFactoryId));
  if (!factory || factory->get_plugin_count(factory) == 0) return fail("no plug-in factory");
  const clap::PluginDescriptor* descriptor = factory->get_plugin_descriptor(factory, 0);
  if (o.id.empty() && descriptor) o.id = descriptor->id;
  const clap::Plugin* plugin = factory->create_plugin(factory, &kHost, o.id.c_str());
  if (!plugin || !plugin->init(plugin)) return fail("the plug-in did not start");
  const auto* params = static_cast<const clap::PluginParams*>(plugin->get_extension(plugin, clap::kExtParams));
  const auto* ports = static_cast<const clap::PluginAudioPorts*>(plugin->get_extension(plugin, clap::kExtAudioPorts));
  for (const bool in : {true, false}) {
    clap::AudioPortInfo port{};
    if (!ports || ports->count(plugin, in) < 1 || !ports->get(plugin, 0, in, &port) || port.channel_count != 2)
      return fail("the plug-in is not a stereo effect");
  }

  Events settings;
  for (const auto& [name, text] : o.settings) {
    clap::ParamInfo info{};
    bool found = false;
    for (uint32_t i = 0; params && i < params->count(plugin) && !found; ++i)
      found = params->get_info(plugin, i, &info) && name == info.name;
    if (!found) {
      fprintf(stderr, "clap_bench: no parameter \"%s\"\n", name.c_str());
      return 2;
    }
    char* end = nullptr;
    double value = strtod(text.c_str(), &end);
    if ((end == text.c_str() || *end != '\0' || !std::isfinite(value)) &&
        !params->text_to_value(plugin, info.id, text.c_str(), &value)) {
      fprintf(stderr, "clap_bench: --param %s: no value \"%s\"\n", name.c_str(), text.c_str());
      return 2;
    }
    clap::EventParamValue e{};
    e.header = {sizeof e, 0, clap::kCoreEventSpace, clap::kEventParamValue, 0};
    e.param_id = info.id;
    e.cookie = info.cookie;
    e.note_id = -1;
    e.port_index = e.channel = e.key = -1;
    e.value = value;
    settings.values.push_back(e);
  }
  const clap::OutputEvents ignored{nullptr, [](const clap::OutputEvents*, const clap::EventHeader*) { return true; }};
  if (params && !settings.values.empty()) params->flush(plugin, &settings.list, &ignored);

  const auto block = static_cast<uint32_t>(o.block);
  if (!plugin->activate(plugin, o.rate, 1, block) || !plugin->start_processing(plugin))
    return fail("the plug-in did not activate");
  const long frames = static_cast<long>(o.seconds * o.rate);
  std::vector<float> left(frames), right(frames), outL(block), outR(block);
  benchPinkNoise(left, right);
  float* ins[2] = {};
  float* outs[2] = {outL.data(), outR.data()};
  clap::AudioBuffer input{ins, nullptr, 2, 0, 0};
  clap::AudioBuffer output{outs, nullptr, 2, 0, 0};
  Events none;
  clap::Process p{};
  p.audio_inputs = &input;
  p.audio_outputs = &output;
  p.audio_inputs_count = p.audio_outputs_count = 1;
  p.in_events = &none.list;
  p.out_events = &ignored;
  int64_t time = 0;
  auto pass = [&] {
    for (long start = 0; start < frames; start += o.block) {
      ins[0] = left.data() + start;
      ins[1] = right.data() + start;
      p.frames_count = static_cast<uint32_t>(std::min<long>(o.block, frames - start));
      p.steady_time = time;
      time += p.frames_count;
      plugin->process(plugin, &p);
    }
  };
  const double median = benchMedianSeconds(pass, o.runs);
  benchReport(descriptor && descriptor->name ? descriptor->name : o.id.c_str(), median, o.seconds, frames, o.runs);
  plugin->stop_processing(plugin);
  plugin->deactivate(plugin);
  plugin->destroy(plugin);
  entry->deinit();
  return 0;
}
