// Preset and bank chunks: round trips, older record versions, and what a
// host may hand over instead of a chunk.
#include <cfloat>
#include <climits>
#include <random>

#include "stateFixture.h"

namespace {

using ChunkTest = FreshConfig;

// Makes a state far from the defaults: bands, globals, a name.
void editAway(Instance& a) {
  a.setPlain(kParamOversample, 2);
  a.setPlain(kParamFftRes, 3);
  a.setPlain(kParamStereoMode, 1);
  a.setPlain(kParamClipType, 3);
  a.setPlain(kParamLevelMin, -100);
  a.setPlain(kParamFreqMax, 15000);
  a.setBand(1, kBandType, 8);
  a.setBand(1, kBandFrequency, 123.5f);
  a.setBand(1, kBandGain, -7.25f);
  a.setBand(1, kBandQ, 3.3f);
  a.setBand(1, kBandBandwidth, 0.4f);
  a.setBand(1, kBandStack, 2);
  a.setBand(1, kBandOnCh2, 0);
  a.setBand(2, kBandType, 5);
  a.setBand(2, kBandBypass, 1);
  // Three filters take in bands 0 to 2, so both edited bands count; band 0 is left as it was.
  a.setPlain(kParamFilterCount, 3);
  // Ten characters, a length the name padding check in the preset test counts on.
  a.rename("Round Trip");
}

// Takes the source first and the restored instance second: the tolerance is scaled by the source's
// value.
void expectSameState(Instance& a, Instance& b) {
  for (int i = 0; i < kNumParams; ++i) {
    float x = a.plain(i), y = b.plain(i);
    // The relative part covers float rounding on large values, the absolute part those at or near
    // zero: 15000 Hz may be off by about 0.015, a value of 0 by 0.000001.
    EXPECT_NEAR(y, x, std::fabs(x) * 1e-6f + 1e-6f) << "parameter " << i;
  }
  EXPECT_EQ(b.programName(), a.programName());
}

}  // namespace

TEST_F(ChunkTest, PresetRoundTripKeepsValuesAndName) {
  Instance a;
  editAway(a);
  bytes preset = a.chunk(true);
  // Written as a number on purpose: saved presets have this size, so a changed record layout must
  // fail here even if saving and loading still agree with each other.
  ASSERT_EQ(preset.size(), 2672u);
  Record r(preset);
  EXPECT_EQ(r.version(), 3);
  for (int i = 4; i < 16; ++i) EXPECT_EQ(preset[i], 0) << "reserved byte " << i;
  // Reading it as a C string also needs the terminator; the loop below then wants zeros from byte
  // 26 to byte 47, so no remains of an older, longer name get saved.
  EXPECT_EQ(std::string(reinterpret_cast<char*>(preset.data() + 16)), "Round Trip");
  for (int i = 16 + 10; i < 48; ++i) EXPECT_EQ(preset[i], 0) << "name padding " << i;
  EXPECT_FLOAT_EQ(r.value(bandParamIndex(1, kBandFrequency)), 123.5f);
  EXPECT_EQ(r.value(bandParamIndex(0, kBandEmpty)), 0.0f);  // empty slot

  // A new instance, so that a value the chunk did not carry would show up as a default.
  Instance b;
  b.load(preset, true);
  expectSameState(a, b);
  EXPECT_EQ(b.fx->getLiveFilterCount(), 3);   // resume rebuilt the bands
  EXPECT_EQ(b.programName(0), "Round Trip");  // also into the slot's record
  EXPECT_EQ(b.programName(1), "MS Spread");   // other slots untouched
}

TEST_F(ChunkTest, BankRoundTripKeepsEverySlotAndTheCurrentIndex) {
  Instance a;
  // Made in program 0 and then left by the switch to 5, so this edit reaches the bank only if
  // changing programs keeps the values of the program being left.
  a.setBand(0, kBandGain, -3);
  a.fx->setProgram(5);
  editAway(a);  // edits program 5, the live one
  // Program 5 is still the live one here, with no switch after the edits, so saving a bank has to
  // take in the live state as well as the stored slots.
  bytes bank = a.chunk(false);
  ASSERT_EQ(bank.size(), 21376u);
  // Eight records of 2672 bytes follow each other without a bank header, so slot 5 covers bytes
  // 13360 to 16031.
  EXPECT_EQ(Record(bytes(bank.begin() + 5 * 2672, bank.begin() + 6 * 2672)).value(kParamOversample), 2.0f);

  Instance b;
  b.load(bank, false);
  EXPECT_EQ(b.fx->getCurrentProgram(), 0);  // the index is the host's business
  EXPECT_NEAR(b.plain(bandParamIndex(0, kBandGain)), -3, 1e-5);
  for (int p = 0; p < kNumPrograms; ++p) EXPECT_EQ(b.programName(p), a.programName(p)) << p;
  // Only now does slot 5 become live in the second instance, which shows that its record was
  // loaded with all values and not just its name.
  b.fx->setProgram(5);
  expectSameState(a, b);
}

