// Programs, chunks and A/B switches from four threads while a fifth processes
// audio: a saver must only ever get whole records back, never a mix of two programs.
// Run under ThreadSanitizer in CI.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "engine/brPlugParam.h"
#include "formats/vst2/vst2Effect.h"
#include "tests/support/audioThread.h"
#include "tests/support/effectInstance.h"

namespace {

using bytes = std::vector<unsigned char>;

constexpr int kNameOffset = 16, kNameField = 32;
const char kRenamed[] = "Renamed";

bool sameValues(const unsigned char* a, const unsigned char* b) {
  return memcmp(a + kNameOffset + kNameField, b + kNameOffset + kNameField,
                kProgramRecordSize - kNameOffset - kNameField) == 0 &&
         memcmp(a, b, kNameOffset) == 0;
}

// A record is whole when it is one of the originals, or one of them renamed
// as a whole (the renamer's name with that original's values).
bool isWhole(const unsigned char* record, const std::vector<bytes>& originals) {
  char renamed[kNameField] = {};
  memcpy(renamed, kRenamed, sizeof kRenamed);
  for (const bytes& o : originals) {
    if (!sameValues(record, o.data())) continue;
    if (memcmp(record + kNameOffset, o.data() + kNameOffset, kNameField) == 0) return true;
    if (memcmp(record + kNameOffset, renamed, kNameField) == 0) return true;
  }
  return false;
}

bool isKnownName(const char* name, const std::vector<std::string>& names) {
  if (strcmp(name, kRenamed) == 0) return true;
  for (const std::string& n : names)
    if (n == name) return true;
  return false;
}

}  // namespace

TEST(Threads, ProgramsAndChunksStayWholeWhileProcessing) {
  vst2Effect* fx = createEffectInstance(&quietHost);
  ASSERT_NE(fx, nullptr);
  fx->setSampleRate(48000);
  fx->setBlockSize(256);
  fx->resume();

  // Eight programs that differ in every band value, the latency among them.
  std::vector<bytes> originals;
  std::vector<std::string> names;
  for (int p = 0; p < kNumPrograms; ++p) {
    fx->setProgram(p);
    fx->setParameter(kParamFilterCount, (3.0f + p) / 63.0f);
    fx->setParameter(kParamMatchFftDelay, p % 2 ? 1.0f : 0.0f);
    for (int i = kNumGlobalParams; i < kNumParams; ++i)
      if (fx->getParam(i) && (i - kNumGlobalParams) % kParamsPerBand != kBandType)
        fx->setParameter(i, 0.05f + 0.1f * p + 0.0001f * i);
    std::string name = "Program " + std::to_string(p);
    fx->setProgramName(name.data());
    names.push_back(name);
    void* data = nullptr;
    ASSERT_EQ(fx->getChunk(&data, true), kProgramRecordSize);
    originals.emplace_back(static_cast<unsigned char*>(data), static_cast<unsigned char*>(data) + kProgramRecordSize);
  }
  for (int a = 0; a < kNumPrograms; ++a)
    for (int b = a + 1; b < kNumPrograms; ++b) ASSERT_FALSE(sameValues(originals[a].data(), originals[b].data()));

  std::atomic<bool> stop{false};
  std::atomic<long> saves{0}, torn{0}, badNames{0};
  AudioThread audio(fx);
  // A host changing programs, now and then renaming one as a whole.
  std::thread changer([&] {
    std::mt19937 random(1);
    while (!stop.load()) {
      fx->setProgram(static_cast<VstInt32>(random() % kNumPrograms));
      if (random() % 8 == 0) {
        char name[] = "Renamed";
        fx->setProgramName(name);
      }
      std::this_thread::yield();
    }
  });
  // A host loading presets and banks made of the originals.
  std::thread loader([&] {
    std::mt19937 random(2);
    bytes bank;
    for (int p = 0; p < kNumPrograms; ++p) bank.insert(bank.end(), originals[p].begin(), originals[p].end());
    while (!stop.load()) {
      if (random() % 4 == 0) {
        fx->setChunk(bank.data(), kBankChunkSize, false);
      } else {
        bytes preset = originals[random() % kNumPrograms];
        fx->setChunk(preset.data(), kProgramRecordSize, true);
      }
      std::this_thread::yield();
    }
  });
  // An editor switching between its A/B sides and copying one onto the other.
  std::thread comparer([&] {
    std::mt19937 random(4);
    int32_t changed[kNumParams];
    while (!stop.load()) {
      if (random() % 4 == 0)
        fx->copyCompareSide(static_cast<int>(random() % 2), changed);
      else
        fx->switchCompareSide(changed);
      std::this_thread::yield();
    }
  });
  // A host saving, and asking for names, while the others run.
  std::thread saver([&] {
    std::mt19937 random(3);
    while (!stop.load()) {
      void* data = nullptr;
      const bool preset = random() % 2 == 0;
      const VstInt32 size = fx->getChunk(&data, preset);
      const bytes copy(static_cast<unsigned char*>(data), static_cast<unsigned char*>(data) + size);
      for (VstInt32 at = 0; at < size; at += kProgramRecordSize)
        if (!isWhole(copy.data() + at, originals)) torn.fetch_add(1);
      saves.fetch_add(1);
      char name[64] = {};
      fx->getProgramName(name);
      if (!isKnownName(name, names)) badNames.fetch_add(1);
      if (!fx->getProgramNameIndexed(0, static_cast<VstInt32>(random() % kNumPrograms), name) ||
          !isKnownName(name, names))
        badNames.fetch_add(1);
    }
  });

  std::this_thread::sleep_for(std::chrono::seconds(2));
  stop = true;
  audio.stop();
  changer.join();
  loader.join();
  comparer.join();
  saver.join();

  EXPECT_EQ(torn.load(), 0) << "of " << saves.load() << " saves";
  EXPECT_EQ(badNames.load(), 0);
  EXPECT_TRUE(audio.allFinite());
  EXPECT_GT(saves.load(), 0);
  EXPECT_GT(audio.blocks(), 0);
  // The live latency is the one its program asks for.
  const bool match = fx->getParameterPlain(kParamMatchFftDelay) > 0.0f;
  EXPECT_EQ(fx->getDelayLength(), match ? fftSizeForChoice(fx->getParameterPlain(kParamFftRes)) / 2 : 0);
  delete fx;
}
