// The eight program slots and the factory programs.
#include "stateFixture.h"
#include "tools/hostPlugin.h"

namespace {

using ProgramTest = FreshConfig;

// Band type choices as the plain numbers the type parameter holds; only the types used by the
// table below are listed. They are compared as floats with the state of an instance, so a value
// here must match the parameter's own choice number.
enum : int {
  kMasterGain = 0,
  kPeaking = 1,
  kHighpass1P = 3,
  kLowpass2P = 4,
  kHighpass2P = 5,
  kBandreject = 6,
  kHighShelf = 9
};

// One expected band in plain units, not normalised ones. The table fills it by position, so
// changing the order of the fields silently changes the meaning of its rows.
struct Band {
  int type;
  float frequency, gain, bandwidth, q;
  int stack;  // the displayed choice minus one: 1x is 0
  bool first, second;
};

// What a factory program sets on top of the defaults. Anything not named here is expected to keep
// its default value.
struct Program {
  const char* name;
  std::vector<Band> bands;                     // after the master-gain band
  std::vector<std::pair<int, float>> globals;  // plain values; band 0 gain as index 19
  float masterGain;
};

// Eight narrow notches spaced by step from base. With 50 and 100 they fall on 50, 150, 250 up to
// 750 Hz, the odd multiples of the mains frequency; with 60 and 120 they run from 60 to 900 Hz.
std::vector<Band> humBands(float base, float step) {
  std::vector<Band> bands;
  for (int i = 0; i < 8; ++i) bands.push_back({kBandreject, base + step * i, 0, 0.01f, 40, 0, true, true});
  return bands;
}

// The factory programs as the product defines them; frequencies with
// decimals are the single-precision numbers.
const std::vector<Program>& factoryPrograms() {
  // The position in this list is the slot number, and the test below indexes it up to
  // kNumPrograms, so the order matters and each slot needs an entry.
  static const std::vector<Program> programs = {
      {"Init", {}, {}, 0},
      {"MS Spread",
       {{kPeaking, 1300, 5, 4, 0.72f, 3, true, false},
        {kPeaking, 1300, -5, 4, 0.72f, 3, false, true},
        {kHighpass1P, 100, 0, 1, 0.72f, 1, false, true}},
       {{kParamViewMode, 1}, {kParamFftRes, 0}, {kParamOversample, 1}, {kParamStereoMode, 1}, {kParamClipType, 1}},
       0},
      {"50Hz Hum Removal", humBands(50, 100), {{kParamOversample, 0}}, 0},
      {"60Hz Hum Removal", humBands(60, 120), {{kParamOversample, 0}}, 0},
      {"C Major Reso",
       {{kPeaking, 261.5538f, 40, 0.01f, 0.01f, 2, true, true},
        {kPeaking, 329.62756f, 40, 0.01f, 0.01f, 2, true, true},
        {kPeaking, 391.99542f, 40, 0.01f, 0.01f, 2, true, true},
        {kPeaking, 523.25116f, 40, 0.01f, 0.01f, 2, true, true},
        {kLowpass2P, 630, 4, 0.01f, 0.01f, 3, true, true},
        {kHighpass2P, 220, 4, 0.01f, 0.01f, 3, true, true}},
       {{kParamFftPosition, 0}, {kParamClipType, 2}},
       -12},
      {"Black Penta Reso",
       {{kPeaking, 277.18262f, 40, 0.01f, 0.01f, 2, true, true},
        {kPeaking, 622.25397f, 40, 0.01f, 0.01f, 2, true, true},
        {kPeaking, 369.99442f, 40, 0.01f, 0.01f, 2, true, true},
        {kPeaking, 830.6094f, 40, 0.01f, 0.01f, 2, true, true},
        {kPeaking, 466.8833f, 40, 0.01f, 0.01f, 2, true, true},
        {kLowpass2P, 900, 4, 0.01f, 0.01f, 3, true, true},
        {kHighpass2P, 230, 4, 0.01f, 0.01f, 3, true, true}},
       {{kParamFftPosition, 0}, {kParamClipType, 2}},
       -15},
      {"Master EQ",
       {{kHighpass2P, 51, 4.5f, 0.01f, 0.01f, 0, true, true},
        {kPeaking, 180, -2, 1.3f, 0.01f, 0, true, true},
        {kHighShelf, 6200, 2.5f, 0.01f, 0.71f, 3, true, true}},
       {{kParamOversample, 2}, {kParamClipType, 3}, {kParamFftRes, 2}, {kParamViewMode, 1}, {kParamFftDecay, 3}},
       0},
      {"96dB Bandpass",
       {{kHighpass2P, 400, -5, 0.01f, 0.01f, 3, true, true},
        {kHighpass2P, 266.66666f, 30, 0.01f, 0.01f, 3, true, true},
        {kLowpass2P, 3400, -5, 0.01f, 0.01f, 3, true, true},
        {kLowpass2P, 5100, 30, 0.01f, 0.01f, 3, true, true}},
       {{kParamOversample, 0}},
       -2.5f},
  };
  return programs;
}

}  // namespace

