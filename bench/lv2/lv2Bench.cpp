// lv2_bench URI [--port SYMBOL=VALUE]... [--rate R] [--block B] [--seconds S] [--runs N]
//
// Times any stereo LV2 plug-in found through LV2_PATH as tonalith-host bench
// times a VST 2.4 one: the same pink noise, block size, warm-up pass, median
// of the runs and report line, so that bench/compare can set one beside the
// other. --port gives a control port's value by its symbol, as a number or
// as the label of one of its scale points ("ft_0=Bell"); the other control
// ports keep their defaults.
#include <lilv/lilv.h>
#include <lv2/atom/atom.h>
#include <lv2/buf-size/buf-size.h>
#include <lv2/core/lv2.h>
#include <lv2/options/options.h>
#include <lv2/urid/urid.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "tools/benchKit.h"

namespace {

// Room for what a plug-in writes to an atom output in one block.
constexpr uint32_t kAtomCapacity = 65536;

// The least URID map: plug-ins map their URIs while they start, not while
// they run.
struct UridMap {
  std::map<std::string, LV2_URID> ids;
  // The handle is this object's own address, so a copied or moved UridMap would still write to the
  // old one. Keep it in place for as long as the plug-in can call it.
  LV2_URID_Map map{this, [](LV2_URID_Map_Handle h, const char* uri) -> LV2_URID {
                     auto* self = static_cast<UridMap*>(h);
                     // The size is read before the insertion, so ids run 1, 2, 3 and 0 stays free,
                     // which LV2 reserves for "no URID". For a URI already present, emplace
                     // changes nothing and the first id comes back.
                     auto [it, added] = self->ids.emplace(uri, static_cast<LV2_URID>(self->ids.size() + 1));
                     return it->second;
                   }};
  LV2_URID operator()(const char* uri) { return map.map(map.handle, uri); }
};

// Owns one URI node for the port class and property tests in main. Copying is off because two
// owners would free the same node twice.
struct Node {
  LilvNode* node;
  Node(LilvWorld* w, const char* uri) : node(lilv_new_uri(w, uri)) {}
  ~Node() { lilv_node_free(node); }
  Node(const Node&) = delete;
  Node& operator=(const Node&) = delete;
};

// A port's value from a number or one of its scale points' labels.
bool portValue(const LilvPlugin* plugin, const LilvPort* port, const std::string& text, float* value,
               std::string* error) {
  char* end = nullptr;
  const double number = strtod(text.c_str(), &end);
  // Only text that strtod consumes to its end counts as a number: "1.5" does, "12 dB" stops at the
  // space and is looked up as a label. "nan" and "inf" parse but are not finite, so they go to the
  // labels too.
  if (end != text.c_str() && *end == '\0' && std::isfinite(number)) {
    *value = static_cast<float>(number);
    return true;
  }
  LilvScalePoints* points = lilv_port_get_scale_points(plugin, port);
  std::string labels;
  bool found = false;
  // Runs through all the points even after a match, since the labels are collected for the error
  // message. The match is exact, including case, and if two points share a label the later one
  // wins.
  LILV_FOREACH(scale_points, i, points) {
    const LilvScalePoint* p = lilv_scale_points_get(points, i);
    const char* label = lilv_node_as_string(lilv_scale_point_get_label(p));
    if (label == text) {
      *value = lilv_node_as_float(lilv_scale_point_get_value(p));
      found = true;
    }
    labels += std::string(labels.empty() ? "" : ", ") + "\"" + label + "\"";
  }
  lilv_scale_points_free(points);
  if (!found) *error = "no value \"" + text + "\" for this port (a number, or one of: " + labels + ")";
  return found;
}

}  // namespace

