#include "formats/lv2/lv2Instance.h"

#include <bit>
#include <cmath>

#include "engine/brParameterDescriptors.h"

bool lv2PlainFromPort(int index, float value, float* plain) {
  const brParameterDescriptor* d = parameterDescriptor(index);
  if (!d || d->unused() || std::isnan(value)) return false;
  *plain = d->mapping == brParamMapping::toggle ? (value > 0.0f ? 1.0f : 0.0f) : value;
  return true;
}

void lv2WriteMarks::wrote(int port, float value) {
  if (port < 0 || port >= kNumParams) return;
  if (++generation == 0) generation = 1;
  marks[port].store(static_cast<uint64_t>(generation) << 32 | std::bit_cast<uint32_t>(value),
                    std::memory_order_release);
  // After the mark: a reader that sees the count sees the mark.
  writes.fetch_add(1, std::memory_order_release);
}

uint64_t lv2WriteMarks::pendingMark(int port) {
  const uint64_t mark = marks[port].load(std::memory_order_acquire);
  const uint32_t markGeneration = static_cast<uint32_t>(mark >> 32);
  // A new write waits afresh.
  if (markGeneration != 0 && markGeneration != seenGeneration[port]) {
    seenGeneration[port] = markGeneration;
    age[port] = 0;
  }
  return mark;
}

bool lv2WriteMarks::isEcho(int port, float value) {
  uint64_t mark = pendingMark(port);
  if (mark == 0) return false;
  // The last write shown back: the mark is answered (unless a newer write
  // came meanwhile, which keeps its own).
  if (static_cast<uint32_t>(mark) == std::bit_cast<uint32_t>(value))
    marks[port].compare_exchange_strong(mark, 0, std::memory_order_acq_rel);
  return true;
}

bool lv2WriteMarks::lapse(int port) {
  uint64_t mark = pendingMark(port);
  if (mark == 0) return false;
  if (++age[port] <= kPatience) return false;
  return marks[port].compare_exchange_strong(mark, 0, std::memory_order_acq_rel);
}

bool lv2WriteMarks::anyPending() {
  const uint32_t now = writes.load(std::memory_order_acquire);
  if (now == writesWhenClear) return false;
  // Writes since the marks were last all answered: look whether they still are.
  for (int port = 0; port < kNumParams; ++port)
    if (marks[port].load(std::memory_order_acquire) != 0) return true;
  writesWhenClear = now;
  return false;
}
