// The fuzz targets' seed corpus and every input they ever crashed on, replayed
// through the same checks as a regular test.
#include <fstream>

#include "stateFixture.h"
#include "tests/fuzz/chunkHarness.h"

namespace {

using FuzzCorpus = FreshConfig;

// Lists the regular files directly in folder, without descending. A missing folder gives an empty
// list instead of an exception, and sorting fixes the replay order, which directory iteration
// leaves unspecified.
std::vector<fs::path> filesIn(const fs::path& folder) {
  std::vector<fs::path> files;
  std::error_code ignored;
  for (auto& entry : fs::directory_iterator(folder, ignored))
    if (entry.is_regular_file()) files.push_back(entry.path());
  std::sort(files.begin(), files.end());
  return files;
}

}  // namespace

TEST_F(FuzzCorpus, EveryKnownInputLoadsSafely) {
  const fs::path source = TONALITH_SOURCE_DIR;
  const struct {
    const char* folder;
    chunkInputMode mode;
  } sets[] = {
      {"tests/fuzz/corpus/fuzz_chunk_preset", chunkInputMode::preset},
      {"tests/fuzz/corpus/fuzz_chunk_bank", chunkInputMode::bank},
      {"tests/fuzz/corpus/fuzz_chunk_any", chunkInputMode::any},
      {"tests/state/regressions/fuzz_chunk_preset", chunkInputMode::preset},
      {"tests/state/regressions/fuzz_chunk_bank", chunkInputMode::bank},
      {"tests/state/regressions/fuzz_chunk_any", chunkInputMode::any},
  };
  chunkHarness harness;
  ASSERT_NE(harness.fx, nullptr);
  int replayed = 0;
  for (const auto& set : sets) {
    for (const fs::path& file : filesIn(source / set.folder)) {
      std::ifstream in(file, std::ios::binary);
      bytes data{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
      std::string why;
      // EXPECT rather than ASSERT lets the replay go on, so one run names every failing file. An
      // empty file is replayed too, with size 0.
      EXPECT_TRUE(harness.run(set.mode, data.data(), data.size(), &why)) << file << ": " << why;
      ++replayed;
    }
  }
  // Missing folders are silently empty, so without this check a wrong source path would pass. It
  // needs one file overall, not one per folder.
  EXPECT_GT(replayed, 0) << "no corpus found below " << source;
}
