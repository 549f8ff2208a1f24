// The eight program slots and the factory programs.
#include <cstdint>
#include <cstring>

#include "engine/brEQ.h"
#include "engine/brPlugParam.h"
#include "os/brNumeric.h"
#include "os/brString.h"
#include "os/osInitPreset.h"

namespace {

// The rows of kFactory fill this by position, so the field order is part of the table's meaning.
// Numbers are plain values, not normalised: {kPeak, 1300, 5, 4, 0.72f, 3, true, false} is type 1
// at frequency 1300 with gain 5, bandwidth 4, q 0.72 and stack choice 3, on the first channel
// only.
struct FactoryBand {
  int type;
  float frequency, gain, bandwidth, q;
  int stackChoice;
  bool onFirst, onSecond;
};

// addBand writes these numbers unchanged into the band's type parameter, so each has to equal the
// engine's own type number.
enum : int { kMaster = 0, kPeak = 1, kLow1 = 2, kHigh1 = 3, kLow2 = 4, kHigh2 = 5, kNotch = 6, kShelfHigh = 9 };

// `index` is a full parameter index, so an entry can reach a band's parameter as well as a global
// one, as kMasterGain does.
struct FactoryGlobal {
  int index;
  float plain;
};

// Only the first bandCount and globalCount entries are read. The rest of each array is zero-filled
// and would act as real data (a band of type 0, parameter 0 set to 0), so the counts have to
// follow the lists.
struct FactoryProgram {
  const char* name;
  FactoryBand bands[8];
  int bandCount;
  FactoryGlobal globals[6];
  int globalCount;
};

// Band 0 is always the master-gain band; its gain is set through the globals
// list with index bandParamIndex(0, kBandGain).
constexpr int kMasterGain = bandParamIndex(0, kBandGain);

// The position in this table is the program number. The Init row is empty because
// initFactoryProgram takes program 0 from the stored preset. The hum rows notch odd multiples of
// the mains frequency, 50, 150 and on to 750, and fill all eight band entries.
const FactoryProgram kFactory[kNumPrograms] = {
    {"Init", {}, 0, {}, 0},
    {"MS Spread",
     {{kPeak, 1300, 5, 4, 0.72f, 3, true, false},
      {kPeak, 1300, -5, 4, 0.72f, 3, false, true},
      {kHigh1, 100, 0, 1, 0.72f, 1, false, true}},
     3,
     {{kParamViewMode, 1}, {kParamFftRes, 0}, {kParamOversample, 1}, {kParamStereoMode, 1}, {kParamClipType, 1}},
     5},
    {"50Hz Hum Removal",
     {{kNotch, 50, 0, 0.01f, 40, 0, true, true},
      {kNotch, 150, 0, 0.01f, 40, 0, true, true},
      {kNotch, 250, 0, 0.01f, 40, 0, true, true},
      {kNotch, 350, 0, 0.01f, 40, 0, true, true},
      {kNotch, 450, 0, 0.01f, 40, 0, true, true},
      {kNotch, 550, 0, 0.01f, 40, 0, true, true},
      {kNotch, 650, 0, 0.01f, 40, 0, true, true},
      {kNotch, 750, 0, 0.01f, 40, 0, true, true}},
     8,
     {{kParamOversample, 0}},
     1},
    {"60Hz Hum Removal",
     {{kNotch, 60, 0, 0.01f, 40, 0, true, true},
      {kNotch, 180, 0, 0.01f, 40, 0, true, true},
      {kNotch, 300, 0, 0.01f, 40, 0, true, true},
      {kNotch, 420, 0, 0.01f, 40, 0, true, true},
      {kNotch, 540, 0, 0.01f, 40, 0, true, true},
      {kNotch, 660, 0, 0.01f, 40, 0, true, true},
      {kNotch, 780, 0, 0.01f, 40, 0, true, true},
      {kNotch, 900, 0, 0.01f, 40, 0, true, true}},
     8,
     {{kParamOversample, 0}},
     1},
    {"C Major Reso",
     {{kPeak, 261.5538f, 40, 0.01f, 0.01f, 2, true, true},
      {kPeak, 329.62756f, 40, 0.01f, 0.01f, 2, true, true},
      {kPeak, 391.99542f, 40, 0.01f, 0.01f, 2, true, true},
      {kPeak, 523.25116f, 40, 0.01f, 0.01f, 2, true, true},
      {kLow2, 630, 4, 0.01f, 0.01f, 3, true, true},
      {kHigh2, 220, 4, 0.01f, 0.01f, 3, true, true}},
     6,
     {{kMasterGain, -12}, {kParamFftPosition, 0}, {kParamClipType, 2}},
     3},
    {"Black Penta Reso",
     {{kPeak, 277.18262f, 40, 0.01f, 0.01f, 2, true, true},
      {kPeak, 622.25397f, 40, 0.01f, 0.01f, 2, true, true},
      {kPeak, 369.99442f, 40, 0.01f, 0.01f, 2, true, true},
      {kPeak, 830.6094f, 40, 0.01f, 0.01f, 2, true, true},
      {kPeak, 466.8833f, 40, 0.01f, 0.01f, 2, true, true},
      {kLow2, 900, 4, 0.01f, 0.01f, 3, true, true},
      {kHigh2, 230, 4, 0.01f, 0.01f, 3, true, true}},
     7,
     {{kMasterGain, -15}, {kParamFftPosition, 0}, {kParamClipType, 2}},
     3},
    {"Master EQ",
     {{kHigh2, 51, 4.5f, 0.01f, 0.01f, 0, true, true},
      {kPeak, 180, -2, 1.3f, 0.01f, 0, true, true},
      {kShelfHigh, 6200, 2.5f, 0.01f, 0.71f, 3, true, true}},
     3,
     {{kParamOversample, 2}, {kParamClipType, 3}, {kParamFftRes, 2}, {kParamViewMode, 1}, {kParamFftDecay, 3}},
     5},
    {"96dB Bandpass",
     {{kHigh2, 400, -5, 0.01f, 0.01f, 3, true, true},
      {kHigh2, 266.66666f, 30, 0.01f, 0.01f, 3, true, true},
      {kLow2, 3400, -5, 0.01f, 0.01f, 3, true, true},
      {kLow2, 5100, 30, 0.01f, 0.01f, 3, true, true}},
     4,
     {{kParamOversample, 0}, {kMasterGain, -2.5f}},
     2},
};

// The length of the UTF-8 character at s (of at most `left` bytes) when it
// is whole and printable, otherwise 0. Printable: no control character of
// either range, no overlong or surrogate form.
size_t printableCharacter(const unsigned char* s, size_t left) {
  const unsigned char c = s[0];
  if (c >= 0x20 && c < 0x7f) return 1;
  size_t n = 0;
  uint32_t code = 0;
  // 0xc0 and 0xc1 are left out because they could only begin overlong forms; stray continuation
  // bytes and leads above 0xf4 end in the final branch too.
  if (c >= 0xc2 && c <= 0xdf) {
    n = 2;
    code = c & 0x1fu;
  } else if (c >= 0xe0 && c <= 0xef) {
    n = 3;
    code = c & 0x0fu;
  } else if (c >= 0xf0 && c <= 0xf4) {
    n = 4;
    code = c & 0x07u;
  } else {
    return 0;
  }
  // Tested before the loop so that no byte past `left` is read.
  if (n > left) return 0;
  // Each continuation byte adds six bits: for e2 82 ac the code goes from 0x2 to 0x82 to 0x20ac.
  for (size_t i = 1; i < n; ++i) {
    if ((s[i] & 0xc0) != 0x80) return 0;
    code = (code << 6) | (s[i] & 0x3fu);
  }
  // Indexed by the length n: e0 80 80 decodes to 0, below 0x800, and is refused as overlong. The
  // upper limit matters for lead f4, whose continuation bytes can reach beyond 0x10ffff.
  const uint32_t smallest[] = {0, 0, 0x80, 0x800, 0x10000};
  if (code < smallest[n] || code > 0x10ffff || (code >= 0xd800 && code <= 0xdfff)) return 0;
  if (code < 0xa0) return 0;  // the second control range
  return n;
}

// A program name as it may be shown: the printable characters of at most
// `length` bytes of `from`, cut to kProgramNameMax bytes between characters.
void printableName(const char* from, size_t length, char* to) {
  const auto* s = reinterpret_cast<const unsigned char*>(from);
  size_t out = 0;
  for (size_t i = 0; i < length && s[i];) {
    const size_t n = printableCharacter(s + i, length - i);
    if (n == 0) {
      ++i;  // a byte of no printable character: dropped
      continue;
    }
    // Ends the name instead of skipping, so a shorter character further on is not pulled forward
    // into the gap.
    if (out + n > kProgramNameMax) break;
    for (size_t k = 0; k < n; ++k) to[out++] = static_cast<char>(s[i + k]);
    i += n;
  }
  // `out` is at most kProgramNameMax here, so `to` needs room for kProgramNameMax + 1 bytes.
  to[out] = 0;
}

}  // namespace

