// tonalith-winhost: a small Windows host for testing the DLL under wine. It
// loads a VST 2.4 DLL with LoadLibrary as a host does and renders raw stereo
// float files (interleaved, little-endian, no header: what the command-line
// host on Linux reads and writes as *.f32), writes the factory bank, loads
// and unloads the module repeatedly, and compares two renders.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "tools/hostFiles.h"
#include "tools/hostOptions.h"
#include "tools/hostPlugin.h"
#include "tools/hostPreset.h"

namespace {

// 1 GiB, checked while reading. At 8 bytes per stereo frame that is 134217728 frames, about 46
// minutes at 48000 Hz.
constexpr uint64_t kMaxAudioBytes = uint64_t(1) << 30;

// Returns 2, the status for a wrong command line, so callers can return it directly.
int usage() {
  fprintf(stderr,
          "usage:\n"
          "  tonalith-winhost render PLUGIN.dll IN.f32 OUT.f32 [--rate R] [--block B] [--program N|NAME]\n"
          "                   [--set INDEX=VALUE]... [--param NAME=VALUE]...\n"
          "  tonalith-winhost save-bank PLUGIN.dll OUT.fxb\n"
          "  tonalith-winhost cycle PLUGIN.dll [--times N]\n"
          "  tonalith-winhost compare A.f32 B.f32 [--tolerance T]\n"
          "Audio files are raw interleaved stereo 32-bit float. cycle loads the module, renders a\n"
          "block through a new instance and unloads it, N times (20 unless given). compare prints\n"
          "the largest difference and fails when it exceeds T (0 unless given) or the lengths differ.\n");
  return 2;
}

// Returns 1, the status for a command that was understood but did not succeed.
int failure(const std::string& why) {
  fprintf(stderr, "tonalith-winhost: %s\n", why.c_str());
  return 1;
}

// The numbers are doubles because parseNumberOption() stores its result through a double pointer;
// the commands convert block and times to int where they use them.
struct Options {
  std::vector<std::string> positional;
  double rate = 48000, block = 512, times = 20, tolerance = 0;
  std::string program;
  std::vector<hostSetting> settings;
};

// Accepts the same options for each command and does not know which one is running, so an option
// the command has no use for is checked and then ignored.
bool parse(int argc, char** argv, Options* o, std::string* error) {
  for (int i = 2; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg.rfind("--", 0) != 0) {
      o->positional.push_back(arg);
      continue;
    }
    // Every option here takes a value, so this can be tested before the name is. An unknown option
    // at the very end is therefore reported as needing a value.
    if (i + 1 >= argc) {
      *error = arg + " needs a value";
      return false;
    }
    const std::string value = argv[++i];
    bool ok = true;
    if (arg == "--rate")
      ok = parseNumberOption(arg, value, kMinRate, kMaxRate, false, &o->rate, error);
    else if (arg == "--block")
      ok = parseNumberOption(arg, value, 1, kMaxBlock, true, &o->block, error);
    else if (arg == "--times")
      ok = parseNumberOption(arg, value, 1, 10000, true, &o->times, error);
    else if (arg == "--tolerance")
      ok = parseNumberOption(arg, value, 0, 1e9, false, &o->tolerance, error);
    else if (arg == "--program")
      o->program = value;
    else if (arg == "--set" || arg == "--param")
      ok = parseSettingOption(arg, value, &o->settings, error);
    else {
      *error = "unknown option " + arg;
      return false;
    }
    if (!ok) return false;
  }
  return true;
}

bool readFloats(const std::string& path, std::vector<float>* samples, std::string* error) {
  std::vector<unsigned char> bytes;
  if (!readRegularFile(path, kMaxAudioBytes, &bytes, error)) return false;
  // One frame is two 4-byte floats, so the size must be a multiple of 8: 20 bytes leave a
  // remainder of 4 and are refused, while 0 bytes count as zero frames.
  if (bytes.size() % (2 * sizeof(float)) != 0) {
    *error = path + " is not whole stereo frames of 32-bit floats";
    return false;
  }
  samples->resize(bytes.size() / sizeof(float));
  // Copies the bytes as they are, so the file's little-endian order has to be the machine's own.
  std::memcpy(samples->data(), bytes.data(), bytes.size());
  return true;
}

// Host order of a normal start, then blocks of at most `block` frames.
void renderThrough(hostPlugin& host, const std::vector<float>& in, std::vector<float>* out, int block) {
  AEffect* e = host.effect();
  const long frames = static_cast<long>(in.size() / 2);
  // Clears and sizes the result up front, so out must not be the same vector as in. The block size
  // must be at least 1, or the loop below would never advance.
  out->assign(in.size(), 0.0f);
  std::vector<float> left(block), right(block), outLeft(block), outRight(block);
  for (long start = 0; start < frames; start += block) {
    // The final block carries what is left: 1000 frames in blocks of 512 run as 512 and 488.
    const int n = static_cast<int>(std::min<long>(block, frames - start));
    for (int i = 0; i < n; ++i) {
      left[i] = in[static_cast<size_t>(start + i) * 2];
      right[i] = in[static_cast<size_t>(start + i) * 2 + 1];
    }
    float* inputs[2] = {left.data(), right.data()};
    float* outputs[2] = {outLeft.data(), outRight.data()};
    e->processReplacing(e, inputs, outputs, n);
    for (int i = 0; i < n; ++i) {
      (*out)[static_cast<size_t>(start + i) * 2] = outLeft[i];
      (*out)[static_cast<size_t>(start + i) * 2 + 1] = outRight[i];
    }
  }
}

