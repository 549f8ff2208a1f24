// Every fuzz target's seed corpus and every input it ever crashed on, replayed
// through the target's own entry as libFuzzer calls it: the empty input first,
// then each file in a heap block of exactly its size, one process for all. A
// target reports a finding by aborting, which fails the test with the name of
// the file on its last line.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

// The targets' entries, built under names of their own (tests/fuzz/CMakeLists.txt).
extern "C" {
int fuzz_chunk_preset_entry(const uint8_t* data, size_t size);
int fuzz_chunk_bank_entry(const uint8_t* data, size_t size);
int fuzz_chunk_any_entry(const uint8_t* data, size_t size);
int fuzz_host_calls_entry(const uint8_t* data, size_t size);
int fuzz_preset_file_entry(const uint8_t* data, size_t size);
}

namespace {

struct FuzzTarget {
  const char* name;
  int (*entry)(const uint8_t*, size_t);
};

std::vector<fs::path> filesIn(const fs::path& folder) {
  std::vector<fs::path> files;
  std::error_code ignored;
  for (auto& entry : fs::directory_iterator(folder, ignored))
    if (entry.is_regular_file()) files.push_back(entry.path());
  std::sort(files.begin(), files.end());
  return files;
}

// Named in test output by the target, not by its bytes.
void PrintTo(const FuzzTarget& target, std::ostream* out) { *out << target.name; }

class FuzzCorpus : public testing::TestWithParam<FuzzTarget> {};

}  // namespace

TEST_P(FuzzCorpus, EveryKnownInputLoadsSafely) {
  const FuzzTarget& target = GetParam();
  const fs::path fuzz = fs::path(TONALITH_SOURCE_DIR) / "tests" / "fuzz";
  const uint8_t none = 0;
  EXPECT_EQ(target.entry(&none, 0), 0) << "the empty input";
  int replayed = 0;
  for (const char* kind : {"corpus", "regressions"}) {
    for (const fs::path& file : filesIn(fuzz / kind / target.name)) {
      std::ifstream in(file, std::ios::binary);
      const std::vector<char> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
      // A block of exactly the input's size, so that the sanitizers catch a read past its end.
      std::unique_ptr<uint8_t[]> data(new uint8_t[bytes.size()]);
      std::copy(bytes.begin(), bytes.end(), data.get());
      fprintf(stderr, "%s: %s\n", target.name, file.string().c_str());
      EXPECT_EQ(target.entry(data.get(), bytes.size()), 0) << file;
      ++replayed;
    }
  }
  EXPECT_GT(replayed, 0) << "no corpus for " << target.name << " below " << fuzz;
}

INSTANTIATE_TEST_SUITE_P(Targets, FuzzCorpus,
                         testing::Values(FuzzTarget{"fuzz_chunk_preset", fuzz_chunk_preset_entry},
                                         FuzzTarget{"fuzz_chunk_bank", fuzz_chunk_bank_entry},
                                         FuzzTarget{"fuzz_chunk_any", fuzz_chunk_any_entry},
                                         FuzzTarget{"fuzz_host_calls", fuzz_host_calls_entry},
                                         FuzzTarget{"fuzz_preset_file", fuzz_preset_file_entry}),
                         [](const testing::TestParamInfo<FuzzTarget>& info) { return std::string(info.param.name); });
