// Writes the LV2 bundle's descriptions from a live instance's parameter
// table and factory programs: manifest.ttl, Tonalith.ttl and presets.ttl.
// Usage: lv2-bundle-writer BUNDLE_DIR BINARY_NAME
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <set>
#include <string>

#include "dsp/brAnalyzer.h"
#include "engine/brEQ.h"
#include "engine/brParameterDescriptors.h"
#include "engine/brPlugParam.h"
#include "formats/lv2/lv2Description.h"

namespace {

constexpr const char* kPrefixes =
    "@prefix atom: <http://lv2plug.in/ns/ext/atom#> .\n"
    "@prefix doap: <http://usefulinc.com/ns/doap#> .\n"
    "@prefix foaf: <http://xmlns.com/foaf/0.1/> .\n"
    "@prefix lv2: <http://lv2plug.in/ns/lv2core#> .\n"
    "@prefix opts: <http://lv2plug.in/ns/ext/options#> .\n"
    "@prefix owl: <http://www.w3.org/2002/07/owl#> .\n"
    "@prefix pprop: <http://lv2plug.in/ns/ext/port-props#> .\n"
    "@prefix pset: <http://lv2plug.in/ns/ext/presets#> .\n"
    "@prefix rdf: <http://www.w3.org/1999/02/22-rdf-syntax-ns#> .\n"
    "@prefix rdfs: <http://www.w3.org/2000/01/rdf-schema#> .\n"
    "@prefix state: <http://lv2plug.in/ns/ext/state#> .\n"
    "@prefix ui: <http://lv2plug.in/ns/extensions/ui#> .\n"
    "@prefix units: <http://lv2plug.in/ns/extensions/units#> .\n"
    "@prefix urid: <http://lv2plug.in/ns/ext/urid#> .\n"
    "@prefix xsd: <http://www.w3.org/2001/XMLSchema#> .\n\n";

// The rate the table is read at; frequency maxima are scaled from it to
// the highest rate.
constexpr float kTableRate = static_cast<float>(kLv2DefaultsRate);

// A decimal that reads back as the same float, always with a point or an
// exponent so that Turtle takes it as a decimal or double.
std::string number(double value) {
  char text[40];
  snprintf(text, sizeof text, "%.9g", value);
  std::string s = text;
  if (s.find_first_of(".e") == std::string::npos) s += ".0";
  return s;
}

std::string quoted(const std::string& text) {
  std::string q = "\"";
  for (char c : text) {
    if (c == '"' || c == '\\') q += '\\';
    q += c;
  }
  return q + "\"";
}

std::string base64(const unsigned char* data, size_t size) {
  static const char* const kDigits = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  for (size_t i = 0; i < size; i += 3) {
    uint32_t v = static_cast<uint32_t>(data[i]) << 16;
    if (i + 1 < size) v |= static_cast<uint32_t>(data[i + 1]) << 8;
    if (i + 2 < size) v |= data[i + 2];
    out += kDigits[(v >> 18) & 63];
    out += kDigits[(v >> 12) & 63];
    out += i + 1 < size ? kDigits[(v >> 6) & 63] : '=';
    out += i + 2 < size ? kDigits[v & 63] : '=';
  }
  return out;
}

const char* unitOf(const std::string& unit) {
  if (unit == "Hz") return "units:hz";
  if (unit == "dB") return "units:db";
  if (unit == "8va") return "units:oct";
  return nullptr;
}

void writeControlPort(FILE* f, int index) {
  const brParameterDescriptor& d = *parameterDescriptor(index);
  fprintf(f, "  [\n    a lv2:InputPort , lv2:ControlPort ;\n    lv2:index %d ;\n", index);
  fprintf(f, "    lv2:symbol %s ;\n    lv2:name %s ;\n", quoted(lv2PortSymbol(index)).c_str(),
          quoted(lv2PortName(index)).c_str());
  if (d.unused()) {
    fprintf(f, "    lv2:default 0.0 ;\n    lv2:minimum 0.0 ;\n    lv2:maximum 1.0 ;\n");
    fprintf(f, "    lv2:portProperty pprop:notOnGUI , pprop:notAutomatic\n  ]");
    return;
  }
  std::string properties;
  auto property = [&](const char* p) { properties += properties.empty() ? p : std::string(" , ") + p; };
  const double def = lv2PortDefault(index);
  const double maximum =
      lv2IsFrequencyPort(index)
          ? std::round(static_cast<double>(parameterMaximumAt(index, kTableRate)) / kTableRate * kLv2HighestRate)
          : d.maximum;
  fprintf(f, "    lv2:default %s ;\n    lv2:minimum %s ;\n    lv2:maximum %s ;\n", number(def).c_str(),
          number(d.minimum).c_str(), number(maximum).c_str());
  if (d.mapping == brParamMapping::toggle) property("lv2:toggled");
  if (d.mapping == brParamMapping::exponential) property("pprop:logarithmic");
  const bool named = !d.choices.empty();
  if (d.mapping == brParamMapping::choice) {
    property("lv2:integer");
    if (named) property("lv2:enumeration");
  }
  // The display's range and the editor's own state: hosts hide them from
  // their controls, and none may automate them either. A lane the user cannot
  // see still records (a whole plug-in put in Touch or Write), and Ardour 7
  // aborts while loading a session that holds automation for a hidden port.
  if (d.hidden()) property("pprop:notOnGUI");
  if (d.hidden() || !d.automatable()) property("pprop:notAutomatic");
  // Every statement so far ends in " ;": the last one closes the port.
  std::string rest;
  if (const char* unit = unitOf(d.unit)) rest = std::string("    units:unit ") + unit;
  if (!properties.empty()) rest += std::string(rest.empty() ? "" : " ;\n") + "    lv2:portProperty " + properties;
  for (size_t c = 0; c < d.choices.size(); ++c)
    rest += std::string(rest.empty() ? "" : " ;\n") + "    lv2:scalePoint [ rdfs:label " + quoted(d.choices[c]) +
            " ; rdf:value " + number(static_cast<double>(c)) + " ]";
  if (rest.empty()) rest = "    rdfs:comment \"a setting\"";
  fprintf(f, "%s\n  ]", rest.c_str());
}

// The editor: embedded (a parent window is a must) and idled by the host,
// which the UI asks for as both a feature and an interface. Instance access
// brings the spectra; without it a mirror instance draws the settings.
void writeUi(FILE* f, const char* binary) {
  fprintf(f, "\n<%s>\n  a ui:X11UI ;\n  ui:binary <%s> ;\n", kLv2UiUri, binary);
  fprintf(f, "  lv2:requiredFeature ui:parent , ui:idleInterface ;\n");
  fprintf(f,
          "  lv2:optionalFeature ui:resize , ui:touch , ui:noUserResize , "
          "<http://lv2plug.in/ns/ext/instance-access> , urid:map , opts:options ;\n");
  fprintf(f, "  lv2:extensionData ui:idleInterface .\n");
}

bool writePlugin(const std::string& path, const char* binary) {
  FILE* f = fopen(path.c_str(), "w");
  if (!f) return false;
  fputs(kPrefixes, f);
  fprintf(f, "<%s>\n  a rdf:Property , owl:DatatypeProperty ;\n  rdfs:label \"preset chunk\" ;\n", kLv2ChunkKeyUri);
  fprintf(f, "  rdfs:comment \"The plug-in's settings as one program record.\" ;\n  rdfs:range atom:Chunk .\n\n");
  fprintf(f, "<%s>\n  a lv2:Plugin , lv2:EQPlugin , doap:Project ;\n", kLv2PluginUri);
  fprintf(f, "  lv2:binary <%s> ;\n", binary);
  fprintf(f, "  doap:name \"Tonalith\" ;\n  doap:license <https://spdx.org/licenses/GPL-3.0-or-later> ;\n");
  fprintf(f, "  doap:maintainer [ foaf:name \"Brenmark\" ] ;\n");
  fprintf(f, "  lv2:minorVersion %d ;\n  lv2:microVersion %d ;\n", (kVendorVersion >> 8) & 0xff, kVendorVersion & 0xff);
  // run() allocates nothing and takes only the effect's own locks.
  fprintf(f, "  lv2:optionalFeature lv2:hardRTCapable , urid:map , opts:options ;\n");
  fprintf(f, "  lv2:extensionData state:interface ;\n");
  fprintf(f, "  ui:ui <%s> ;\n", kLv2UiUri);
  fprintf(f, "  lv2:port\n");
  for (int i = 0; i < kNumParams; ++i) {
    writeControlPort(f, i);
    fputs(" ,\n", f);
  }
  static const char* const kAudio[4][3] = {{"lv2:InputPort", "in_l", "Left In"},
                                           {"lv2:InputPort", "in_r", "Right In"},
                                           {"lv2:OutputPort", "out_l", "Left Out"},
                                           {"lv2:OutputPort", "out_r", "Right Out"}};
  for (int a = 0; a < 4; ++a)
    fprintf(
        f, "  [\n    a %s , lv2:AudioPort ;\n    lv2:index %d ;\n    lv2:symbol \"%s\" ;\n    lv2:name \"%s\"\n  ] ,\n",
        kAudio[a][0], kLv2FirstAudioIn + a, kAudio[a][1], kAudio[a][2]);
  fprintf(f,
          "  [\n    a lv2:OutputPort , lv2:ControlPort ;\n    lv2:index %d ;\n    lv2:symbol \"latency\" ;\n"
          "    lv2:name \"Latency\" ;\n    lv2:designation lv2:latency ;\n"
          "    lv2:portProperty lv2:reportsLatency , lv2:integer ;\n    units:unit units:frame ;\n"
          "    lv2:minimum 0 ;\n    lv2:maximum %d ;\n    lv2:default 0\n  ] .\n",
          kLv2LatencyPort, kAnalyzerSizes[3] / 2);
  writeUi(f, binary);
  return fclose(f) == 0;
}

std::string presetUri(int program) { return std::string(kLv2PresetUriPrefix) + std::to_string(program); }

bool writePresets(const std::string& path, brEQ& effect) {
  FILE* f = fopen(path.c_str(), "w");
  if (!f) return false;
  fputs(kPrefixes, f);
  for (int program = 0; program < kNumPrograms; ++program) {
    // The program as a VST 2.4 host gets it: from the instance's store.
    effect.setProgram(program);
    void* data = nullptr;
    if (effect.getChunk(&data, true) != kProgramRecordSize || !data) {
      fclose(f);
      return false;
    }
    unsigned char record[kProgramRecordSize];
    memcpy(record, data, sizeof record);
    char name[kProgramNameMax + 1] = {};
    effect.getProgramName(name);
    fprintf(f, "<%s>\n  a pset:Preset ;\n  lv2:appliesTo <%s> ;\n  rdfs:label %s ;\n", presetUri(program).c_str(),
            kLv2PluginUri, quoted(name).c_str());
    // The port values for hosts that only set ports; the state restores the
    // program exactly.
    fprintf(f, "  state:state [\n    <%s> \"%s\"^^xsd:base64Binary\n  ] ;\n  lv2:port", kLv2ChunkKeyUri,
            base64(record, sizeof record).c_str());
    for (int i = 0; i < kNumParams; ++i) {
      brPlugParam* p = effect.getParam(i);
      if (!p) continue;
      fprintf(f, "%s\n    [ lv2:symbol %s ; pset:value %s ]", i ? " ," : "", quoted(lv2PortSymbol(i)).c_str(),
              number(p->getPlainValue()).c_str());
    }
    fputs(" .\n\n", f);
  }
  return fclose(f) == 0;
}

bool writeManifest(const std::string& path, brEQ& effect, const char* binary) {
  FILE* f = fopen(path.c_str(), "w");
  if (!f) return false;
  fputs(kPrefixes, f);
  fprintf(f, "<%s>\n  a lv2:Plugin ;\n  lv2:binary <%s> ;\n  rdfs:seeAlso <Tonalith.ttl> .\n\n", kLv2PluginUri, binary);
  fprintf(f, "<%s>\n  a ui:X11UI ;\n  ui:binary <%s> ;\n  rdfs:seeAlso <Tonalith.ttl> .\n\n", kLv2UiUri, binary);
  for (int program = 0; program < kNumPrograms; ++program) {
    char name[kProgramNameMax + 1] = {};
    effect.getProgramNameIndexed(0, program, name);
    fprintf(f, "<%s>\n  a pset:Preset ;\n  lv2:appliesTo <%s> ;\n  rdfs:label %s ;\n  rdfs:seeAlso <presets.ttl> .\n\n",
            presetUri(program).c_str(), kLv2PluginUri, quoted(name).c_str());
  }
  return fclose(f) == 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    fprintf(stderr, "usage: lv2-bundle-writer BUNDLE_DIR BINARY_NAME\n");
    return 2;
  }
  std::unique_ptr<brEQ> effect;
  try {
    effect = std::make_unique<brEQ>(nullptr);
  } catch (const std::bad_alloc&) {
    return 1;
  }
  effect->setSampleRate(kTableRate);
  const std::string dir = argv[1];
  // Names, checked unique: a host finds ports and preset values by symbol.
  std::set<std::string> symbols;
  for (int i = 0; i < kNumParams; ++i) {
    const std::string symbol = lv2PortSymbol(i);
    if (symbol != lv2SymbolFrom(symbol.c_str()) || !symbols.insert(symbol).second) {
      fprintf(stderr, "lv2-bundle-writer: port %d has no symbol of its own\n", i);
      return 1;
    }
  }
  if (!writeManifest(dir + "/manifest.ttl", *effect, argv[2]) || !writePlugin(dir + "/Tonalith.ttl", argv[2]) ||
      !writePresets(dir + "/presets.ttl", *effect)) {
    fprintf(stderr, "lv2-bundle-writer: cannot write into %s\n", dir.c_str());
    return 1;
  }
  return 0;
}
