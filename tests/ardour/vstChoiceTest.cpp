// Tonalith.so, the VST 2.4 module, in Ardour 7's headless Lua session tool:
// every choice of every kind, set through Ardour's own control as its
// generic slider and automation lanes set it, lands in the effect as the
// choice Ardour shows (Ardour shows the effect's text for the value the
// effect reports), and stays so through saving and loading the session
// (tests/ardour/vstChoices.lua). Ardour finds a module only through its scan
// cache, which its scanner writes (a process of its own, as in the
// application).
#include <gtest/gtest.h>
#include <unistd.h>

#include <bit>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "engine/brEQ.h"
#include "tests/support/commandRunner.h"
#include "tests/support/effectInstance.h"

namespace {

namespace fs = std::filesystem;

const std::string kChoiceScript = std::string(TONALITH_SOURCE_DIR) + "/tests/ardour/vstChoices.lua";

std::string shellQuoted(const std::string& s) { return "'" + s + "'"; }

std::string toolOnPath(const char* variable, const std::string& fallback) {
  if (const char* tool = getenv(variable); tool && *tool) return access(tool, X_OK) ? "" : tool;
  if (fallback.find('/') != std::string::npos) return access(fallback.c_str(), X_OK) ? "" : fallback;
  const auto r = runCommand("command -v " + fallback + " 2>/dev/null");
  return r.status == 0 ? r.output.substr(0, r.output.find('\n')) : "";
}

// Every choice kind: the globals, and a band's type and stack.
const int kChoiceParams[] = {kParamOversample,
                             kParamFftDecay,
                             kParamFilterCount,
                             kParamViewMode,
                             kParamFilterView,
                             kParamFftPosition,
                             kParamFftRes,
                             kParamClipType,
                             kParamStereoMode,
                             bandParamIndex(1, kBandType),
                             bandParamIndex(1, kBandStack)};

struct Reading {
  float control;  // what Ardour's control holds
  float plugin;   // what the effect reports to Ardour
};

struct ChoiceRun {
  std::map<int, std::vector<float>> range;      // lower, upper, step
  std::map<int, std::map<int, Reading>> steps;  // index -> step -> reading
  std::map<int, Reading> final;
  bool done = false;
};

// The choice an effect takes for a normalised value, and its text.
int choiceOf(int index, float normalized, std::string* text = nullptr) {
  EffectInstance eq(48000.0f);
  eq.fx->setParameter(index, normalized);
  if (text) {
    char buffer[64] = {};
    eq.fx->getParameterDisplay(index, buffer);
    *text = buffer;
  }
  return static_cast<int>(eq.fx->getParameterPlain(index));
}

std::string choiceName(int index, int choice) {
  EffectInstance eq(48000.0f);
  char buffer[64] = {};
  eq.fx->getParameterChoiceName(index, choice, buffer);
  return buffer;
}

class ArdourVstChoices : public ::testing::Test {
 protected:
  void SetUp() override {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "ardour7-lua cannot load a module built with AddressSanitizer";
#endif
    lua_ = toolOnPath("TONALITH_ARDOUR_LUA", "ardour7-lua");
    scanner_ = toolOnPath("TONALITH_ARDOUR_VST_SCANNER", "/usr/lib/ardour7/ardour-vst-scanner");
    if ((lua_.empty() || scanner_.empty()) && getenv("TONALITH_REQUIRE_ARDOUR"))
      FAIL() << "ardour7-lua or its VST scanner (Debian package ardour) is missing, and TONALITH_REQUIRE_ARDOUR is set";
    if (lua_.empty() || scanner_.empty())
      GTEST_SKIP() << "ardour7-lua or its VST scanner (Debian package ardour) is not installed";
    root_ = fs::temp_directory_path() / ("tonalith-ardour-vst-" + std::to_string(getpid()));
    fs::remove_all(root_);
    fs::create_directories(root_ / "home");
    fs::create_directories(root_ / "vst");
    // Only the build tree's module, under the name hosts look for.
    const fs::path module = root_ / "vst" / "Tonalith.so";
    fs::copy_file(TONALITH_PLUGIN_PATH, module);
    // Ardour takes a cache entry only when it is strictly newer than the
    // module (in whole seconds); the scan follows at once.
    fs::last_write_time(module, fs::last_write_time(module) - std::chrono::hours(1));
    std::ofstream list(root_ / "indices.txt");
    for (int index : kChoiceParams) list << index << "\n";
  }
  void TearDown() override {
    std::error_code ignored;
    if (!root_.empty() && !HasFailure()) fs::remove_all(root_, ignored);
  }