brEQ::ProgramsGuard::ProgramsGuard(brEQ& eq, const char* label) : eq(eq), label(label) { eq.programsLock.lock(label); }

brEQ::ProgramsGuard::~ProgramsGuard() {
  // Unlocking comes first, so the latency is reported after this guard has given up its hold.
  eq.programsLock.unlock(label);
  // A latency change made meanwhile was kept from the host until now.
  eq.reportLatencyChange();
}

void brEQ::setProgram(int32_t program) {
  if (program < 0 || program >= kNumPrograms) return;
  ProgramsGuard hold(*this, "set program");
  // The live settings go into the old slot while curProgram still names it; after the assignment
  // they would overwrite the program being chosen.
  writeProgramRecord(programRecord(curProgram));
  curProgram = program;
  beginBankCrossfade();
  readProgramRecord(programRecord(program));
  resume();
}

int brEQ::getCompareSide() {
  ProgramsGuard hold(*this, "get compare side");
  return compareSide;
}

// Loads `record` as the live settings and lists the parameters that differ. The callers hold the
// programs lock, and `changed` needs room for kNumParams entries.
int brEQ::takeCompareRecord(const unsigned char* record, int32_t* changed) {
  unsigned char heard[kProgramRecordSize];
  unsigned char taken[kProgramRecordSize];
  writeProgramRecord(heard);
  memcpy(taken, record, kProgramRecordSize);
  const int offset = kProgramRecordHeaderSize;
  // The parameters from kParamLevelMin to kParamEditorOpen belong to neither side: their live
  // values replace the record's, so a switch leaves them alone and does not list them. Parameter i
  // sits 4 * i bytes after the header.
  for (int i = kParamLevelMin; i <= kParamEditorOpen; ++i) memcpy(taken + offset + 4 * i, heard + offset + 4 * i, 4);
  int n = 0;
  for (int i = 0; i < kNumParams; ++i)
    if (memcmp(taken + offset + 4 * i, heard + offset + 4 * i, 4) != 0 && params[i]) changed[n++] = i;
  // The header counts as well: when it alone differs, the record is still loaded although 0 is
  // returned.
  if (n == 0 && memcmp(taken, heard, offset) == 0) return 0;
  // Every band may change at once: the whole bank cross-fades, as for a program.
  beginBankCrossfade();
  readProgramRecord(taken);
  resume();
  return n;
}

