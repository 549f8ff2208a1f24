// The command-line host against careless and hostile command lines: every
// refusal exits non-zero with a message and leaves no output file and no
// temporary behind.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>

#include "tests/support/commandRunner.h"
#include "tools/hostAudioFile.h"
#include "tools/hostPreset.h"

namespace fs = std::filesystem;

namespace {

// Runs the built command-line host through a shell, as a user would, and judges it by its exit
// status, its output and what it leaves on disk. Each test gets its own temporary folder, fills it
// with inputs through the fixture's writers, starts the host there and then reads back the files
// or the folder listing. Commands hand state to each other only through files in that folder, so a
// preset saved by one run can be checked by the next. The first test drives a table of refusals,
// while the later ones cover help, output files, plug-in names, parameters and screenshot sizes.
constexpr int32_t kOurId = ('b' << 24) | ('r' << 16) | ('T' << 8) | 'L';

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
// GCC announces its sanitizers with these macros, Clang through __has_feature. That test sits in a
// nested #if because a preprocessor without __has_feature could not parse the call, even behind a
// defined() check on the same line.
constexpr bool kSanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif
#else
constexpr bool kSanitized = false;
#endif

using HostRun = commandRun;

// Owns the work folder and the helpers that fill it, run the host in it and describe it. The
// helpers are const and take names relative to the folder, the same names the host is given.
class HostCommandLine : public testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp overwrites the six X characters in place, so this has to be a writable array and not
    // a pointer to a literal.
    char pattern[] = "/tmp/tonalith-host-cli-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir = pattern;
    // host() points XDG_CONFIG_HOME here, which keeps the user's own settings out of the tests,
    // and listing() skips the folder so that a written configuration does not count as a leftover.
    fs::create_directories(dir / "config");
  }
  void TearDown() override { fs::remove_all(dir); }
  std::string path(const std::string& name) const { return (dir / name).string(); }

  // Runs in the work folder. A host that reads without bound or blocks is
  // stopped by the memory limit or the timeout instead of taking the machine
  // (a sanitizer's shadow memory needs more address space than any limit).
  HostRun host(const std::string& arguments, bool stdoutOnly = false) const {
    // The arguments go to the shell unquoted: it splits them at spaces and strips the single
    // quotes that the cases put around values such as 'F1 Gain=6'. A new case has to quote its
    // arguments for the shell.
    std::string command = "cd '" + dir.string() + "' && ";
    // The limit is in KiB and applies to this shell and its children, so it must come before the
    // host starts. 3000000 KiB is less than the 3145728 KiB of huge.fxb, so the host cannot hold
    // that file whole.
    if (!kSanitized) command += "ulimit -v 3000000 && ";
    // TONALITH_HOST_PATH is joined to its neighbours as adjacent literals and so must be defined
    // as a string literal. When the time runs out, timeout exits with 124, which matches no status
    // expected here, so a hang shows up as a failure.
    command += "XDG_CONFIG_HOME='" + (dir / "config").string() + "' timeout 60 " TONALITH_HOST_PATH " " + arguments +
               (stdoutOnly ? " 2>/dev/null" : " 2>&1");
    return runCommand(command);
  }

  // Every entry of the work folder (the configuration aside) with its kind and size.
  std::map<std::string, std::string> listing() const {
    // Keyed by relative path, so two listings compare equal only if the same entries exist with
    // the same kind and size. A change of content that keeps the size does not show.
    std::map<std::string, std::string> entries;
    for (auto it = fs::recursive_directory_iterator(dir); it != fs::recursive_directory_iterator(); ++it) {
      const fs::path relative = it->path().lexically_relative(dir);
      if (*relative.begin() == "config") continue;
      // symlink_status does not follow links, so a link is reported as "link victim" and not as
      // the file it points to. The test of replaced links depends on this difference.
      const fs::file_status s = it->symlink_status();
      std::string what = s.type() == fs::file_type::regular     ? "file " + std::to_string(fs::file_size(it->path()))
                         : s.type() == fs::file_type::symlink   ? "link " + fs::read_symlink(it->path()).string()
                         : s.type() == fs::file_type::directory ? "folder"
                                                                : "other";
      entries[relative.string()] = what;
    }
    return entries;
  }

  void writeFile(const std::string& name, const std::vector<unsigned char>& bytes) const {
    std::ofstream out(path(name), std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    // A failed ASSERT returns from this helper only; the calling test goes on with the failure
    // recorded.
    ASSERT_TRUE(out.good()) << name;
  }
  std::string contents(const std::string& name) const {
    // A file that is missing or cannot be opened reads as an empty string, without an error of its
    // own.
    std::ifstream in(path(name), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  void writeWav(const std::string& name, int rate, int frames) const {
    hostAudio audio;
    audio.sampleRate = rate;
    audio.channels = 2;
    // Samples are interleaved, so 2000 frames take 4000 values. The peak stays at 0.1, far from
    // full scale.
    for (int i = 0; i < frames * 2; ++i) audio.samples.push_back(static_cast<float>(0.1 * std::sin(i * 0.01)));
    std::string error;
    ASSERT_TRUE(writeAudioFile(path(name), audio, &error)) << error;
  }
  // A chunk preset or bank for our plug-in with a chunk of any size.
  void writePreset(const std::string& name, bool bank, size_t chunkBytes) const {
    hostPresetFile file;
    file.kind = bank ? hostPresetKind::bank : hostPresetKind::program;
    file.pluginId = kOurId;
    // These are the plug-in's real counts, 8 programs and 656 parameters, as the refusals "0..7"
    // and "0..655" also show. With a matching header, the size of the chunk is what is left to
    // object to.
    file.count = bank ? 8 : 656;
    file.programName = "Odd";
    file.chunk.assign(chunkBytes, 0);
    writeFile(name, formatPresetFile(file));
  }

  fs::path dir;
};

// The value `info` shows for the parameter of that name.
double shownValue(const std::string& info, const std::string& name) {
  // The two spaces in front keep the name from matching the tail of a longer one, and the space
  // behind keeps it from matching the start of one. strtod then skips the padding and stops at
  // whatever follows the number. A missing name gives NAN, which fails any EXPECT_NEAR.
  const size_t at = info.find("  " + name + " ");
  return at == std::string::npos ? NAN : strtod(info.c_str() + at + 2 + name.size(), nullptr);
}

// One refused command line: the shell text after the host's name, the exit status, and a part of
// the message that must appear. In the table, 2 stands for a bad command line and 1 for a file or
// plug-in that cannot be used.
struct Case {
  std::string arguments;
  int status;
  std::string message;
};

// The next two constants are built from this one during start-up, in order of definition, so it
// has to stay above them.
const std::string kPlugin = TONALITH_PLUGIN_PATH;
const std::string kRender = "render " + kPlugin + " in.wav out.wav";
const std::string kBench = "bench " + kPlugin + " --seconds 0.01 --runs 1";

}  // namespace

TEST_F(HostCommandLine, RefusedArgumentsLeaveNothingBehind) {
  // A good input, so that a refusal in the cases below comes from the argument under test and not
  // from the audio.
  writeWav("in.wav", 44100, 2000);
  const std::string whole = contents("in.wav");
  // Cutting the file in half leaves the header intact, still declaring 2000 frames over about half
  // the data.
  writeFile("truncated.wav", std::vector<unsigned char>(whole.begin(), whole.begin() + whole.size() / 2));
  writeWav("slow.wav", 1000, 100);
  // A program chunk is 2672 bytes and a bank chunk is eight of them, 21376. This one is a byte
  // short, and the two mismatched files below carry the right size for the other kind.
  writePreset("short.fxp", false, 2671);
  writePreset("empty.fxp", false, 0);
  writePreset("bank-as-preset.fxp", false, 21376);
  writePreset("preset-as-bank.fxb", true, 2672);
  fs::create_directories(dir / "folder.fxp");
  fs::create_directories(dir / "taken.fxp");
  // Opening a pipe for reading blocks until a writer appears, and none does. The host has to check
  // the kind of file before it opens it, or the case ends in the timeout.
  ASSERT_EQ(mkfifo(path("pipe.fxp").c_str(), 0600), 0);
  ASSERT_EQ(mkfifo(path("pipe.wav").c_str(), 0600), 0);
  ASSERT_EQ(mkfifo(path("pipe.so").c_str(), 0600), 0);
  // Raw stereo floats that end inside a frame: one float short, and half a float.
  writeFile("odd.f32", std::vector<unsigned char>(8 * 100 + 4, 0));
  // 802 bytes are 100 frames of 8 bytes and 2 bytes over, while odd.f32 has 804.
  writeFile("ragged.f32", std::vector<unsigned char>(8 * 100 + 2, 0));
  // Sparse: three gigabytes of size, no blocks.
  { std::ofstream(path("huge.fxb")); }
  // The cast matters: 3 << 30 is 3221225472 and does not fit a 32-bit int.
  fs::resize_file(path("huge.fxb"), std::uintmax_t(3) << 30);

  // Most numeric cases sit just outside a limit or are text that a plain conversion would accept
  // or mangle. The 36000 seconds at 768000 Hz make 27648000000 frames, more than a WAV file's
  // 32-bit size fields can count.
  const Case cases[] = {
      // Numbers: each one checked before it is converted.
      {kRender + " --block nan", 2, "--block needs a whole number 1..65536"},
      {kRender + " --block 0", 2, "--block needs"},
      {kRender + " --block 65537", 2, "--block needs"},
      {kRender + " --block 1.5", 2, "--block needs"},
      {kRender + " --rate inf", 2, "--rate needs a whole number 8000..768000"},
      {kRender + " --rate 1e30", 2, "--rate needs"},
      {kRender + " --rate 1e-40", 2, "--rate needs"},
      {kRender + " --rate nan", 2, "--rate needs"},
      {kRender + " --rate 7999", 2, "--rate needs"},
      {kRender + " --rate 768001", 2, "--rate needs"},
      {"generate out.wav --rate 1e10", 2, "--rate needs"},
      {"generate out.wav --seconds nan", 2, "--seconds needs"},
      {"generate out.wav --seconds 1e300", 2, "--seconds needs"},
      {"generate out.wav --seconds 36000 --rate 768000", 2, "too long for a WAV file"},
      {kRender + " --set 1e20=0.5", 2, "--set needs INDEX=VALUE"},
      {kRender + " --set nan=0.5", 2, "--set needs"},
      {kRender + " --set -5=0.5", 2, "--set needs"},
      {kRender + " --set 2.5=0.5", 2, "--set needs"},
      {kRender + " --set 99999=0.5", 2, "no parameter 99999 (the plug-in has 0..655)"},
      {kRender + " --set 656=0.5", 2, "no parameter 656"},
      {kRender + " --set 2=1.5", 2, "--set needs"},
      {kRender + " --set 2=-0.1", 2, "--set needs"},
      {kRender + " --set 2=nan", 2, "--set needs"},
      {kRender + " --set 2", 2, "--set needs"},
      {kRender + " --program 1e20", 2, "no program 1e20"},
      {kRender + " --program 7.9", 2, "no program 7.9"},
      {kRender + " --program 8", 2, "no program 8 (the plug-in has 0..7"},
      {kRender + " --program -1", 2, "no program -1"},
      {kRender + " --program nan", 2, "no program nan"},
      {kRender + " --program Nope", 2, "no program Nope"},
      {"info " + kPlugin + " --program 7.9", 2, "no program 7.9"},
      {kRender + " --param 'Nope=1'", 2, "no parameter named Nope"},
      {kRender + " --param 'F1 Gain=999'", 2, "F1 Gain cannot be set to 999"},
      {kRender + " --param 'Oversample=3x'", 2, "Oversample cannot be set to 3x"},
      {kRender + " --param '-=1'", 2, "no parameter named -"},
      {kRender + " --param 'F1 Gain'", 2, "--param needs NAME=VALUE"},
      {kBench + " --program 99", 2, "no program 99"},
      {kBench + " --program Nope", 2, "no program Nope"},
      {kBench + " --block nan", 2, "--block needs"},
      {kBench + " --rate 1e10", 2, "--rate needs"},
      {kBench + " --set 99999=0.5", 2, "no parameter 99999"},
      {kBench + " --set 3=2", 2, "--set needs"},
      {kBench + " --param 'Nope=1'", 2, "no parameter named Nope"},
      {kBench + " --seconds nan", 2, "--seconds needs"},
      {kBench + " --runs 0", 2, "--runs needs"},
      {"screenshot out.png --program 7.9", 2, "no program 7.9"},
      {"screenshot out.png --set 2=1.5", 2, "--set needs"},
      {"screenshot out.png --param 'Nope=1'", 2, "no parameter named Nope"},
      {"edit --param 'Nope=1' --seconds 1", 2, "no parameter named Nope"},
      {"edit --program 7.9 --seconds 1", 2, "no program 7.9"},
      {"screenshot out.png --scale 110", 2, "--scale takes one of 100, 125"},
      {"screenshot out.png --scale 1.5", 2, "--scale takes one of"},
      {"edit --scale 0 --seconds 1", 2, "--scale takes one of"},
      {"screenshot out.png --scale", 2, "--scale needs a value"},
      // Options a command does not take, and malformed command lines.
      {"generate out.wav --block 5", 2, "generate does not take --block"},
      {"save-bank " + kPlugin + " out.fxb --program 3", 2, "save-bank does not take --program"},
      {"info " + kPlugin + " --set 2=0.5", 2, "info does not take --set"},
      {kRender + " --bogus", 2, "unknown option --bogus"},
      {"render " + kPlugin + " in.wav", 2, "usage"},
      {"frobnicate", 2, "unknown command frobnicate"},
      // Files that are not what they claim, or not files at all.
      {kRender + " --chunk folder.fxp", 1, "folder.fxp is not a regular file"},
      {kRender + " --chunk /dev/zero", 1, "/dev/zero is not a regular file"},
      {kRender + " --chunk /dev/urandom", 1, "/dev/urandom is not a regular file"},
      {kRender + " --chunk pipe.fxp", 1, "pipe.fxp is not a regular file"},
      {kRender + " --chunk huge.fxb", 1, "huge.fxb is too large"},
      {"render " + kPlugin + " pipe.wav out.wav", 1, "pipe.wav is not a regular file"},
      {"render " + kPlugin + " folder.fxp out.wav", 1, "folder.fxp is not a regular file"},
      {kRender + " --chunk short.fxp", 1, "the plug-in ignored the preset chunk of 2671 bytes"},
      {kRender + " --chunk empty.fxp", 1, "empty.fxp: the chunk is empty"},
      {kRender + " --chunk bank-as-preset.fxp", 1, "the plug-in ignored the preset chunk of 21376 bytes"},
      {kRender + " --chunk preset-as-bank.fxb", 1, "the plug-in ignored the bank chunk of 2672 bytes"},
      {"info " + kPlugin + " --brief --chunk short.fxp", 1, "ignored the preset chunk"},
      {"render " + kPlugin + " truncated.wav out.wav", 1,
       "truncated.wav is truncated: its header declares 2000 frames"},
      {"render " + kPlugin + " slow.wav out.wav", 1, "slow.wav has a sample rate of 1000 Hz"},
      // The state file cannot be written: the audio is not written either.
      {kRender + " --save-chunk missing/state.fxp", 1, "cannot write missing/state.fxp"},
      {kRender + " --save-chunk taken.fxp", 1, "cannot write taken.fxp"},
      {"render " + kPlugin + " in.wav same.fxp --save-chunk ./same.fxp", 2, "name the same file"},
      // A plug-in path that is no regular file is refused before the loader
      // could wait on it; raw floats that end inside a frame are damaged.
      {"info pipe.so", 1, "pipe.so is not a regular file"},
      {"render " + dir.string() + "/pipe.so in.wav out.wav", 1, "pipe.so is not a regular file"},
      {"info /dev/zero", 1, "/dev/zero is not a regular file"},
      {"save-bank folder.fxp out.fxb", 1, "folder.fxp is not a regular file"},
      {"render " + kPlugin + " odd.f32 out.wav", 1, "odd.f32 is not whole stereo frames of 32-bit floats (804 bytes)"},
      {"render " + kPlugin + " ragged.f32 out.f32", 1, "ragged.f32 is not whole stereo frames"},
      // A bare name is a file in this folder, not a library on the search path.
      {"info libsndfile.so.1", 1, "cannot load plug-in ./libsndfile.so.1"},
  };
  // Taken once, after all inputs exist. No case may change the folder, so this one listing serves
  // them all, and a leftover from one case also fails those after it.
  const auto before = listing();
  for (const Case& c : cases) {
    HostRun r = host(c.arguments);
    EXPECT_EQ(r.status, c.status) << c.arguments << "\n" << r.output;
    EXPECT_NE(r.output.find(c.message), std::string::npos) << c.arguments << "\n" << r.output;
    EXPECT_NE(r.output.find("tonalith-host"), std::string::npos) << c.arguments << "\n" << r.output;
    EXPECT_EQ(listing(), before) << c.arguments;
  }
}

TEST_F(HostCommandLine, UsageNamesEveryCommand) {
  for (const char* asked : {"", "--help", "-h", "render --help", "bench --help"}) {
    HostRun r = host(asked, true);
    EXPECT_EQ(r.status, 0) << asked;
    for (const char* part : {"info", "render", "save-bank", "generate", "bench", "screenshot", "edit", "--param"})
      EXPECT_NE(r.output.find(part), std::string::npos) << asked << ": " << part << "\n" << r.output;
  }
  // A usage error prints it on the error stream only.
  HostRun r = host("render", true);
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.output, "");
  // The same command with both streams merged. The run before it showed nothing on standard
  // output, so the text found here came from the error stream.
  r = host("render");
  EXPECT_NE(r.output.find("bench PLUGIN.so"), std::string::npos) << r.output;
}

