// libFuzzer target: the .fxp/.fxb reader of the command-line host. Whatever
// it accepts must write back to a file that reads the same.
#include <cstdio>
#include <cstdlib>

#include "tools/hostPreset.h"

namespace {

[[noreturn]] void finding(const char* what) {
  fprintf(stderr, "preset file fuzzer: %s\n", what);
  abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  constexpr int32_t kId = ('b' << 24) | ('r' << 16) | ('T' << 8) | 'L';
  hostPresetFile file;
  std::string error;
  const bool accepted = parsePresetFile(data, size, kId, &file, &error);
  if (!accepted) {
    if (error.empty()) finding("a refusal without a reason");
    return 0;
  }
  if (file.chunk.size() > size) finding("a chunk larger than the file");
  if (file.programName.size() > 28) finding("a program name beyond its field");

  // Written as version 1 and read again: the same content.
  hostPresetFile copy = file;
  copy.formatVersion = 1;
  copy.currentProgram = -1;
  std::vector<unsigned char> image = formatPresetFile(copy);
  hostPresetFile back;
  if (!parsePresetFile(image.data(), image.size(), kId, &back, &error)) finding("its own file refused");
  if (back.kind != file.kind || back.chunk != file.chunk || back.pluginVersion != file.pluginVersion ||
      back.count != file.count)
    finding("a round trip changed the content");
  if (file.kind == hostPresetKind::program && back.programName != file.programName)
    finding("a round trip changed the name");
  return 0;
}
