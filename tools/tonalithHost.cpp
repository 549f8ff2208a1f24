// tonalith-host: a small command-line VST 2.4 host (the usage text below
// lists its commands). Exit status: 0 done, 1 a file or the plug-in
// failed, 2 the command line is wrong.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <new>
#include <string>
#include <vector>

#include <unistd.h>

#include "tools/benchCommand.h"
#include "tools/editorCommands.h"
#include "tools/hostAudioFile.h"
#include "tools/hostFiles.h"
#include "tools/hostOptions.h"
#include "tools/hostPlugin.h"
#include "tools/hostPreset.h"

namespace {

void printUsage(FILE* to) {
  fprintf(to,
          "usage:\n"
          "  tonalith-host info PLUGIN.so [--brief] [--chunk FILE] [--program N|NAME]\n"
          "  tonalith-host render PLUGIN.so IN.wav OUT.wav [--rate R] [--block B] [--program N|NAME]\n"
          "                [--chunk FILE] [--save-chunk FILE.fxp|FILE.fxb] [--set INDEX=VALUE]...\n"
          "                [--param NAME=VALUE]...\n"
          "  tonalith-host save-bank PLUGIN.so OUT.fxb\n"
          "  tonalith-host generate OUT.wav [--seconds S] [--rate R]\n"
          "  tonalith-host bench PLUGIN.so [--program N|NAME] [--set INDEX=VALUE]... [--param NAME=VALUE]...\n"
          "                [--rate R] [--block B] [--seconds S] [--runs N]\n"
          "  tonalith-host screenshot OUT.png [--program N|NAME] [--set INDEX=VALUE]... [--param NAME=VALUE]...\n"
          "                [--feed SECONDS] [--select BAND] [--listen BAND] [--scale PERCENT]\n"
          "  tonalith-host edit [--program N|NAME] [--set INDEX=VALUE]... [--param NAME=VALUE]...\n"
          "                [--seconds S] [--noise] [--scale PERCENT]\n"
          "  tonalith-host --help\n"
          "--set takes a parameter index and a normalised value 0..1; --param a parameter's name\n"
          "and a value as the plug-in shows it (\"F1 Gain=6\", \"Oversample=4x\"); both apply in order.\n"
          "--rate is 8000..768000 Hz, --block 1..65536 samples. A PLUGIN without a slash is a file\n"
          "in the current folder. Audio files named *.f32 are raw stereo 32-bit float (little-endian,\n"
          "no header; 48000 Hz unless --rate says otherwise).\n"
          "--chunk loads an .fxp, an .fxb or a raw chunk file. A bank is loaded before\n"
          "--program chooses among its programs; a preset after it, into the chosen slot.\n"
          "--save-chunk saves the state after rendering: .fxp the current program, .fxb the bank.\n"
          "bench prints the processing time per second of stereo audio.\n"
          "--scale is the editor's size in percent: 100, 125, 150, 175, 200, 250 or 300.\n");
}

// For a wrong command line: the text goes to stderr with status 2, whereas --help prints the same
// text to stdout and succeeds.
int usage() {
  printUsage(stderr);
  return 2;
}

// Returns the status it was given, so a command can report and leave in one statement. The default
// 1 suits files and the plug-in; callers pass 2 for command-line mistakes.
int failure(const std::string& message, int status = 1) {
  fprintf(stderr, "tonalith-host: %s\n", message.c_str());
  return status;
}

// One set of fields for all the commands that parse() serves, holding the defaults for options not
// given. When error is not empty the other fields may be half filled and must not be used.
struct Options {
  std::vector<std::string> positional;
  float rate = 0.0f;  // 0: the input's
  int block = 512;
  std::string program;
  std::string chunkFile;
  std::string saveChunkFile;
  std::vector<hostSetting> settings;
  double seconds = 3.0;
  bool brief = false;
  std::string error;
};

// The options each command takes.
const char* const kOptionsOf[][8] = {
    {"info", "--brief", "--chunk", "--program"},
    {"render", "--rate", "--block", "--program", "--chunk", "--save-chunk", "--set", "--param"},
    {"save-bank"},
    {"generate", "--seconds", "--rate"},
};

// Short rows are padded with null pointers, which end the search. The render row fills all eight
// places and has no null, so the size test is needed as well; one more option there means
// enlarging the array's second dimension.
bool takes(const std::string& command, const std::string& option) {
  for (const auto& row : kOptionsOf) {
    if (command != row[0]) continue;
    for (size_t i = 1; i < sizeof row / sizeof row[0] && row[i]; ++i)
      if (option == row[i]) return true;
  }
  return false;
}

// Knows just the commands in the table. bench, screenshot and edit are not in it, so run() must
// hand those over before asking here.
bool isCommand(const std::string& command) {
  for (const auto& row : kOptionsOf)
    if (command == row[0]) return true;
  return false;
}

// Reads the arguments from index first on and stops at the first error, which it leaves in the
// result's error field. Anything that does not begin with two dashes, a single-dash word included,
// is kept as a positional argument in the order given.
Options parse(const std::string& command, int argc, char** argv, int first) {
  Options o;
  for (int i = first; i < argc && o.error.empty(); ++i) {
    std::string a = argv[i];
    if (a.size() > 1 && a[0] == '-' && a[1] == '-' && !takes(command, a)) {
      bool known = false;
      // Looks through the other commands to choose the message: "save-bank --rate" gives
      // "save-bank does not take --rate", while an option found in no row is called unknown.
      for (const auto& row : kOptionsOf) known = known || takes(row[0], a);
      o.error = known ? command + " does not take " + a : "unknown option " + a;
      break;
    }
    // Takes the next argument and moves the loop's own index past it, so it must be called once
    // per option. The argument is taken whatever it looks like: after --program, even "--brief" is
    // read as a program name.
    auto value = [&]() -> std::string {
      if (i + 1 >= argc) {
        o.error = a + " needs a value";
        return "";
      }
      return argv[++i];
    };
    double number = 0;
    if (a == "--rate") {
      if (parseNumberOption(a, value(), kMinRate, kMaxRate, true, &number, &o.error))
        o.rate = static_cast<float>(number);
    } else if (a == "--block") {
      if (parseNumberOption(a, value(), 1, kMaxBlock, true, &number, &o.error)) o.block = static_cast<int>(number);
    } else if (a == "--seconds") {
      if (parseNumberOption(a, value(), 0.001, 36000, false, &number, &o.error)) o.seconds = number;
    } else if (a == "--program") {
      o.program = value();
    } else if (a == "--chunk") {
      o.chunkFile = value();
    } else if (a == "--save-chunk") {
      o.saveChunkFile = value();
    } else if (a == "--set" || a == "--param") {
      const std::string text = value();
      // A missing value has already set the error, so the empty text is not parsed as a setting.
      // Settings are appended in command-line order, shared by --set and --param, so a later one
      // can override an earlier one.
      if (o.error.empty()) parseSettingOption(a, text, &o.settings, &o.error);
    } else if (a == "--brief") {
      o.brief = true;
    } else {
      o.positional.push_back(a);
    }
  }
  return o;
}

// Applies --chunk and --program in the documented order; the exit status
// on failure (2 for a program the plug-in does not have).
int prepareState(hostPlugin& host, const Options& o, std::string* error) {
  // The file is read before the plug-in's state is touched, so an unreadable one changes nothing.
  // With a bank and "--program 3" the bank goes in first and 3 is chosen from it; with a preset, 3
  // is chosen first and the preset then lands in that slot.
  hostStateFile state;
  if (!o.chunkFile.empty() && !readStateFile(o.chunkFile, host, &state, error)) return 1;
  const bool haveChunk = !o.chunkFile.empty();
  if (haveChunk && state.isBank && !applyStateFile(host, state, error)) return 1;
  if (!selectProgram(host.effect(), o.program, error)) return 2;
  if (haveChunk && !state.isBank && !applyStateFile(host, state, error)) return 1;
  return 0;
}

void printFlags(VstInt32 flags) {
  static const struct {
    VstInt32 bit;
    const char* name;
  } kNames[] = {{effFlagsHasEditor, "HasEditor"},
                {effFlagsCanMono, "CanMono"},
                {effFlagsCanReplacing, "CanReplacing"},
                {effFlagsProgramChunks, "ProgramChunks"},
                {effFlagsIsSynth, "IsSynth"},
                {effFlagsNoSoundInStop, "NoSoundInStop"},
                {effFlagsCanDoubleReplacing, "CanDoubleReplacing"}};
  // The number shows every bit, the list just the named ones. For example 49 = 1 + 16 + 32 prints
  // as "49 (HasEditor CanReplacing ProgramChunks)".
  printf("flags:       %d (", flags);
  bool first = true;
  for (auto& n : kNames)
    if (flags & n.bit) {
      printf("%s%s", first ? "" : " ", n.name);
      first = false;
    }
  printf(")\n");
}

// Loads the plug-in and applies --chunk and --program before printing, so the names and values
// shown are those of the chosen state. It never calls start(), so no rate or block size is sent
// and no audio is run.
int commandInfo(const Options& o) {
  if (o.positional.size() != 1) return usage();
  hostPlugin host;
  if (!host.load(o.positional[0])) return failure(host.error());
  std::string error;
  if (int status = prepareState(host, o, &error)) return failure(error, status);
  AEffect* e = host.effect();
  // Unpacks the ID from its highest byte down; each cast keeps the low eight bits. 0x6272544C
  // gives 'b', 'r', 'T', 'L', and the final 0 makes it a string.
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
  // The plug-in fills in a pointer to a rectangle of its own, so the address of the pointer is
  // passed and nothing is freed here. The line is left out when the answer is 0 or the pointer
  // stays null.
  ERect* rect = nullptr;
  if (host.dispatch(effEditGetRect, 0, 0, &rect) && rect)
    printf("editor:      %d x %d\n", rect->right - rect->left, rect->bottom - rect->top);
  printf("programs:    %d\n", e->numPrograms);
  for (int p = 0; p < e->numPrograms; ++p) {
    // Cleared for each program, so a plug-in that writes nothing yields an empty name and not the
    // one before it.
    char name[256] = {};
    host.dispatch(effGetProgramNameIndexed, p, -1, name);
    printf("  %d  %s\n", p, name);
  }
  printf("current:     %ld  %s\n", static_cast<long>(host.dispatch(effGetProgram)),
         host.text(effGetProgramName).c_str());
  printf("parameters:  %d\n", e->numParams);
  if (!o.brief) {
    for (int i = 0; i < e->numParams; ++i) {
      // Each text() returns a temporary string that lives until the printf call is over, so these
      // pointers stay valid just long enough. Do not store them in variables first.
      printf("  %3d  %-16s %-12s %-4s %s\n", i, host.text(effGetParamName, i).c_str(),
             host.text(effGetParamDisplay, i).c_str(), host.text(effGetParamLabel, i).c_str(),
             host.dispatch(effCanBeAutomated, i) ? "auto" : "");
    }
  }
  return 0;
}

// Checks names and input before loading the plug-in, renders wholly in memory, and writes the
// files at the end. A failure before that point therefore leaves existing output files as they
// were.
int commandRender(const Options& o) {
  if (o.positional.size() != 3) return usage();
  const std::string& pluginPath = o.positional[0];
  const std::string& inPath = o.positional[1];
  const std::string& outPath = o.positional[2];

  std::string error;
  bool bankWanted = false;
  if (!o.saveChunkFile.empty()) {
    if (!stateFileIsBank(o.saveChunkFile, &bankWanted, &error)) return failure(error, 2);
    // Absolute first: a relative path whose folder part is missing is left as written otherwise.
    std::error_code ignored;
    namespace fs = std::filesystem;
    // Makes different spellings of one place comparable by resolving links and dot segments in the
    // part that exists: "out.fxb" and "./x/../out.fxb" match. Failures yield an empty path, and
    // the test below keeps two empty paths from counting as the same file.
    const auto state = fs::weakly_canonical(fs::absolute(o.saveChunkFile, ignored), ignored);
    const auto audio = fs::weakly_canonical(fs::absolute(outPath, ignored), ignored);
    if (!state.empty() && state == audio) return failure("OUT and --save-chunk name the same file", 2);
  }
  hostAudio in;
  if (!readAudioFile(inPath, &in, &error)) return failure(error);
  // Applies when the input's own rate would be used. An explicit --rate was already range-checked
  // by parse().
  if (o.rate == 0 && (in.sampleRate < kMinRate || in.sampleRate > kMaxRate))
    return failure(inPath + " has a sample rate of " + std::to_string(in.sampleRate) +
                   " Hz; the plug-in runs at 8000..768000 Hz (choose one with --rate)");
  hostPlugin host;
  if (!host.load(pluginPath)) return failure(host.error());
  const float rate = o.rate > 0 ? o.rate : static_cast<float>(in.sampleRate);
  // The order matters: the effect learns its rate and block size first, then takes the chunk and
  // program, then single settings on top of them. The restart comes last, so that rendering begins
  // at the final values and does not glide towards them.
  host.start(rate, o.block);
  if (int status = prepareState(host, o, &error)) return failure(error, status);
  AEffect* e = host.effect();
  if (!applySettings(e, o.settings, &error)) return failure(error, 2);
  host.restart();

  const long frames = in.frames();
  hostAudio out;
  out.sampleRate = in.sampleRate;
  out.channels = 2;
  out.samples.assign(static_cast<size_t>(frames) * 2, 0.0f);
  // The plug-in takes one array per channel while the files are interleaved, so every block is
  // split on the way in and joined on the way out. These buffers hold one full block and are
  // reused.
  std::vector<float> left(o.block), right(o.block), outLeft(o.block), outRight(o.block);
  for (long start = 0; start < frames; start += o.block) {
    // The last block may be short: 1000 frames in blocks of 512 run as 512 and then 488. An input
    // with no frames skips the loop and gives an empty output.
    const int n = static_cast<int>(std::min<long>(o.block, frames - start));
    for (int i = 0; i < n; ++i) {
      const float* frame = &in.samples[static_cast<size_t>(start + i) * in.channels];
      left[i] = frame[0];
      // A mono input feeds both sides; channels beyond the second are ignored.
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
  // Both files are written in full before either replaces anything, so a
  // state file that cannot be written leaves no audio file either.
  hostOutputFile audioFile, stateFile;
  // create() and write() prepare a file, commit() puts it in place. The plug-in's state is fetched
  // after the last block, so it includes whatever rendering changed.
  if (!audioFile.create(outPath, &error) || !writeAudioFile(audioFile, out, &error)) return failure(error);
  if (!o.saveChunkFile.empty()) {
    std::vector<unsigned char> image;
    if (!formatStateFile(host, o.saveChunkFile, &image, &error) || !stateFile.create(o.saveChunkFile, &error) ||
        !stateFile.write(image, &error))
      return failure(error);
  }
  if (!audioFile.commit(&error)) return failure(error);
  // The audio file is already in place at this point. If the state file cannot follow, the audio
  // is removed so that a failed command does not leave one result without the other.
  if (!o.saveChunkFile.empty() && !stateFile.commit(&error)) {
    unlink(outPath.c_str());
    return failure(error + "; " + outPath + " was removed");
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
  // An .fxp name is valid as such but sets bank to false, so it is refused here too, before the
  // plug-in is loaded.
  if (!stateFileIsBank(outPath, &bank, &error) || !bank) {
    fprintf(stderr, "tonalith-host: save-bank writes an .fxb file, not %s\n", outPath.c_str());
    return 2;
  }
  hostPlugin host;
  if (!host.load(o.positional[0])) return failure(host.error());
  if (!saveStateFile(host, outPath, &error)) return failure(error);
  printf("saved the bank of %s (%d programs) to %s\n", host.text(effGetEffectName).c_str(), host.effect()->numPrograms,
         outPath.c_str());
  return 0;
}

int commandGenerate(const Options& o) {
  if (o.positional.size() != 1) return usage();
  hostAudio audio;
  audio.sampleRate = o.rate > 0 ? static_cast<int>(o.rate) : 48000;
  audio.channels = 2;
  // Tested as a floating-point product, before the conversion to a whole number of frames and
  // before any memory is taken. The defaults give 3 * 48000 = 144000 frames.
  if (!fitsFloatWav(o.seconds * audio.sampleRate, audio.channels)) {
    char what[96];
    snprintf(what, sizeof what, "%g s at %d Hz is too long for a WAV file", o.seconds, audio.sampleRate);
    return failure(what, 2);
  }
  const long frames = static_cast<long>(o.seconds * audio.sampleRate);
  audio.samples.resize(static_cast<size_t>(frames) * 2);
  // A logarithmic sweep on the left, a pseudo-random pink-ish noise on the right.
  uint32_t seed = 12345;
  double b0 = 0, b1 = 0, b2 = 0;
  const double f0 = 20.0, f1 = 20000.0, duration = o.seconds;
  for (long i = 0; i < frames; ++i) {
    double t = static_cast<double>(i) / audio.sampleRate;
    // The frequency rises as f0 * (f1/f0)^(t/duration), and this is its integral times 2 pi, which
    // keeps the phase continuous. It is 0 at the start; halfway through, the sweep passes sqrt(20
    // * 20000), about 632 Hz.
    double phase = 2 * M_PI * f0 * duration / std::log(f1 / f0) * (std::exp(t / duration * std::log(f1 / f0)) - 1);
    // Unsigned arithmetic wraps at 2^32, which serves as the generator's modulus. The fixed
    // starting seed makes the noise the same on each run with the same rate and length.
    seed = seed * 1664525u + 1013904223u;
    // Maps the 32-bit value to the range from -1 up to but not including 1.
    double white = (static_cast<double>(seed) / 4294967296.0) * 2.0 - 1.0;
    // Three one-pole low-pass filters with different decay times, summed with some of the white
    // noise, approximate pink noise's fall towards high frequencies. They carry state from sample
    // to sample, so the loop must run in order.
    b0 = 0.99765 * b0 + white * 0.0990460;
    b1 = 0.96300 * b1 + white * 0.2965164;
    b2 = 0.57000 * b2 + white * 1.0526913;
    double pink = (b0 + b1 + b2 + white * 0.1848) * 0.12;
    audio.samples[static_cast<size_t>(i) * 2] = static_cast<float>(0.25 * std::sin(phase));
    audio.samples[static_cast<size_t>(i) * 2 + 1] = static_cast<float>(pink);
  }
  std::string error;
  if (!writeAudioFile(o.positional[0], audio, &error)) return failure(error);
  printf("generated %s: %g s of stereo at %d Hz\n", o.positional[0].c_str(), o.seconds, audio.sampleRate);
  return 0;
}

int run(int argc, char** argv) {
  if (argc < 2) {
    printUsage(stdout);
    return 0;
  }
  // Looks at every argument before anything else is parsed, so --help works after any command and
  // even where an option's value would stand.
  for (int i = 1; i < argc; ++i)
    if (strcmp(argv[i], "--help") == 0 || strcmp(argv[i], "-h") == 0) {
      printUsage(stdout);
      return 0;
    }
  const std::string command = argv[1];
  // These three receive the whole argument list and parse it themselves; their options are not in
  // kOptionsOf.
  if (command == "bench") return commandBench(argc, argv);
  if (command == "screenshot") return commandScreenshot(argc, argv);
  if (command == "edit") return commandEdit(argc, argv);
  if (!isCommand(command)) {
    failure("unknown command " + command);
    return usage();
  }
  Options o = parse(command, argc, argv, 2);
  if (!o.error.empty()) return failure(o.error, 2);
  if (command == "info") return commandInfo(o);
  if (command == "render") return commandRender(o);
  if (command == "save-bank") return commandSaveBank(o);
  // isCommand() has let through just the four names in the table, so generate is the one left. A
  // new row in the table needs its own test above this line.
  return commandGenerate(o);
}

}  // namespace

// The handler has a second purpose besides the message: with a matching catch the stack is
// unwound, so the destructors of open output files and of the loaded plug-in run before the
// program ends.
int main(int argc, char** argv) {
  try {
    return run(argc, argv);
  } catch (const std::bad_alloc&) {
    // Files being written are discarded on the way out.
    return failure("out of memory");
  }
}
