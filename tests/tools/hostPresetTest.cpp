// The .fxp/.fxb reader and writer, and the host's state options.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>

#include "tests/support/commandRunner.h"
#include "tools/hostAudioFile.h"
#include "tools/hostPreset.h"

namespace fs = std::filesystem;

namespace {

// Checks the preset reader and writer twice, first in memory and then through the host program.
// FileSpec and build() put files together byte by byte without the writer under test, so reader
// and writer cannot hide a shared mistake about the format. The refusal cases take a valid file
// and change one word or cut it short. The HostState tests pass saved states between separate runs
// of the host and use the same parser to look inside the files.
constexpr int32_t kOurId = ('b' << 24) | ('r' << 16) | ('T' << 8) | 'L';
using bytes = std::vector<unsigned char>;

// Stores the value with its highest byte first, whatever the machine's byte order, and grows the
// buffer with zeros if it is too short.
void put(bytes& b, size_t at, uint32_t v) {
  if (b.size() < at + 4) b.resize(at + 4, 0);
  b[at] = static_cast<unsigned char>(v >> 24);
  b[at + 1] = static_cast<unsigned char>(v >> 16);
  b[at + 2] = static_cast<unsigned char>(v >> 8);
  b[at + 3] = static_cast<unsigned char>(v);
}
uint32_t get(const bytes& b, size_t at) {
  // The casts come before the shifts because a byte is promoted to int, where shifting 128 or more
  // by 24 would not fit. The caller must make sure that four bytes are there.
  return (uint32_t(b[at]) << 24) | (uint32_t(b[at + 1]) << 16) | (uint32_t(b[at + 2]) << 8) | b[at + 3];
}
// A magic as big-endian ASCII, and as a little-endian writer stores it.
uint32_t magic(const char* m) {
  // Each char passes through uint8_t first, so one with its top bit set is not sign-extended into
  // the other bytes.
  return uint32_t(uint8_t(m[0])) << 24 | uint32_t(uint8_t(m[1])) << 16 | uint32_t(uint8_t(m[2])) << 8 | uint8_t(m[3]);
}
uint32_t swapped(const char* m) {
  return uint32_t(uint8_t(m[3])) << 24 | uint32_t(uint8_t(m[2])) << 16 | uint32_t(uint8_t(m[1])) << 8 | uint8_t(m[0]);
}

// A file as another host might write it, field by field.
struct FileSpec {
  bool bank = false;
  int32_t version = 1;
  int32_t id = kOurId;
  bool swapOuter = false, swapInner = false;
  // What the size field at offset 4 says: the file without its first 8 bytes, the whole file, or
  // 0.
  enum { totalMinus8, total, zero } byteSize = totalMinus8;
  int32_t current = 3;  // v2 banks
  size_t chunkBytes = 100;
};

bytes chunkOf(size_t n) {
  bytes c(n);
  // Gives 1, 8, 15 and so on, wrapping at 256. As 7 is odd, no value repeats within 256 bytes, so
  // a chunk read from a slightly wrong offset does not compare equal.
  for (size_t i = 0; i < n; ++i) c[i] = static_cast<unsigned char>(i * 7 + 1);
  return c;
}

bytes build(const FileSpec& s) {
  // The two layouts share the fields up to offset 28. After that a preset has a 28-byte name and a
  // bank has 128 bytes, and both end with the chunk size in the last four bytes, at 56 or 156.
  const size_t header = s.bank ? 160 : 60;
  bytes b(header, 0);
  const char* inner = s.bank ? "FBCh" : "FPCh";
  put(b, 0, s.swapOuter ? swapped("CcnK") : magic("CcnK"));
  put(b, 8, s.swapInner ? swapped(inner) : magic(inner));
  put(b, 12, static_cast<uint32_t>(s.version));
  put(b, 16, static_cast<uint32_t>(s.id));
  // An arbitrary plug-in version, which the reader test expects to get back.
  put(b, 20, 7);
  put(b, 24, s.bank ? 8 : 656);
  // Only a version 2 bank stores its current program; for the other layouts the reader reports -1.
  if (s.bank && s.version == 2) put(b, 28, static_cast<uint32_t>(s.current));
  // Copies the 12 letters without a terminator; the zeros already in the buffer end the name.
  if (!s.bank) memcpy(b.data() + 28, "Some Program", 12);
  put(b, header - 4, static_cast<uint32_t>(s.chunkBytes));
  bytes c = chunkOf(s.chunkBytes);
  b.insert(b.end(), c.begin(), c.end());
  // Worked out last because it needs the final length. A preset with 100 chunk bytes is 160 bytes
  // long, so the field holds 152, 160 or 0.
  const uint32_t size = s.byteSize == FileSpec::total  ? uint32_t(b.size())
                        : s.byteSize == FileSpec::zero ? 0
                                                       : uint32_t(b.size() - 8);
  put(b, 4, size);
  return b;
}

}  // namespace

