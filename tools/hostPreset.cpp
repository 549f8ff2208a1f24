/*
 * Translates between a plug-in's opaque state chunk and the bytes of a file. Parsing and
 * formatting work on images in memory; the state functions join them to a loaded hostPlugin,
 * taking the chunk with effGetChunk and handing it over with effSetChunk, while file access is
 * left to the helpers of hostFiles.h. Loading takes two calls, readStateFile and then
 * applyStateFile, so a caller can look at isBank in between and choose the moment to apply. A
 * failed step returns false and passes its reason up through *error.
 */
#include "tools/hostPreset.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "tools/hostFiles.h"
#include "tools/hostPlugin.h"

namespace {

// The first character lands in the top byte, so 'C','c','n','K' gives 0x43636E4B, the same number
// readBig gets from those bytes in file order. The uint8_t casts keep a negative char from
// spreading its sign bits over its neighbours.
constexpr int32_t fourCC(char a, char b, char c, char d) {
  return static_cast<int32_t>((uint32_t(uint8_t(a)) << 24) | (uint32_t(uint8_t(b)) << 16) |
                              (uint32_t(uint8_t(c)) << 8) | uint32_t(uint8_t(d)));
}

constexpr int32_t kContainer = fourCC('C', 'c', 'n', 'K');
constexpr int32_t kProgramChunk = fourCC('F', 'P', 'C', 'h');
constexpr int32_t kBankChunk = fourCC('F', 'B', 'C', 'h');
constexpr int32_t kProgramParams = fourCC('F', 'x', 'C', 'k');
constexpr int32_t kBankParams = fourCC('F', 'x', 'B', 'k');

// The fields both kinds share end at byte 28. A program file continues with its 28-byte name and
// the chunk size at 56; a version-2 bank keeps its current program at the same offset.
constexpr size_t kNameOffset = 28;
constexpr size_t kNameField = 28;
constexpr size_t kMaxChunk = size_t(1) << 30;

// Assembling the number from single bytes makes it independent of the machine's byte order and of
// alignment. The caller must have checked that four bytes are there.
uint32_t readBig(const unsigned char* at) {
  return (uint32_t(at[0]) << 24) | (uint32_t(at[1]) << 16) | (uint32_t(at[2]) << 8) | uint32_t(at[3]);
}

// Overwrites in place and never grows the vector, so at + 3 must already lie inside it.
void putBig(std::vector<unsigned char>& out, size_t at, uint32_t v) {
  out[at] = static_cast<unsigned char>(v >> 24);
  out[at + 1] = static_cast<unsigned char>(v >> 16);
  out[at + 2] = static_cast<unsigned char>(v >> 8);
  out[at + 3] = static_cast<unsigned char>(v);
}

// Reverses the four bytes: 0x43636E4B becomes 0x4B6E6343.
uint32_t byteSwap(uint32_t v) { return (v >> 24) | ((v >> 8) & 0xff00u) | ((v << 8) & 0xff0000u) | (v << 24); }

// Some writers store the magics in the machine's byte order.
bool isMagic(uint32_t field, int32_t magic) { return field == uint32_t(magic) || byteSwap(field) == uint32_t(magic); }

std::string quoted(int32_t id) {
  std::string text = "'";
  text += fourCharacterText(id);
  text += "'";
  return text;
}

// The constant false lets a caller report and leave in one return statement; a null error drops
// the text.
bool fail(std::string* error, const std::string& why) {
  if (error) *error = why;
  return false;
}

// Only the path is lowered, so the extension must be given in lower case. A path that is nothing
// but the extension does not count.
bool hasExtension(const std::string& path, const char* extension) {
  const size_t n = strlen(extension);
  if (path.size() <= n) return false;
  for (size_t i = 0; i < n; ++i) {
    char c = path[path.size() - n + i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != extension[i]) return false;
  }
  return true;
}

// The size of the plug-in's own chunk of one kind; 0 when it has none.
size_t ownChunkSize(hostPlugin& host, bool bank) {
  void* data = nullptr;
  VstIntPtr size = host.dispatch(effGetChunk, bank ? 0 : 1, 0, &data);
  return data && size > 0 ? static_cast<size_t>(size) : 0;
}

// Goes first in the functions that exchange chunks: once it succeeds, host.effect() is not null
// and its fields can be read.
bool keepsChunks(hostPlugin& host, std::string* error) {
  AEffect* e = host.effect();
  if (!e) return fail(error, "no plug-in loaded");
  if (!(e->flags & effFlagsProgramChunks)) return fail(error, "the plug-in does not keep its state in chunks");
  return true;
}

}  // namespace

// Bytes outside printable ASCII become escapes, so ID 1 reads \x00\x00\x00\x01 and a message stays
// legible for any ID.
std::string fourCharacterText(int32_t id) {
  std::string text;
  for (int shift = 24; shift >= 0; shift -= 8) {
    unsigned char c = static_cast<unsigned char>(uint32_t(id) >> shift);
    if (c >= 32 && c < 127) {
      text += static_cast<char>(c);
    } else {
      char hex[8];
      snprintf(hex, sizeof hex, "\\x%02x", c);
      text += hex;
    }
  }
  return text;
}

