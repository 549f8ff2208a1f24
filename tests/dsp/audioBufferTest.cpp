/*
 * Checks how audioBuffer keeps its storage: grow reallocates only when the request exceeds the
 * capacity, new samples start at zero, and fill reaches up to the capacity. A move hands the
 * contents on and leaves the source with no capacity.
 */
#include <gtest/gtest.h>

#include "dsp/brAudioBuffer.h"

namespace {

TEST(AudioBuffer, GrowsToExactlyTheNeededCountAndNeverShrinks) {
  audioBuffer<double> buffer(512);
  EXPECT_EQ(buffer.capacity(), 512);
  double* before = buffer.grow(300);
  EXPECT_EQ(buffer.capacity(), 512);
  EXPECT_EQ(buffer.grow(512), before) << "no reallocation within the capacity";
  buffer.grow(1000);
  EXPECT_EQ(buffer.capacity(), 1000);
  buffer.grow(10);
  EXPECT_EQ(buffer.capacity(), 1000);

  audioBuffer<float> empty;
  EXPECT_EQ(empty.capacity(), 0);
  EXPECT_NE(empty.grow(0), nullptr) << "at least one sample";
  EXPECT_EQ(empty.capacity(), 1);
  // A negative request changes nothing: the single sample from grow(0) stays.
  empty.grow(-5);
  EXPECT_EQ(empty.capacity(), 1);
}

TEST(AudioBuffer, NewStorageIsZeroAndFillCoversTheCapacity) {
  audioBuffer<double> buffer;
  double* d = buffer.grow(64);
  for (int i = 0; i < 64; ++i) {
    ASSERT_EQ(d[i], 0.0);
  }
  buffer.fill(2.5);
  for (int i = 0; i < 64; ++i) {
    ASSERT_EQ(buffer[i], 2.5);
  }
  audioBuffer<double> moved(std::move(buffer));
  EXPECT_EQ(moved.capacity(), 64);
  EXPECT_EQ(moved[63], 2.5);
  EXPECT_EQ(buffer.capacity(), 0);
}

}  // namespace