int brEQ::switchCompareSide(int32_t* changed) {
  ProgramsGuard hold(*this, "switch compare side");
  unsigned char heard[kProgramRecordSize];
  writeProgramRecord(heard);
  // On the first switch there is no other side yet, so nothing is loaded and both sides start out
  // equal.
  const int n = compareOtherKept ? takeCompareRecord(compareOther, changed) : 0;
  // Stored only now, because takeCompareRecord has just read the other side from this same buffer.
  // `heard` was filled before that call, which replaces the live settings.
  memcpy(compareOther, heard, kProgramRecordSize);
  compareOtherKept = true;
  compareSide = 1 - compareSide;
  return n;
}

int brEQ::copyCompareSide(int from, int32_t* changed) {
  if (from != 0 && from != 1) return 0;
  ProgramsGuard hold(*this, "copy compare side");
  // Copying from the heard side only fills the buffer, so no parameter changes. A side that was
  // never kept counts as equal to the heard one and is handled the same way.
  if (from == compareSide || !compareOtherKept) {
    writeProgramRecord(compareOther);
    compareOtherKept = true;
    return 0;
  }
  return takeCompareRecord(compareOther, changed);
}

int32_t brEQ::getProgram() {
  ProgramsGuard hold(*this, "get program");
  return curProgram;
}