TEST_F(HostCommandLine, OutputsReplaceLinksInsteadOfFollowingThem) {
  // The temporary stream is closed at the end of the statement, so the text is on disk before the
  // host starts.
  std::ofstream(path("victim")) << "keep me";
  std::ofstream(path("other victim")) << "keep me too";
  fs::create_symlink("victim", dir / "out.wav");
  fs::create_symlink("victim", dir / "bank.fxb");
  fs::create_symlink("victim", dir / "state.fxp");
  fs::create_symlink("victim", dir / "shot.png");
  // Where the old fixed temporary names pointed.
  fs::create_symlink("other victim", dir / "out.wav.part");
  fs::create_symlink("other victim", dir / "bank.fxb.part");
  fs::create_symlink("other victim", dir / "state.fxp.part");

  ASSERT_EQ(host("generate out.wav --seconds 0.05").status, 0);
  ASSERT_EQ(host("save-bank " + kPlugin + " bank.fxb").status, 0);
  // Input and output are the same file, so the host must have read the audio before it replaces
  // it.
  HostRun r = host("render " + kPlugin + " out.wav out.wav --save-chunk state.fxp");
  ASSERT_EQ(r.status, 0) << r.output;
  r = host("screenshot shot.png");
  ASSERT_EQ(r.status, 0) << r.output;

  EXPECT_EQ(contents("victim"), "keep me");
  EXPECT_EQ(contents("other victim"), "keep me too");
  hostAudio audio;
  std::string error;
  ASSERT_TRUE(readAudioFile(path("out.wav"), &audio, &error)) << error;
  // 0.05 seconds at the default 48000 Hz are 2400 frames, and rendering kept the length.
  EXPECT_EQ(audio.frames(), 2400);
  const auto entries = listing();
  // rfind with position 0 tests for a prefix: the entry is now a regular file, where a surviving
  // link would read "link victim".
  EXPECT_EQ(entries.at("out.wav").rfind("file ", 0), 0u);
  // A bank file is a 160-byte header and the chunk; the preset below has a 60-byte header.
  EXPECT_EQ(entries.at("bank.fxb"), "file " + std::to_string(160 + 21376));
  EXPECT_EQ(entries.at("state.fxp"), "file " + std::to_string(60 + 2672));
  EXPECT_EQ(entries.at("shot.png").rfind("file ", 0), 0u);
  // Only what was there and what was written.
  EXPECT_EQ(entries.size(), 9u) << [&] {
    std::string names;
    for (const auto& [name, what] : entries) names += name + ": " + what + "\n";
    return names;
  }();
  // Written files are readable like any other the user makes.
  struct stat s = {};
  ASSERT_EQ(stat(path("out.wav").c_str(), &s), 0);
  // umask can be read only by setting it, so it is put back at once. The host inherits the same
  // mask: with 022 the file must be 0644, and one left with the 0600 of a private temporary would
  // fail.
  const mode_t mask = umask(0);
  umask(mask);
  EXPECT_EQ(s.st_mode & 0777, 0666 & ~mask);
}

