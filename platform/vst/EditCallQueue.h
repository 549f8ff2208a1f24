// Gesture calls to the host (begin edit, automate, end edit) held back until
// the next processing call makes them, for hosts that must receive them on
// their audio thread. Any thread but the audio thread adds calls (those
// threads take turns); the audio thread sends them without a lock and
// without allocating. Nothing is dropped: a full ring spills into a list on
// the adding side, which moves back in order as the ring empties.
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <mutex>

#include "platform/vst/vstInterface.h"

class EditCallQueue {
 public:
  struct Call {
    VstInt32 opcode;
    VstInt32 index;
    float value;
  };

  void push(const Call& call);
  // Moves spilt calls into the ring (the adding side, e.g. the editor's idle).
  void refill();
  // The audio thread: every waiting call, oldest first, to send.
  template <class Send>
  void drain(Send&& send) {
    uint32_t tail = read.load(std::memory_order_relaxed);
    const uint32_t head = written.load(std::memory_order_acquire);
    for (; tail != head; ++tail) send(ring[tail % kCapacity]);
    read.store(tail, std::memory_order_release);
  }
  bool empty() const;

 private:
  // Calls the adding side must already hold `adding` for.
  bool tryRing(const Call& call);
  void moveSpilt();

  static constexpr uint32_t kCapacity = 1024;
  Call ring[kCapacity] = {};
  std::atomic<uint32_t> written{0};
  std::atomic<uint32_t> read{0};
  std::mutex adding;
  std::deque<Call> spilt;
};
