// Saving state and reading program names allocate nothing: some hosts make
// these calls on their audio thread.
#include <gtest/gtest.h>

#include "formats/vst2/vst2Effect.h"
#include "tests/support/allocationCounter.h"
#include "tests/support/effectInstance.h"

TEST(RealTimeState, SavingAndNamesAllocateNothing) {
  vst2Effect* fx = createEffectInstance(&quietHost);
  ASSERT_NE(fx, nullptr);
  fx->setSampleRate(48000);
  fx->resume();
  CountedScope counted;
  void* data = nullptr;
  const VstInt32 preset = fx->getChunk(&data, true);
  const VstInt32 bank = fx->getChunk(&data, false);
  char name[64];
  fx->getProgramName(name);
  fx->getProgramNameIndexed(0, 3, name);
  char rename[] = "Live";
  fx->setProgramName(rename);
  const CallCounts counts = counted.counts();
  EXPECT_EQ(preset, kProgramRecordSize);
  EXPECT_EQ(bank, kBankChunkSize);
  EXPECT_EQ(counts.allocations, 0);
  delete fx;
}
