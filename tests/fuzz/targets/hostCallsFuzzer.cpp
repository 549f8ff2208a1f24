// libFuzzer target: the input is a sequence of host calls made through the
// effect's dispatcher and entry points, the way a careless host would make
// them: parameter values of every kind (NaN and infinities included),
// program changes, chunk loads, rate and block size changes, suspend and
// resume, and processing with random block sizes and samples.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "formats/vst2/vst2Effect.h"
#include "tests/support/effectInstance.h"
#include "tests/support/testConfig.h"

namespace {

struct Reader {
  const uint8_t* data;
  size_t size;
  size_t at = 0;
  bool more() const { return at < size; }
  uint8_t byte() { return at < size ? data[at++] : 0; }
  uint16_t u16() { return static_cast<uint16_t>(byte() | (byte() << 8)); }
  float f32() {
    uint32_t bits = byte() | (byte() << 8) | (byte() << 16) | (static_cast<uint32_t>(byte()) << 24);
    float f;
    memcpy(&f, &bits, sizeof f);
    return f;
  }
};

void check(bool condition) {
  if (!condition) abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The instances must not see a stored Init preset of the machine.
  static const scopedTestConfig emptyConfig;
  vst2Effect* fx = createEffectInstance(&quietHost);
  if (!fx) return 0;
  AEffect* e = fx->getAeffect();
  auto dispatch = [&](VstInt32 op, VstInt32 index, VstIntPtr value, void* ptr, float opt) {
    return e->dispatcher(e, op, index, value, ptr, opt);
  };
  dispatch(effOpen, 0, 0, nullptr, 0);

  Reader in{data, size};
  std::vector<float> left, right;
  std::vector<double> dleft, dright;
  std::vector<unsigned char> chunk;
  char text[256];
  int steps = 0;
  while (in.more() && steps++ < 64) {
    switch (in.byte() % 11) {
      case 0: {
        int index = static_cast<int>(in.u16() % 720) - 20;
        e->setParameter(e, index, in.f32());
        break;
      }
      case 1: {
        int index = static_cast<int>(in.u16() % 720) - 20;
        fx->setParameterPlainAutomated(index, in.f32());
        break;
      }
      case 2:
        dispatch(effSetProgram, 0, static_cast<int8_t>(in.byte()), nullptr, 0);
        break;
      case 3: {
        // A record of the right size with fuzzed content, or any size.
        bool preset = in.byte() & 1;
        int wanted = preset ? kProgramRecordSize : kBankChunkSize;
        if (in.byte() & 1) wanted = in.u16();
        chunk.assign(static_cast<size_t>(wanted), 0);
        for (auto& b : chunk) {
          if (!in.more()) break;
          b = in.byte();
        }
        dispatch(effSetChunk, preset ? 1 : 0, wanted, chunk.data(), 0);
        break;
      }
      case 4:
        dispatch(effSetSampleRate, 0, 0, nullptr, in.f32());
        break;
      case 5:
        dispatch(effSetBlockSize, 0, in.u16(), nullptr, 0);
        break;
      case 6:
        dispatch(effMainsChanged, 0, in.byte() & 1, nullptr, 0);
        break;
      case 7:
      case 8: {
        int frames = in.u16() % 3000;
        left.assign(static_cast<size_t>(frames) + 1, 0.0f);
        right.assign(static_cast<size_t>(frames) + 1, 0.0f);
        for (int i = 0; i < frames && in.more(); i += 97) left[i] = right[frames - i] = in.f32();
        float* ins[2] = {left.data(), right.data()};
        float* outs[2] = {left.data(), right.data()};
        if (in.byte() & 1) {
          // The replacing path never hands the host a non-finite sample.
          e->processReplacing(e, ins, outs, frames);
          for (int i = 0; i < frames; ++i) check(std::isfinite(left[i]) && std::isfinite(right[i]));
        } else {
          e->process(e, ins, outs, frames);  // adds to whatever the outputs held
        }
        break;
      }
      case 9: {
        int frames = in.u16() % 3000;
        dleft.assign(static_cast<size_t>(frames) + 1, 0.25);
        dright.assign(static_cast<size_t>(frames) + 1, -0.25);
        if (frames > 0) dleft[0] = static_cast<double>(in.f32());
        double* io[2] = {dleft.data(), dright.data()};
        e->processDoubleReplacing(e, io, io, frames);
        break;
      }
      case 10: {
        void* out = nullptr;
        VstIntPtr got = dispatch(effGetChunk, in.byte() & 1, 0, &out, 0);
        check(got == kProgramRecordSize || got == kBankChunkSize);
        int index = static_cast<int>(in.u16() % 720) - 20;
        dispatch(effGetParamDisplay, index, 0, text, 0);
        check(strlen(text) < 32);
        dispatch(effGetParamName, index, 0, text, 0);
        dispatch(effGetProgramNameIndexed, in.byte() % 10, 0, text, 0);
        break;
      }
    }
  }

  // Whatever happened, normal audio gives finite output again after a few blocks.
  dispatch(effMainsChanged, 0, 1, nullptr, 0);
  left.assign(512, 0.1f);
  right.assign(512, -0.1f);
  float* io[2] = {left.data(), right.data()};
  for (int block = 0; block < 4; ++block) e->processReplacing(e, io, io, 512);
  for (int i = 0; i < 512; ++i) check(std::isfinite(left[i]) && std::isfinite(right[i]));

  dispatch(effClose, 0, 0, nullptr, 0);  // deletes the instance
  return 0;
}
