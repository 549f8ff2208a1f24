// The VST3 bundle through our own VST3 host, beside the VST 2.4 module: its
// class, its parameter list, texts and values as VST 2.4 maps them, queued
// changes at their offsets, the state as the same record, latency and its
// announcement, and the host's bypass.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <set>
#include <thread>

#include "engine/brParameterDescriptors.h"
#include "formats/vst3/vst3Effect.h"
#include "tests/formathosts/peerPlugins.h"
#include "tests/formathosts/vst3Host.h"
#include "tests/support/loadedPlugin.h"
#include "tests/support/noise.h"

namespace {

using namespace formathost;
using Block = std::vector<std::vector<float>>;

constexpr double kRate = 48000;
constexpr int32_t kMaxBlock = 4096;
constexpr size_t kFrames = 3 * kMaxBlock;

vst3::ParamId idOf(int index) { return vst3ParamIdOf(parameterDescriptor(index)->id.c_str()); }
const vst3::ParamId kBypass = vst3ParamIdOf(kVst3BypassId);
const vst3::ParamId kProgram = vst3ParamIdOf(kVst3ProgramId);

Block noise(size_t frames, unsigned seed) {
  Block b(2, std::vector<float>(frames));
  WhiteNoise n(seed, 0.5);
  for (size_t i = 0; i < frames; ++i)
    for (auto& c : b) c[i] = static_cast<float>(n.next());
  return b;
}

// Settings both formats are given as the same normalised values: a few
// bands of each kind, oversampling and the clipper.
const std::vector<std::pair<int, float>> kSettings = {{kParamFilterCount, 4.0f / 63},
                                                      {bandParamIndex(1, kBandType), 1.0f / 9},
                                                      {bandParamIndex(1, kBandGain), 0.8f},
                                                      {bandParamIndex(1, kBandFrequency), 0.37f},
                                                      {bandParamIndex(2, kBandType), 8.0f / 9},
                                                      {bandParamIndex(2, kBandGain), 0.3f},
                                                      {bandParamIndex(3, kBandType), 5.0f / 9},
                                                      {bandParamIndex(3, kBandQ), 0.6f},
                                                      {kParamOversample, 0.5f},
                                                      {kParamClipType, 2.0f / 3}};

class Vst3Effect : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(module.load(TONALITH_VST3_BUNDLE)) << module.error();
    ASSERT_EQ(module.classes().size(), 1u);
    fresh(fx);
  }

  // An instance as a host starts it, at the settings given.
  void fresh(Vst3Instance& instance, const std::vector<std::pair<int, float>>& settings = {}) {
    ASSERT_TRUE(instance.create(module, module.classes()[0].cid)) << instance.error();
    ASSERT_TRUE(instance.start(kRate, kMaxBlock)) << instance.error();
    // A new rate moved the frequencies' normalised values: the host re-reads them.
    EXPECT_EQ(instance.handlerLog().restartFlags, vst3::kParamValuesChanged);
    instance.clearHandlerLog();
    for (const auto& [index, value] : settings) instance.controller()->setParamNormalized(idOf(index), value);
  }

  // The input through the effect in blocks of `block`, changes at their
  // frames (each change is a point of the block it falls in).
  Block render(const Block& in, size_t block, const std::vector<std::pair<size_t, Vst3Change>>& at = {}) {
    return render(fx, in, block, at);
  }
  Block render(Vst3Instance& fx, const Block& in, size_t block,
               const std::vector<std::pair<size_t, Vst3Change>>& at = {}) {
    Block out(2, std::vector<float>(in[0].size()));
    for (size_t start = 0; start < in[0].size(); start += block) {
      const size_t n = std::min(block, in[0].size() - start);
      Block piece(2), result;
      for (int c = 0; c < 2; ++c) piece[c].assign(in[c].begin() + start, in[c].begin() + start + n);
      std::vector<Vst3Change> changes;
      for (const auto& [frame, change] : at)
        if (frame >= start && frame < start + n)
          changes.push_back({change.id, static_cast<int32_t>(frame - start), change.normalized});
      EXPECT_TRUE(fx.process(piece, result, static_cast<int32_t>(n), changes)) << fx.error();
      for (int c = 0; c < 2; ++c) std::copy(result[c].begin(), result[c].end(), out[c].begin() + start);
    }
    return out;
  }

  Vst3Module module;
  Vst3Instance fx;
};

