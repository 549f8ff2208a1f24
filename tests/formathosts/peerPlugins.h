// Where the tests find the peer plug-ins (Debian's zam-plugins, which the
// set-up installs), and what they do when one is missing: skip, unless the
// run asks for the peers (TONALITH_REQUIRE_ARDOUR, set by scripts/test.sh).
// There is no Windows peer yet: the Windows build's tests skip.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace formathost {

// The path named by the variable if set, else the default (on Linux only:
// the Linux peers are no use to a Windows build, which under wine sees the
// same folders); empty when nothing is there.
inline std::string peerPath(const char* variable, const std::string& fallback) {
  const char* given = std::getenv(variable);
#ifdef _WIN32
  const std::string path = given && *given ? given : "";
  (void)fallback;
#else
  const std::string path = given && *given ? given : fallback;
#endif
  if (path.empty()) return path;
  std::error_code ignored;
  return std::filesystem::exists(path, ignored) ? path : std::string();
}

// A fixture module of the build, named by its path in the build tree: under
// wine, the Unix root is the drive Z:.
inline std::string fixturePath(const std::string& path) {
#ifdef _WIN32
  if (!path.empty() && path[0] == '/') return "Z:" + path;
#endif
  return path;
}

inline bool peersRequired() {
#ifdef _WIN32
  return false;
#else
  return std::getenv("TONALITH_REQUIRE_ARDOUR") != nullptr;
#endif
}

// The test signal: a quiet sine per channel, each a little shifted, from
// sample start on.
inline std::vector<std::vector<float>> testSine(size_t channels, size_t frames, int64_t start) {
  std::vector<std::vector<float>> out(channels, std::vector<float>(frames));
  for (size_t c = 0; c < channels; ++c)
    for (size_t i = 0; i < frames; ++i)
      out[c][i] = 0.25f * static_cast<float>(std::sin(0.031 * static_cast<double>(start + static_cast<int64_t>(i)) +
                                                      static_cast<double>(c)));
  return out;
}

inline bool allFinite(const std::vector<std::vector<float>>& block) {
  for (const auto& channel : block)
    for (float x : channel)
      if (!std::isfinite(x)) return false;
  return true;
}

// Eight blocks of 512 frames of the stereo test signal through
// process(in, out), which returns whether the host managed: a stereo effect
// gives two finite channels, both carrying sound, each its own.
template <typename Process>
void expectStereoThrough(Process process) {
  std::vector<std::vector<float>> out;
  double energy[2] = {0, 0};
  for (int64_t b = 0; b < 8; ++b) {
    ASSERT_TRUE(process(testSine(2, 512, b * 512), out));
    ASSERT_EQ(out.size(), 2u);
    ASSERT_TRUE(allFinite(out));
    for (size_t c = 0; c < 2; ++c)
      for (float x : out[c]) energy[c] += std::fabs(x);
  }
  EXPECT_GT(energy[0], 1.0);
  EXPECT_GT(energy[1], 1.0);
  EXPECT_NE(out[0], out[1]);
}

}  // namespace formathost

// In a fixture's SetUp: skips (or fails) when path is empty.
#define TONALITH_NEED_PEER(path, what)                                                                    \
  do {                                                                                                    \
    if ((path).empty()) {                                                                                 \
      if (formathost::peersRequired())                                                                    \
        FAIL() << what << " is missing (Debian package zam-plugins), and TONALITH_REQUIRE_ARDOUR is set"; \
      GTEST_SKIP() << what << " is missing: install Debian's zam-plugins (scripts/setup.sh does)";        \
    }                                                                                                     \
  } while (0)