TEST_F(ChunkTest, OlderAndNewerVersionsMigrate) {
  Instance fresh;
  const Record base(fresh.chunk(true));  // defaults
  const float freqMinDefault = fresh.plain(kParamFreqMin), freqMaxDefault = fresh.plain(kParamFreqMax);
  // The pairs hold a parameter index and a plain value. As the cases use them, 4 is Filter View, 6
  // FFT Res, 9 Stereo Mode, 10 and 11 the lower and upper level, 12 and 13 the frequency range.
  struct Case {
    const char* what;
    int32_t version;
    std::vector<std::pair<int, float>> stored;
    std::vector<std::pair<int, float>> expected;
  };
  // Before version 3, index 10 held one level, and the range is laid around it: 10, 20 or 40 dB to
  // each side for Filter View 0, 1 or 2. A level of -40 with view 1 gives -60 to -20. The old
  // level is first held to -120..30, so 1e30 with view 1 becomes 30 and gives 10 to 50. NaN counts
  // as -80, which gives -100 to -60. The ends themselves are not limited, hence 40 from level 0
  // with view 2.
  const Case cases[] = {
      {"v2: FFT Res one down, level range from the old level and Filter View",
       2,
       {{6, 2}, {4, 1}, {10, -40}, {11, 5}, {12, 1000}, {13, 2000}},
       {{6, 1}, {4, 1}, {10, -60}, {11, -20}, {12, freqMinDefault}, {13, freqMaxDefault}}},
      {"v2: the derived range is not clamped", 2, {{4, 2}, {10, 0}}, {{10, -40}, {11, 40}}},
      {"v2: 10 dB view", 2, {{4, 0}, {10, -100}}, {{4, 0}, {10, -110}, {11, -90}}},
      {"v2: Filter View beyond its choices", 2, {{4, 7}, {10, -50}}, {{4, 2}, {10, -90}, {11, -10}}},
      {"v2: Filter View below its choices", 2, {{4, -3}, {10, -50}}, {{4, 0}, {10, -60}, {11, -40}}},
      {"v2: FFT Res 0 stays 0", 2, {{6, 0}}, {{6, 0}}},
      {"v2: a damaged old level counts as the default", 2, {{4, 1}, {10, std::nanf("")}}, {{10, -100}, {11, -60}}},
      {"v2: a damaged Filter View counts as the default",
       2,
       {{4, std::nanf("")}, {10, -40}, {6, std::nanf("")}},
       {{4, 2}, {10, -80}, {11, 0}, {6, 1}}},
      {"v2: a huge old level is held to its range", 2, {{4, 1}, {10, 1e30f}}, {{10, 10}, {11, 50}}},
      {"v2: -inf old level", 2, {{4, 0}, {10, -INFINITY}}, {{10, -130}, {11, -110}}},
      {"v2: Stereo Mode is kept", 2, {{9, 1}}, {{9, 1}}},
      {"v1: any stereo mode but L-R becomes Mono", 1, {{9, 1}, {4, 1}, {10, -40}}, {{9, 2}, {10, -60}, {11, -20}}},
      {"v1: L-R stays", 1, {{9, 0}}, {{9, 0}}},
      {"v0: as v1", 0, {{9, 2}, {6, 3}}, {{9, 2}, {6, 2}}},
      {"v-1: as v1", -1, {{9, 1}}, {{9, 2}}},
      {"v3: loaded as stored",
       3,
       {{6, 2}, {4, 1}, {10, -40}, {11, -20}, {12, 100}, {13, 5000}, {9, 1}},
       {{6, 2}, {4, 1}, {10, -40}, {11, -20}, {12, 100}, {13, 5000}, {9, 1}}},
      {"v5: loaded as v3", 5, {{6, 2}, {10, -40}, {11, -20}, {9, 1}}, {{6, 2}, {10, -40}, {11, -20}, {9, 1}}},
      {"v2^31-1: loaded as v3", INT_MAX, {{6, 3}, {12, 100}}, {{6, 3}, {12, 100}}},
  };
  for (const Case& c : cases) {
    // Values a case does not list keep the defaults from the base record, but they pass through
    // the same migration, since only the version word tells the loader how to read them.
    Record r = base;
    r.version(c.version);
    for (auto [index, v] : c.stored) r.value(index, v);
    Instance b;
    b.load(r.data, true);
    for (auto [index, v] : c.expected)
      EXPECT_NEAR(b.plain(index), v, std::fabs(v) * 1e-5 + 1e-4) << c.what << ", parameter " << index;
    // Plain values can look right while a NaN or infinity has already got into the filters, so
    // some audio is run as well.
    EXPECT_TRUE(b.processesFiniteAudio()) << c.what;
  }
}