bool isPresetFileData(const unsigned char* data, size_t size) {
  return data && size >= 4 && isMagic(readBig(data), kContainer);
}

bool parsePresetFile(const unsigned char* data, size_t size, int32_t expectedId, hostPresetFile* out,
                     std::string* error) {
  if (!isPresetFileData(data, size)) return fail(error, "not a VST preset file (no 'CcnK' magic)");
  // The fields up to byte 27 must be present before the type can be read; the full header length
  // depends on that type and is checked further down.
  if (size < 28)
    return fail(error, "truncated preset file: " + std::to_string(size) + " bytes, the header alone needs 28");

  const uint32_t type = readBig(data + 8);
  // Filled locally and moved to *out at the very end, so a failed parse leaves the caller's struct
  // untouched.
  hostPresetFile file;
  size_t header;
  if (isMagic(type, kProgramChunk)) {
    file.kind = hostPresetKind::program;
    header = kFxpHeaderSize;
  } else if (isMagic(type, kBankChunk)) {
    file.kind = hostPresetKind::bank;
    header = kFxbHeaderSize;
  } else if (isMagic(type, kProgramParams) || isMagic(type, kBankParams)) {
    return fail(error,
                quoted(int32_t(type)) + " files hold parameter lists; only chunk presets ('FPCh', 'FBCh') are read");
  } else {
    return fail(error, "unknown preset type " + quoted(int32_t(type)));
  }

  file.formatVersion = static_cast<int32_t>(readBig(data + 12));
  const bool versionKnown = file.kind == hostPresetKind::program ? file.formatVersion == 1
                                                                 : file.formatVersion == 1 || file.formatVersion == 2;
  if (!versionKnown)
    return fail(error,
                "unsupported " + fourCharacterText(int32_t(type)) + " version " + std::to_string(file.formatVersion));

  file.pluginId = static_cast<int32_t>(readBig(data + 16));
  if (expectedId != 0 && file.pluginId != expectedId)
    return fail(error, "the preset is for plug-in " + quoted(file.pluginId) + ", not " + quoted(expectedId));
  file.pluginVersion = static_cast<int32_t>(readBig(data + 20));
  file.count = static_cast<int32_t>(readBig(data + 24));

  if (size < header)
    return fail(error, "truncated preset file: " + std::to_string(size) + " bytes, the " +
                           fourCharacterText(int32_t(type)) + " header needs " + std::to_string(header));
  if (file.kind == hostPresetKind::program) {
    const char* name = reinterpret_cast<const char*>(data + kNameOffset);
    // strnlen stops at the first zero or after 28 bytes, so a name that fills its field without a
    // terminator is still read within bounds.
    file.programName.assign(name, strnlen(name, kNameField));
  } else if (file.formatVersion >= 2) {
    file.currentProgram = static_cast<int32_t>(readBig(data + kNameOffset));
  }

  // In both layouts the chunk size is the last field of the header: byte 56 of a program file,
  // byte 156 of a bank.
  const uint32_t chunkSize = readBig(data + header - 4);
  if (chunkSize > kMaxChunk) return fail(error, "implausible chunk size " + std::to_string(chunkSize));
  // size is at least header by now, so the subtraction cannot wrap. Bytes after the chunk are
  // ignored.
  if (chunkSize > size - header)
    return fail(error, "truncated preset file: the chunk has " + std::to_string(chunkSize) + " bytes, " +
                           std::to_string(size - header) + " are present");
  file.chunk.assign(data + header, data + header + chunkSize);
  *out = std::move(file);
  return true;
}

std::vector<unsigned char> formatPresetFile(const hostPresetFile& file) {
  const bool bank = file.kind == hostPresetKind::bank;
  const size_t header = bank ? kFxbHeaderSize : kFxpHeaderSize;
  // The zero fill supplies the padding after a short name and the unused part of a bank header. A
  // 100-byte program chunk gives a 160-byte image with 152 in its byteSize field.
  std::vector<unsigned char> out(header + file.chunk.size(), 0);
  putBig(out, 0, uint32_t(kContainer));
  putBig(out, 4, static_cast<uint32_t>(out.size() - 8));
  putBig(out, 8, uint32_t(bank ? kBankChunk : kProgramChunk));
  putBig(out, 12, 1);
  putBig(out, 16, uint32_t(file.pluginId));
  putBig(out, 20, uint32_t(file.pluginVersion));
  putBig(out, 24, uint32_t(file.count));
  // A longer name is cut to 28 bytes, and one of full length gets no terminator, which
  // parsePresetFile accepts.
  if (!bank) memcpy(out.data() + kNameOffset, file.programName.data(), std::min(file.programName.size(), kNameField));
  putBig(out, header - 4, static_cast<uint32_t>(file.chunk.size()));
  if (!file.chunk.empty()) memcpy(out.data() + header, file.chunk.data(), file.chunk.size());
  return out;
}

bool readBinaryFile(const std::string& path, std::vector<unsigned char>* out, std::string* error, uint64_t maxBytes) {
  return readRegularFile(path, maxBytes, out, error);
}

