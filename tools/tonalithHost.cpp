// tonalith-host: a small command-line VST 2.4 host.
//   info PLUGIN [--brief] [--chunk FILE] [--program N|NAME]
//   render PLUGIN IN OUT [--rate R] [--block B] [--program N|NAME] [--chunk FILE]
//          [--save-chunk FILE] [--set INDEX=VALUE]...
//   save-bank PLUGIN OUT.fxb
//   generate OUT [--seconds S] [--rate R]
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "tools/benchCommand.h"
#include "tools/editorCommands.h"
#include "tools/hostAudioFile.h"
#include "tools/hostPlugin.h"
#include "tools/hostPreset.h"

namespace {

int usage() {
  fprintf(stderr,
          "usage:\n"
          "  tonalith-host info PLUGIN.so [--brief] [--chunk FILE] [--program N|NAME]\n"
          "  tonalith-host render PLUGIN.so IN.wav OUT.wav [--rate R] [--block B] [--program N|NAME]\n"
          "                [--chunk FILE] [--save-chunk FILE.fxp|FILE.fxb] [--set INDEX=VALUE]...\n"
          "  tonalith-host save-bank PLUGIN.so OUT.fxb\n"
          "  tonalith-host generate OUT.wav [--seconds S] [--rate R]\n"
          "  tonalith-host screenshot OUT.png [--program N|NAME] [--set INDEX=VALUE]... [--feed SECONDS]\n"
          "                [--select BAND]\n"
          "  tonalith-host edit [--program N|NAME] [--set INDEX=VALUE]... [--seconds S] [--noise]\n"
          "--chunk loads an .fxp, an .fxb or a raw chunk file. A bank is loaded before\n"
          "--program chooses among its programs; a preset after it, into the chosen slot.\n"
          "--save-chunk saves the state after rendering: .fxp the current program, .fxb the bank.\n");
  return 2;
}

struct Options {
  std::vector<std::string> positional;
  float rate = 0.0f;
  int block = 512;
  std::string program;
  std::string chunkFile;
  std::string saveChunkFile;
  std::vector<std::pair<int, float>> sets;
  double seconds = 3.0;
  bool brief = false;
  std::string error;
};

bool parseNumber(const std::string& text, double* out) {
  char* end = nullptr;
  *out = strtod(text.c_str(), &end);
  return end && *end == 0 && !text.empty();
}

Options parse(int argc, char** argv, int first) {
  Options o;
  for (int i = first; i < argc; ++i) {
    std::string a = argv[i];
    auto value = [&]() -> std::string {
      if (i + 1 >= argc) {
        o.error = a + " needs a value";
        return "";
      }
      return argv[++i];
    };
    double number;
    if (a == "--rate") {
      if (!parseNumber(value(), &number) || number <= 0) o.error = "--rate needs a positive number";
      o.rate = static_cast<float>(number);
    } else if (a == "--block") {
      if (!parseNumber(value(), &number) || number < 1 || number > 1 << 20) o.error = "--block needs 1 .. 1048576";
      o.block = static_cast<int>(number);
    } else if (a == "--seconds") {
      if (!parseNumber(value(), &number) || number <= 0 || number > 36000) o.error = "--seconds needs a positive number";
      o.seconds = number;
    } else if (a == "--program") {
      o.program = value();
    } else if (a == "--chunk") {
      o.chunkFile = value();
    } else if (a == "--save-chunk") {
      o.saveChunkFile = value();
    } else if (a == "--set") {
      std::string s = value();
      size_t eq = s.find('=');
      double index, v;
      if (eq == std::string::npos || !parseNumber(s.substr(0, eq), &index) || !parseNumber(s.substr(eq + 1), &v)) {
        o.error = "--set needs INDEX=VALUE";
      } else {
        o.sets.push_back({static_cast<int>(index), static_cast<float>(v)});
      }
    } else if (a == "--brief") {
      o.brief = true;
    } else if (a.size() > 1 && a[0] == '-' && a[1] == '-') {
      o.error = "unknown option " + a;
    } else {
      o.positional.push_back(a);
    }
  }
  return o;
}

bool selectProgram(hostPlugin& host, const std::string& program, std::string* error) {
  if (program.empty()) return true;
  AEffect* e = host.effect();
  double number;
  int chosen = -1;
  if (parseNumber(program, &number)) {
    chosen = static_cast<int>(number);
  } else {
    for (int p = 0; p < e->numPrograms; ++p) {
      char name[256] = {};
      host.dispatch(effGetProgramNameIndexed, p, -1, name);
      if (program == name) chosen = p;
    }
  }
  if (chosen < 0 || chosen >= e->numPrograms) {
    *error = "no program " + program;
    return false;
  }
  host.dispatch(effSetProgram, 0, chosen);
  return true;
}

// Applies --chunk and --program in the documented order.
bool prepareState(hostPlugin& host, const Options& o, std::string* error) {
  hostStateFile state;
  if (!o.chunkFile.empty() && !readStateFile(o.chunkFile, host, &state, error)) return false;
  const bool haveChunk = !o.chunkFile.empty();
  if (haveChunk && state.isBank && !applyStateFile(host, state, error)) return false;
  if (!selectProgram(host, o.program, error)) return false;
  if (haveChunk && !state.isBank && !applyStateFile(host, state, error)) return false;
  return true;
}

void printFlags(VstInt32 flags) {
  static const struct { VstInt32 bit; const char* name; } kNames[] = {
      {effFlagsHasEditor, "HasEditor"}, {effFlagsCanMono, "CanMono"}, {effFlagsCanReplacing, "CanReplacing"},
      {effFlagsProgramChunks, "ProgramChunks"}, {effFlagsIsSynth, "IsSynth"},
      {effFlagsNoSoundInStop, "NoSoundInStop"}, {effFlagsCanDoubleReplacing, "CanDoubleReplacing"}};
  printf("flags:       %d (", flags);
  bool first = true;
  for (auto& n : kNames)
    if (flags & n.bit) {
      printf("%s%s", first ? "" : " ", n.name);
      first = false;
    }
  printf(")\n");
}

int commandInfo(const Options& o) {
  if (o.positional.size() != 1) return usage();
  hostPlugin host;
  if (!host.load(o.positional[0])) {
    fprintf(stderr, "tonalith-host: %s\n", host.error().c_str());
    return 1;
  }
  std::string error;
  if (!prepareState(host, o, &error)) {
    fprintf(stderr, "tonalith-host: %s\n", error.c_str());
    return 1;
  }
  AEffect* e = host.effect();
  char id[5] = {static_cast<char>(e->uniqueID >> 24), static_cast<char>(e->uniqueID >> 16),
                static_cast<char>(e->uniqueID >> 8), static_cast<char>(e->uniqueID), 0};
  printf("effect:      %s\n", host.text(effGetEffectName).c_str());
  printf("vendor:      %s (version %ld)\n", host.text(effGetVendorString).c_str(),
         static_cast<long>(host.dispatch(effGetVendorVersion)));
  printf("product:     %s\n", host.text(effGetProductString).c_str());
  printf("unique ID:   %s\n", id);
  printf("channels:    %d in, %d out\n", e->numInputs, e->numOutputs);
  printFlags(e->flags);
  printf("latency:     %d samples\n", e->initialDelay);
  printf("tail:        %ld samples\n", static_cast<long>(host.dispatch(effGetTailSize)));
  ERect* rect = nullptr;
  if (host.dispatch(effEditGetRect, 0, 0, &rect) && rect)
    printf("editor:      %d x %d\n", rect->right - rect->left, rect->bottom - rect->top);
  printf("programs:    %d\n", e->numPrograms);
  for (int p = 0; p < e->numPrograms; ++p) {
    char name[256] = {};
    host.dispatch(effGetProgramNameIndexed, p, -1, name);
    printf("  %d  %s\n", p, name);
  }
  printf("current:     %ld  %s\n", static_cast<long>(host.dispatch(effGetProgram)),
         host.text(effGetProgramName).c_str());
  printf("parameters:  %d\n", e->numParams);
  if (!o.brief) {
    for (int i = 0; i < e->numParams; ++i) {
      printf("  %3d  %-16s %-12s %-4s %s\n", i, host.text(effGetParamName, i).c_str(),
             host.text(effGetParamDisplay, i).c_str(), host.text(effGetParamLabel, i).c_str(),
             host.dispatch(effCanBeAutomated, i) ? "auto" : "");
    }
  }
  return 0;
}

int commandRender(const Options& o) {
  if (o.positional.size() != 3) return usage();
  const std::string& pluginPath = o.positional[0];
  const std::string& inPath = o.positional[1];
  const std::string& outPath = o.positional[2];

  std::string error;
  bool bankWanted = false;
  if (!o.saveChunkFile.empty() && !stateFileIsBank(o.saveChunkFile, &bankWanted, &error)) {
    fprintf(stderr, "tonalith-host: %s\n", error.c_str());
    return 2;
  }
  hostAudio in;
  if (!readAudioFile(inPath, &in, &error)) {
    fprintf(stderr, "tonalith-host: %s\n", error.c_str());
    return 1;
  }
  hostPlugin host;
  if (!host.load(pluginPath)) {
    fprintf(stderr, "tonalith-host: %s\n", host.error().c_str());
    return 1;
  }
  const float rate = o.rate > 0 ? o.rate : static_cast<float>(in.sampleRate);
  host.start(rate, o.block);
  if (!prepareState(host, o, &error)) {
    fprintf(stderr, "tonalith-host: %s\n", error.c_str());
    return 1;
  }
  AEffect* e = host.effect();
  for (auto& [index, value] : o.sets) e->setParameter(e, index, value);

  const long frames = in.frames();
  hostAudio out;
  out.sampleRate = in.sampleRate;
  out.channels = 2;
  out.samples.assign(static_cast<size_t>(frames) * 2, 0.0f);
  std::vector<float> left(o.block), right(o.block), outLeft(o.block), outRight(o.block);
  for (long start = 0; start < frames; start += o.block) {
    const int n = static_cast<int>(std::min<long>(o.block, frames - start));
    for (int i = 0; i < n; ++i) {
      const float* frame = &in.samples[static_cast<size_t>(start + i) * in.channels];
      left[i] = frame[0];
      right[i] = in.channels > 1 ? frame[1] : frame[0];
    }
    float* inputs[2] = {left.data(), right.data()};
    float* outputs[2] = {outLeft.data(), outRight.data()};
    e->processReplacing(e, inputs, outputs, n);
    for (int i = 0; i < n; ++i) {
      out.samples[static_cast<size_t>(start + i) * 2] = outLeft[i];
      out.samples[static_cast<size_t>(start + i) * 2 + 1] = outRight[i];
    }
  }
  if (!writeAudioFile(outPath, out, &error)) {
    fprintf(stderr, "tonalith-host: %s\n", error.c_str());
    return 1;
  }
  if (!o.saveChunkFile.empty() && !saveStateFile(host, o.saveChunkFile, &error)) {
    fprintf(stderr, "tonalith-host: %s\n", error.c_str());
    return 1;
  }
  printf("rendered %ld frames at %.0f Hz through %s (latency %d samples)\n", frames, rate,
         host.text(effGetEffectName).c_str(), e->initialDelay);
  return 0;
}

int commandSaveBank(const Options& o) {
  if (o.positional.size() != 2) return usage();
  std::string error;
  const std::string& outPath = o.positional[1];
  bool bank = false;
  if (!stateFileIsBank(outPath, &bank, &error) || !bank) {
    fprintf(stderr, "tonalith-host: save-bank writes an .fxb file, not %s\n", outPath.c_str());
    return 2;
  }
  hostPlugin host;
  if (!host.load(o.positional[0])) {
    fprintf(stderr, "tonalith-host: %s\n", host.error().c_str());
    return 1;
  }
  if (!saveStateFile(host, outPath, &error)) {
    fprintf(stderr, "tonalith-host: %s\n", error.c_str());
    return 1;
  }
  printf("saved the bank of %s (%d programs) to %s\n", host.text(effGetEffectName).c_str(),
         host.effect()->numPrograms, outPath.c_str());
  return 0;
}

int commandGenerate(const Options& o) {
  if (o.positional.size() != 1) return usage();
  hostAudio audio;
  audio.sampleRate = o.rate > 0 ? static_cast<int>(o.rate) : 48000;
  audio.channels = 2;
  const long frames = static_cast<long>(o.seconds * audio.sampleRate);
  audio.samples.resize(static_cast<size_t>(frames) * 2);
  // A logarithmic sweep on the left, a pseudo-random pink-ish noise on the right.
  uint32_t seed = 12345;
  double b0 = 0, b1 = 0, b2 = 0;
  const double f0 = 20.0, f1 = 20000.0, duration = o.seconds;
  for (long i = 0; i < frames; ++i) {
    double t = static_cast<double>(i) / audio.sampleRate;
    double phase = 2 * M_PI * f0 * duration / std::log(f1 / f0) * (std::exp(t / duration * std::log(f1 / f0)) - 1);
    seed = seed * 1664525u + 1013904223u;
    double white = (static_cast<double>(seed) / 4294967296.0) * 2.0 - 1.0;
    b0 = 0.99765 * b0 + white * 0.0990460;
    b1 = 0.96300 * b1 + white * 0.2965164;
    b2 = 0.57000 * b2 + white * 1.0526913;
    double pink = (b0 + b1 + b2 + white * 0.1848) * 0.12;
    audio.samples[static_cast<size_t>(i) * 2] = static_cast<float>(0.25 * std::sin(phase));
    audio.samples[static_cast<size_t>(i) * 2 + 1] = static_cast<float>(pink);
  }
  std::string error;
  if (!writeAudioFile(o.positional[0], audio, &error)) {
    fprintf(stderr, "tonalith-host: %s\n", error.c_str());
    return 1;
  }
  printf("generated %s: %.1f s of stereo at %d Hz\n", o.positional[0].c_str(), o.seconds, audio.sampleRate);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return usage();
  std::string command = argv[1];
  if (command == "bench") return commandBench(argc, argv);
  if (command == "screenshot") return commandScreenshot(argc, argv);
  if (command == "edit") return commandEdit(argc, argv);
  Options o = parse(argc, argv, 2);
  if (!o.error.empty()) {
    fprintf(stderr, "tonalith-host: %s\n", o.error.c_str());
    return 2;
  }
  if (command == "info") return commandInfo(o);
  if (command == "render") return commandRender(o);
  if (command == "save-bank") return commandSaveBank(o);
  if (command == "generate") return commandGenerate(o);
  return usage();
}
