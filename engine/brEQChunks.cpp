// Program records and the host's state chunks.
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <string>

#include "engine/brEQ.h"
#include "engine/brPlugParam.h"
#include "os/brNotices.h"
#include "os/brNumeric.h"
#include "os/osShell.h"

namespace {

constexpr int kRecordVersion = 3;
constexpr int kNameOffset = 16;
constexpr int kNameField = 32;
constexpr int kValuesOffset = 48;

// Shown once per process, whichever instance meets a newer record first.
std::atomic<bool> newerVersionWarningShown{false};

void putBigEndian32(unsigned char* at, uint32_t v) {
  at[0] = static_cast<unsigned char>(v >> 24);
  at[1] = static_cast<unsigned char>(v >> 16);
  at[2] = static_cast<unsigned char>(v >> 8);
  at[3] = static_cast<unsigned char>(v);
}

uint32_t getBigEndian32(const unsigned char* at) {
  return (uint32_t(at[0]) << 24) | (uint32_t(at[1]) << 16) | (uint32_t(at[2]) << 8) | uint32_t(at[3]);
}

float getFloat(const unsigned char* record, int index) {
  uint32_t bits = getBigEndian32(record + kValuesOffset + 4 * index);
  float f;
  memcpy(&f, &bits, sizeof f);
  return f;
}

// A stored plain value is loaded exactly. A frequency above the current
// maximum stays (the record may come from a higher rate the host has not set
// yet; the filter limits it to its own rate). Other values outside their
// fixed range are damage and end inside it, choices on a whole choice.
void loadPlain(brPlugParam* p, int index, float m) {
  if (parameterFollowsRate(index) && std::isfinite(m) && m >= p->getMinimum())
    p->setPlainValueLimited(m);
  else
    p->setPlainFromHost(m);
}

void warnAboutNewerVersion() {
  bool expected = false;
  if (!newerVersionWarningShown.compare_exchange_strong(expected, true)) return;
  // Never blocks: the host may hold its own locks while it loads a chunk.
  brPostNotice("Warning!", newerVersionWarningText(osWebAddress()).c_str());
}

}  // namespace

std::string newerVersionWarningText(const char* webAddress) {
  std::string text = "brEQ is trying to load settings saved from a more recent version of brEQ.\nPlease ";
  // Without an address to visit, the sentence only asks for the update.
  if (webAddress && *webAddress) text = text + "visit " + webAddress + " to ";
  text +=
      "update brEQ to the latest version.\n\nLoading will still be attempted but the "
      "results might be erratic.";
  return text;
}

void brEQ::writeProgramRecord(unsigned char* record) {
  ProgramsGuard hold(*this, "write program record");
  memset(record, 0, kValuesOffset);
  putBigEndian32(record, kRecordVersion);
  memcpy(record + kNameOffset, programName, strnlen(programName, kProgramNameMax));
  for (int i = 0; i < kNumParams; ++i) {
    float v = getParameterPlain(i);
    uint32_t bits;
    memcpy(&bits, &v, sizeof bits);
    putBigEndian32(record + kValuesOffset + 4 * i, bits);
  }
}

void brEQ::readProgramRecord(const unsigned char* record) {
  ProgramsGuard hold(*this, "read program record");
  const int32_t version = static_cast<int32_t>(getBigEndian32(record));
  if (version >= 4) warnAboutNewerVersion();

  char name[kNameField];
  memcpy(name, record + kNameOffset, kNameField);
  name[kNameField - 1] = 0;
  setProgramName(name);

  // Older records: the old level (index 10) and the old Filter View range
  // together give the new level range.
  float oldRange = 40.0f;
  float oldLevel = params[kParamLevelMin]->toPlain(params[kParamLevelMin]->getDefaultValue());
  for (int i = 0; i < kNumParams; ++i) {
    brPlugParam* p = params[i];
    // Whether the editor is open belongs to this instance, not to the
    // settings: a record saved with it open must not wake the analysers.
    if (!p || i == kParamEditorOpen) continue;
    float m = getFloat(record, i);
    // A damaged value (NaN) reads as the parameter's default, also where an
    // older record's value feeds the conversion of others.
    const bool damaged = std::isnan(m);
    if (damaged) m = p->toPlain(p->getDefaultValue());
    if (version < 3) {
      if (i >= kParamLevelMin && i <= kParamFreqMax) {
        if (i == kParamLevelMin) oldLevel = m;
        continue;
      }
      if (i == kParamFilterView) {
        m = std::clamp(m, 0.0f, 2.0f);
        oldRange = kFilterViewRanges[std::clamp(brTruncate(m), 0, 2)];
      }
    }
    if (damaged) {
      p->resetToDefault();
      continue;
    }
    if (version < 2 && i == kParamStereoMode) m = (m == 0.0f) ? 0.0f : 2.0f;
    if (version < 3 && i == kParamFftRes) m = std::max(m - 1.0f, 0.0f);
    loadPlain(p, i, m);
  }

  if (version < 3) {
    // The derived range may reach beyond the new one by the old half-range,
    // so it is not clamped; the old level itself is kept inside its own
    // range, or a damaged record would give the display an endless scale.
    brPlugParam* low = params[kParamLevelMin];
    brPlugParam* high = params[kParamLevelMax];
    const float level = std::clamp(oldLevel, low->getMinimum(), low->getMaximum());
    low->setPlainValue(level - oldRange);
    high->setPlainValue(level + oldRange);
    params[kParamFreqMin]->resetToDefault();
    params[kParamFreqMax]->resetToDefault();
  }
}

