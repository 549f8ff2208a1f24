// What a host sees through the module's entry point.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <utility>
#include <vector>

#include "engine/brParameterDescriptors.h"
#include "formats/vst2/vst2Effect.h"
#include "tests/support/loadedPlugin.h"

// Loads the built module and talks to it as a host does, through the AEffect record, its
// dispatcher and its processing pointers. Tests that depend on what the host answers build a
// hostPlugin, set its version or product name, and only then load; the others mostly use
// LoadedPlugin. Together they pin the identity that hosts store, the answers to unusual calls, and
// audio that comes back unchanged at the default settings. The arrangement test also reaches
// behind the record to the effect object, to read its active channel counts.
TEST(Identity, RecordAndTextsThroughTheEntryPoint) {
  LoadedPlugin p;
  ASSERT_NE(p.e, nullptr);
  AEffect* e = p.e;
  EXPECT_EQ(e->magic, 0x56737450);
  EXPECT_EQ(e->numInputs, 2);
  EXPECT_EQ(e->numOutputs, 2);
  EXPECT_EQ(e->numPrograms, 8);
  EXPECT_EQ(e->numParams, 656);
  // The four characters are packed with the first in the highest byte. Hosts find a plugin again
  // by this number, so changing it would make saved projects lose it.
  EXPECT_EQ(e->uniqueID, ('b' << 24) | ('r' << 16) | ('T' << 8) | 'L');
  EXPECT_EQ(e->flags, 4153);
  EXPECT_EQ(e->initialDelay, 0);
  EXPECT_EQ(e->version, 1);
  EXPECT_NE(reinterpret_cast<void*>(e->process), reinterpret_cast<void*>(e->processReplacing));
  EXPECT_NE(e->processDoubleReplacing, nullptr);

  EXPECT_EQ(p.host.text(effGetEffectName), "Tonalith");
  EXPECT_EQ(p.host.text(effGetProductString), "Tonalith");
  EXPECT_EQ(p.host.text(effGetVendorString), "Brenmark");
  EXPECT_EQ(p.host.dispatch(effGetVendorVersion), 66560);
  EXPECT_EQ(p.host.dispatch(effGetVstVersion), 2400);
  EXPECT_EQ(p.host.text(effGetProgramName), "Init");

  char receive[] = "receiveVstMidiEvent";
  char anything[] = "bypass";
  EXPECT_EQ(p.host.dispatch(effCanDo, 0, 0, receive), 0);
  EXPECT_EQ(p.host.dispatch(effCanDo, 0, 0, anything), 0);

  // 656 is one past the last index, 655, and is still answered with 1, unlike the unused slot
  // below.
  EXPECT_EQ(p.host.dispatch(effCanBeAutomated, 656), 1);
  EXPECT_EQ(p.host.dispatch(effCanBeAutomated, 23), 0);  // band 0's empty slot
  EXPECT_EQ(p.host.dispatch(effCanBeAutomated, 18), 1);  // F0 Freq
  EXPECT_EQ(p.host.dispatch(effCanBeAutomated, 0), 0);   // Oversample
  // The editor's own state (display ranges, New Spectrum, Editor Open).
  for (int index = kParamLevelMin; index <= kParamEditorOpen; ++index)
    EXPECT_EQ(p.host.dispatch(effCanBeAutomated, index), 0) << parameterDescriptor(index)->name;

  ERect* rect = nullptr;
  ASSERT_EQ(p.host.dispatch(effEditGetRect, 0, 0, &rect), 1);
  ASSERT_NE(rect, nullptr);
  EXPECT_EQ(rect->right - rect->left, 720);
  EXPECT_EQ(rect->bottom - rect->top, 445);
}

