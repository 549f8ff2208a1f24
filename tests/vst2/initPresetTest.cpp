// The stored Init preset: what new instances start from, and how storing it
// survives failures.
#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>

#include "os/osInitPreset.h"
#include "stateFixture.h"

namespace {

using InitPreset = FreshConfig;

void writeFile(const fs::path& path, const bytes& data) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
}

bytes readFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A preset as the editor's "Save current preset as 'Init'" makes it.
bytes presetNamed(const char* name, float masterGain) {
  Instance a;
  a.setBand(0, kBandGain, masterGain);
  a.setBand(1, kBandType, 1);
  a.setBand(1, kBandFrequency, 750);
  a.setPlain(kParamFilterCount, 2);
  a.rename(name);
  return a.chunk(true);
}

bool storePreset(const bytes& data) { return storeInitPreset(data.data(), static_cast<int>(data.size())); }

std::vector<std::string> folderEntries(const fs::path& folder) {
  std::vector<std::string> names;
  std::error_code ignored;
  for (auto& entry : fs::directory_iterator(folder, ignored)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

void expectFactoryInit(const char* why) {
  Instance b;
  EXPECT_EQ(b.programName(), "Init") << why;
  EXPECT_EQ(b.programName(0), "Init") << why;
  EXPECT_EQ(b.plain(kParamFilterCount), 1) << why;
  EXPECT_EQ(b.plain(bandParamIndex(0, kBandType)), 0) << why;
  EXPECT_EQ(b.plain(bandParamIndex(0, kBandGain)), 0) << why;
  EXPECT_EQ(b.fx->getLiveFilterCount(), 1) << why;
}

}  // namespace

TEST_F(InitPreset, MissingOrWrongSizedStoreGivesTheFactoryInit) {
  EXPECT_EQ(initPresetPath(), (presetFolder() / "Init").string());
  unsigned char buffer[kProgramRecordSize];
  EXPECT_EQ(loadInitPreset(buffer, kProgramRecordSize), 0);
  expectFactoryInit("no stored preset");

  const bytes good = presetNamed("Sized", 3);
  for (size_t size : {0, 100, 2671, 2673, 3000}) {
    bytes data = good;
    data.resize(size, 0);
    writeFile(presetFolder() / "Init", data);
    EXPECT_EQ(loadInitPreset(buffer, kProgramRecordSize), 0) << size;
    expectFactoryInit(std::to_string(size).c_str());
  }
  // Things in the preset's place that are not files.
  fs::remove(presetFolder() / "Init");
  fs::create_directory(presetFolder() / "Init");
  EXPECT_EQ(loadInitPreset(buffer, kProgramRecordSize), 0);
  fs::remove(presetFolder() / "Init");
  ASSERT_EQ(mkfifo((presetFolder() / "Init").c_str(), 0600), 0);
  EXPECT_EQ(loadInitPreset(buffer, kProgramRecordSize), 0);  // and does not wait for a writer
}

TEST_F(InitPreset, NewInstancesStartFromTheStoredPresetWithItsName) {
  const bytes bright = presetNamed("Bright", 4.5f);
  ASSERT_TRUE(storePreset(bright));
  EXPECT_EQ(readFile(presetFolder() / "Init"), bright);

  Instance b;
  EXPECT_EQ(b.programName(), "Bright");
  EXPECT_EQ(b.programName(0), "Bright");
  EXPECT_EQ(b.programName(1), "MS Spread");
  EXPECT_NEAR(b.plain(bandParamIndex(0, kBandGain)), 4.5f, 1e-5);
  EXPECT_NEAR(b.plain(bandParamIndex(1, kBandFrequency)), 750, 1e-2);
  EXPECT_EQ(b.fx->getLiveFilterCount(), 2);
  // Program 0 keeps it across program changes like any slot.
  b.fx->setProgram(4);
  b.fx->setProgram(0);
  EXPECT_EQ(b.programName(), "Bright");
  EXPECT_EQ(b.fx->getLiveFilterCount(), 2);
}

// "Editor Open" describes an instance, not its settings: an Init preset saved
// from the editor (the only place it can be saved) carries it, yet a new
// instance starts with its analysers idle, and no record loaded later (Init,
// chunk, program) opens or closes the flag of the instance it reaches.
TEST_F(InitPreset, TheEditorOpenFlagInARecordIsNotLoaded) {
  Instance withEditor;
  withEditor.fx->setParameter(kParamEditorOpen, 1.0f);  // as the editor's opening does
  withEditor.setBand(0, kBandGain, 4);
  const bytes preset = withEditor.chunk(true);
  EXPECT_EQ(Record(preset).value(kParamEditorOpen), 1.0f) << "written as the instance has it";
  ASSERT_TRUE(storePreset(preset));

  Instance fresh;
  EXPECT_EQ(fresh.plain(bandParamIndex(0, kBandGain)), 4) << "the rest of the preset loads";
  EXPECT_EQ(fresh.value(kParamEditorOpen), 0.0f);
  fresh.load(preset, true);
  EXPECT_EQ(fresh.value(kParamEditorOpen), 0.0f) << "preset chunk";
  fresh.load(bankOf(std::vector<Record>(kNumPrograms, Record(preset))), false);
  EXPECT_EQ(fresh.value(kParamEditorOpen), 0.0f) << "bank chunk";
  fresh.fx->setProgram(3);
  EXPECT_EQ(fresh.value(kParamEditorOpen), 0.0f) << "program";

  // An open editor keeps its flag through records saved without one.
  Instance open;
  open.fx->setParameter(kParamEditorOpen, 1.0f);
  open.load(Record(preset).value(kParamEditorOpen, 0.0f).data, true);
  EXPECT_EQ(open.value(kParamEditorOpen), 1.0f) << "preset chunk";
  open.fx->setProgram(5);
  EXPECT_EQ(open.value(kParamEditorOpen), 1.0f) << "program";
}

TEST_F(InitPreset, StoringTwiceKeepsTheLastAndLeavesNoTemporaryFiles) {
  ASSERT_TRUE(storePreset(presetNamed("First", 1)));
  const bytes second = presetNamed("Second", 2);
  ASSERT_TRUE(storePreset(second));
  EXPECT_EQ(readFile(presetFolder() / "Init"), second);
  EXPECT_EQ(folderEntries(presetFolder()), std::vector<std::string>{"Init"});
  Instance b;
  EXPECT_EQ(b.programName(), "Second");
}

TEST_F(InitPreset, StoredFileHasTheUsersPermissions) {
  for (mode_t mask : {022, 077, 002}) {
    mode_t old = umask(mask);
    bool stored = storePreset(presetNamed("Mode", 0));
    umask(old);
    ASSERT_TRUE(stored);
    struct stat info;
    ASSERT_EQ(stat((presetFolder() / "Init").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0666 & ~mask) << std::oct << mask;
  }
}

TEST_F(InitPreset, FailedStoresKeepThePreviousPreset) {
  const bytes previous = presetNamed("Previous", -6);
  ASSERT_TRUE(storePreset(previous));
  const bytes next = presetNamed("Next", 6);

  // Where the folder cannot be made: below a regular file.
  const std::string good = root.string();
  writeFile(root / "plain-file", {1, 2, 3});
  setenv("XDG_CONFIG_HOME", (root / "plain-file" / "config").c_str(), 1);
  EXPECT_FALSE(storePreset(next));
  expectFactoryInit("folder cannot be made");
  setenv("XDG_CONFIG_HOME", good.c_str(), 1);
  EXPECT_EQ(readFile(presetFolder() / "Init"), previous);

  // When the new file cannot take the old one's place.
  const fs::path elsewhere = root / "elsewhere";
  setenv("XDG_CONFIG_HOME", elsewhere.c_str(), 1);
  fs::create_directories(elsewhere / "Brenmark" / "Tonalith" / "Init" / "occupied");
  EXPECT_FALSE(storePreset(next));
  EXPECT_EQ(folderEntries(elsewhere / "Brenmark" / "Tonalith"), std::vector<std::string>{"Init"});
  setenv("XDG_CONFIG_HOME", good.c_str(), 1);

  // Nothing to store.
  EXPECT_FALSE(storeInitPreset(nullptr, kProgramRecordSize));
  EXPECT_FALSE(storeInitPreset(next.data(), 0));

  Instance b;
  EXPECT_EQ(b.programName(), "Previous");
  EXPECT_NEAR(b.plain(bandParamIndex(0, kBandGain)), -6, 1e-5);
}

TEST_F(InitPreset, ReadOnlyFolderKeepsThePreviousPreset) {
  if (geteuid() == 0) GTEST_SKIP() << "running as root: folder permissions do not stop root's writes";
  const bytes previous = presetNamed("Previous", -6);
  ASSERT_TRUE(storePreset(previous));
  ASSERT_EQ(chmod(presetFolder().c_str(), 0555), 0);
  EXPECT_FALSE(storePreset(presetNamed("Next", 6)));
  EXPECT_EQ(readFile(presetFolder() / "Init"), previous);
  EXPECT_EQ(folderEntries(presetFolder()), std::vector<std::string>{"Init"});
  Instance b;
  EXPECT_EQ(b.programName(), "Previous");
}

// A full disk: a tiny tmpfs in a mount namespace of a child process. Runs
// only where `unshare -m` works and mounting is allowed.
TEST_F(InitPreset, FullDiskKeepsThePreviousPreset) {
  constexpr int kNoMount = 77;
  const char* mountPoint = getenv("TONALITH_TINY_TMPFS");
  if (!mountPoint) {
    if (system("unshare -m --propagation private true >/dev/null 2>&1") != 0)
      GTEST_SKIP() << "`unshare -m` is not available here; the full-disk case needs a mount namespace";
    const fs::path point = root / "tiny";
    fs::create_directories(point);
    ChildRun child =
        runThisTestInChild("TONALITH_TINY_TMPFS='" + point.string() + "'", "unshare -m --propagation private");
    if (child.status == kNoMount) GTEST_SKIP() << "cannot mount a tmpfs here:\n" << child.output;
    EXPECT_EQ(child.status, 0) << child.output;
    EXPECT_NE(child.output.find("[  PASSED  ] 1 test"), std::string::npos) << child.output;
    return;
  }

  // In the child, inside its own mount namespace.
  if (mount("tonalith-test", mountPoint, "tmpfs", 0, "size=16k,nr_inodes=64") != 0) {
    perror("mount");
    fflush(nullptr);
    _exit(kNoMount);
  }
  setenv("XDG_CONFIG_HOME", mountPoint, 1);
  const bytes previous = presetNamed("Previous", -6);
  ASSERT_TRUE(storePreset(previous));
  // Fill what is left.
  {
    std::ofstream filler(fs::path(mountPoint) / "filler", std::ios::binary);
    std::vector<char> block(1024, 'x');
    for (int i = 0; i < 64 && filler.write(block.data(), block.size()); ++i) filler.flush();
  }
  const bytes next = presetNamed("Next", 6);
  EXPECT_FALSE(storePreset(next));
  EXPECT_EQ(readFile(fs::path(mountPoint) / "Brenmark" / "Tonalith" / "Init"), previous);
  EXPECT_EQ(folderEntries(fs::path(mountPoint) / "Brenmark" / "Tonalith"), std::vector<std::string>{"Init"});
  Instance b;
  EXPECT_EQ(b.programName(), "Previous");
  umount(mountPoint);
}