// The VST 2.4 module at the same rate, the input in blocks of `block` with
// setParameter between them at the frames given.
Block renderVst2(LoadedPlugin& p, const Block& in, size_t block, const std::vector<std::pair<size_t, int>>& cuts = {},
                 const std::vector<std::pair<int, float>>& values = {}) {
  Block out(2, std::vector<float>(in[0].size()));
  std::vector<size_t> edges;
  for (size_t s = 0; s < in[0].size(); s += block) edges.push_back(s);
  for (const auto& c : cuts) edges.push_back(c.first);
  edges.push_back(in[0].size());
  std::sort(edges.begin(), edges.end());
  edges.erase(std::unique(edges.begin(), edges.end()), edges.end());
  for (size_t e = 0; e + 1 < edges.size(); ++e) {
    for (size_t k = 0; k < cuts.size(); ++k)
      if (cuts[k].first == edges[e]) p.set(values[k].first, values[k].second);
    float* i[2] = {const_cast<float*>(in[0].data()) + edges[e], const_cast<float*>(in[1].data()) + edges[e]};
    float* o[2] = {out[0].data() + edges[e], out[1].data() + edges[e]};
    p.e->processReplacing(p.e, i, o, static_cast<int32_t>(edges[e + 1] - edges[e]));
  }
  return out;
}

bool identical(const Block& a, const Block& b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](const auto& x, const auto& y) {
           return x.size() == y.size() && std::memcmp(x.data(), y.data(), x.size() * sizeof(float)) == 0;
         });
}

TEST_F(Vst3Effect, OneClassOfOneObjectWithItsIdentity) {
  const Vst3Class& c = module.classes()[0];
  EXPECT_TRUE(c.cid == vst3::makeUid(0x7B3E1A94, 0x5C0D4F21, 0x9E68B3D7, 0x24A1C05F)) << "the class id never changes";
  EXPECT_EQ(c.category, "Audio Module Class");
  EXPECT_EQ(c.name, "Tonalith");
  ASSERT_TRUE(c.hasInfo2);
  EXPECT_EQ(c.subCategories, "Fx|EQ");
  EXPECT_EQ(c.vendor, "Brenmark");
  EXPECT_EQ(c.version, "1.4.0");
  EXPECT_STREQ(module.factoryInfo().vendor, "Brenmark");
  EXPECT_FALSE(fx.separateController());
  char controller[16] = {};
  EXPECT_NE(fx.component()->getControllerClassId(controller), vst3::kResultOk);
  const auto ins = fx.audioBuses(vst3::kInput), outs = fx.audioBuses(vst3::kOutput);
  ASSERT_EQ(ins.size(), 1u);
  ASSERT_EQ(outs.size(), 1u);
  EXPECT_EQ(ins[0].channelCount, 2);
  EXPECT_EQ(outs[0].channelCount, 2);
}

TEST_F(Vst3Effect, ParametersCarryTheDescriptorsIdsNamesUnitsStepsAndFlags) {
  const auto list = fx.parameters();
  std::set<vst3::ParamId> ids;
  size_t k = 0;
  for (int i = 0; i < kNumParams; ++i) {
    const brParameterDescriptor& d = *parameterDescriptor(i);
    if (d.unused()) continue;
    ASSERT_LT(k, list.size());
    const Vst3Parameter& p = list[k++];
    SCOPED_TRACE(d.id);
    EXPECT_EQ(p.id, vst3ParamIdOf(d.id.c_str()));
    EXPECT_LT(p.id, 0x80000000u);
    EXPECT_EQ(p.title, d.name);
    EXPECT_EQ(p.shortTitle, d.shortName);
    EXPECT_EQ(p.units, d.unit);
    EXPECT_EQ(p.stepCount, d.stepCount());
    if (!d.followsRate) {
      EXPECT_EQ(static_cast<float>(p.defaultNormalized), fx.normalized(p.id)) << "a new instance is at its defaults";
    }
    EXPECT_EQ((p.flags & vst3::ParameterInfo::kIsHidden) != 0, d.hidden());
    EXPECT_EQ((p.flags & vst3::ParameterInfo::kCanAutomate) != 0, d.automatable() && !d.hidden());
    EXPECT_EQ((p.flags & vst3::ParameterInfo::kIsReadOnly) != 0, i == kParamNewSpectrum || i == kParamEditorOpen);
    ids.insert(p.id);
  }
  ASSERT_EQ(list.size(), k + 2);
  EXPECT_EQ(list[k].id, kProgram);
  EXPECT_EQ(list[k].title, "Program");
  EXPECT_EQ(list[k].stepCount, 7);
  EXPECT_EQ(list[k].flags, vst3::ParameterInfo::kIsProgramChange | vst3::ParameterInfo::kIsList);
  ids.insert(kProgram);
  EXPECT_EQ(list.back().id, kBypass);
  EXPECT_EQ(list.back().stepCount, 1);
  EXPECT_EQ(list.back().flags, vst3::ParameterInfo::kIsBypass | vst3::ParameterInfo::kCanAutomate);
  ids.insert(kBypass);
  EXPECT_EQ(ids.size(), list.size()) << "ids are unique";
  // Stored by hosts: these numbers never change.
  EXPECT_EQ(list[0].id, 0x6ADD5A1Du);
  EXPECT_EQ(idOf(bandParamIndex(0, kBandGain)), 0x06AE2E9Fu);
  EXPECT_EQ(kBypass, 0x5DCB1CADu);
}

