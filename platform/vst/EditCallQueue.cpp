/*
 * Producer side of a single-consumer ring with an overflow list: push and refill take the lock,
 * then move older spilt calls into the ring before newer ones.
 */
#include "platform/vst/EditCallQueue.h"

bool EditCallQueue::tryRing(const Call& call) {
  const uint32_t head = written.load(std::memory_order_relaxed);
  if (head - read.load(std::memory_order_acquire) >= kCapacity) return false;
  ring[head % kCapacity] = call;
  written.store(head + 1, std::memory_order_release);
  return true;
}

void EditCallQueue::moveSpilt() {
  while (!spilt.empty() && tryRing(spilt.front())) spilt.pop_front();
}

void EditCallQueue::push(const Call& call) {
  std::lock_guard<std::mutex> hold(adding);
  moveSpilt();
  // While older calls are still spilt, a new one must queue behind them or it would overtake.
  if (!spilt.empty() || !tryRing(call)) spilt.push_back(call);
}

void EditCallQueue::refill() {
  std::lock_guard<std::mutex> hold(adding);
  moveSpilt();
}

bool EditCallQueue::empty() const {
  return written.load(std::memory_order_acquire) == read.load(std::memory_order_acquire);
}
