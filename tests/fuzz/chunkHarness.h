// One input through setChunk and the checks that must hold afterwards.
// Shared by the libFuzzer targets and by the regular test that replays
// their corpus and every crash they ever found.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "engine/brPlugParam.h"
#include "formats/vst2/vst2Effect.h"
#include "tests/support/effectInstance.h"

enum class chunkInputMode {
  preset,  // the input, cut or zero-padded to one record, as a preset chunk
  bank,    // the input, cut or zero-padded to eight records, as a bank chunk
  any,     // first byte: bit 0 = preset flag; the rest at its own size
};

class chunkHarness {
 public:
  chunkHarness() {
    fx = createEffectInstance(&quietHost);
    if (!fx) return;
    fx->setSampleRate(44100.0f);
    fx->setBlockSize(kBlock);
    fx->resume();
    void* bank = nullptr;
    VstInt32 size = fx->getChunk(&bank, false);
    const auto* bytes = static_cast<const unsigned char*>(bank);
    factory.assign(bytes, bytes + size);
  }
  ~chunkHarness() { delete fx; }
  chunkHarness(const chunkHarness&) = delete;
  chunkHarness& operator=(const chunkHarness&) = delete;

  // Returns false, with the reason, when the instance misbehaves.
  bool run(chunkInputMode mode, const uint8_t* data, size_t size, std::string* why) {
    if (!fx) return fail(why, "no instance");
    // Every input starts from the same state, so a finding replays alike.
    fx->setProgram(0);
    fx->setChunk(factory.data(), static_cast<VstInt32>(factory.size()), false);

    switch (mode) {
      case chunkInputMode::preset:
      case chunkInputMode::bank: {
        const bool preset = mode == chunkInputMode::preset;
        std::vector<unsigned char> chunk(preset ? kProgramRecordSize : kBankChunkSize, 0);
        if (size) memcpy(chunk.data(), data, std::min(size, chunk.size()));
        fx->setChunk(chunk.data(), static_cast<VstInt32>(chunk.size()), preset);
        if (!check(why)) return false;
        if (!preset) {
          // Every record of the bank is read once.
          for (int program = 1; program < kNumPrograms; ++program) {
            fx->setProgram(program);
            if (!check(why)) return false;
          }
        }
        break;
      }
      case chunkInputMode::any: {
        const bool preset = size > 0 && (data[0] & 1);
        std::vector<unsigned char> chunk(size > 0 ? data + 1 : data, data + size);
        fx->setChunk(chunk.empty() ? nullptr : chunk.data(), static_cast<VstInt32>(chunk.size()), preset);
        if (!check(why)) return false;
        break;
      }
    }
    // What was loaded can be handed out again and loaded back.
    void* out = nullptr;
    VstInt32 n = fx->getChunk(&out, true);
    std::vector<unsigned char> again(static_cast<const unsigned char*>(out),
                                     static_cast<const unsigned char*>(out) + n);
    fx->setChunk(again.data(), n, true);
    return check(why);
  }

  vst2Effect* fx = nullptr;
  std::vector<unsigned char> factory;

 private:
  static constexpr int kBlock = 64;

  static bool fail(std::string* why, const std::string& text) {
    if (why) *why = text;
    return false;
  }

  bool check(std::string* why) {
    for (int i = 0; i < kNumParams; ++i) {
      brPlugParam* p = fx->getParam(i);
      if (!p) continue;
      const float v = p->getValue();
      // The level range derived from an old record may reach beyond its
      // parameter's range by the old half-range (at most 40 dB of 150);
      // elsewhere only rounding (a range moved with the sample rate
      // re-normalises the plain minimum to a hair below 0).
      const float slack = (i == kParamLevelMin || i == kParamLevelMax) ? 0.27f : 1e-6f;
      if (!std::isfinite(v) || v < -slack || v > 1.0f + slack)
        return fail(why, "parameter " + std::to_string(i) + " holds " + std::to_string(v));
    }
    std::vector<double> left(kBlock), right(kBlock);
    uint32_t seed = 1;
    // Short blocks: enough to show an unstable or poisoned filter, cheap
    // enough that the fuzzer spends its time on the loading.
    for (int block = 0; block < 2; ++block) {
      for (int i = 0; i < kBlock; ++i) {
        seed = seed * 1664525u + 1013904223u;
        left[i] = (static_cast<double>(seed >> 8) / 16777216.0 - 0.5);
        right[i] = -left[i];
      }
      double* io[2] = {left.data(), right.data()};
      fx->processDoubleReplacing(io, io, kBlock);
      for (int i = 0; i < kBlock; ++i)
        if (!std::isfinite(left[i]) || !std::isfinite(right[i]))
          return fail(why, "non-finite output at sample " + std::to_string(i));
    }
    return true;
  }
};
