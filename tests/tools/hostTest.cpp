// The command-line host, run as a user runs it.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "tests/support/commandRunner.h"
#include "tools/hostAudioFile.h"

namespace fs = std::filesystem;

namespace {

using CommandResult = commandRun;

// Folds standard error into the captured output, so the tests can look for error messages and
// normal text in the one string, and a failed status can be printed with its reason.
CommandResult runHost(const std::string& arguments) {
  return runCommand(std::string(TONALITH_HOST_PATH) + " " + arguments + " 2>&1");
}

class HostTool : public testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps test programs that run at the same time in separate folders. Tests
    // within one process reuse the name, which works because TearDown removes the whole folder
    // after each.
    dir = fs::temp_directory_path() / ("tonalith-host-test-" + std::to_string(getpid()));
    fs::create_directories(dir);
  }
  void TearDown() override { fs::remove_all(dir); }
  std::string path(const char* name) { return (dir / name).string(); }
  fs::path dir;
};

}  // namespace

TEST_F(HostTool, RenderRoundTripIsBitExact) {
  hostAudio in;
  in.sampleRate = 44100;
  in.channels = 2;
  for (int i = 0; i < 5000; ++i) {
    // Samples are interleaved, left then right. The two channels differ in level, frequency and
    // phase, so swapped or merged channels would fail the comparison.
    in.samples.push_back(static_cast<float>(0.5 * std::sin(i * 0.031)));
    in.samples.push_back(static_cast<float>(0.25 * std::sin(i * 0.017 + 1)));
  }
  std::string error;
  ASSERT_TRUE(writeAudioFile(path("in.wav"), in, &error)) << error;
  // 5000 frames in blocks of 300 make 16 full blocks and a last one of 200, so the short final
  // block is covered too.
  CommandResult r =
      runHost("render " TONALITH_PLUGIN_PATH " " + path("in.wav") + " " + path("out.wav") + " --block 300");
  ASSERT_EQ(r.status, 0) << r.output;
  hostAudio out;
  ASSERT_TRUE(readAudioFile(path("out.wav"), &out, &error)) << error;
  EXPECT_EQ(out.sampleRate, 44100);
  EXPECT_EQ(out.channels, 2);
  // Vector equality checks the length as well as each float: added latency, a lost tail or a
  // rounding step through an integer format would fail here.
  EXPECT_EQ(out.samples, in.samples);
}

TEST_F(HostTool, InfoListsIdentityAndParameters) {
  CommandResult r = runHost("info " TONALITH_PLUGIN_PATH);
  ASSERT_EQ(r.status, 0) << r.output;
  for (const char* expected :
       {"effect:      Tonalith", "vendor:      Brenmark (version 66560)", "unique ID:   brTL", "flags:       4153",
        "editor:      720 x 445", "parameters:  656", "Match FFT Delay", "F63 On Ch2", "96dB Bandpass"})
    EXPECT_NE(r.output.find(expected), std::string::npos) << expected;
}

TEST_F(HostTool, BadInputsGiveClearErrors) {
  // The temporary stream closes at the end of the statement, so the text is on disk before the
  // host runs.
  std::ofstream(path("text.wav")) << "this is not audio";
  std::ofstream(path("fake.so")) << "not a shared object";
  // The cases below that name ok.wav need a readable input, otherwise they would stop at the
  // missing file instead of reaching the error they are meant to show.
  ASSERT_EQ(runHost("generate " + path("ok.wav") + " --seconds 0.1").status, 0);

  struct Case {
    std::string arguments;
    const char* message;
  };
  const Case cases[] = {
      {"render " TONALITH_PLUGIN_PATH " " + path("missing.wav") + " " + path("o1.wav"), "no such readable file"},
      {"render " TONALITH_PLUGIN_PATH " " + path("text.wav") + " " + path("o2.wav"), "not an audio file"},
      {"render " + path("fake.so") + " " + path("ok.wav") + " " + path("o3.wav"), "cannot load plug-in"},
      {"render /usr/lib/x86_64-linux-gnu/libsndfile.so.1 " + path("ok.wav") + " " + path("o4.wav"),
       "no VST entry point"},
      {"render " TONALITH_PLUGIN_PATH " " + path("ok.wav") + " " + path("o5.wav") + " --program Nope", "no program"},
      {"render " TONALITH_PLUGIN_PATH " " + path("ok.wav") + " /nonexistent/dir/o6.wav", "cannot write"},
      {"info", "usage"},
      {"render x --block zero", "--block"},
  };
  for (const Case& c : cases) {
    // A case passes with a non-zero exit status and its message anywhere in the output; the rest
    // of the wording is free to change.
    CommandResult r = runHost(c.arguments);
    EXPECT_NE(r.status, 0) << c.arguments;
    EXPECT_NE(r.output.find(c.message), std::string::npos) << c.arguments << "\n" << r.output;
  }
  // Nothing half-written is left behind.
  for (const char* name : {"o1.wav", "o2.wav", "o3.wav", "o4.wav", "o5.wav", "o1.wav.part"})
    EXPECT_FALSE(fs::exists(path(name))) << name;
}