TEST_F(HostCommandLine, ABarePluginNameIsAFileInTheCurrentFolder) {
  // The loader searches its library path for a name without a slash, so this succeeds only if the
  // host turns the name into a path in the current folder. It also shows that a link to a regular
  // file is accepted as a plug-in.
  fs::create_symlink(kPlugin, dir / "Tonalith.so");
  HostRun r = host("info Tonalith.so --brief");
  EXPECT_EQ(r.status, 0) << r.output;
  EXPECT_NE(r.output.find("unique ID:   brTL"), std::string::npos) << r.output;
}

TEST_F(HostCommandLine, ParametersByNameAndShownValue) {
  writeWav("in.wav", 48000, 1000);
  // --param takes the value as the plug-in displays it, --set the index and a value from 0 to 1.
  // The saved state carries the result to the info run that checks it.
  HostRun r = host(kRender + " --param 'Oversample=4x' --param 'F1 Gain=6' --set 30=0.25 --save-chunk state.fxp");
  ASSERT_EQ(r.status, 0) << r.output;
  r = host("info " + kPlugin + " --chunk state.fxp");
  ASSERT_EQ(r.status, 0) << r.output;
  EXPECT_NE(r.output.find("    0  Oversample       4x"), std::string::npos) << r.output;
  EXPECT_NEAR(shownValue(r.output, "F1 Gain"), 6.0, 0.01) << r.output;
  // Applied in the order given: the later one wins.
  r = host(kRender + " --param 'F1 Gain=6' --set 29=0.5 --save-chunk state.fxp");
  ASSERT_EQ(r.status, 0) << r.output;
  r = host("info " + kPlugin + " --chunk state.fxp");
  // Parameter 29 is F1 Gain, and its middle position 0.5 shows as 0. A reading of 6 would mean
  // that the earlier --param had been applied last.
  EXPECT_NEAR(shownValue(r.output, "F1 Gain"), 0.0, 0.01) << r.output;

  // Programs can be given by name, as here, or by number, as in the screenshot below.
  r = host(kBench + " --param 'F1 Gain=6' --program 'Master EQ'");
  EXPECT_EQ(r.status, 0) << r.output;
  EXPECT_NE(r.output.find("per second of stereo audio"), std::string::npos) << r.output;
  r = host("screenshot shot.png --param 'F1 Gain=-3' --program 6");
  EXPECT_EQ(r.status, 0) << r.output;
  EXPECT_TRUE(fs::exists(path("shot.png")));
}