TEST_F(ChunkTest, ChunksOfAnyOtherSizeLoadNothingButResume) {
  Instance a;
  const bytes record = a.chunk(true);
  Record other(record);
  // Settings unlike the fresh instance's, so that even a partly read record would be noticed
  // below.
  other.value(kParamOversample, 2).nameBytes("Should Not Load");
  const bytes big = bankOf(std::vector<Record>(8, other));
  struct Case {
    size_t size;
    bool preset;
  };
  // Besides sizes that are off by one, this has the right size for the other kind of chunk (21376
  // as a preset, 2672 as a bank) and a bank of just two records (5344).
  const Case cases[] = {{0, true},  {1, true},     {2671, true},   {2673, true},   {21376, true},
                        {0, false}, {2672, false}, {21375, false}, {21377, false}, {5344, false}};
  for (const Case& c : cases) {
    bytes data(big.begin(), big.begin() + std::min(c.size, big.size()));
    // Pads the one case that is longer than a real bank, so the buffer really has as many bytes as
    // the call says.
    data.resize(c.size, 0);
    // A value written behind the dispatch's back: only resume makes it live.
    a.fx->getParam(kParamFilterCount)->setPlainValue(4);
    // Confirms that the write above has not gone live yet; otherwise the 4 expected after the call
    // would prove nothing.
    ASSERT_EQ(a.fx->getLiveFilterCount(), 1);
    a.fx->setChunk(data.empty() ? nullptr : data.data(), static_cast<VstInt32>(c.size), c.preset);
    EXPECT_EQ(a.fx->getLiveFilterCount(), 4) << c.size << (c.preset ? " preset" : " bank");
    EXPECT_EQ(a.plain(kParamOversample), 0) << c.size;
    EXPECT_EQ(a.programName(), "Init") << c.size;
    // Goes through the normal path and takes effect at once, so the next case starts from one live
    // filter again.
    a.setPlain(kParamFilterCount, 1);
  }
  a.fx->setChunk(nullptr, 2672, true);  // no data at the right size
  EXPECT_EQ(a.programName(), "Init");
}

TEST_F(ChunkTest, NamesAndOutOfRangeValuesInRecords) {
  Instance fresh;
  const Record base(fresh.chunk(true));
  const int freq = bandParamIndex(0, kBandFrequency);
  struct Case {
    const char* what;
    std::string name;
    float frequency;
    std::string expectedName;
    float expectedFrequency;
  };
  // Names are held to 28 bytes, not characters, and never cut inside one: 27 letters plus a
  // two-byte character make 29 bytes, so the whole character goes and 27 remain. Stray or
  // unfinished UTF-8 bytes are dropped while the spaces around them stay, which leaves two spaces
  // before "ok". An escape sequence loses only its control byte, so "[2J" is kept as text.
  const Case cases[] = {
      {"30 characters", std::string(30, 'x'), 2000, std::string(28, 'x'), 2000},
      {"32 without terminator", std::string(32, 'y'), 2000, std::string(28, 'y'), 2000},
      // Kept for a higher rate the host may set later; the filter limits it.
      {"100 kHz", "Hot", 100000, "Hot", 100000},
      {"below the range", "Cold", 1, "Cold", 20},
      // Damage in the name: only printable text is kept.
      {"control characters", "Ab\x01\x1b[2Jc\x7f\t", 2000, "Ab[2Jc", 2000},
      {"broken UTF-8", "Caf\xc3\xa9 \xff\xfe\xc3 ok \xe2\x82", 2000, "Caf\xc3\xa9  ok ", 2000},
      {"second control range",
       "A\xc2\x85"
       "B",
       2000, "AB", 2000},
      {"a character cut at 28 bytes", std::string(27, 'z') + "\xc3\xa9", 2000, std::string(27, 'z'), 2000},
  };
  for (const Case& c : cases) {
    Record r = base;
    r.nameBytes(c.name).value(freq, c.frequency);
    Instance b;
    b.load(r.data, true);
    // The live name and the one in slot 0 are read separately, because loading a preset has to
    // clean both.
    EXPECT_EQ(b.programName(), c.expectedName) << c.what;
    EXPECT_EQ(b.programName(0), c.expectedName) << c.what;
    EXPECT_NEAR(b.plain(freq), c.expectedFrequency, c.expectedFrequency * 1e-5) << c.what;
    EXPECT_LE(b.value(freq), 1.0f) << c.what;  // the host's view stays inside 0..1
  }
}