bool writeBinaryFile(const std::string& path, const std::vector<unsigned char>& data, std::string* error) {
  hostOutputFile out;
  // The chain reaches commit only after create and write have both succeeded.
  return out.create(path, error) && out.write(data, error) && out.commit(error);
}

// Leaves the plug-in's state as it is: the plug-in is asked only for its ID and chunk sizes.
bool readStateFile(const std::string& path, hostPlugin& host, hostStateFile* out, std::string* error) {
  if (!keepsChunks(host, error)) return false;
  std::vector<unsigned char> bytes;
  if (!readBinaryFile(path, &bytes, error)) return false;
  out->path = path;
  // The magic decides first. A file that has it but fails to parse is an error and is not tried
  // again as a raw chunk.
  if (isPresetFileData(bytes.data(), bytes.size())) {
    hostPresetFile file;
    std::string why;
    if (!parsePresetFile(bytes.data(), bytes.size(), host.effect()->uniqueID, &file, &why))
      return fail(error, path + ": " + why);
    out->isBank = file.kind == hostPresetKind::bank;
    out->chunk = std::move(file.chunk);
    return true;
  }
  // A raw chunk: recognised by the plug-in's own sizes.
  const size_t preset = ownChunkSize(host, false), bank = ownChunkSize(host, true);
  // A missing chunk counts as size 0, which an empty file would match without the first test.
  if (!bytes.empty() && (bytes.size() == preset || bytes.size() == bank)) {
    // With a preset of 200 bytes and a bank of 1600, a 1600-byte file is a bank. If both sizes are
    // equal, the file is taken as a preset.
    out->isBank = bytes.size() == bank && bank != preset;
    out->chunk = std::move(bytes);
    return true;
  }
  return fail(error, path + ": neither a VST preset file (no 'CcnK' magic) nor a raw chunk of " +
                         std::to_string(preset) + " or " + std::to_string(bank) + " bytes (it has " +
                         std::to_string(bytes.size()) + ")");
}

bool applyStateFile(hostPlugin& host, const hostStateFile& state, std::string* error) {
  if (!keepsChunks(host, error)) return false;
  const char* kind = state.isBank ? "bank" : "preset";
  if (state.chunk.empty()) return fail(error, state.path + ": the chunk is empty; there is nothing to load");
  // Many plug-ins answer 0 whether they took the chunk or not; one of the
  // size of their own chunk they take, any other they may have ignored.
  const size_t own = ownChunkSize(host, state.isBank);
  // The plug-in may keep the pointer only for the call; a copy keeps our data ours.
  std::vector<unsigned char> copy = state.chunk;
  const VstIntPtr taken =
      host.dispatch(effSetChunk, state.isBank ? 0 : 1, static_cast<VstIntPtr>(copy.size()), copy.data());
  // With an own chunk of 200 bytes, an answer of 0 passes for 200 bytes and fails for 180; any
  // other answer passes for both.
  if (taken == 0 && copy.size() != own)
    return fail(error, state.path + ": the plug-in ignored the " + kind + " chunk of " + std::to_string(copy.size()) +
                           " bytes (its own " + kind + " chunk has " + std::to_string(own) + ")");
  return true;
}

// *isBank is written even when the name is refused; it is false then.
bool stateFileIsBank(const std::string& path, bool* isBank, std::string* error) {
  *isBank = hasExtension(path, ".fxb");
  if (!*isBank && !hasExtension(path, ".fxp"))
    return fail(error, path + ": the state file needs the extension .fxp (preset) or .fxb (bank)");
  return true;
}

bool formatStateFile(hostPlugin& host, const std::string& path, std::vector<unsigned char>* image, std::string* error) {
  if (!keepsChunks(host, error)) return false;
  bool bank = false;
  if (!stateFileIsBank(path, &bank, error)) return false;
  AEffect* e = host.effect();
  void* data = nullptr;
  VstIntPtr size = host.dispatch(effGetChunk, bank ? 0 : 1, 0, &data);
  if (!data || size <= 0) return fail(error, "the plug-in gave no chunk");

  hostPresetFile file;
  file.kind = bank ? hostPresetKind::bank : hostPresetKind::program;
  file.pluginId = e->uniqueID;
  file.pluginVersion = e->version;
  file.count = bank ? e->numPrograms : e->numParams;
  // The cut keeps programName within the 28 bytes its field can hold.
  if (!bank) file.programName = host.text(effGetProgramName).substr(0, kNameField);
  const auto* bytes = static_cast<const unsigned char*>(data);
  // The memory behind data belongs to the plug-in, so the bytes are copied and nothing is freed
  // here.
  file.chunk.assign(bytes, bytes + size);
  *image = formatPresetFile(file);
  return true;
}

// The image is complete before the file is created, so a plug-in that gives no chunk leaves the
// path untouched.
bool saveStateFile(hostPlugin& host, const std::string& path, std::string* error) {
  std::vector<unsigned char> image;
  return formatStateFile(host, path, &image, error) && writeBinaryFile(path, image, error);
}