TEST(PresetFileReader, AcceptsWhatHostsWrite) {
  struct Case {
    const char* what;
    FileSpec layout;
  };
  const Case cases[] = {
      {"FPCh v1", {}},
      {"FBCh v1", {.bank = true}},
      {"FBCh v2", {.bank = true, .version = 2}},
      {"byteSize 0", {.byteSize = FileSpec::zero}},
      {"byteSize total", {.byteSize = FileSpec::total}},
      {"byteSize total - 8", {.bank = true, .byteSize = FileSpec::totalMinus8}},
      {"CcnK byte-swapped", {.swapOuter = true}},
      {"FPCh byte-swapped", {.swapInner = true}},
      {"FBCh and CcnK byte-swapped", {.bank = true, .swapOuter = true, .swapInner = true}},
      {"empty chunk", {.chunkBytes = 0}},
      {"a record-sized chunk", {.chunkBytes = 2672}},
  };
  for (const Case& c : cases) {
    bytes file = build(c.layout);
    hostPresetFile out;
    std::string error;
    ASSERT_TRUE(parsePresetFile(file.data(), file.size(), kOurId, &out, &error)) << c.what << ": " << error;
    EXPECT_EQ(out.kind, c.layout.bank ? hostPresetKind::bank : hostPresetKind::program) << c.what;
    EXPECT_EQ(out.chunk, chunkOf(c.layout.chunkBytes)) << c.what;
    EXPECT_EQ(out.pluginId, kOurId) << c.what;
    EXPECT_EQ(out.pluginVersion, 7) << c.what;
    EXPECT_EQ(out.formatVersion, c.layout.version) << c.what;
    EXPECT_EQ(out.currentProgram, c.layout.bank && c.layout.version == 2 ? 3 : -1) << c.what;
    EXPECT_EQ(out.programName, c.layout.bank ? "" : "Some Program") << c.what;
  }
  // Extra bytes after the chunk are not the chunk's.
  bytes longer = build({});
  // The chunk size in the header still says 100, and that decides where the chunk ends, not the
  // length of the file.
  longer.resize(longer.size() + 10, 0xee);
  hostPresetFile out;
  std::string error;
  ASSERT_TRUE(parsePresetFile(longer.data(), longer.size(), kOurId, &out, &error)) << error;
  EXPECT_EQ(out.chunk, chunkOf(100));
  // A 28-character name fills its field without a terminator.
  bytes full = build({});
  // The name covers offsets 28 to 55 and the chunk size begins at 56, so a reader that looked for
  // a terminator would run into the size.
  memcpy(full.data() + 28, "ABCDEFGHIJKLMNOPQRSTUVWXYZ01", 28);
  ASSERT_TRUE(parsePresetFile(full.data(), full.size(), kOurId, &out, &error)) << error;
  EXPECT_EQ(out.programName, "ABCDEFGHIJKLMNOPQRSTUVWXYZ01");
}

