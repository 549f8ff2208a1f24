/*
 * Passes the effect's host calls to the attached UI, turns port values into normalised ones, and
 * tracks UI writes the host has yet to show back. The writing thread marks a port through wrote;
 * the reading thread calls lapse and isEcho, which both fetch the mark through pendingMark. Only
 * the atomic marks are shared between them.
 */
#include "platform/lv2/lv2Instance.h"

#include <algorithm>
#include <bit>
#include <cmath>

#include "core/brPlugParam.h"

VstIntPtr lv2EffectCallback(AEffect* effect, VstInt32 opcode, VstInt32 index, VstIntPtr value, void* ptr, float opt) {
  auto* route = effect ? static_cast<lv2EditorRoute*>(effect->user) : nullptr;
  // Only the UI's own thread may see it equal; every other thread leaves
  // `ui` alone.
  if (route && route->uiThread.load(std::memory_order_acquire) == std::this_thread::get_id() && route->ui)
    return route->ui->hostCall(effect, opcode, index, value, ptr, opt);
  return lv2HostCallback(effect, opcode, index, value, ptr, opt);
}

bool lv2NormalizedFromPort(brPlugParam* p, float value, float* normalized) {
  if (!p || std::isnan(value)) return false;
  if (dynamic_cast<brPlugParamBoolean*>(p)) {
    *normalized = value > 0.0f ? 1.0f : 0.0f;
    return true;
  }
  const float n = p->toNormalized(value);
  // std::clamp would let a NaN through, so it is refused first.
  if (std::isnan(n)) return false;
  *normalized = std::clamp(n, 0.0f, 1.0f);
  return true;
}

void lv2WriteMarks::wrote(int port, float value) {
  if (port < 0 || port >= kNumParams) return;
  // Generation 0 means no mark, so the counter skips it when it wraps.
  if (++generation == 0) generation = 1;
  marks[port].store(static_cast<uint64_t>(generation) << 32 | std::bit_cast<uint32_t>(value),
                    std::memory_order_release);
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

// After writes of 0.3 and 0.5, a returning 0.3 is ignored and keeps the mark; 0.5 is ignored too
// but clears it.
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
  // The mark lapses on the 257th pass; the exchange then fails if a newer write has replaced it.
  if (++age[port] <= kPatience) return false;
  return marks[port].compare_exchange_strong(mark, 0, std::memory_order_acq_rel);
}