TEST_F(Vst3Effect, ValuesAndTextsAreThoseOfTheVst2ModuleForTheSameNormalisedValue) {
  LoadedPlugin vst2(static_cast<float>(kRate), kMaxBlock);
  ASSERT_TRUE(vst2.e);
  const float values[] = {0.0f, 1.0f, 0.5f, 0.123456f, 0.999f, 1.0f / 3};
  for (int i = 0; i < kNumParams; ++i) {
    if (parameterDescriptor(i)->unused() || i == kParamEditorOpen || i == kParamNewSpectrum) continue;
    for (float v : values) {
      SCOPED_TRACE(parameterDescriptor(i)->id + " at " + std::to_string(v));
      vst2.set(i, v);
      // The text of a value the host may send, without setting it.
      EXPECT_EQ(fx.valueText(idOf(i), v), vst2.display(i));
      ASSERT_TRUE(fx.controller()->setParamNormalized(idOf(i), v) == vst3::kResultOk);
      EXPECT_EQ(static_cast<float>(fx.normalized(idOf(i))), vst2.get(i)) << "stored as VST 2.4 stores it";
      double back = -1;
      ASSERT_TRUE(fx.valueFromText(idOf(i), vst2.display(i), &back));
      EXPECT_EQ(fx.valueText(idOf(i), back), vst2.display(i)) << "the text reads back as the same value";
    }
  }
  // Typed as people type them, in and beyond the unit.
  const int gain = bandParamIndex(0, kBandGain), freq = bandParamIndex(0, kBandFrequency);
  double n = 0;
  ASSERT_TRUE(fx.valueFromText(idOf(freq), "3k", &n));
  EXPECT_NEAR(fx.toPlain(idOf(freq), n), 3000, 0.01);
  ASSERT_TRUE(fx.valueFromText(idOf(gain), "-4,5 dB", &n));
  EXPECT_NEAR(fx.toPlain(idOf(gain), n), -4.5, 1e-4);
  ASSERT_TRUE(fx.valueFromText(idOf(kParamOversample), "4x", &n));
  EXPECT_EQ(n, 1.0);
  ASSERT_TRUE(fx.valueFromText(idOf(gain), "99", &n));
  EXPECT_EQ(n, 1.0) << "held inside the range";
  EXPECT_FALSE(fx.valueFromText(idOf(gain), "loud", &n));
  EXPECT_FALSE(fx.valueFromText(0x7FFFFFF0u, "1", &n)) << "no such parameter";
  EXPECT_EQ(fx.valueText(kBypass, 1), "on");
  EXPECT_EQ(fx.valueText(kBypass, 0), "off");
}