TEST(PresetFileReader, RefusesWithAClearReason) {
  // Takes the buffer by value, so the shared program and bank stay intact for the other cases.
  auto withWord = [](bytes b, size_t at, uint32_t v) {
    put(b, at, v);
    return b;
  };
  auto cut = [](bytes b, size_t n) {
    b.resize(n);
    return b;
  };
  const bytes program = build({}), bank = build({.bank = true});
  struct Case {
    const char* what;
    bytes file;
    const char* reason;
  };
  // The cuts fall in different fields: 20 bytes end inside the common header, 58 leave half of a
  // preset's chunk size, and 150 stop short of a bank's 160-byte header. Version 2 is refused for
  // a preset although a bank may have it.
  const Case cases[] = {
      {"empty", {}, "no 'CcnK' magic"},
      {"wrong magic", withWord(program, 0, magic("RIFF")), "no 'CcnK' magic"},
      {"wrong plug-in", withWord(program, 16, magic("abcd")), "for plug-in 'abcd', not 'brTL'"},
      {"wrong plug-in, bank", withWord(bank, 16, magic("Xy12")), "for plug-in 'Xy12', not 'brTL'"},
      {"parameter preset", withWord(program, 8, magic("FxCk")), "parameter lists"},
      {"parameter bank", withWord(bank, 8, magic("FxBk")), "parameter lists"},
      {"unknown type", withWord(program, 8, magic("ZZZZ")), "unknown preset type 'ZZZZ'"},
      {"FPCh version 2", withWord(program, 12, 2), "unsupported FPCh version 2"},
      {"FBCh version 3", withWord(bank, 12, 3), "unsupported FBCh version 3"},
      {"cut inside the common header", cut(program, 20), "truncated"},
      {"cut before the chunk size", cut(program, 58), "truncated"},
      {"bank cut inside its header", cut(bank, 150), "truncated"},
      {"chunk one byte short", cut(program, program.size() - 1), "truncated"},
      {"bank chunk one byte short", cut(bank, bank.size() - 1), "truncated"},
      {"chunk size beyond reason", withWord(program, 56, 0xffffffffu), "implausible chunk size"},
  };
  for (const Case& c : cases) {
    hostPresetFile out;
    // A marker that must survive: a failed parse may not leave a half-filled result behind.
    out.programName = "untouched";
    std::string error;
    EXPECT_FALSE(parsePresetFile(c.file.data(), c.file.size(), kOurId, &out, &error)) << c.what;
    EXPECT_NE(error.find(c.reason), std::string::npos) << c.what << ": " << error;
    EXPECT_EQ(out.programName, "untouched") << c.what;
  }
  // 0 accepts any plug-in.
  bytes other = withWord(program, 16, magic("abcd"));
  hostPresetFile out;
  std::string error;
  EXPECT_TRUE(parsePresetFile(other.data(), other.size(), 0, &out, &error)) << error;
}

TEST(PresetFileWriter, WritesVersionOneWithTheStandardByteSize) {
  for (bool bank : {false, true}) {
    hostPresetFile file;
    file.kind = bank ? hostPresetKind::bank : hostPresetKind::program;
    file.pluginId = kOurId;
    file.pluginVersion = 1;
    file.count = bank ? 8 : 656;
    // Longer than the name field, so the writer has to cut it. The first 28 characters end with
    // the "t" of "twenty", as the check after reading back shows.
    file.programName = "A name that is longer than twenty-eight characters";
    file.chunk = chunkOf(bank ? 21376 : 2672);
    bytes image = formatPresetFile(file);
    const size_t header = bank ? 160 : 60;
    ASSERT_EQ(image.size(), header + file.chunk.size());
    EXPECT_EQ(get(image, 0), magic("CcnK"));
    // The size leaves out the magic and the size field itself: 60 + 2672 - 8 = 2724 for a preset
    // and 160 + 21376 - 8 = 21528 for a bank.
    EXPECT_EQ(get(image, 4), image.size() - 8);
    EXPECT_EQ(get(image, 8), magic(bank ? "FBCh" : "FPCh"));
    EXPECT_EQ(get(image, 12), 1u);
    EXPECT_EQ(get(image, 16), uint32_t(kOurId));
    EXPECT_EQ(get(image, 24), bank ? 8u : 656u);
    // For a bank this covers offsets 28 to 155, so its program name must not be written anywhere.
    // For a preset start and end are both 56, and the loop does nothing.
    for (size_t i = 28 + (bank ? 0 : 28); i < header - 4; ++i) EXPECT_EQ(image[i], 0) << i;
    EXPECT_EQ(get(image, header - 4), file.chunk.size());

    hostPresetFile back;
    std::string error;
    ASSERT_TRUE(parsePresetFile(image.data(), image.size(), kOurId, &back, &error)) << error;
    EXPECT_EQ(back.chunk, file.chunk);
    EXPECT_EQ(back.programName, bank ? "" : "A name that is longer than t");
  }
}

