// Tonalith.lv2 in a real host: Ardour 7's headless Lua session tool
// (ardour7-lua, Debian's `ardour`) builds a session on its dummy backend with
// the build tree's bundle on a track, sets parameters, saves, loads the
// session again and loads a factory preset (tests/ardour/session.lua).
// Each check reads two views: the values Ardour holds for the ports, and the
// effect's own, from the state Ardour saved for it.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "formats/lv2/lv2Description.h"
#include "formats/vst2/vst2Effect.h"
#include "tests/support/commandRunner.h"
#include "tests/support/effectInstance.h"

namespace {

namespace fs = std::filesystem;
using portValues = std::map<int, float>;

const fs::path kBundle = TONALITH_LV2_BUNDLE;
const std::string kScript = std::string(TONALITH_SOURCE_DIR) + "/tests/ardour/session.lua";
constexpr float kRate = 48000.0f;  // the rate session.lua gives the session

std::string readFile(const fs::path& path) {
  std::ifstream file(path);
  std::stringstream text;
  text << file.rdbuf();
  return text.str();
}

// Paths here hold no quote of their own.
std::string shellWord(const std::string& s) { return "'" + s + "'"; }

// TONALITH_ARDOUR_LUA if set, else ardour7-lua on the PATH; empty when absent.
std::string ardourLua() {
  if (const char* tool = getenv("TONALITH_ARDOUR_LUA"); tool && *tool) return access(tool, X_OK) ? "" : tool;
  const auto r = runCommand("command -v ardour7-lua 2>/dev/null");
  std::string path = r.output.substr(0, r.output.find('\n'));
  return r.status == 0 ? path : "";
}

std::string portSymbol(int index) { return lv2PortSymbol(index); }

std::vector<unsigned char> fromBase64(const std::string& text) {
  static const std::string digits = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::vector<unsigned char> out;
  uint32_t acc = 0;
  int bits = 0;
  for (char ch : text) {
    const size_t at = digits.find(ch);
    if (at == std::string::npos) continue;  // line breaks, padding
    acc = (acc << 6) | static_cast<uint32_t>(at);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out.push_back(static_cast<unsigned char>((acc >> bits) & 0xff));
    }
  }
  return out;
}

// Every parameter's plain value in an effect (empty slots have none).
portValues effectValues(vst2Effect* fx) {
  portValues v;
  for (int i = 0; i < kNumParams; ++i)
    if (brPlugParam* p = fx->getParam(i)) v[i] = p->getPlainValue();
  return v;
}

// The values a VST 2.4 host leaves in a new instance after setting these,
// in port order (the order the LV2 plug-in takes changed ports in).
// What the effect holds after the ports took these plain values: each port's
// value exactly (port value = effect value = saved value).
portValues expectedAfter(const portValues& settings) {
  EffectInstance eq(kRate);
  for (const auto& [port, value] : settings) eq.fx->setParameterPlain(port, value);
  return effectValues(eq.fx);
}

portValues programValues(int program) {
  EffectInstance eq(kRate);
  eq.fx->setProgram(program);
  return effectValues(eq.fx);
}

// Every float's own digits: values one step apart read differently.
std::string exact(float v) {
  char text[32];
  snprintf(text, sizeof text, "%.9g", static_cast<double>(v));
  return text;
}

// Names the ports whose values differ, with both values; empty when equal.
std::string differences(const portValues& got, const portValues& want) {
  std::ostringstream out;
  int shown = 0;
  for (const auto& [port, value] : want) {
    const auto it = got.find(port);
    if (it != got.end() && std::bit_cast<uint32_t>(it->second) == std::bit_cast<uint32_t>(value)) continue;
    if (++shown > 12) {
      out << " ...";
      break;
    }
    out << " " << portSymbol(port) << ": " << (it == got.end() ? std::string("missing") : exact(it->second)) << " for "
        << exact(value) << ";";
  }
  return out.str();
}

// A scratch folder per test holding the session and the HOME and XDG
// folders Ardour writes its configuration and caches to.
class ArdourSession : public ::testing::Test {
 protected:
  void SetUp() override {
#if defined(__SANITIZE_ADDRESS__)
    // A module built with AddressSanitizer needs its runtime loaded first,
    // and ardour7-lua never gets going with it preloaded.
    GTEST_SKIP() << "ardour7-lua cannot load a module built with AddressSanitizer";
#endif
    tool_ = ardourLua();
    // scripts/test.sh asks for the tool: there, a missing one is a fault.
    if (tool_.empty() && getenv("TONALITH_REQUIRE_ARDOUR"))
      FAIL() << "ardour7-lua (Debian package ardour) is not installed, and TONALITH_REQUIRE_ARDOUR is set";
    if (tool_.empty())
      GTEST_SKIP() << "ardour7-lua (Debian package ardour) is not installed; the Ardour session tests need it";
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    root_ = fs::temp_directory_path() / ("tonalith-ardour-" + std::to_string(getpid()) + "-" + info->name());
    fs::remove_all(root_);
    fs::create_directories(root_ / "home");
  }
  void TearDown() override {
    std::error_code ignored;
    if (!root_.empty() && !HasFailure()) fs::remove_all(root_, ignored);
  }