int32_t brEQ::getChunk(void** data, bool isPreset) {
  if (!data) return 0;
  ProgramsGuard hold(*this, "get chunk");
  chunkBuffers& buffers = chunkBuffersOfThisThread();
  if (isPreset) {
    writeProgramRecord(buffers.preset.data());
    *data = buffers.preset.data();
    return kProgramRecordSize;
  }
  writeProgramRecord(programRecord(curProgram));
  memcpy(buffers.bank.data(), programs, kBankChunkSize);
  *data = buffers.bank.data();
  return kBankChunkSize;
}

brEQ::chunkBuffers& brEQ::chunkBuffersOfThisThread() {
  // Called with "programs" held.
  const std::thread::id self = std::this_thread::get_id();
  for (chunkBuffers& slot : chunkSlots)
    if (slot.thread == self) return slot;
  for (chunkBuffers& slot : chunkSlots)
    if (slot.thread == std::thread::id()) {
      slot.thread = self;
      return slot;
    }
  // A host saving from yet another thread: its buffers stay with the
  // instance (moving a slot keeps the buffers it handed out where they are).
  chunkSlots.emplace_back();
  chunkSlots.back().thread = self;
  return chunkSlots.back();
}

namespace {

// How many bytes of each record a state of `size` bytes holding `records`
// records gives: the record size for a record of this version; a larger
// record is one of a newer version (its header says so) that appends to
// ours, of which the part we know is loaded. 0: not a state of ours.
int usableRecordBytes(const unsigned char* data, size_t size, int records) {
  if (records <= 0 || size % static_cast<size_t>(records) != 0) return 0;
  const size_t each = size / static_cast<size_t>(records);
  if (each == static_cast<size_t>(kProgramRecordSize)) return kProgramRecordSize;
  if (each < static_cast<size_t>(kProgramRecordSize) || each % 4 != 0 || each > (size_t{1} << 24)) return 0;
  for (int r = 0; r < records; ++r)
    if (static_cast<int32_t>(getBigEndian32(data + each * static_cast<size_t>(r))) <= kRecordVersion) return 0;
  return kProgramRecordSize;
}

}  // namespace

bool brEQ::setState(const void* data, size_t byteSize, bool isPreset) {
  ProgramsGuard hold(*this, "set chunk");
  bool loaded = false;
  const auto* bytes = static_cast<const unsigned char*>(data);
  const int records = isPreset ? 1 : kNumPrograms;
  if (bytes && usableRecordBytes(bytes, byteSize, records) == kProgramRecordSize) {
    const size_t each = byteSize / static_cast<size_t>(records);
    unsigned char* current = programRecord(curProgram);
    // The host may hand back the store itself: memmove.
    if (isPreset) {
      memmove(current, bytes, kProgramRecordSize);
    } else {
      for (int r = 0; r < records; ++r)
        memmove(programRecord(r), bytes + each * static_cast<size_t>(r), kProgramRecordSize);
    }
    beginBankCrossfade();
    readProgramRecord(current);
    loaded = true;
  }
  resume();
  return loaded;
}

int32_t brEQ::setChunk(void* data, int32_t byteSize, bool isPreset) {
  if (byteSize > 0)
    setState(data, static_cast<size_t>(byteSize), isPreset);
  else
    setState(nullptr, 0, isPreset);
  return 0;
}
