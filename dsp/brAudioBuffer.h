// A growable block of samples: a pointer and its capacity. It grows to exactly
// the count a block needs (at least one sample) and never shrinks, so once it
// has reached the host's block size the audio thread never allocates again.
// Growing does not keep the old contents; new storage starts zeroed.
#pragma once

#include <algorithm>
#include <cstddef>
#include <memory>
#include <utility>

template <typename T>
class audioBuffer {
 public:
  audioBuffer() = default;
  explicit audioBuffer(int initialCapacity) { grow(initialCapacity); }

  audioBuffer(const audioBuffer&) = delete;
  audioBuffer& operator=(const audioBuffer&) = delete;
  audioBuffer(audioBuffer&& other) noexcept : samples(std::move(other.samples)), size(other.size) { other.size = 0; }
  audioBuffer& operator=(audioBuffer&& other) noexcept {
    if (this != &other) {
      samples = std::move(other.samples);
      size = other.size;
      other.size = 0;
    }
    return *this;
  }

  // Makes room for count samples (at least 1) and returns the storage.
  // Allocates only when count exceeds the capacity.
  T* grow(int count) {
    const int needed = std::max(count, 1);
    if (needed > size) {
      samples.reset(new T[static_cast<size_t>(needed)]());
      size = needed;
    }
    return samples.get();
  }

  // Every sample of the whole capacity set to value.
  void fill(T value) { std::fill(samples.get(), samples.get() + size, value); }

  T* data() { return samples.get(); }
  const T* data() const { return samples.get(); }
  int capacity() const { return size; }

  T& operator[](int i) { return samples[static_cast<size_t>(i)]; }
  const T& operator[](int i) const { return samples[static_cast<size_t>(i)]; }

 private:
  std::unique_ptr<T[]> samples;
  int size = 0;
};