  // One run of session.lua (its arguments after the output file's); the
  // values it wrote, or a failure naming what the tool printed.
  portValues run(const std::string& command, const std::vector<std::string>& args) {
    const fs::path out = root_ / (command + "-" + std::to_string(++runs_) + ".txt");
    const fs::path home = root_ / "home";
    // Only the build tree's bundle: an installed copy must not stand in for it.
    const std::vector<std::string> words = {"HOME=" + home.string(),
                                            "XDG_CONFIG_HOME=" + (home / ".config").string(),
                                            "XDG_DATA_HOME=" + (home / ".local/share").string(),
                                            "XDG_CACHE_HOME=" + (home / ".cache").string(),
                                            "LV2_PATH=" + kBundle.parent_path().string(),
                                            "timeout",
                                            "60",
                                            tool_,
                                            kScript,
                                            command,
                                            session().string(),
                                            "session",
                                            out.string()};
    std::string line = "cd " + shellWord(root_.string()) + " && env";
    for (const auto& w : words) line.append(" ").append(shellWord(w));
    for (const auto& a : args) line.append(" ").append(shellWord(a));
    line.append(" 2>&1 </dev/null");
    const auto r = runCommand(line);
    std::ifstream file(out);
    portValues values;
    std::string text;
    bool done = false;
    while (std::getline(file, text)) {
      if (text == "done") done = true;
      int port = 0;
      float value = 0.0f;
      if (sscanf(text.c_str(), "%d %f", &port, &value) == 2) values[port] = value;
    }
    EXPECT_EQ(r.status, 0) << r.output;
    EXPECT_TRUE(done) << "session.lua " << command << " did not finish:\n" << r.output;
    return values;
  }

  portValues create(const portValues& settings, bool deactivated = false) {
    const fs::path file = root_ / "settings.txt";
    std::ofstream out(file);
    for (const auto& [port, value] : settings) out << port << " " << exact(value) << "\n";
    out.close();
    return deactivated ? run("create", {file.string(), "deactivated"}) : run("create", {file.string()});
  }
  portValues reload(const std::string& preset = "") {
    return preset.empty() ? run("reload", {}) : run("reload", {preset});
  }

  fs::path session() const { return root_ / "session"; }
  std::string sessionFile() const { return readFile(session() / "session.ardour"); }

  // The effect's values as it saved them at the last save: the state folder
  // the session file names, decoded through the effect itself.
  portValues savedEffectValues() {
    const std::string xml = sessionFile();
    std::smatch m;
    const std::regex processor("<Processor id=\"(\\d+)\"[^>]*unique-id=\"urn:brenmark:tonalith\"");
    const std::regex stateDir("<lv2 [^>]*state-dir=\"([^\"]+)\"");
    if (!std::regex_search(xml, m, processor)) {
      ADD_FAILURE() << "the session holds no Tonalith processor";
      return {};
    }
    const std::string id = m[1];
    const std::string rest = m.suffix();
    if (!std::regex_search(rest, m, stateDir)) {
      ADD_FAILURE() << "the processor names no state folder";
      return {};
    }
    const std::string state = readFile(session() / "plugins" / id / m[1].str() / "state.ttl");
    const size_t key = state.find(std::string("<") + kLv2ChunkKeyUri + ">");
    const size_t open = state.find('"', key);
    const size_t close = state.find('"', state.find_first_not_of('"', open));
    if (key == std::string::npos || open == std::string::npos || close == std::string::npos) {
      ADD_FAILURE() << "the saved state holds no chunk";
      return {};
    }
    auto chunk = fromBase64(state.substr(open, close - open));
    EXPECT_EQ(chunk.size(), static_cast<size_t>(kProgramRecordSize));
    EffectInstance eq(kRate);
    eq.fx->setChunk(chunk.data(), static_cast<VstInt32>(chunk.size()), true);
    return effectValues(eq.fx);
  }

  std::string tool_;
  fs::path root_;
  int runs_ = 0;
};

// Plain values whose normalised round trip is inexact, choices, a switch and
// frequencies, spread over globals and bands.
const portValues kSettings = {
    {kParamFilterCount, 6.0f},
    {kParamClipType, 2.0f},
    {kParamStereoMode, 1.0f},
    {kParamLevelMin, -97.3f},
    {bandParamIndex(1, kBandType), 1.0f},
    {bandParamIndex(2, kBandFrequency), 1234.56789f},
    {bandParamIndex(2, kBandBandwidth), 0.3333f},
    {bandParamIndex(3, kBandGain), -7.123457f},
    {bandParamIndex(3, kBandFrequency), 31.7f},
    {bandParamIndex(4, kBandQ), 7.77f},
    {bandParamIndex(4, kBandStack), 2.0f},
    {bandParamIndex(5, kBandBypass), 1.0f},
    {bandParamIndex(6, kBandGain), 39.99f},
};