// The command-line host, with its configuration folder of its own.
class HostState : public testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/tonalith-host-state-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir = pattern;
  }
  void TearDown() override { fs::remove_all(dir); }
  std::string path(const char* name) { return (dir / name).string(); }

  using Run = commandRun;
  Run host(const std::string& arguments) {
    // There is no change of folder here, so the tests pass full paths. Both output streams are
    // merged, and error messages can be searched in the output.
    return runCommand("XDG_CONFIG_HOME='" + (dir / "config").string() + "' " TONALITH_HOST_PATH " " + arguments +
                      " 2>&1");
  }
  bytes file(const char* name) {
    bytes b;
    std::string error;
    // EXPECT and not ASSERT, because ASSERT returns without a value and so cannot be used in a
    // function that returns one.
    EXPECT_TRUE(readBinaryFile(path(name), &b, &error)) << error;
    return b;
  }
  void write(const char* name, const bytes& b) {
    std::string error;
    ASSERT_TRUE(writeBinaryFile(path(name), b, &error)) << error;
  }
  static std::string recordName(const bytes& chunk, int program) {
    // Each program takes 2672 bytes with its name 16 bytes in, so program 6 has its name at 6 *
    // 2672 + 16 = 16048. The chunk must be long enough, since nothing is checked here.
    const char* at = reinterpret_cast<const char*>(chunk.data() + program * 2672 + 16);
    // A name may fill its 28 bytes without a terminator, so the search for the end stops there.
    return std::string(at, strnlen(at, 28));
  }

  fs::path dir;
};

TEST_F(HostState, SaveBankWritesTheFactoryPrograms) {
  Run r = host("save-bank " TONALITH_PLUGIN_PATH " " + path("bank.fxb"));
  ASSERT_EQ(r.status, 0) << r.output;
  bytes image = file("bank.fxb");
  hostPresetFile bank;
  std::string error;
  ASSERT_TRUE(parsePresetFile(image.data(), image.size(), kOurId, &bank, &error)) << error;
  EXPECT_EQ(bank.kind, hostPresetKind::bank);
  EXPECT_EQ(bank.formatVersion, 1);
  EXPECT_EQ(bank.count, 8);
  // Has to be an ASSERT: recordName() below reads up to the eighth record without checking the
  // size.
  ASSERT_EQ(bank.chunk.size(), 21376u);
  const char* names[] = {"Init",         "MS Spread",        "50Hz Hum Removal", "60Hz Hum Removal",
                         "C Major Reso", "Black Penta Reso", "Master EQ",        "96dB Bandpass"};
  for (int p = 0; p < 8; ++p) EXPECT_EQ(recordName(bank.chunk, p), names[p]);

  // The bank the build ships is the same.
  const fs::path shipped = fs::path(TONALITH_PLUGIN_PATH).parent_path() / "presets" / "Tonalith-factory.fxb";
  // The shipped bank is compared only if the build has made it, but then it must match byte for
  // byte.
  if (fs::exists(shipped)) {
    bytes built;
    ASSERT_TRUE(readBinaryFile(shipped.string(), &built, &error)) << error;
    EXPECT_EQ(built, image);
  }

  // A bank may not be saved under the extension of a preset, and the next command lacks its output
  // file; both count as usage errors.
  EXPECT_EQ(host("save-bank " TONALITH_PLUGIN_PATH " " + path("bank.fxp")).status, 2);
  EXPECT_EQ(host("save-bank " TONALITH_PLUGIN_PATH).status, 2);
}