// Reads the whole input before loading the DLL and creates the output after rendering, so a
// failure in between leaves an existing output file alone.
int render(const Options& o) {
  if (o.positional.size() != 3) return usage();
  std::string error;
  std::vector<float> in, out;
  if (!readFloats(o.positional[1], &in, &error)) return failure(error);
  hostPlugin host;
  if (!host.load(o.positional[0])) return failure(host.error());
  const int block = static_cast<int>(o.block);
  host.start(static_cast<float>(o.rate), block);
  // The program comes first because the settings are meant to change the chosen program. The
  // restart that follows makes the first block start at these values.
  if (!selectProgram(host.effect(), o.program, &error) || !applySettings(host.effect(), o.settings, &error))
    return failure(error);
  host.restart();
  renderThrough(host, in, &out, block);
  std::vector<unsigned char> bytes(out.size() * sizeof(float));
  std::memcpy(bytes.data(), out.data(), bytes.size());
  hostOutputFile file;
  // Each step runs only if the one before it succeeded, and commit() is what puts the finished
  // file in place.
  if (!file.create(o.positional[2], &error) || !file.write(bytes, &error) || !file.commit(&error))
    return failure(error);
  printf("rendered %zu frames at %.0f Hz through %s\n", out.size() / 2, o.rate, host.text(effGetEffectName).c_str());
  return 0;
}

int saveBank(const Options& o) {
  if (o.positional.size() != 2) return usage();
  std::string error;
  hostPlugin host;
  if (!host.load(o.positional[0])) return failure(host.error());
  if (!saveStateFile(host, o.positional[1], &error)) return failure(error);
  printf("saved the bank of %s to %s\n", host.text(effGetEffectName).c_str(), o.positional[1].c_str());
  return 0;
}

int cycle(const Options& o) {
  if (o.positional.size() != 1) return usage();
  // 256 stereo frames of the constant 0.25, which renderThrough() runs as four blocks of 64.
  const std::vector<float> in(2 * 256, 0.25f);
  std::vector<float> first, out;
  for (int round = 0; round < static_cast<int>(o.times); ++round) {
    // A new host each round, so no handle or recorded event carries over. The unload at the end of
    // the round is explicit; the destructor then finds nothing left to release.
    hostPlugin host;
    if (!host.load(o.positional[0])) return failure("round " + std::to_string(round + 1) + ": " + host.error());
    host.start(48000.0f, 64);
    std::string error;
    if (!selectProgram(host.effect(), "6", &error)) return failure(error);
    renderThrough(host, in, &out, 64);
    // Every round starts from the same state: a module that kept anything
    // from its previous load would sound different.
    if (round == 0) first = out;
    // The comparison is exact, with no tolerance. NaN is unequal to itself, so a render containing
    // one fails in the first round already.
    if (out != first) return failure("round " + std::to_string(round + 1) + " rendered differently");
    host.unload();
  }
  printf("loaded, rendered and unloaded %s %d times\n", o.positional[0].c_str(), static_cast<int>(o.times));
  return 0;
}

int compare(const Options& o) {
  if (o.positional.size() != 2) return usage();
  std::string error;
  std::vector<float> a, b;
  if (!readFloats(o.positional[0], &a, &error) || !readFloats(o.positional[1], &b, &error)) return failure(error);
  if (a.size() != b.size())
    return failure("the renders differ in length: " + std::to_string(a.size() / 2) + " and " +
                   std::to_string(b.size() / 2) + " frames");
  // Follows the largest difference and its position, and separately counts the samples that are
  // not equal. Two empty files pass with zero for both.
  double largest = 0;
  size_t where = 0, differing = 0;
  for (size_t i = 0; i < a.size(); ++i) {
    // Widened to double first, so the difference is not rounded to float before it is compared
    // with the tolerance.
    const double d = std::fabs(static_cast<double>(a[i]) - static_cast<double>(b[i]));
    // NaN counts as the largest difference there is.
    if (!(d <= largest)) {
      largest = std::isnan(d) ? INFINITY : d;
      where = i;
    }
    if (a[i] != b[i] || std::isnan(d)) ++differing;
  }
  // The index counts interleaved samples, so half of it is the frame and the remainder the
  // channel: index 7 is frame 3, channel 1.
  printf("%zu frames; %zu of %zu samples differ; largest difference %.9g (frame %zu, channel %zu)\n", a.size() / 2,
         differing, a.size(), largest, where / 2, where % 2);
  // A difference equal to the tolerance still passes. Infinity, which also stands for NaN here,
  // exceeds every value that --tolerance accepts.
  return largest <= o.tolerance ? 0 : failure("the largest difference exceeds " + std::to_string(o.tolerance));
}

}  // namespace

// Options are parsed before the command is recognised, so a bad option is reported first even when
// the command is unknown too. Both cases end with status 2.
int main(int argc, char** argv) {
  if (argc < 2) return usage();
  const std::string command = argv[1];
  Options o;
  std::string error;
  if (!parse(argc, argv, &o, &error)) {
    fprintf(stderr, "tonalith-winhost: %s\n", error.c_str());
    return 2;
  }
  if (command == "render") return render(o);
  if (command == "save-bank") return saveBank(o);
  if (command == "cycle") return cycle(o);
  if (command == "compare") return compare(o);
  return usage();
}
