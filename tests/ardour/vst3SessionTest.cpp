// Tonalith.vst3 in Ardour 7's headless Lua session tool: found through the
// scan cache Ardour's own VST3 scanner writes, put on a stereo track, a
// factory program loaded as Ardour's preset, values set through Ardour's
// controls, saved and loaded again: the values and the state Ardour keeps
// are the same bit for bit, and the latency Ardour compensates is the VST 2.4
// module's beside it (tests/ardour/vst3Session.lua).
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include "tests/support/commandRunner.h"

namespace {

namespace fs = std::filesystem;

const std::string kScript = std::string(TONALITH_SOURCE_DIR) + "/tests/ardour/vst3Session.lua";

std::string inQuotes(const std::string& s) { return "'" + s + "'"; }

std::string executable(const char* variable, const std::string& fallback) {
  if (const char* tool = getenv(variable); tool && *tool) return access(tool, X_OK) ? "" : tool;
  if (fallback.find('/') != std::string::npos) return access(fallback.c_str(), X_OK) ? "" : fallback;
  const auto r = runCommand("command -v " + fallback + " 2>/dev/null");
  return r.status == 0 ? r.output.substr(0, r.output.find('\n')) : "";
}

struct SessionRun {
  std::map<std::string, std::pair<std::string, std::string>> values;  // label -> control, plug-in
  // "stage format" -> the track's compensated latency and the insert's.
  std::map<std::string, std::pair<int, int>> latencies;
  bool done = false;
};

std::string fileText(const fs::path& path) {
  std::ifstream in(path);
  std::stringstream all;
  all << in.rdbuf();
  return all.str();
}

// The effect's state as Ardour stores it in the session file (base64).
std::string storedState(const fs::path& session) {
  const std::string text = fileText(session);
  const size_t vst3 = text.find("type=\"vst3\"");
  const size_t start = text.find("<chunk>", vst3);
  const size_t end = text.find("</chunk>", start);
  if (vst3 == std::string::npos || start == std::string::npos || end == std::string::npos) return {};
  return text.substr(start + 7, end - start - 7);
}

class ArdourVst3 : public ::testing::Test {
 protected:
  void SetUp() override {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "ardour7-lua cannot load a module built with AddressSanitizer";
#endif
    lua_ = executable("TONALITH_ARDOUR_LUA", "ardour7-lua");
    scanner_ = executable("TONALITH_ARDOUR_VST3_SCANNER", "/usr/lib/ardour7/ardour-vst3-scanner");
    if ((lua_.empty() || scanner_.empty()) && getenv("TONALITH_REQUIRE_ARDOUR"))
      FAIL()
          << "ardour7-lua or its VST3 scanner (Debian package ardour) is missing, and TONALITH_REQUIRE_ARDOUR is set";
    if (lua_.empty() || scanner_.empty()) GTEST_SKIP() << "ardour7-lua or its VST3 scanner is not installed";
    vst2Scanner_ = executable("TONALITH_ARDOUR_VST_SCANNER", "/usr/lib/ardour7/ardour-vst-scanner");
    if (vst2Scanner_.empty()) {
      if (getenv("TONALITH_REQUIRE_ARDOUR")) FAIL() << "Ardour's VST scanner is missing";
      GTEST_SKIP() << "Ardour's VST scanner is not installed";
    }
    root_ = fs::temp_directory_path() / ("tonalith-ardour-vst3-" + std::to_string(getpid()));
    fs::remove_all(root_);
    // Only the build tree's bundle, where Ardour looks: ~/.vst3.
    bundle_ = root_ / "home" / ".vst3" / "Tonalith.vst3";
    fs::create_directories(bundle_.parent_path());
    fs::copy(TONALITH_VST3_BUNDLE, bundle_, fs::copy_options::recursive);
    // Ardour takes a cache entry only when it is newer than the module.
    const auto past = fs::last_write_time(bundle_) - std::chrono::hours(1);
    for (const auto& entry : fs::recursive_directory_iterator(bundle_)) fs::last_write_time(entry.path(), past);
    fs::last_write_time(bundle_, past);
    // The VST 2.4 module beside it, for the same flow.
    module_ = root_ / "vst" / "Tonalith.so";
    fs::create_directories(module_.parent_path());
    fs::copy_file(TONALITH_PLUGIN_PATH, module_);
    fs::last_write_time(module_, past);
  }
  void TearDown() override {
    std::error_code ignored;
    if (!root_.empty() && !HasFailure()) fs::remove_all(root_, ignored);
  }