int main(int argc, char** argv) {
  benchOptions o;
  std::string error;
  if (!parseBenchOptions(argc, argv, "--port", "SYMBOL=VALUE", false, "lv2_bench needs a plug-in's URI", &o, &error)) {
    fprintf(stderr,
            "lv2_bench: %s\nusage: lv2_bench URI [--port SYMBOL=VALUE]... [--rate R] [--block B] [--seconds S] "
            "[--runs N]\n",
            error.c_str());
    return 2;
  }
  // Declared first, so freed last: after the nodes and the instance.
  const std::unique_ptr<LilvWorld, decltype(&lilv_world_free)> held(lilv_world_new(), &lilv_world_free);
  LilvWorld* world = held.get();
  lilv_world_load_all(world);
  Node uri(world, o.plugin.c_str());
  Node audio(world, LV2_CORE__AudioPort), control(world, LV2_CORE__ControlPort), input(world, LV2_CORE__InputPort),
      atom(world, LV2_ATOM__AtomPort), cv(world, LV2_CORE__CVPort), optional(world, LV2_CORE__connectionOptional);
  const LilvPlugin* plugin = lilv_plugins_get_by_uri(lilv_world_get_all_plugins(world), uri.node);
  if (!plugin) {
    fprintf(stderr, "lv2_bench: no plug-in %s in LV2_PATH\n", o.plugin.c_str());
    return 1;
  }

  UridMap urids;
  const int32_t block = o.block;
  const LV2_URID intType = urids(LV2_ATOM__Int);
  const LV2_Options_Option options[] = {
      {LV2_OPTIONS_INSTANCE, 0, urids(LV2_BUF_SIZE__minBlockLength), sizeof block, intType, &block},
      {LV2_OPTIONS_INSTANCE, 0, urids(LV2_BUF_SIZE__maxBlockLength), sizeof block, intType, &block},
      {LV2_OPTIONS_INSTANCE, 0, urids(LV2_BUF_SIZE__nominalBlockLength), sizeof block, intType, &block},
      {LV2_OPTIONS_INSTANCE, 0, 0, 0, 0, nullptr}};
  LV2_Feature mapFeature{LV2_URID__map, &urids.map};
  LV2_Feature optionsFeature{LV2_OPTIONS__options, const_cast<LV2_Options_Option*>(options)};
  LV2_Feature boundedFeature{LV2_BUF_SIZE__boundedBlockLength, nullptr};
  const LV2_Feature* features[] = {&mapFeature, &optionsFeature, &boundedFeature, nullptr};

  // Every port gets memory: control inputs their values, the rest room to
  // write or empty input. The first two audio inputs and outputs are the
  // stereo pair.
  const uint32_t count = lilv_plugin_get_num_ports(plugin);
  std::vector<float> controls(count, 0.0f);
  std::vector<std::unique_ptr<float[]>> spare;
  std::vector<std::unique_ptr<LV2_Atom_Sequence[]>> atoms;
  std::vector<std::pair<LV2_Atom_Sequence*, bool>> atomPorts;  // buffer, is input
  std::vector<uint32_t> audioIn, audioOut;
  std::vector<float> mins(count), maxs(count), defaults(count);
  lilv_plugin_get_port_ranges_float(plugin, mins.data(), maxs.data(), defaults.data());
  for (uint32_t p = 0; p < count; ++p) {
    const LilvPort* port = lilv_plugin_get_port_by_index(plugin, p);
    const bool isInput = lilv_port_is_a(plugin, port, input.node);
    if (lilv_port_is_a(plugin, port, audio.node)) {
      (isInput ? audioIn : audioOut).push_back(p);
    } else if (lilv_port_is_a(plugin, port, control.node)) {
      controls[p] = std::isnan(defaults[p]) ? (std::isnan(mins[p]) ? 0.0f : mins[p]) : defaults[p];
    } else if (lilv_port_is_a(plugin, port, atom.node)) {
      atoms.emplace_back(new LV2_Atom_Sequence[kAtomCapacity / sizeof(LV2_Atom_Sequence)]);
      atomPorts.emplace_back(atoms.back().get(), isInput);
    } else if (!lilv_port_is_a(plugin, port, cv.node) && !lilv_port_has_property(plugin, port, optional.node)) {
      fprintf(stderr, "lv2_bench: port %u of %s is of a kind this bench does not know\n", p, o.plugin.c_str());
      return 1;
    }
  }
  for (const auto& [symbol, text] : o.settings) {
    LilvNode* sym = lilv_new_string(world, symbol.c_str());
    const LilvPort* port = lilv_plugin_get_port_by_symbol(plugin, sym);
    lilv_node_free(sym);
    if (!port || !lilv_port_is_a(plugin, port, control.node) || !lilv_port_is_a(plugin, port, input.node)) {
      fprintf(stderr, "lv2_bench: %s has no control input \"%s\"\n", o.plugin.c_str(), symbol.c_str());
      return 2;
    }
    if (!portValue(plugin, port, text, &controls[lilv_port_get_index(plugin, port)], &error)) {
      fprintf(stderr, "lv2_bench: --port %s: %s\n", symbol.c_str(), error.c_str());
      return 2;
    }
  }
  if (audioIn.size() < 2 || audioOut.size() < 2) {
    fprintf(stderr, "lv2_bench: %s is not a stereo effect\n", o.plugin.c_str());
    return 1;
  }

  const std::unique_ptr<LilvInstance, decltype(&lilv_instance_free)> started(
      lilv_plugin_instantiate(plugin, o.rate, features), &lilv_instance_free);
  LilvInstance* instance = started.get();
  if (!instance) {
    fprintf(stderr, "lv2_bench: %s did not start\n", o.plugin.c_str());
    return 1;
  }
  const long frames = static_cast<long>(o.seconds * o.rate);
  std::vector<float> left(frames), right(frames), outL(o.block), outR(o.block);
  benchPinkNoise(left, right);
  size_t nextAtom = 0;
  for (uint32_t p = 0; p < count; ++p) {
    const LilvPort* port = lilv_plugin_get_port_by_index(plugin, p);
    if (lilv_port_is_a(plugin, port, control.node)) {
      lilv_instance_connect_port(instance, p, &controls[p]);
    } else if (lilv_port_is_a(plugin, port, atom.node)) {
      lilv_instance_connect_port(instance, p, atomPorts[nextAtom++].first);
    } else if (p != audioIn[0] && p != audioIn[1] && p != audioOut[0] && p != audioOut[1]) {
      spare.emplace_back(new float[static_cast<size_t>(o.block)]());
      lilv_instance_connect_port(instance, p, spare.back().get());
    }
  }
  lilv_instance_connect_port(instance, audioOut[0], outL.data());
  lilv_instance_connect_port(instance, audioOut[1], outR.data());
  const LV2_URID sequenceType = urids(LV2_ATOM__Sequence), chunkType = urids(LV2_ATOM__Chunk);
  lilv_instance_activate(instance);

  auto pass = [&] {
    for (long start = 0; start < frames; start += o.block) {
      const int n = static_cast<int>(std::min<long>(o.block, frames - start));
      // Atom inputs empty, atom outputs offering their room, as a host
      // sets them before every run.
      for (auto& [seq, isInput] : atomPorts) {
        seq->atom.type = isInput ? sequenceType : chunkType;
        seq->atom.size = isInput ? sizeof(LV2_Atom_Sequence_Body) : kAtomCapacity - sizeof(LV2_Atom);
        seq->body.unit = 0;
        seq->body.pad = 0;
      }
      lilv_instance_connect_port(instance, audioIn[0], left.data() + start);
      lilv_instance_connect_port(instance, audioIn[1], right.data() + start);
      lilv_instance_run(instance, static_cast<uint32_t>(n));
    }
  };
  const double median = benchMedianSeconds(pass, o.runs);
  LilvNode* name = lilv_plugin_get_name(plugin);
  benchReport(name ? lilv_node_as_string(name) : o.plugin.c_str(), median, o.seconds, frames, o.runs);
  lilv_node_free(name);
  lilv_instance_deactivate(instance);
  return 0;
}