  std::string environment() const {
    const fs::path home = root_ / "home";
    return "env " + shellQuoted("HOME=" + home.string()) + " " +
           shellQuoted("XDG_CONFIG_HOME=" + (home / ".config").string()) + " " +
           shellQuoted("XDG_DATA_HOME=" + (home / ".local/share").string()) + " " +
           shellQuoted("XDG_CACHE_HOME=" + (home / ".cache").string()) + " " +
           shellQuoted("LXVST_PATH=" + (root_ / "vst").string()) + " LV2_PATH=/nonexistent";
  }

  void scan() {
    // The scanner's libraries live beside it, as Ardour's launcher knows.
    const fs::path dir = fs::path(scanner_).parent_path();
    const auto r = runCommand("cd " + shellQuoted(root_.string()) + " && " + environment() + " " +
                              shellQuoted("LD_LIBRARY_PATH=" + dir.string()) + " timeout 60 " + shellQuoted(scanner_) +
                              " -q " + shellQuoted((root_ / "vst" / "Tonalith.so").string()) + " 2>&1 </dev/null");
    ASSERT_EQ(r.status, 0) << r.output;
  }

  ChoiceRun run(const std::string& command) {
    const fs::path out = root_ / (command + ".txt");
    const auto r = runCommand("cd " + shellQuoted(root_.string()) + " && " + environment() + " timeout 120 " +
                              shellQuoted(lua_) + " " + shellQuoted(kChoiceScript) + " " + command + " " +
                              shellQuoted((root_ / "session").string()) + " session " + shellQuoted(out.string()) +
                              " " + shellQuoted((root_ / "indices.txt").string()) + " 2>&1 </dev/null");
    ChoiceRun result;
    std::ifstream file(out);
    std::string line;
    while (std::getline(file, line)) {
      std::istringstream words(line);
      std::string first;
      words >> first;
      int index = 0, step = 0;
      float a = 0, b = 0, c = 0;
      if (first == "done") {
        result.done = true;
      } else if (first == "range" && (words >> index >> a >> b >> c)) {
        result.range[index] = {a, b, c};
      } else if (first == "final" && (words >> index >> a >> b)) {
        result.final[index] = {a, b};
      } else {
        std::istringstream again(line);
        if (again >> index >> step >> a >> b) result.steps[index][step] = {a, b};
      }
    }
    EXPECT_EQ(r.status, 0) << r.output;
    EXPECT_TRUE(result.done) << "vstChoices.lua " << command << " did not finish:\n" << r.output;
    return result;
  }

  fs::path root_;
  std::string lua_, scanner_;
};

}  // namespace

TEST_F(ArdourVstChoices, EveryChoiceSetThroughArdoursControlLandsAsTheChoiceShownAndIsSaved) {
  scan();
  if (HasFatalFailure()) return;
  const ChoiceRun made = run("create");
  const ChoiceRun loaded = run("reload");
  for (int index : kChoiceParams) {
    EffectInstance eq(48000.0f);
    const int choices = eq.fx->getParameterNumChoices(index);
    char name[64] = {};
    eq.fx->getParameterName(index, name);
    SCOPED_TRACE(testing::Message() << "parameter " << index << " (" << name << ")");
    // Ardour reads the normalised range, one step per choice.
    ASSERT_EQ(made.range.count(index), 1u);
    const std::vector<float>& range = made.range.at(index);
    EXPECT_EQ(range[0], 0.0f);
    EXPECT_EQ(range[1], 1.0f);
    ASSERT_GT(range[2], 0.0f);
    EXPECT_EQ(static_cast<int>(1.0f / range[2] + 0.5f) + 1, choices);
    ASSERT_EQ(made.steps.count(index), 1u);
    const auto& steps = made.steps.at(index);
    EXPECT_EQ(static_cast<int>(steps.size()), choices);
    for (const auto& [step, reading] : steps) {
      // Ardour keeps what the effect reports, and the effect took step s
      // of Ardour's control as its choice s.
      EXPECT_EQ(std::bit_cast<uint32_t>(reading.control), std::bit_cast<uint32_t>(reading.plugin)) << "step " << step;
      std::string shown;
      EXPECT_EQ(choiceOf(index, reading.plugin, &shown), step) << "step " << step << " at " << reading.plugin;
      EXPECT_EQ(shown, choiceName(index, step)) << "step " << step;
    }
    // Left at the second-to-last step, saved and loaded again.
    for (const ChoiceRun* r : {&made, &loaded}) {
      ASSERT_EQ(r->final.count(index), 1u);
      const Reading& last = r->final.at(index);
      EXPECT_EQ(std::bit_cast<uint32_t>(last.control), std::bit_cast<uint32_t>(last.plugin))
          << (r == &made ? "created" : "reloaded");
      EXPECT_EQ(choiceOf(index, last.plugin), choices - 2) << (r == &made ? "created" : "reloaded");
    }
  }
}