TEST_F(ProgramTest, FactoryProgramsMatchTheirDefinition) {
  Instance fresh;
  // This is the baseline for every program's expected state, so it has to be read before anything
  // is changed.
  const std::vector<float> defaults = fresh.state();  // program 0 without a stored Init
  EXPECT_EQ(defaults[kParamFilterCount], 1);
  EXPECT_EQ(defaults[bandParamIndex(0, kBandType)], kMasterGain);
  EXPECT_EQ(defaults[bandParamIndex(0, kBandGain)], 0);

  const auto& programs = factoryPrograms();
  for (int n = 0; n < kNumPrograms; ++n) {
    const Program& p = programs[n];
    SCOPED_TRACE(p.name);
    EXPECT_EQ(fresh.programName(n), p.name);

    std::vector<float> expected = defaults;
    // Band 0, the master gain, counts as a band: a program with no bands of its own expects 1, a
    // hum program with eight notches 9.
    expected[kParamFilterCount] = static_cast<float>(1 + p.bands.size());
    expected[bandParamIndex(0, kBandGain)] = p.masterGain;
    for (auto [index, plain] : p.globals) expected[index] = plain;
    for (size_t i = 0; i < p.bands.size(); ++i) {
      const Band& b = p.bands[i];
      // Listed bands start at band 1, because band 0 is the master gain.
      const int band = static_cast<int>(i) + 1;
      expected[bandParamIndex(band, kBandType)] = static_cast<float>(b.type);
      expected[bandParamIndex(band, kBandBypass)] = 0;
      expected[bandParamIndex(band, kBandFrequency)] = b.frequency;
      expected[bandParamIndex(band, kBandGain)] = b.gain;
      expected[bandParamIndex(band, kBandBandwidth)] = b.bandwidth;
      expected[bandParamIndex(band, kBandQ)] = b.q;
      expected[bandParamIndex(band, kBandStack)] = static_cast<float>(b.stack);
      expected[bandParamIndex(band, kBandOnCh1)] = b.first ? 1.0f : 0.0f;
      expected[bandParamIndex(band, kBandOnCh2)] = b.second ? 1.0f : 0.0f;
    }

    // A new instance for each program, so nothing can carry over from the one tested before.
    Instance a;
    a.fx->setProgram(n);
    EXPECT_EQ(a.programName(), p.name);
    EXPECT_EQ(a.fx->getLiveFilterCount(), 1 + static_cast<int>(p.bands.size()));
    const std::vector<float> state = a.state();
    // Every parameter is compared, including bands the program does not use, so a stray value left
    // in an unused band fails too.
    for (int i = 0; i < kNumParams; ++i) EXPECT_FLOAT_EQ(state[i], expected[i]) << "parameter " << i;
  }
}

TEST_F(ProgramTest, EditsStayWithTheirSlot) {
  Instance a;
  // The untouched frequency is read from a separate instance that is gone before the edits begin.
  // Band 4 is the fourth notch: 50 + 3 * 100 = 350 Hz.
  const float factory3 = [&] {
    Instance b;
    b.fx->setProgram(3);
    return b.plain(bandParamIndex(4, kBandFrequency));
  }();
  a.setBand(0, kBandGain, 6.5f);
  a.fx->setProgram(3);
  EXPECT_EQ(a.plain(bandParamIndex(0, kBandGain)), 0);  // program 3's own master gain
  EXPECT_FLOAT_EQ(a.plain(bandParamIndex(4, kBandFrequency)), factory3);
  a.setBand(4, kBandFrequency, 999);
  a.rename("Hum, edited");
  // Going back and forth shows that both slots keep their edits: slot 0 its gain, slot 3 its
  // frequency and name.
  a.fx->setProgram(0);
  EXPECT_NEAR(a.plain(bandParamIndex(0, kBandGain)), 6.5f, 1e-5);
  EXPECT_EQ(a.programName(), "Init");
  a.fx->setProgram(3);
  EXPECT_NEAR(a.plain(bandParamIndex(4, kBandFrequency)), 999, 1e-2);
  EXPECT_EQ(a.programName(), "Hum, edited");
  EXPECT_EQ(a.fx->getLiveFilterCount(), 9);
}

