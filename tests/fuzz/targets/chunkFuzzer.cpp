// libFuzzer target: setChunk with whatever a host might hand over. Built
// three times (tests/fuzz/CMakeLists.txt): one record, a whole bank, or any size.
#include <cstdio>
#include <cstdlib>

#include "tests/fuzz/chunkHarness.h"

#if defined(TONALITH_FUZZ_MODE_preset)
constexpr chunkInputMode kMode = chunkInputMode::preset;
#elif defined(TONALITH_FUZZ_MODE_bank)
constexpr chunkInputMode kMode = chunkInputMode::bank;
#else
constexpr chunkInputMode kMode = chunkInputMode::any;
#endif

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // One instance for the whole run: building one costs far more than a load,
  // and the harness resets it to the factory bank before every input.
  static chunkHarness harness;
  std::string why;
  if (!harness.run(kMode, data, size, &why)) {
    fprintf(stderr, "chunk fuzzer: %s\n", why.c_str());
    abort();
  }
  return 0;
}