TEST_F(HostState, ChunksTravelThroughFiles) {
  ASSERT_EQ(host("generate " + path("in.wav") + " --seconds 0.05").status, 0);
  // Program 2 counts from 0 and is "50Hz Hum Removal". The .fxp extension saves that program
  // alone, hence one record of 2672 bytes.
  Run r = host("render " TONALITH_PLUGIN_PATH " " + path("in.wav") + " " + path("out.wav") +
               " --program 2 --save-chunk " + path("hum.fxp"));
  ASSERT_EQ(r.status, 0) << r.output;
  bytes image = file("hum.fxp");
  hostPresetFile preset;
  std::string error;
  ASSERT_TRUE(parsePresetFile(image.data(), image.size(), kOurId, &preset, &error)) << error;
  EXPECT_EQ(preset.programName, "50Hz Hum Removal");
  ASSERT_EQ(preset.chunk.size(), 2672u);

  // A preset goes into the current slot, after --program.
  r = host("info " TONALITH_PLUGIN_PATH " --brief --chunk " + path("hum.fxp"));
  ASSERT_EQ(r.status, 0) << r.output;
  EXPECT_NE(r.output.find("current:     0  50Hz Hum Removal"), std::string::npos) << r.output;
  // Slot 5 is selected first and then overwritten by the preset, so it shows the loaded name
  // instead of its factory name.
  r = host("info " TONALITH_PLUGIN_PATH " --brief --program 5 --chunk " + path("hum.fxp"));
  EXPECT_NE(r.output.find("current:     5  50Hz Hum Removal"), std::string::npos) << r.output;

  // The bare chunk works as well.
  write("hum.chunk", preset.chunk);
  r = host("info " TONALITH_PLUGIN_PATH " --brief --chunk " + path("hum.chunk"));
  EXPECT_NE(r.output.find("current:     0  50Hz Hum Removal"), std::string::npos) << r.output;

  // A bank comes first, then --program chooses from it.
  ASSERT_EQ(host("save-bank " TONALITH_PLUGIN_PATH " " + path("bank.fxb")).status, 0);
  image = file("bank.fxb");
  // Offset 160 + 6 * 2672 + 16 = 16208 is the name of program 6 behind the file header. The 11
  // bytes are ten letters and a terminator, which hides anything left of the old name.
  memcpy(image.data() + 160 + 6 * 2672 + 16, "Edited Six\0", 11);
  write("edited.fxb", image);
  r = host("info " TONALITH_PLUGIN_PATH " --brief --chunk " + path("edited.fxb") + " --program 6");
  ASSERT_EQ(r.status, 0) << r.output;
  EXPECT_NE(r.output.find("  6  Edited Six"), std::string::npos) << r.output;
  EXPECT_NE(r.output.find("current:     6  Edited Six"), std::string::npos) << r.output;
  // The .fxb extension saves the whole bank, so the edited name must come through although program
  // 6 was not selected.
  r = host("render " TONALITH_PLUGIN_PATH " " + path("in.wav") + " " + path("out.wav") + " --chunk " +
           path("edited.fxb") + " --save-chunk " + path("again.fxb"));
  ASSERT_EQ(r.status, 0) << r.output;
  hostPresetFile again;
  bytes againImage = file("again.fxb");
  ASSERT_TRUE(parsePresetFile(againImage.data(), againImage.size(), kOurId, &again, &error)) << error;
  EXPECT_EQ(recordName(again.chunk, 6), "Edited Six");
}

TEST_F(HostState, BadStateFilesGiveClearErrors) {
  ASSERT_EQ(host("save-bank " TONALITH_PLUGIN_PATH " " + path("bank.fxb")).status, 0);
  bytes bank = file("bank.fxb");
  bytes otherPlugin = bank;
  put(otherPlugin, 16, magic("Abcd"));
  write("other.fxb", otherPlugin);
  // One byte short at the end: the header is complete and only the comparison of chunk size and
  // file length can notice.
  bytes truncated(bank.begin(), bank.end() - 1);
  write("short.fxb", truncated);
  // Neither a preset file nor a record of 2672 bytes, so it must not pass as the bare chunk
  // accepted in the test above.
  write("noise.bin", bytes(1000, 0x41));
  ASSERT_EQ(host("generate " + path("in.wav") + " --seconds 0.05").status, 0);

  struct Case {
    std::string arguments;
    int status;
    const char* message;
  };
  const std::string render = "render " TONALITH_PLUGIN_PATH " " + path("in.wav") + " " + path("out.wav");
  // Unusable files end with status 1, while a wrong extension for --save-chunk is an argument
  // error with status 2.
  const Case cases[] = {
      {render + " --chunk " + path("other.fxb"), 1, "for plug-in 'Abcd', not 'brTL'"},
      {render + " --chunk " + path("short.fxb"), 1, "truncated"},
      {render + " --chunk " + path("noise.bin"), 1, "no 'CcnK' magic"},
      {render + " --chunk " + path("missing.fxp"), 1, "cannot open"},
      {render + " --save-chunk " + path("state.txt"), 2, "needs the extension .fxp (preset) or .fxb (bank)"},
      {"info " TONALITH_PLUGIN_PATH " --chunk " + path("short.fxb"), 1, "truncated"},
  };
  for (const Case& c : cases) {
    Run r = host(c.arguments);
    EXPECT_EQ(r.status, c.status) << c.arguments << "\n" << r.output;
    EXPECT_NE(r.output.find(c.message), std::string::npos) << c.arguments << "\n" << r.output;
  }
  // The wrong extension has to be refused before anything is written under that name.
  EXPECT_FALSE(fs::exists(path("state.txt")));
}
