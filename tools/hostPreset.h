// The standard VST preset files for plug-ins that keep their state in
// chunks: .fxp ('CcnK'/'FPCh', one program) and .fxb ('CcnK'/'FBCh', the
// bank), all numbers big-endian. Reading ignores the byteSize field and
// accepts the magics in either byte order; writing produces version 1.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

class hostPlugin;

enum class hostPresetKind { program, bank };

struct hostPresetFile {
  hostPresetKind kind = hostPresetKind::program;
  int32_t formatVersion = 1;    // 1; a bank may also be 2
  int32_t pluginId = 0;         // fxID: the plug-in's unique ID
  int32_t pluginVersion = 1;    // fxVersion
  int32_t count = 0;            // numParams (program) or numPrograms (bank)
  int32_t currentProgram = -1;  // version-2 banks only, otherwise -1
  std::string programName;      // programs only, at most 28 characters
  std::vector<unsigned char> chunk;
};

constexpr size_t kFxpHeaderSize = 60;  // up to and including the chunk size
constexpr size_t kFxbHeaderSize = 160;

// The four characters of a packed ID, for messages ('brTL').
std::string fourCharacterText(int32_t id);

// True when the data starts with 'CcnK' in either byte order.
bool isPresetFileData(const unsigned char* data, size_t size);

// Parses an .fxp or .fxb image. expectedId 0 accepts any plug-in. On failure
// returns false with a reason in *error.
bool parsePresetFile(const unsigned char* data, size_t size, int32_t expectedId, hostPresetFile* out,
                     std::string* error);

// The file image of a preset (version 1; byteSize = total - 8).
std::vector<unsigned char> formatPresetFile(const hostPresetFile& file);

// The largest preset or bank file read: far above a bank of eight records
// and its header, far below what would hurt to hold in memory.
constexpr uint64_t kMaxStateFileBytes = uint64_t(1) << 20;

// Whole-file reading (of a regular file no larger than maxBytes) and
// writing (under a temporary name, then renamed); the messages name the file.
bool readBinaryFile(const std::string& path, std::vector<unsigned char>* out, std::string* error,
                    uint64_t maxBytes = kMaxStateFileBytes);
bool writeBinaryFile(const std::string& path, const std::vector<unsigned char>& data, std::string* error);

// The plug-in's state in a file: an .fxp or .fxb, or a raw chunk whose size
// equals the plug-in's own preset or bank chunk.
struct hostStateFile {
  std::string path;  // for messages
  bool isBank = false;
  std::vector<unsigned char> chunk;
};

bool readStateFile(const std::string& path, hostPlugin& host, hostStateFile* out, std::string* error);
// Hands the chunk to the plug-in (effSetChunk with the preset or bank flag).
// An empty chunk, or one the plug-in neither confirms (a non-zero answer)
// nor could take (the size of its own chunk of that kind), is an error.
bool applyStateFile(hostPlugin& host, const hostStateFile& state, std::string* error);
// What a state file name asks for: .fxp a preset (false), .fxb a bank
// (true); any other extension is refused.
bool stateFileIsBank(const std::string& path, bool* isBank, std::string* error);
// The file image of the plug-in's state: .fxp for its preset chunk, .fxb
// for its bank.
bool formatStateFile(hostPlugin& host, const std::string& path, std::vector<unsigned char>* image, std::string* error);
// Saves the plug-in's state: .fxp for its preset chunk, .fxb for its bank.
bool saveStateFile(hostPlugin& host, const std::string& path, std::string* error);
