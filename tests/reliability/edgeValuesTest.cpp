// Every parameter, set to every awkward value, through both setters: the
// instance keeps working and its state stays loadable.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "engine/brPlugParam.h"
#include "formats/vst2/vst2Effect.h"
#include "tests/support/effectInstance.h"

namespace {

// Runs one 256-sample block of a half-scale sine in place: the same two buffers are input and
// output, so the check reads what the effect wrote. The effect keeps its state between calls, so
// each call continues from the last.
bool processesFinite(vst2Effect* fx) {
  std::vector<float> l(256), r(256);
  for (int i = 0; i < 256; ++i) l[i] = r[i] = 0.5f * std::sin(i * 0.2f);
  float* io[2] = {l.data(), r.data()};
  fx->processReplacing(io, io, 256);
  for (int i = 0; i < 256; ++i)
    if (!std::isfinite(l[i]) || !std::isfinite(r[i])) return false;
  return true;
}

}  // namespace

TEST(EdgeValues, EveryParameterEveryAwkwardValue) {
  // The nextafter entries are the closest floats just outside and just inside 0 and 1, where a
  // range check is off by the least possible step.
  const float awkward[] = {0.0f,
                           1.0f,
                           std::nextafter(0.0f, -1.0f),
                           std::nextafter(1.0f, 2.0f),
                           std::nextafter(1.0f, 0.0f),
                           -1.0f,
                           2.0f,
                           std::numeric_limits<float>::quiet_NaN(),
                           std::numeric_limits<float>::infinity(),
                           -std::numeric_limits<float>::infinity(),
                           1e30f};
  vst2Effect* fx = createEffectInstance(&quietHost);
  ASSERT_NE(fx, nullptr);
  fx->setSampleRate(48000);
  fx->resume();
  // Several bands in use so that band parameters reach live filters.
  fx->setParameter(kParamFilterCount, 8.0f / 63.0f);
  // Values pile up: apart from the three restored below, a parameter keeps whatever its last
  // write, 1e30 through the plain setter, left in it while later ones are tried.
  for (int index = 0; index < kNumParams; ++index) {
    for (bool plainPath : {false, true}) {
      for (float v : awkward) {
        if (plainPath)
          fx->setParameterPlainAutomated(index, v);
        else
          fx->setParameter(index, v);
      }
      // Keep the instance small enough to run quickly: restore the count.
      if (index == kParamFilterCount || index == kParamOversample || index == kParamFftRes) {
        fx->setParameter(kParamFilterCount, 8.0f / 63.0f);
        fx->setParameter(kParamOversample, 0.0f);
        fx->setParameter(kParamFftRes, 0.0f);
      }
    }
    // Processing after every index would be slow, so past the global parameters only multiples of
    // 41 are checked; a failure there can stem from any of the 40 indices before it.
    if (index % 41 == 0 || index < kNumGlobalParams) {
      ASSERT_TRUE(processesFinite(fx)) << "after index " << index;
    }
  }
  EXPECT_TRUE(processesFinite(fx));

  // Whatever was stored, the state goes out and comes back in.
  void* data = nullptr;
  VstInt32 size = fx->getChunk(&data, true);
  ASSERT_EQ(size, kProgramRecordSize);
  // The program's bytes are copied out before the second instance loads them; the test never frees
  // the chunk itself.
  std::vector<unsigned char> saved(static_cast<unsigned char*>(data), static_cast<unsigned char*>(data) + size);
  vst2Effect* other = createEffectInstance(&quietHost);
  other->setChunk(saved.data(), size, true);
  EXPECT_TRUE(processesFinite(other));
  for (int i = 0; i < kNumParams; ++i) {
    // Read from the second instance, so the range is checked on what loading yields.
    float v = other->getParameter(i);
    EXPECT_FALSE(std::isnan(v)) << i;
    EXPECT_GE(v, 0.0f) << i;
    EXPECT_LE(v, 1.0f) << i;
  }
  // The same round trip for the whole bank, passed on directly while fx still exists.
  size = fx->getChunk(&data, false);
  EXPECT_EQ(size, kBankChunkSize);
  other->setChunk(data, size, false);
  EXPECT_TRUE(processesFinite(other));
  delete other;
  delete fx;
}
