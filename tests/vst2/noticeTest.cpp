// The warning about records from a newer version, and the shell actions.
#include <signal.h>

#include <chrono>
#include <climits>
#include <fstream>
#include <thread>

#include "os/brNotices.h"
#include "os/osShell.h"
#include "stateFixture.h"

namespace {

using Notices = FreshConfig;

int takeWarnings(std::string* text = nullptr) {
  int count = 0;
  brNotice notice;
  while (brTakeNotice(notice))
    if (notice.title == "Warning!") {
      ++count;
      if (text) *text = notice.text;
    }
  return count;
}

}  // namespace

// The flag is process-wide and never reset, so the test runs itself again
// in a new process, where no record has been loaded yet.
TEST_F(Notices, NewerVersionWarningOncePerProcessAcrossInstances) {
  if (!getenv("TONALITH_WARNING_CHILD")) {
    ChildRun child = runThisTestInChild("TONALITH_WARNING_CHILD=1");
    EXPECT_EQ(child.status, 0) << child.output;
    EXPECT_NE(child.output.find("[  PASSED  ] 1 test"), std::string::npos) << child.output;
    return;
  }

  Instance a, b;
  takeWarnings();
  Record older(a.chunk(true));
  older.version(2);
  a.load(older.data, true);
  b.load(older.data, true);
  EXPECT_EQ(takeWarnings(), 0);

  Record newer(a.chunk(true));
  newer.version(5).value(bandParamIndex(0, kBandGain), 7);
  std::string text;
  a.load(newer.data, true);
  EXPECT_EQ(takeWarnings(&text), 1);
  EXPECT_EQ(text, newerVersionWarningText(osWebAddress()));
  EXPECT_NEAR(a.plain(bandParamIndex(0, kBandGain)), 7, 1e-5);  // loaded anyway

  // Another instance, a bank, the largest version: no second warning.
  b.load(newer.data, true);
  b.load(bankOf(std::vector<Record>(8, Record(newer).version(INT_MAX))), false);
  for (int p = 0; p < kNumPrograms; ++p) b.fx->setProgram(p);
  Instance c;
  c.load(newer.data, true);
  EXPECT_EQ(takeWarnings(), 0);
  EXPECT_NEAR(b.plain(bandParamIndex(0, kBandGain)), 7, 1e-5);
}

// The warning names the maker's web address only when one is configured.
TEST(NewerVersionWarning, TextWithAndWithoutAWebAddress) {
  const std::string tail =
      "update brEQ to the latest version.\n\nLoading will still be attempted but the results might be erratic.";
  const std::string head = "brEQ is trying to load settings saved from a more recent version of brEQ.\nPlease ";
  EXPECT_EQ(newerVersionWarningText("http://example.org"), head + "visit http://example.org to " + tail);
  EXPECT_EQ(newerVersionWarningText(""), head + tail);
  EXPECT_EQ(newerVersionWarningText(nullptr), head + tail);
}

// xdg-open replaced by a script that records its arguments and then stays
// running, as a real browser launch may.
class ShellOpen : public FreshConfig {
 protected:
  void SetUp() override {
    FreshConfig::SetUp();
    bin = root / "bin";
    fs::create_directories(bin);
    log = root / "arguments";
    std::ofstream script(bin / "xdg-open");
    script << "#!/bin/sh\n"
           << "{ echo $$; echo $#; for a in \"$@\"; do printf '%s\\n' \"$a\"; done; } > '" << log.string() << ".part'\n"
           << "/bin/mv '" << log.string() << ".part' '" << log.string() << "'\n"
           << "exec /bin/sleep 30\n";
    script.close();
    chmod((bin / "xdg-open").c_str(), 0755);
    const char* path = getenv("PATH");
    savedPath = path ? path : "";
    setenv("PATH", bin.c_str(), 1);
  }
  void TearDown() override {
    setenv("PATH", savedPath.c_str(), 1);
    FreshConfig::TearDown();
  }

  // The recorded lines (pid, argument count, arguments), once the script ran.
  std::vector<std::string> recorded() {
    for (int i = 0; i < 1000 && !fs::exists(log); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    std::vector<std::string> lines;
    std::ifstream in(log);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    if (!lines.empty()) kill(std::stoi(lines[0]), SIGTERM);
    fs::remove(log);
    return lines;
  }

  fs::path bin, log;
  std::string savedPath;
};

TEST_F(ShellOpen, PassesTheTextAsOneArgumentAndReturnsAtOnce) {
  const std::string hostile = "http://x.invalid/a b;touch '" + (root / "pwned").string() + "' $(id) `id` | &";
  osShellOpen(hostile.c_str());  // returns while the viewer still runs
  std::vector<std::string> lines = recorded();
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[1], "1");
  EXPECT_EQ(lines[2], hostile);
  EXPECT_FALSE(fs::exists(root / "pwned"));

  // The manual is opened by its absolute path, and only when it is on disk
  // (installed, or beside the module; osFindManual's own test covers where).
  const std::string manual = osManualPath();
  EXPECT_EQ(osOpenManual(), !manual.empty());
  if (manual.empty()) {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_FALSE(fs::exists(log));
  } else {
    lines = recorded();
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[2], manual);
    EXPECT_EQ(lines[2][0], '/');
  }
}

TEST_F(ShellOpen, FailuresAreSilent) {
  fs::remove(bin / "xdg-open");
  osShellOpen("http://x.invalid/");
  osShellOpen("");
  osShellOpen(nullptr);
  osOpenManual();
  EXPECT_FALSE(fs::exists(log));
}

// One instance's notice shows in its own editor only; a notice of the
// process (the newer-version warning) in whichever editor takes it first.
TEST(NoticeOwners, EachInstanceTakesItsOwnAndThoseOfTheProcess) {
  brClearNotices();
  int a = 0, b = 0;
  brPostNotice("A", "of a", &a);
  brPostNotice("P", "of the process");
  brPostNotice("B", "of b", &b);
  brNotice n;
  ASSERT_TRUE(brTakeNotice(n, &b));
  EXPECT_EQ(n.title, "P");
  ASSERT_TRUE(brTakeNotice(n, &b));
  EXPECT_EQ(n.title, "B");
  EXPECT_FALSE(brTakeNotice(n, &b));
  EXPECT_FALSE(brTakeNotice(n)) << "a frame of no instance sees only the process's notices";
  ASSERT_TRUE(brTakeNotice(n, &a));
  EXPECT_EQ(n.title, "A");
  EXPECT_EQ(n.owner, &a);
  EXPECT_EQ(brPendingNoticeCount(), 0u);
}