TEST_F(Vst3Effect, HostileValuesAndCallsHaveSafeResults) {
  const vst3::ParamId gain = idOf(bandParamIndex(0, kBandGain));
  auto* c = fx.controller();
  c->setParamNormalized(gain, 0.75);
  c->setParamNormalized(gain, std::nan(""));
  EXPECT_EQ(fx.normalized(gain), 0.75) << "NaN is no value";
  c->setParamNormalized(gain, 7);
  EXPECT_EQ(fx.normalized(gain), 1.0);
  c->setParamNormalized(gain, -7);
  EXPECT_EQ(fx.normalized(gain), 0.0);
  EXPECT_NE(c->setParamNormalized(0x7FFFFFF0u, 0.5), vst3::kResultOk);
  EXPECT_EQ(c->getParamNormalized(0x7FFFFFF0u), 0.0);
  EXPECT_EQ(c->normalizedParamToPlain(gain, std::nan("")), -40.0);
  EXPECT_NE(c->getParamStringByValue(gain, 0.5, nullptr), vst3::kResultOk);
  double n = 0;
  EXPECT_NE(c->getParamValueByString(gain, nullptr, n), vst3::kResultOk);
  vst3::ParameterInfo info{};
  EXPECT_NE(c->getParameterInfo(-1, info), vst3::kResultOk);
  EXPECT_NE(c->getParameterInfo(c->getParameterCount(), info), vst3::kResultOk);
  EXPECT_NE(fx.component()->setState(nullptr), vst3::kResultOk);
  EXPECT_NE(fx.component()->getState(nullptr), vst3::kResultOk);
  EXPECT_EQ(c->createView("no such view"), nullptr);
  // Arrangements other than stereo are refused; stereo stays.
  vst3::SpeakerArrangement mono = vst3::kSpeakerLeft, stereo = vst3::kStereo;
  void* p = nullptr;
  ASSERT_EQ(fx.component()->queryInterface(vst3::IAudioProcessor::iid.data(), &p), vst3::kResultOk);
  auto* processor = static_cast<vst3::IAudioProcessor*>(p);
  EXPECT_NE(processor->setBusArrangements(&mono, 1, &mono, 1), vst3::kResultOk);
  EXPECT_NE(processor->setBusArrangements(&stereo, 1, &stereo, 0), vst3::kResultOk);
  EXPECT_EQ(processor->setBusArrangements(&stereo, 1, &stereo, 1), vst3::kResultOk);
  vst3::ProcessSetup bad{vst3::kRealtime, vst3::kSample32, 0, kRate};
  EXPECT_NE(processor->setupProcessing(bad), vst3::kResultOk);
  bad = {vst3::kRealtime, vst3::kSample32, 512, std::nan("")};
  EXPECT_NE(processor->setupProcessing(bad), vst3::kResultOk);
  // A block with no buses takes its parameter changes and nothing else.
  vst3::ProcessData data{};
  data.numSamples = 64;
  EXPECT_EQ(processor->process(data), vst3::kResultOk);
  processor->release();
}

TEST_F(Vst3Effect, RendersBitForBitAsTheVst2ModuleAtAnyBlockSize) {
  const Block in = noise(kFrames, 7);
  LoadedPlugin vst2(static_cast<float>(kRate), kMaxBlock);
  ASSERT_TRUE(vst2.e);
  for (const auto& [index, value] : kSettings) vst2.set(index, value);
  const Block reference = renderVst2(vst2, in, 512);
  for (size_t block : {size_t{1}, size_t{333}, size_t{512}, size_t{kMaxBlock}}) {
    Vst3Instance ours;
    fresh(ours, kSettings);
    EXPECT_TRUE(identical(render(ours, in, block), reference)) << block << "-frame blocks";
  }
}

TEST_F(Vst3Effect, QueuedChangesTakeEffectAtTheirOffsetsAndGlideAsVst2Changes) {
  LoadedPlugin vst2(static_cast<float>(kRate), kMaxBlock);
  ASSERT_TRUE(vst2.e);
  for (const auto& [index, value] : kSettings) {
    vst2.set(index, value);
    fx.controller()->setParamNormalized(idOf(index), value);
  }
  const int gain = bandParamIndex(1, kBandGain), type = bandParamIndex(2, kBandType);
  const Block in = noise(kFrames, 8);
  // Two points of one queue and one of another inside one block; one at a
  // block's first frame; several at one frame.
  const std::vector<std::pair<size_t, int>> cuts = {
      {100, gain}, {1000, type}, {1000, gain}, {2048, gain}, {5000, type}};
  const std::vector<std::pair<int, float>> values = {
      {gain, 0.1f}, {type, 9.0f / 9}, {gain, 0.9f}, {gain, 0.5f}, {type, 2.0f / 9}};
  std::vector<std::pair<size_t, Vst3Change>> at;
  for (size_t k = 0; k < cuts.size(); ++k) at.push_back({cuts[k].first, {idOf(values[k].first), 0, values[k].second}});
  const Block ours = render(in, 2048, at);
  const Block reference = renderVst2(vst2, in, 2048, cuts, values);
  EXPECT_TRUE(identical(ours, reference));
  // Before the first point the output is the unchanged one's.
  Vst3Instance other;
  fresh(other, kSettings);
  const Block unchanged = render(other, in, 2048);
  for (int c = 0; c < 2; ++c) {
    EXPECT_TRUE(std::equal(unchanged[c].begin(), unchanged[c].begin() + 100, ours[c].begin()));
    EXPECT_NE(unchanged[c][150], ours[c][150]);
  }
  // Points beyond the block or before it are held to its ends.
  Block out;
  fx.process(Block(2, std::vector<float>(16)), out, 16, {{idOf(gain), 99, 0.25}, {idOf(type), -5, 0}});
  EXPECT_EQ(fx.normalized(idOf(gain)), 0.25);
  EXPECT_EQ(fx.normalized(idOf(type)), 0.0);
}

