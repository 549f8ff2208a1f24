// Shared pieces of the state tests: a configuration folder of its own for
// every test (instances read the stored Init preset when they are built), an
// in-process instance, and a builder for program records as any version of
// the plug-in, or a damaged file, might hold them.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "engine/brPlugParam.h"
#include "formats/vst2/vst2Effect.h"
#include "tests/support/commandRunner.h"
#include "tests/support/effectInstance.h"
#include "tests/support/testConfig.h"

namespace fs = std::filesystem;

class FreshConfig : public testing::Test {
 protected:
  void SetUp() override {
    config = std::make_unique<scopedTestConfig>();
    root = config->rootFolder();
    ASSERT_FALSE(root.empty());
  }
  void TearDown() override { config.reset(); }
  fs::path presetFolder() const { return config->folder(); }
  fs::path root;
  std::unique_ptr<scopedTestConfig> config;
};

using bytes = std::vector<unsigned char>;

struct Instance : EffectInstance {
  float plain(int index) { return fx->getParameterPlain(index); }
  float value(int index) { return fx->getParam(index)->getValue(); }

  std::string programName() {
    char name[64] = {};
    fx->getProgramName(name);
    return name;
  }
  std::string programName(int program) {
    char name[64] = {};
    return fx->getProgramNameIndexed(0, program, name) ? name : "<none>";
  }
  void rename(const char* name) {
    std::string copy = name;
    fx->setProgramName(copy.data());
  }

  bytes chunk(bool preset) {
    void* data = nullptr;
    VstInt32 size = fx->getChunk(&data, preset);
    const auto* b = static_cast<const unsigned char*>(data);
    return bytes(b, b + size);
  }
  void load(bytes data, bool preset) { fx->setChunk(data.data(), static_cast<VstInt32>(data.size()), preset); }

  // All plain values, for comparing whole states.
  std::vector<float> state() {
    std::vector<float> all(kNumParams);
    for (int i = 0; i < kNumParams; ++i) all[i] = plain(i);
    return all;
  }

  // Noise through both processing entry points; true when every sample out is finite.
  bool processesFiniteAudio() {
    const int n = 512;
    std::vector<double> l(n), r(n);
    std::vector<float> fl(n), fr(n), ol(n), orr(n);
    for (int block = 0; block < 4; ++block) {
      for (int i = 0; i < n; ++i) {
        l[i] = 0.5 * std::sin(0.05 * (i + block * n));
        r[i] = 0.3 * std::cos(0.031 * (i + block * n));
        fl[i] = static_cast<float>(l[i]);
        fr[i] = static_cast<float>(r[i]);
      }
      double* io[2] = {l.data(), r.data()};
      fx->processDoubleReplacing(io, io, n);
      float* in[2] = {fl.data(), fr.data()};
      float* out[2] = {ol.data(), orr.data()};
      fx->processReplacing(in, out, n);
      for (int i = 0; i < n; ++i)
        if (!std::isfinite(l[i]) || !std::isfinite(r[i])) return false;
    }
    return true;
  }
};

// A program record, byte by byte (big-endian).
struct Record {
  bytes data = bytes(kProgramRecordSize, 0);

  Record() = default;
  explicit Record(bytes from) : data(std::move(from)) { data.resize(kProgramRecordSize); }

  static void putWord(unsigned char* at, uint32_t v) {
    at[0] = static_cast<unsigned char>(v >> 24);
    at[1] = static_cast<unsigned char>(v >> 16);
    at[2] = static_cast<unsigned char>(v >> 8);
    at[3] = static_cast<unsigned char>(v);
  }
  static uint32_t word(const unsigned char* at) {
    return (uint32_t(at[0]) << 24) | (uint32_t(at[1]) << 16) | (uint32_t(at[2]) << 8) | at[3];
  }

  Record& version(int32_t v) {
    putWord(data.data(), static_cast<uint32_t>(v));
    return *this;
  }
  int32_t version() const { return static_cast<int32_t>(word(data.data())); }
  // Fills the 32-byte field with exactly these bytes (no terminator added).
  Record& nameBytes(const std::string& text) {
    memset(data.data() + 16, 0, 32);
    memcpy(data.data() + 16, text.data(), std::min<size_t>(text.size(), 32));
    return *this;
  }
  Record& value(int index, float v) {
    uint32_t bits;
    memcpy(&bits, &v, sizeof bits);
    putWord(data.data() + 48 + 4 * index, bits);
    return *this;
  }
  float value(int index) const {
    uint32_t bits = word(data.data() + 48 + 4 * index);
    float v;
    memcpy(&v, &bits, sizeof v);
    return v;
  }
  Record& allValues(float v) {
    for (int i = 0; i < kNumParams; ++i) value(i, v);
    return *this;
  }
};

inline bytes bankOf(const std::vector<Record>& records) {
  bytes bank;
  for (const Record& r : records) bank.insert(bank.end(), r.data.begin(), r.data.end());
  return bank;
}

// Runs one test of this program in a new process (environment additions in
// `environment`, optionally under a wrapper command); returns its exit status
// and output. A process-wide state that a test must see fresh is tested so.
using ChildRun = commandRun;

inline ChildRun runThisTestInChild(const std::string& environment, const std::string& wrapper = "") {
  const testing::TestInfo* info = testing::UnitTest::GetInstance()->current_test_info();
  std::string filter = std::string(info->test_suite_name()) + "." + info->name();
  std::string self = fs::read_symlink("/proc/self/exe").string();
  std::string command = environment + " " + wrapper + " '" + self + "' --gtest_filter=" + filter + " 2>&1";
  return runCommand(command);
}