TEST_F(HostCommandLine, ScreenshotsAreMadeAtTheAskedScale) {
  // The PNG header's width and height (big-endian, after the signature and
  // the IHDR chunk's length and type).
  auto pngSize = [&](const std::string& name) {
    const std::string bytes = contents(name);
    auto word = [&](size_t at) {
      uint32_t v = 0;
      // A file that is too short leaves the value incomplete or 0 instead of reading past its end.
      for (size_t i = 0; i < 4 && at + i < bytes.size(); ++i) v = v << 8 | static_cast<unsigned char>(bytes[at + i]);
      return v;
    };
    // The width starts at byte 16, after 8 bytes of signature, 4 of length and 4 of type; the
    // height follows at 20.
    return std::to_string(word(16)) + " x " + std::to_string(word(20));
  };
  // At 125% the height of 445 comes to 556.25 and is rounded up to 557. The percent sign is
  // optional.
  for (const auto& [option, size] : std::vector<std::pair<std::string, std::string>>{{"", "720 x 445"},
                                                                                     {" --scale 100", "720 x 445"},
                                                                                     {" --scale 125%", "900 x 557"},
                                                                                     {" --scale 200", "1440 x 890"}}) {
    HostRun r = host("screenshot shot.png" + option);
    ASSERT_EQ(r.status, 0) << r.output;
    EXPECT_EQ(pngSize("shot.png"), size) << option;
    EXPECT_NE(r.output.find("(" + size + ")"), std::string::npos) << r.output;
  }
}