TEST_F(Vst3Effect, StateIsTheVst2PresetRecordBothWays) {
  LoadedPlugin vst2(static_cast<float>(kRate), kMaxBlock);
  ASSERT_TRUE(vst2.e);
  vst2.host.dispatch(effSetProgram, 0, 6);
  for (const auto& [index, value] : kSettings) vst2.set(index, value);
  void* data = nullptr;
  const auto size = vst2.host.dispatch(effGetChunk, 1, 0, &data);
  ASSERT_EQ(size, 2672);
  const std::vector<uint8_t> preset(static_cast<uint8_t*>(data), static_cast<uint8_t*>(data) + size);
  ASSERT_TRUE(fx.loadState(preset, {})) << fx.error();
  std::vector<uint8_t> state, controller;
  ASSERT_TRUE(fx.saveState(&state, &controller));
  EXPECT_EQ(state, preset) << "the same record in both formats";
  for (int i = 0; i < kNumParams; ++i) {
    if (!parameterDescriptor(i)->unused() && i != kParamEditorOpen) {
      ASSERT_EQ(static_cast<float>(fx.normalized(idOf(i))), vst2.get(i)) << parameterDescriptor(i)->id;
    }
  }
  vst2.host.restart();
  fx.stop();
  ASSERT_TRUE(fx.start(kRate, kMaxBlock));
  const Block in = noise(kFrames, 9);
  EXPECT_TRUE(identical(render(in, 1024), renderVst2(vst2, in, 1024)));

  // A record the engine refuses (cut short) changes nothing.
  for (size_t keep : {size_t{0}, size_t{100}, state.size() - 1}) {
    EXPECT_FALSE(fx.loadState(std::vector<uint8_t>(state.begin(), state.begin() + keep), {}));
    std::vector<uint8_t> again;
    fx.saveState(&again, nullptr);
    EXPECT_EQ(again, preset);
  }
}

TEST_F(Vst3Effect, TheProgramsAreTheRootUnitsProgramListChosenThroughTheProgramParameter) {
  LoadedPlugin vst2(static_cast<float>(kRate), kMaxBlock);
  ASSERT_TRUE(vst2.e);
  void* p = nullptr;
  ASSERT_EQ(fx.component()->queryInterface(vst3::IUnitInfo::iid.data(), &p), vst3::kResultOk);
  auto* units = static_cast<vst3::IUnitInfo*>(p);
  ASSERT_EQ(units->getUnitCount(), 1);
  vst3::UnitInfo unit{};
  ASSERT_EQ(units->getUnitInfo(0, unit), vst3::kResultOk);
  EXPECT_EQ(unit.id, vst3::kRootUnitId);
  ASSERT_EQ(units->getProgramListCount(), 1);
  vst3::ProgramListInfo list{};
  ASSERT_EQ(units->getProgramListInfo(0, list), vst3::kResultOk);
  EXPECT_EQ(unit.programListId, list.id);
  ASSERT_EQ(list.programCount, 8);
  for (int32_t i = 0; i < 8; ++i) {
    char16_t name[128] = {};
    ASSERT_EQ(units->getProgramName(list.id, i, name), vst3::kResultOk);
    char vst2Name[64] = {};
    vst2.host.dispatch(effGetProgramNameIndexed, i, 0, vst2Name);
    EXPECT_EQ(utf16ToUtf8(name, 128), vst2Name);
    EXPECT_EQ(fx.valueText(kProgram, i / 7.0), vst2Name);
  }
  char16_t name[128];
  EXPECT_NE(units->getProgramName(list.id, 8, name), vst3::kResultOk);
  EXPECT_NE(units->getProgramName(list.id + 1, 0, name), vst3::kResultOk);
  units->release();

  // Chosen from the controller's thread: at once.
  fx.controller()->setParamNormalized(kProgram, 6 / 7.0);
  EXPECT_EQ(fx.normalized(kProgram), 6 / 7.0);
  vst2.host.dispatch(effSetProgram, 0, 6);
  void* data = nullptr;
  const auto size = vst2.host.dispatch(effGetChunk, 1, 0, &data);
  std::vector<uint8_t> state;
  ASSERT_TRUE(fx.saveState(&state, nullptr));
  EXPECT_EQ(state, std::vector<uint8_t>(static_cast<uint8_t*>(data), static_cast<uint8_t*>(data) + size));
  // From a queue: not on the audio thread, but at the next call from elsewhere.
  Block out;
  ASSERT_TRUE(fx.process(noise(64, 3), out, 64, {{kProgram, 5, 2 / 7.0}}));
  EXPECT_EQ(fx.normalized(kProgram), 2 / 7.0);
  EXPECT_EQ(fx.handlerLog().restartFlags, 0) << "no restart from inside a call";
}