  std::string environment() const {
    const fs::path home = root_ / "home";
    return "env " + inQuotes("HOME=" + home.string()) + " " +
           inQuotes("XDG_CONFIG_HOME=" + (home / ".config").string()) + " " +
           inQuotes("XDG_DATA_HOME=" + (home / ".local/share").string()) + " " +
           inQuotes("XDG_CACHE_HOME=" + (home / ".cache").string()) + " " +
           inQuotes("LXVST_PATH=" + module_.parent_path().string()) + " LV2_PATH=/nonexistent";
  }

  void scan() {
    for (const auto& [scanner, what] : {std::pair{scanner_, bundle_}, std::pair{vst2Scanner_, module_}}) {
      const fs::path dir = fs::path(scanner).parent_path();
      const auto r = runCommand("cd " + inQuotes(root_.string()) + " && " + environment() + " " +
                                inQuotes("LD_LIBRARY_PATH=" + dir.string()) + " timeout 60 " + inQuotes(scanner) +
                                " -q " + inQuotes(what.string()) + " 2>&1 </dev/null");
      ASSERT_EQ(r.status, 0) << r.output;
    }
  }

  SessionRun run(const std::string& command) {
    const fs::path out = root_ / (command + ".txt");
    const auto r =
        runCommand("cd " + inQuotes(root_.string()) + " && " + environment() + " timeout 120 " + inQuotes(lua_) + " " +
                   inQuotes(kScript) + " " + command + " " + inQuotes((root_ / "session").string()) + " session " +
                   inQuotes(out.string()) + " 2>&1 </dev/null");
    SessionRun result;
    std::ifstream file(out);
    std::string word;
    while (file >> word) {
      if (word == "done") {
        result.done = true;
      } else if (word == "value") {
        std::string label, control, plugin;
        file >> label >> control >> plugin;
        result.values[label] = {control, plugin};
      } else if (word == "latency") {
        std::string stage, format;
        int route = -1, insert = -1;
        file >> stage >> format >> route >> insert;
        result.latencies[stage + " " + format] = {route, insert};
      }
    }
    EXPECT_EQ(r.status, 0) << r.output;
    EXPECT_TRUE(result.done) << "vst3Session.lua " << command << " did not finish:\n" << r.output;
    return result;
  }

  fs::path root_, bundle_, module_;
  std::string lua_, scanner_, vst2Scanner_;
};

}  // namespace

TEST_F(ArdourVst3, APresetAndValuesComeBackBitForBitAndTheLatencyIsCompensatedAsTheVst2Modules) {
  scan();
  if (HasFatalFailure()) return;
  const SessionRun made = run("create");
  const fs::path file = root_ / "session" / "session.ardour";
  const std::string stateMade = storedState(file);
  const SessionRun loaded = run("reload");
  const std::string stateLoaded = storedState(file);

  ASSERT_EQ(made.values.size(), 4u);
  EXPECT_EQ(loaded.values, made.values) << "values as Ardour holds them, saved and loaded";
  EXPECT_FALSE(stateMade.empty()) << "no state of the effect in the session file";
  EXPECT_EQ(stateLoaded, stateMade) << "the effect's state changed through saving and loading";
  // What was set is what the effect holds (Ardour reads it back as plain values).
  EXPECT_NEAR(std::stod(made.values.at("F0_Gain").second), 6.5, 1e-4);
  EXPECT_NEAR(std::stod(made.values.at("F1_Freq").second), 1234.5, 0.01);
  EXPECT_NEAR(std::stod(made.values.at("F2_Q").second), 2.2, 1e-4);
  EXPECT_EQ(std::stod(made.values.at("F3_Bypass").second), 1.0);

  // Ardour compensates on each track what it holds for the insert: 0 at 1x,
  // 20 samples with the preset's 4x, and again after the reload, for the
  // bundle as for the module.
  const std::map<std::string, std::pair<int, int>> expected = {
      {"inserted VST3", {0, 0}}, {"inserted VST2", {0, 0}},   {"preset VST3", {20, 20}},
      {"preset VST2", {20, 20}}, {"reloaded VST3", {20, 20}}, {"reloaded VST2", {20, 20}}};
  std::map<std::string, std::pair<int, int>> seen = made.latencies;
  seen.insert(loaded.latencies.begin(), loaded.latencies.end());
  EXPECT_EQ(seen, expected);
}