// Records no version of the plug-in wrote: every one loads, every value ends
// inside its range (NaN as the parameter's default), and the instance keeps
// producing finite audio, also after switching through a bank of them.
TEST_F(ChunkTest, DamagedRecordsLoadSafely) {
  Instance fresh;
  const Record base(fresh.chunk(true));
  // Normalized defaults, as getValue() returns them. Indexes without a parameter stay 0 here and
  // are skipped when comparing.
  std::vector<float> defaults(kNumParams);
  for (int i = 0; i < kNumParams; ++i)
    if (fresh.fx->getParam(i)) defaults[i] = fresh.fx->getParam(i)->getDefaultValue();

  // A fixed seed gives the same bytes on every run, so a failure can be repeated. Both random
  // records draw from this one generator and therefore differ.
  std::mt19937 random(2024);
  // Overwrites the whole record, version word and name included, so the migration path taken is
  // random too. The record is passed by value and the base stays intact.
  auto randomBytes = [&](Record r) {
    for (auto& b : r.data) b = static_cast<unsigned char>(random());
    return r;
  };
  // Odd indexes get the first value, even ones the second.
  auto everyOther = [](Record r, float a, float b) {
    for (int i = 0; i < kNumParams; ++i) r.value(i, i % 2 ? a : b);
    return r;
  };
  const float nan = std::nanf(""), inf = INFINITY;
  struct Case {
    const char* what;
    Record record;
    bool allNaN;  // every value NaN: all parameters at their defaults
  };
  // The setters change the record they are called on, so each case that uses them starts from its
  // own copy of the base.
  std::vector<Case> cases = {
      {"NaN everywhere", Record(base).allValues(nan), true},
      {"NaN everywhere, version 2", Record(base).version(2).allValues(nan), true},
      {"NaN everywhere, version 0", Record(base).version(0).allValues(nan), true},
      {"+inf everywhere", Record(base).allValues(inf), false},
      {"-inf everywhere", Record(base).allValues(-inf), false},
      {"+inf everywhere, version 1", Record(base).version(1).allValues(inf), false},
      {"-inf everywhere, version 2", Record(base).version(2).allValues(-inf), false},
      {"FLT_MAX everywhere", Record(base).allValues(FLT_MAX), false},
      {"-FLT_MAX everywhere, version 2", Record(base).version(2).allValues(-FLT_MAX), false},
      {"huge level, version 2", Record(base).version(2).value(10, 1e30f).value(4, 1), false},
      {"denormals", Record(base).allValues(1e-42f), false},
      {"mixed inf and NaN", everyOther(base, inf, nan), false},
      {"version -1", Record(base).version(-1), false},
      {"version 2^31-1", Record(base).version(INT_MAX), false},
      {"version -2^31", Record(base).version(INT_MIN), false},
      {"name without terminator", Record(base).nameBytes(std::string(32, '\xff')), false},
      {"all bytes 0xff",
       [] {
         // Four 0xff bytes read as a float are NaN, so this counts as an all-NaN record; read as
         // the version they are -1, which sends it through the oldest migration.
         Record r;
         std::fill(r.data.begin(), r.data.end(), 0xff);
         return r;
       }(),
       true},
      {"all bytes zero", Record(), false},
      {"random bytes 1", randomBytes(base), false},
      {"random bytes 2", randomBytes(base), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Instance b;
    // Something for NaN to replace.
    b.setPlain(kParamFilterCount, 5);
    b.setPlain(kParamFreqMin, 1000);
    b.setPlain(kParamLevelMax, -10);
    b.load(c.record.data, true);
    for (int i = 0; i < kNumParams; ++i) {
      brPlugParam* p = b.fx->getParam(i);
      // Not every index has a parameter behind it.
      if (!p) continue;
      const float v = p->getValue();
      // The two level ends get more room because the range derived from an old record is not
      // limited and may stand up to 40 dB beyond the held level.
      const float slack = (i == kParamLevelMin || i == kParamLevelMax) ? 0.27f : 1e-6f;
      ASSERT_TRUE(std::isfinite(v) && v >= -slack && v <= 1 + slack) << "parameter " << i << " = " << v;
      // The level ends are left out since an old record does not give them their own defaults: NaN
      // in both level and view counts as -80 with 40 dB to each side, so -120 to -40.
      if (c.allNaN && i != kParamLevelMin && i != kParamLevelMax) {
        ASSERT_NEAR(v, defaults[i], 1e-6) << "parameter " << i;
      }
    }
    EXPECT_LE(b.programName().size(), 28u);
    EXPECT_TRUE(b.processesFiniteAudio());

    // The same damage in all eight slots, visited one by one.
    b.load(bankOf(std::vector<Record>(8, c.record)), false);
    // Reads the names before any slot is switched to, so they must be clean without their records
    // ever having been live.
    for (int p = 0; p < kNumPrograms; ++p) {
      char name[64];
      ASSERT_TRUE(b.fx->getProgramNameIndexed(0, p, name));
      // The cast matters where char is signed: a UTF-8 byte such as 0xc3 would be negative and
      // pass for a control character.
      for (const char* ch = name; *ch; ++ch)
        EXPECT_FALSE(static_cast<unsigned char>(*ch) < 0x20 || *ch == 0x7f) << "slot " << p;
    }
    // Program 0 is current after the load, so going down from 7 makes every step a real change
    // that brings the next damaged record live.
    for (int p = 7; p >= 0; --p) {
      b.fx->setProgram(p);
      char name[64];
      ASSERT_TRUE(b.fx->getProgramNameIndexed(0, p, name));
      EXPECT_LE(strlen(name), 28u);
    }
    EXPECT_TRUE(b.processesFiniteAudio());
    // And the instance still saves and restores a sound state.
    bytes again = b.chunk(true);
    // Loading its saved state into a new instance shows whether any damage was written back out.
    Instance d;
    d.load(again, true);
    EXPECT_TRUE(d.processesFiniteAudio());
  }
}

// A newer version may append to the record: what this version knows of it
// loads, as a record of our size would; anything else of another size stays
// refused (the size alone never decides where values are read from).
TEST_F(ChunkTest, LongerRecordsOfANewerVersionLoadWhatTheyKnow) {
  Instance a;
  Record newer(a.chunk(true));
  // Version 4 is the first above the one this plug-in writes; a longer record is accepted only
  // from there on.
  newer.version(4).value(kParamOversample, 2).value(bandParamIndex(0, kBandGain), -6).nameBytes("Newer");
  struct Case {
    const char* what;
    size_t extra;
    int32_t version;
    bool preset;
    bool loads;
  };
  // The extra bytes must make whole four-byte values, so 3 is refused even at version 4. The last
  // case has a single old record in an otherwise newer bank, and the whole bank is refused.
  const Case cases[] = {
      {"preset with 16 more bytes", 16, 4, true, true},
      {"bank of records with 8 more bytes each", 8, 4, false, true},
      {"preset of a version that knows no longer record", 16, 3, true, false},
      {"preset longer by a part of a value", 3, 4, true, false},
      {"bank of records with 8 more bytes, one of them version 3", 8, 3, false, false},
  };
  for (const Case& c : cases) {
    Instance b;
    bytes one = newer.data;
    // The filler would read as a float of about 3.4e38, so taking it for a known value could not
    // go unnoticed. With 8 more bytes the second record of a bank starts at 2680, not 2672.
    one.resize(kProgramRecordSize + c.extra, 0x7f);
    bytes data;
    for (int r = 0; r < (c.preset ? 1 : kNumPrograms); ++r) {
      bytes copy = one;
      // Only the last record gets the case's version; the others stay at 4. Program 0 must still
      // keep its defaults when that is 3, so all versions have to be checked before anything is
      // loaded.
      if (!c.preset && r == kNumPrograms - 1) Record::putWord(copy.data(), static_cast<uint32_t>(c.version));
      if (c.preset) Record::putWord(copy.data(), static_cast<uint32_t>(c.version));
      data.insert(data.end(), copy.begin(), copy.end());
    }
    b.load(data, c.preset);
    EXPECT_EQ(b.plain(kParamOversample), c.loads ? 2 : 0) << c.what;
    EXPECT_EQ(b.plain(bandParamIndex(0, kBandGain)), c.loads ? -6 : 0) << c.what;
    EXPECT_EQ(b.programName(), c.loads ? "Newer" : "Init") << c.what;
    // The same data goes in once more through setState(), whose result must agree with what the
    // load above did.
    EXPECT_TRUE(b.fx->setState(data.data(), data.size(), c.preset) == c.loads) << c.what;
  }
}