TEST_F(Vst3Effect, LatencyIsReportedAtOnceAndNoRestartComesFromInsideACall) {
  EXPECT_EQ(fx.latency(), 0u);
  const vst3::ParamId match = idOf(kParamMatchFftDelay);
  fx.controller()->setParamNormalized(match, 1.0);
  LoadedPlugin vst2(static_cast<float>(kRate), kMaxBlock);
  vst2.set(kParamMatchFftDelay, 1.0f);
  EXPECT_EQ(fx.latency(), static_cast<uint32_t>(vst2.e->initialDelay));
  EXPECT_GT(fx.latency(), 0u);
  // From a queue on the audio thread too.
  Block out;
  std::thread audio([&] { fx.process(noise(256, 1), out, 256, {{match, 10, 0.0}}); });
  audio.join();
  EXPECT_EQ(fx.latency(), 0u);
  fx.normalized(match);
  // The host hears of both from a run-loop timer (below, and the editor's
  // test), never from inside one of its own calls; this host offers none.
  EXPECT_EQ(fx.handlerLog().restartFlags, 0);
  EXPECT_EQ(fx.runLoopTimers(), 0);
}

// A host that offers a run loop beside the view's frame (on its context or
// its component handler): the requests come from the effect's timer in it,
// on the host's thread and outside the host's calls, with no editor open;
// nothing of the effect's stays in the loop once it is terminated.
TEST_F(Vst3Effect, WithoutTheEditorRestartRequestsComeFromTheHostsRunLoop) {
  const vst3::ParamId match = idOf(kParamMatchFftDelay);
  for (const auto where : {Vst3RunLoopOffer::context, Vst3RunLoopOffer::handler}) {
    SCOPED_TRACE(where == Vst3RunLoopOffer::context ? "run loop of the context" : "run loop of the handler");
    Vst3Instance host;
    host.offerRunLoop(where);
    fresh(host);
    ASSERT_EQ(host.runLoopTimers(), 1);
    host.pumpRunLoop();
    EXPECT_EQ(host.handlerLog().restartFlags, 0) << "nothing to say";

    host.controller()->setParamNormalized(match, 1.0);
    EXPECT_EQ(host.handlerLog().restartFlags, 0) << "not from inside the host's call";
    host.pumpRunLoop();
    EXPECT_EQ(host.handlerLog().restartFlags, vst3::kLatencyChanged);

    // A program the host chose, and one from a queue on the audio thread,
    // which the timer loads.
    host.clearHandlerLog();
    host.controller()->setParamNormalized(kProgram, 6 / 7.0);
    host.pumpRunLoop();
    EXPECT_EQ(host.handlerLog().restartFlags, vst3::kLatencyChanged | vst3::kParamValuesChanged);
    host.clearHandlerLog();
    Block out;
    std::thread audio([&] { host.process(noise(64, 3), out, 64, {{kProgram, 5, 2 / 7.0}}); });
    audio.join();
    host.pumpRunLoop();
    EXPECT_TRUE(host.handlerLog().restartFlags & vst3::kParamValuesChanged);
    EXPECT_EQ(host.normalized(kProgram), 2 / 7.0);

    for (const auto& r : host.handlerLog().restarts) {
      EXPECT_TRUE(r.fromRunLoop);
      EXPECT_EQ(r.thread, std::this_thread::get_id());
    }
    // A change after the host stopped listening goes nowhere.
    host.controller()->setParamNormalized(match, 0.0);
    const size_t before = host.handlerLog().restarts.size();
    host.destroy();
    EXPECT_EQ(host.runLoopTimers(), 0);
    EXPECT_EQ(host.leftInRunLoop(), 0);
    host.pumpRunLoop();
    EXPECT_EQ(host.handlerLog().restarts.size(), before);
  }
}