void brEQ::setProgramName(char* name) {
  if (!name) return;
  ProgramsGuard hold(*this, "set program name");
  // Names come from hosts and from records of any origin: only printable
  // text is kept.
  memset(programName, 0, sizeof programName);
  printableName(name, strnlen(name, 256), programName);
  unsigned char* record = programRecord(curProgram);
  // The record's name field is 32 bytes from offset 16; clearing it first leaves no tail of a
  // longer old name.
  memset(record + 16, 0, 32);
  memcpy(record + 16, programName, strlen(programName));
}

void brEQ::getProgramName(char* name) {
  // The name is copied under the lock and handed out after it is released.
  char copy[kProgramNameMax + 1];
  {
    ProgramsGuard hold(*this, "get program name");
    memcpy(copy, programName, sizeof copy);
  }
  copy[kProgramNameMax] = 0;
  brCopyText(name, copy, kProgramNameMax + 1);
}

bool brEQ::getProgramNameIndexed(int32_t /*category*/, int32_t index, char* text) {
  if (index < 0 || index >= kNumPrograms) return false;
  char name[kProgramNameMax + 1] = {};
  {
    // A slot loaded from a bank holds the name as the bank had it.
    ProgramsGuard hold(*this, "get program name indexed");
    // The length limit ends the read even when the name field has no terminator.
    printableName(reinterpret_cast<const char*>(programRecord(index) + 16), kProgramNameMax, name);
  }
  brCopyText(text, name, kProgramNameMax + 1);
  return true;
}

void brEQ::addBand(int type, bool bypass, float frequency, float gain, float bandwidth, float q, int stackChoice,
                   bool onFirst, bool onSecond) {
  // The current count is the index of the next free band: with a count of 3 the values go to band
  // 3 and the count becomes 4. When the bands are used up, nothing is written.
  const int b = brTruncate(params[kParamFilterCount]->getPlainValue());
  if (b < 0 || b >= kNumBands) return;
  params[bandParamIndex(b, kBandType)]->setPlainValue(static_cast<float>(type));
  params[bandParamIndex(b, kBandBypass)]->setPlainValue(bypass ? 1.0f : 0.0f);
  params[bandParamIndex(b, kBandFrequency)]->setPlainValue(frequency);
  params[bandParamIndex(b, kBandGain)]->setPlainValue(gain);
  params[bandParamIndex(b, kBandBandwidth)]->setPlainValue(bandwidth);
  params[bandParamIndex(b, kBandQ)]->setPlainValue(q);
  params[bandParamIndex(b, kBandStack)]->setPlainValue(static_cast<float>(stackChoice));
  params[bandParamIndex(b, kBandOnCh1)]->setPlainValue(onFirst ? 1.0f : 0.0f);
  params[bandParamIndex(b, kBandOnCh2)]->setPlainValue(onSecond ? 1.0f : 0.0f);
  // Raised last, so the band has its values before it counts as in use.
  params[kParamFilterCount]->setPlainValue(static_cast<float>(b + 1));
}

void brEQ::initFactoryProgram(int program, bool resumeAfter) {
  // Defaults come first because the factory rows list only what they set, and addBand appends from
  // the count it finds. A program number out of range gets the defaults alone.
  for (brPlugParam* p : params)
    if (p) p->resetToDefault();

  if (program >= 0 && program < kNumPrograms) {
    const FactoryProgram& f = kFactory[program];
    char name[32];
    strncpy(name, f.name, sizeof name - 1);
    name[sizeof name - 1] = 0;
    // This writes into the record of curProgram, which is not changed to `program` here.
    setProgramName(name);
    if (program == 0) {
      unsigned char record[kProgramRecordSize];
      // A preset of another size is ignored and the defaults stay.
      if (loadInitPreset(record, kProgramRecordSize) == kProgramRecordSize) readProgramRecord(record);
    }
    for (int i = 0; i < f.bandCount; ++i) {
      const FactoryBand& b = f.bands[i];
      addBand(b.type, false, b.frequency, b.gain, b.bandwidth, b.q, b.stackChoice, b.onFirst, b.onSecond);
    }
    // Set after the bands, so a global entry wins over a value that addBand wrote to the same
    // parameter.
    for (int i = 0; i < f.globalCount; ++i) params[f.globals[i].index]->setPlainValue(f.globals[i].plain);
  }
  if (resumeAfter) resume();
}