TEST_F(ArdourSession, ParametersSurviveSaveAndReloadBitForBit) {
  const portValues held = create(kSettings);
  ASSERT_FALSE(HasFailure());
  EXPECT_EQ(held.size(), static_cast<size_t>(kNumParams));
  // Ardour holds exactly what was set.
  portValues setOnes;
  for (const auto& [port, value] : kSettings) setOnes[port] = held.at(port);
  EXPECT_EQ(differences(setOnes, kSettings), "");
  // The effect holds what a VST 2.4 host's normalised values would leave,
  // everywhere, not only in the ports that were set.
  const portValues expected = expectedAfter(kSettings);
  EXPECT_EQ(differences(savedEffectValues(), expected), "");

  // The session file keeps each port as its float widened to a double, in
  // 17 digits (<Port symbol="f3_gain" value="-7.1234569549560547"/>): read
  // back, the float's bits.
  const std::string xml = sessionFile();
  for (const auto& [port, value] : kSettings) {
    const std::string key = "<Port symbol=\"" + portSymbol(port) + "\" value=\"";
    const size_t at = xml.find(key);
    ASSERT_NE(at, std::string::npos) << key;
    const float stored = static_cast<float>(strtod(xml.c_str() + at + key.size(), nullptr));
    EXPECT_EQ(std::bit_cast<uint32_t>(stored), std::bit_cast<uint32_t>(value)) << key;
  }

  // A new process loads the session: Ardour's ports, and the effect itself,
  // as they were.
  const portValues reloaded = reload();
  EXPECT_EQ(differences(reloaded, held), "");
  EXPECT_EQ(differences(savedEffectValues(), expected), "");
}

TEST_F(ArdourSession, FactoryPresetReplacesTheSettingsAndIsSavedWithTheSession) {
  create(kSettings);
  ASSERT_FALSE(HasFailure());
  // Program 6 sets oversampling, clipping and bands the settings touch too.
  const portValues preset = programValues(6);
  EXPECT_EQ(differences(reload("Master EQ"), preset), "");
  EXPECT_EQ(differences(savedEffectValues(), preset), "");
  EXPECT_EQ(differences(reload(), preset), "");
  EXPECT_EQ(differences(savedEffectValues(), preset), "");
}

// A deactivated plug-in (Ardour's bypass) does not run; the state it saves
// must still carry what was set meanwhile, since on loading the restored
// state stands over the ports Ardour restores beside it.
TEST_F(ArdourSession, SettingsMadeWhileDeactivatedSurviveTheReload) {
  const portValues held = create(kSettings, true);
  ASSERT_FALSE(HasFailure());
  const portValues reloaded = reload();
  EXPECT_EQ(differences(reloaded, held), "");
  EXPECT_EQ(differences(savedEffectValues(), expectedAfter(kSettings)), "");
}

}  // namespace

namespace {

// What the editor writes to the host's ports when the user chooses a
// program in its Programs menu: every port of a setting at the program's
// value, the ports that are not automatable (band count and types,
// oversampling, clipping, the FFT and view settings) among them.
portValues editorProgramWrites(int program) {
  portValues writes = programValues(program);
  writes.erase(kParamNewSpectrum);
  writes.erase(kParamEditorOpen);
  return writes;
}

}  // namespace

// Ardour keeps every port the editor writes, automatable or not, and a
// reload gives the program both in Ardour's ports and in the effect: no port
// holds an older value that the restore would then put over the state.
TEST_F(ArdourSession, EveryPortTheEditorWritesForAProgramSurvivesTheReload) {
  for (const int program : {6, 7}) {
    SCOPED_TRACE("program " + std::to_string(program));
    const portValues writes = editorProgramWrites(program);
    const portValues held = create(writes);
    ASSERT_FALSE(HasFailure());
    portValues written;
    for (const auto& [port, value] : writes) written[port] = held.at(port);
    EXPECT_EQ(differences(written, writes), "");
    // The program's values reach the effect as a host's normalised values
    // would leave them: the program's own, within the mapping's rounding.
    const portValues effect = savedEffectValues();
    for (const auto& [port, value] : writes)
      EXPECT_NEAR(effect.at(port), value, 1e-5f * std::max(1.0f, std::fabs(value))) << portSymbol(port);
    const portValues reloaded = reload();
    EXPECT_EQ(differences(reloaded, held), "");
    EXPECT_EQ(differences(savedEffectValues(), effect), "");
    fs::remove_all(session());
  }
}