// Ardour 7 (and Mixbus) without a run loop at initialize(): it re-reads a
// latency only when asked to restart, and takes that request from its
// process thread, so the effect asks from the end of a process call on the
// audio thread, once per change made outside process(), never from the
// thread that set it up (a host bounces and analyses there under its own
// locks), never after terminate(); a change the audio thread made itself
// (automation, which a freeze renders on a thread holding the host's locks)
// and the values after a program wait for a run loop. Other hosts, and
// Ardour with a run loop, never hear anything from inside process().
TEST_F(Vst3Effect, ArdourWithoutARunLoopIsAskedForTheLatencyFromTheEndOfItsProcessCall) {
  const vst3::ParamId match = idOf(kParamMatchFftDelay);
  struct Case {
    const char* host;
    Vst3RunLoopOffer offer;
    bool fromProcess;
  };
  for (const Case& c :
       {Case{"Ardour", Vst3RunLoopOffer::none, true}, Case{"Mixbus32C", Vst3RunLoopOffer::none, true},
        Case{"ardour (headless)", Vst3RunLoopOffer::none, true}, Case{"Ardour", Vst3RunLoopOffer::context, false},
        Case{"Tonalith test host", Vst3RunLoopOffer::none, false}, Case{"REAPER", Vst3RunLoopOffer::handler, false}}) {
    SCOPED_TRACE(std::string(c.host) + (c.offer == Vst3RunLoopOffer::none ? ", no run loop" : ", a run loop"));
    Vst3Instance host;
    host.setHostName(c.host);
    host.offerRunLoop(c.offer);
    fresh(host);
    std::vector<std::thread::id> audioThreads;
    auto processOnAudioThread = [&](const std::vector<Vst3Change>& changes) {
      Block out;
      std::thread audio([&] { EXPECT_TRUE(host.process(noise(64, 3), out, 64, changes)) << host.error(); });
      audioThreads.push_back(audio.get_id());
      audio.join();
    };

    // A change from one of the host's calls, then two process calls.
    host.controller()->setParamNormalized(match, 1.0);
    EXPECT_TRUE(host.handlerLog().restarts.empty()) << "not from inside the host's call";
    processOnAudioThread({});
    processOnAudioThread({});
    // One from a queue: not from process(), it waits for a run loop.
    processOnAudioThread({{match, 10, 0.0}});
    EXPECT_EQ(host.handlerLog().restarts.size(), c.fromProcess ? 1u : 0u) << "the audio thread's own change";
    // A program: the latency from the audio thread, the values not.
    host.controller()->setParamNormalized(kProgram, 6 / 7.0);
    processOnAudioThread({});
    // Processed on the thread that set the effect up: not from there.
    host.controller()->setParamNormalized(match, 1.0);
    Block out;
    ASSERT_TRUE(host.process(noise(64, 4), out, 64));

    const auto log = host.handlerLog();
    if (c.fromProcess) {
      // The value set in the host's call, then the program.
      ASSERT_EQ(log.restarts.size(), 2u);
      for (size_t i = 0; i < 2; ++i) {
        EXPECT_EQ(log.restarts[i].flags, vst3::kLatencyChanged) << i;
        EXPECT_TRUE(log.restarts[i].fromProcess) << i;
        EXPECT_EQ(log.restarts[i].thread, audioThreads[i == 0 ? 0 : 3]) << i;
      }
      // The next process call on an audio thread asks for the last change.
      processOnAudioThread({});
      ASSERT_EQ(host.handlerLog().restarts.size(), 3u);
      EXPECT_EQ(host.handlerLog().restarts[2].thread, audioThreads.back());
    } else {
      for (const auto& r : log.restarts) EXPECT_FALSE(r.fromProcess);
    }
    // What waited for a run loop comes from it, the values after the program too.
    host.clearHandlerLog();
    host.pumpRunLoop();
    if (c.offer != Vst3RunLoopOffer::none) {
      EXPECT_EQ(host.handlerLog().restartFlags, vst3::kLatencyChanged | vst3::kParamValuesChanged);
      for (const auto& r : host.handlerLog().restarts) EXPECT_TRUE(r.fromRunLoop);
    }

    // Terminated: nothing more from process().
    host.clearHandlerLog();
    host.controller()->setParamNormalized(match, 0.0);
    host.component()->terminate();
    processOnAudioThread({{match, 5, 1.0}});
    EXPECT_TRUE(host.handlerLog().restarts.empty());
    host.destroy();
    EXPECT_EQ(host.leftInRunLoop(), 0);
  }
}

