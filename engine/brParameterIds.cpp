/*
 * Hashes each descriptor's string id once, on first use, into an array by index and a sorted one
 * for binary search.
 */
#include "engine/brParameterIds.h"

#include <algorithm>
#include <array>
#include <utility>

#include "engine/brParameterDescriptors.h"

namespace {

struct numberTable {
  std::array<uint32_t, kNumParams> byIndex{};
  // (number, index), sorted by number, for the lookup on any thread.
  std::array<std::pair<uint32_t, int>, kNumParams> sorted{};

  numberTable() {
    for (int i = 0; i < kNumParams; ++i) {
      byIndex[i] = parameterNumberOfId(parameterDescriptor(i)->id.c_str());
      sorted[i] = {byIndex[i], i};
    }
    std::sort(sorted.begin(), sorted.end());
  }
};

const numberTable& numbers() {
  static const numberTable t;
  return t;
}

}  // namespace

uint32_t parameterNumberOfId(const char* id) {
  // 32-bit FNV-1a, the top bit cleared.
  uint32_t h = 2166136261u;
  // A null id hashes like an empty one.
  for (const char* c = id; c && *c; ++c) {
    h ^= static_cast<unsigned char>(*c);
    h *= 16777619u;
  }
  // Clearing the top bit also keeps every result different from kNoParameterNumber.
  return h & 0x7FFFFFFFu;
}

uint32_t parameterNumber(int index) {
  if (index < 0 || index >= kNumParams) return kNoParameterNumber;
  return numbers().byIndex[index];
}

int parameterIndexOfNumber(uint32_t number) {
  const auto& sorted = numbers().sorted;
  // Pairs compare by number first, and -1 is below every index, so the search lands on the
  // number's own entry if there is one.
  const auto it = std::lower_bound(sorted.begin(), sorted.end(), std::make_pair(number, -1));
  return it != sorted.end() && it->first == number ? it->second : -1;
}