TEST(Identity, BothEntrySymbolsAreOneFunction) {
  // RTLD_NOW resolves all undefined symbols at once, so a missing function fails the load here and
  // not at its first call.
  void* module = dlopen(TONALITH_PLUGIN_PATH, RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(module, nullptr) << dlerror();
  void* a = dlsym(module, "VSTPluginMain");
  void* b = dlsym(module, "main");
  EXPECT_NE(a, nullptr);
  EXPECT_EQ(a, b);
  // Nothing else is exported: a typical internal name must stay hidden.
  EXPECT_EQ(dlsym(module, "createEffectInstance"), nullptr);
  dlclose(module);
}

TEST(Identity, HostWithoutVersionGetsNoInstance) {
  hostPlugin host;
  // Has to be set before the load, because the entry point asks for the version before it hands
  // out an effect.
  host.versionAnswer = 0;
  EXPECT_FALSE(host.load(TONALITH_PLUGIN_PATH));
  EXPECT_EQ(host.effect(), nullptr);
}

TEST(Identity, TailIsHalfASecond) {
  for (float rate : {44100.0f, 96000.0f}) {
    LoadedPlugin p(rate);
    // The tail is answered in samples, so it grows with the rate: 22050 at 44.1 kHz and 48000 at
    // 96 kHz.
    EXPECT_EQ(p.host.dispatch(effGetTailSize), static_cast<VstIntPtr>(rate / 2)) << rate;
  }
}

TEST(Identity, SpeakerArrangementOnlyForCubase) {
  struct Case {
    const char* product;
    int in, out;
    VstIntPtr accepted;
  };
  // The word may stand anywhere in the product name and in any case, so "my cUbAsE host" matches.
  // The channel counts do not change the answer in these cases, and an empty name is refused.
  const Case cases[] = {
      {"Cubase 13", 1, 1, 1}, {"my cUbAsE host", 1, 2, 1}, {"CUBASE", 2, 1, 1},
      {"CUBASE", 2, 2, 1},    {"Ardour", 1, 1, 0},         {"", 1, 1, 0},
  };
  for (const Case& c : cases) {
    hostPlugin host;
    host.productString = c.product;
    ASSERT_TRUE(host.load(TONALITH_PLUGIN_PATH));
    VstSpeakerArrangement in{}, out{};
    in.numChannels = c.in;
    out.numChannels = c.out;
    EXPECT_EQ(host.dispatch(effSetSpeakerArrangement, 0, reinterpret_cast<VstIntPtr>(&in), &out), c.accepted)
        << c.product << " " << c.in << "/" << c.out;
    // A missing arrangement is refused even by the right host.
    EXPECT_EQ(host.dispatch(effSetSpeakerArrangement, 0, 0, &out), 0);
  }
}

TEST(Identity, DefensiveHostOrders) {
  hostPlugin host;
  ASSERT_TRUE(host.load(TONALITH_PLUGIN_PATH));
  AEffect* e = host.effect();
  // Open twice, process before any resume, queries with null pointers.
  host.dispatch(effOpen);
  std::vector<float> l(64, 0.25f), r(64, -0.25f);
  float* in[2] = {l.data(), r.data()};
  float* out[2] = {l.data(), r.data()};
  e->processReplacing(e, in, out, 64);
  EXPECT_EQ(l[10], 0.25f);
  EXPECT_EQ(host.dispatch(effGetParamName, 3, 0, nullptr), 0);
  EXPECT_EQ(host.dispatch(effGetChunk, 0, 0, nullptr), 0);
  EXPECT_EQ(host.dispatch(effEditGetRect, 0, 0, nullptr), 0);
  EXPECT_EQ(host.dispatch(effCanDo, 0, 0, nullptr), 0);
  EXPECT_EQ(host.dispatch(9999), 0);  // unknown opcode
  // These two calls only have to return: the first has no frames to process, the second has frames
  // but no channel arrays to read or write.
  e->processReplacing(e, in, out, 0);
  e->processReplacing(e, nullptr, nullptr, 64);
}

TEST(Identity, AudioPassesBitForBit) {
  LoadedPlugin p(48000.0f, 256);
  std::mt19937 random(7);
  std::uniform_real_distribution<float> level(-1.0f, 1.0f);
  std::vector<float> left(4000), right(4000);
  for (auto& x : left) x = level(random);
  for (auto& x : right) x = level(random) * 0.5f;
  auto l0 = left, r0 = right;
  p.run(left, right, 256);
  EXPECT_EQ(left, l0);
  EXPECT_EQ(right, r0);

  // The double path and the odd block sizes too.
  std::vector<double> dl(1000), dr(1000);
  for (size_t i = 0; i < dl.size(); ++i) {
    dl[i] = std::sin(0.01 * i);
    dr[i] = std::cos(0.013 * i);
  }
  auto dl0 = dl, dr0 = dr;
  // 1000 samples in steps of 333 give blocks of 333, 333, 333 and 1, so the last call processes a
  // single frame. Input and output are the same buffers.
  for (size_t start = 0; start < dl.size(); start += 333) {
    int n = static_cast<int>(std::min<size_t>(333, dl.size() - start));
    double* io[2] = {dl.data() + start, dr.data() + start};
    p.e->processDoubleReplacing(p.e, io, io, n);
  }
  EXPECT_EQ(dl, dl0);
  EXPECT_EQ(dr, dr0);
}

// A Cubase arrangement sequence ends in the channel counts it asks for, and
// every output channel the host gets is written.
TEST(Identity, CubaseArrangementsBackToStereo) {
  struct Case {
    const char* what;
    bool monoMode;  // the "Mono" stereo mode first
    std::vector<std::pair<int, int>> arrangements;
    int in, out;
  };
  // The expected counts can differ from the last request: 1/1 then 1/2 ends with two inputs, while
  // Mono mode keeps one input and two outputs even after 2/2.
  const Case cases[] = {
      {"1/1", false, {{1, 1}}, 1, 1},
      {"1/1 then 2/2", false, {{1, 1}, {2, 2}}, 2, 2},
      {"1/1, 2/2, 1/1, 2/2", false, {{1, 1}, {2, 2}, {1, 1}, {2, 2}}, 2, 2},
      {"1/1 then 1/2", false, {{1, 1}, {1, 2}}, 2, 2},
      {"Mono mode, 1/1 then 2/2", true, {{1, 1}, {2, 2}}, 1, 2},
      {"Mono mode, 2/2", true, {{2, 2}}, 1, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    hostPlugin host;
    host.productString = "Cubase 13";
    ASSERT_TRUE(host.load(TONALITH_PLUGIN_PATH));
    host.start(48000.0f, 64);
    AEffect* e = host.effect();
    // The void pointer holds the AudioEffect base, so it must be cast to that type first and only
    // then down to the derived class.
    auto* fx = static_cast<vst2Effect*>(static_cast<AudioEffect*>(e->object));
    if (c.monoMode) e->setParameter(e, kParamStereoMode, 1.0f);
    for (auto [in, out] : c.arrangements) {
      VstSpeakerArrangement a{}, b{};
      a.numChannels = in;
      b.numChannels = out;
      EXPECT_EQ(host.dispatch(effSetSpeakerArrangement, 0, reinterpret_cast<VstIntPtr>(&a), &b), 1);
    }
    EXPECT_EQ(fx->getActiveInputChannels(), c.in);
    EXPECT_EQ(fx->getActiveOutputChannels(), c.out);

    // 7 occurs in neither input, so finding it in an output afterwards means that the channel was
    // not written.
    std::vector<float> l(64, 0.5f), r(64, -0.25f), outL(64, 7.0f), outR(64, 7.0f);
    float* ins[2] = {l.data(), r.data()};
    float* outs[2] = {outL.data(), outR.data()};
    for (int block = 0; block < 4; ++block) e->processReplacing(e, ins, outs, 64);
    // Only the last sample of the fourth block is checked, so a transition in the earlier blocks
    // does not fail the test.
    EXPECT_NE(outL[63], 7.0f);
    if (c.out == 2) {
      EXPECT_NE(outR[63], 7.0f) << "second output channel left unwritten";
      if (c.in == 2) {
        EXPECT_FLOAT_EQ(outL[63], 0.5f);
        EXPECT_FLOAT_EQ(outR[63], -0.25f);
      }
    }
  }
}