#ifdef _WIN32
// Windows has no run loop to offer: a host that offers none (and is no
// Ardour) hears the requests from a timer in the message loop of the thread
// that initialised the effect, as its loop dispatches, with the editor
// closed; nothing comes once the effect is terminated.
TEST_F(Vst3Effect, WithoutARunLoopRequestsComeFromTheMessageLoopOfTheHostsThread) {
  const vst3::ParamId match = idOf(kParamMatchFftDelay);
  ASSERT_EQ(fx.runLoopTimers(), 0);
  auto pumpUntil = [&](int32_t flags) {
    for (int turn = 0; turn < 400 && (fx.handlerLog().restartFlags & flags) != flags; ++turn)
      ASSERT_TRUE(fx.pumpMessages(50));
  };
  fx.controller()->setParamNormalized(match, 1.0);
  EXPECT_TRUE(fx.handlerLog().restarts.empty()) << "not from inside the host's call";
  pumpUntil(vst3::kLatencyChanged);
  EXPECT_EQ(fx.handlerLog().restartFlags, vst3::kLatencyChanged);
  // A program from a queue on the audio thread: the timer loads it.
  Block out;
  std::thread audio([&] { fx.process(noise(64, 3), out, 64, {{kProgram, 5, 2 / 7.0}}); });
  audio.join();
  pumpUntil(vst3::kParamValuesChanged);
  EXPECT_EQ(fx.normalized(kProgram), 2 / 7.0);
  const auto log = fx.handlerLog();
  ASSERT_FALSE(log.restarts.empty());
  for (const auto& r : log.restarts) {
    EXPECT_TRUE(r.fromRunLoop) << "from the host's dispatch";
    EXPECT_FALSE(r.fromProcess);
    EXPECT_EQ(r.thread, std::this_thread::get_id());
  }
  // Terminated, the timer is gone: the messages it had posted call nothing.
  fx.controller()->setParamNormalized(match, 0.0);
  const size_t before = fx.handlerLog().restarts.size();
  fx.component()->terminate();
  for (int turn = 0; turn < 3; ++turn) fx.pumpMessages(0);
  EXPECT_EQ(fx.handlerLog().restarts.size(), before);
  fx.destroy();
}
#endif

TEST_F(Vst3Effect, BypassCrossFadesToTheInputDelayedByTheLatency) {
  for (const auto& [index, value] : kSettings) fx.controller()->setParamNormalized(idOf(index), value);
  fx.controller()->setParamNormalized(idOf(kParamMatchFftDelay), 1.0);
  const uint32_t latency = fx.latency();
  ASSERT_GT(latency, 0u);
  const Block in = noise(kFrames, 10);
  Vst3Instance other;
  fresh(other, kSettings);
  other.controller()->setParamNormalized(idOf(kParamMatchFftDelay), 1.0);
  const Block wet = render(other, in, 1024);
  const size_t on = latency + 1000, fade = static_cast<size_t>(0.01 * kRate);
  const Block out = render(in, 1024, {{on, {kBypass, 0, 1.0}}});
  EXPECT_EQ(fx.normalized(kBypass), 1.0);
  for (int c = 0; c < 2; ++c) {
    EXPECT_TRUE(std::equal(wet[c].begin(), wet[c].begin() + on, out[c].begin())) << "processed until the point";
    for (size_t i = on + fade + 1; i < kFrames; ++i)
      ASSERT_EQ(out[c][i], in[c][i - latency]) << "then the input as the path delays it, at " << i;
    // In between, a blend that moves by one step a sample: no jump from one to the other.
    for (size_t i = on; i <= on + fade; i += 60) {
      const double mix = std::min(1.0, static_cast<double>(i - on + 1) / static_cast<double>(fade));
      EXPECT_NEAR(out[c][i], (1 - mix) * wet[c][i] + mix * in[c][i - latency], 1e-5) << i;
    }
  }
}

}  // namespace
