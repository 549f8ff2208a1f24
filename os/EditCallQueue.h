// Gesture calls to the host (a gesture's begin, the values set in it, its
// end) held back until the next processing call makes them, for hosts that
// must receive them on their audio thread. The format adapter turns each
// call into its own host call or event. Any thread but the audio thread adds calls; the audio
// thread sends them without waiting and without allocating.
//
// While the host processes nothing (a deactivated plug-in), calls gather:
// between a begin and its end only the latest value of each parameter is
// kept, a gesture that ends and starts again before the host heard it goes
// out as one, and at most kCapacity calls wait. Every begin that is kept
// keeps room for its end, and the end of a begin that found no room goes
// too, so what the host hears is always balanced. One processing call at a
// time sends (a host may process from two threads); another one meanwhile
// leaves the calls to the next block.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <vector>

class EditCallQueue {
 public:
  enum class Kind : uint8_t { begin, value, end };
  struct Call {
    Kind kind;
    int32_t index;
    float value;  // for Kind::value
  };
  static constexpr int kCapacity = 4096;

  // Gestures are followed for parameter indices 0 .. numParams - 1.
  explicit EditCallQueue(int numParams);

  void push(const Call& call);
  // The audio thread: every waiting call, oldest first, to send; nothing
  // when another call of this is sending or the adding side holds the calls.
  template <class Send>
  void drain(Send&& send) {
    if (waiting.load(std::memory_order_acquire) == 0) return;
    if (draining.test_and_set(std::memory_order_acquire)) return;
    int n = 0;
    if (adding.try_lock()) {
      n = count;
      for (int i = 0; i < n; ++i) sending[i] = calls[i];
      count = 0;
      waiting.store(0, std::memory_order_release);
      adding.unlock();
    }
    // The host is called with no lock held.
    for (int i = 0; i < n; ++i) send(sending[i]);
    draining.clear(std::memory_order_release);
  }
  bool empty() const { return waiting.load(std::memory_order_acquire) == 0; }

 private:
  // All of these with `adding` held.
  void automate(const Call& call);
  void beginGesture(const Call& call);
  void endGesture(const Call& call);
  bool tracked(int32_t index) const { return index >= 0 && index < static_cast<int32_t>(open.size()); }
  // The newest waiting call for the index, or -1.
  int newestFor(int32_t index) const;
  // Room for `more` calls beside the ends the open gestures will need.
  bool roomFor(int more) const { return count + openTotal + more <= kCapacity; }
  void append(const Call& call) { calls[count++] = call; }
  void erase(int at);

  std::mutex adding;
  Call calls[kCapacity] = {};
  int count = 0;
  // Per parameter: begins kept whose end has not come yet, and begins
  // dropped for want of room whose end is dropped with them.
  std::vector<int> open;
  std::vector<int> droppedBegins;
  int openTotal = 0;
  std::atomic<int> waiting{0};

  // The sending side's own copy, owned by whoever holds `draining`.
  std::atomic_flag draining = ATOMIC_FLAG_INIT;
  Call sending[kCapacity] = {};
};