TEST_F(ProgramTest, NumbersOutsideTheEightChangeNothing) {
  Instance a;
  // An edited slot other than 0 is current, so falling back to program 0 or reloading the factory
  // values would both show up in the comparison.
  a.fx->setProgram(2);
  a.setBand(1, kBandGain, 3);
  const std::vector<float> before = a.state();
  // 8 is the first number past the last slot, 7.
  for (int bad : {8, -1, 9, 1000}) {
    a.fx->setProgram(bad);
    EXPECT_EQ(a.fx->getCurrentProgram(), 2) << bad;
    EXPECT_EQ(a.state(), before) << bad;
  }
  // The buffer is filled beforehand to prove that a refused call writes nothing into it.
  char name[64] = "untouched";
  EXPECT_FALSE(a.fx->getProgramNameIndexed(0, 9, name));
  EXPECT_FALSE(a.fx->getProgramNameIndexed(0, -1, name));
  EXPECT_FALSE(a.fx->getProgramNameIndexed(0, 8, name));
  EXPECT_STREQ(name, "untouched");
  EXPECT_TRUE(a.fx->getProgramNameIndexed(-1, 7, name));  // the category is ignored
  EXPECT_STREQ(name, "96dB Bandpass");
}

TEST_F(ProgramTest, NamesAreCutToTwentyEightCharacters) {
  Instance a;
  a.rename("0123456789012345678901234567890123456789");  // 40
  EXPECT_EQ(a.programName(), "0123456789012345678901234567");
  EXPECT_EQ(a.programName(0), "0123456789012345678901234567");
  Record r(a.chunk(true));
  // The name starts at byte 16 and its 28 characters end before byte 44. The zero bytes checked
  // next, 44 to 47, also end the string read here.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(r.data.data() + 16)), "0123456789012345678901234567");
  for (int i = 16 + 28; i < 48; ++i) EXPECT_EQ(r.data[i], 0);
  // An empty name is stored as it is, without falling back to the factory name.
  a.rename("");
  EXPECT_EQ(a.programName(), "");
  a.fx->setProgramName(nullptr);  // ignored
  EXPECT_EQ(a.programName(), "");
}

// The same through the module's dispatcher, as a host sees it.
TEST_F(ProgramTest, ProgramsAndChunksThroughTheDispatcher) {
  hostPlugin host;
  ASSERT_TRUE(host.load(TONALITH_PLUGIN_PATH)) << host.error();
  host.start(48000, 256);
  EXPECT_EQ(host.text(effGetProgramNameIndexed, 4), "C Major Reso");
  EXPECT_EQ(host.dispatch(effGetProgramNameIndexed, 9, 0, nullptr), 0);
  char name[64];
  EXPECT_EQ(host.dispatch(effGetProgramNameIndexed, 9, 0, name), 0);
  host.dispatch(effSetProgram, 0, 6);
  EXPECT_EQ(host.dispatch(effGetProgram), 6);
  EXPECT_EQ(host.text(effGetProgramName), "Master EQ");
  host.dispatch(effSetProgram, 0, 8);
  EXPECT_EQ(host.dispatch(effGetProgram), 6);

  // The index selects the kind of chunk: 1 is the current program, 0 the whole bank, which is 8 *
  // 2672 = 21376 bytes. Each is copied out before the next request, since the memory belongs to
  // the module.
  void* data = nullptr;
  ASSERT_EQ(host.dispatch(effGetChunk, 1, 0, &data), 2672);
  bytes preset(static_cast<unsigned char*>(data), static_cast<unsigned char*>(data) + 2672);
  ASSERT_EQ(host.dispatch(effGetChunk, 0, 0, &data), 21376);
  bytes bank(static_cast<unsigned char*>(data), static_cast<unsigned char*>(data) + 21376);

  // A second module instance receives the chunks, so the results can only come from the data.
  hostPlugin other;
  ASSERT_TRUE(other.load(TONALITH_PLUGIN_PATH)) << other.error();
  other.start(48000, 256);
  other.dispatch(effSetChunk, 1, static_cast<VstIntPtr>(preset.size()), preset.data());
  EXPECT_EQ(other.text(effGetProgramName), "Master EQ");
  EXPECT_EQ(other.dispatch(effGetProgram), 0);  // loaded into the current slot
  EXPECT_EQ(other.text(effGetProgramNameIndexed, 0), "Master EQ");
  // The bank was saved with program 6 current. Selecting 7 first shows that loading a bank keeps
  // the receiver's own program number.
  other.dispatch(effSetProgram, 0, 7);
  other.dispatch(effSetChunk, 0, static_cast<VstIntPtr>(bank.size()), bank.data());
  EXPECT_EQ(other.dispatch(effGetProgram), 7);
  EXPECT_EQ(other.text(effGetProgramName), "96dB Bandpass");
  // Program 7 sets oversampling to choice 0, shown as 1x, while Master EQ uses choice 2, so a
  // mix-up of the two slots would be seen here.
  EXPECT_EQ(other.text(effGetParamDisplay, kParamOversample), "1x");
}
