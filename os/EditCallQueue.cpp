#include "os/EditCallQueue.h"

EditCallQueue::EditCallQueue(int numParams)
    : open(static_cast<size_t>(numParams > 0 ? numParams : 0)),
      droppedBegins(static_cast<size_t>(numParams > 0 ? numParams : 0)) {}

int EditCallQueue::newestFor(int32_t index) const {
  for (int i = count - 1; i >= 0; --i)
    if (calls[i].index == index) return i;
  return -1;
}

void EditCallQueue::erase(int at) {
  for (int i = at + 1; i < count; ++i) calls[i - 1] = calls[i];
  --count;
}

void EditCallQueue::automate(const Call& call) {
  const int newest = newestFor(call.index);
  if (newest >= 0 && calls[newest].kind == Kind::value) {
    // The host has not heard the earlier value yet: the latest stands for it.
    calls[newest].value = call.value;
    return;
  }
  if (roomFor(1)) {
    append(call);
    return;
  }
  // Without room the host misses a point of its record, but not where it
  // ends: the newest waiting value of the parameter becomes this one.
  for (int i = newest; i >= 0; --i)
    if (calls[i].index == call.index && calls[i].kind == Kind::value) {
      calls[i].value = call.value;
      return;
    }
}

void EditCallQueue::beginGesture(const Call& call) {
  if (!tracked(call.index)) {
    if (roomFor(1)) append(call);
    return;
  }
  const size_t i = static_cast<size_t>(call.index);
  const int newest = newestFor(call.index);
  if (newest >= 0 && calls[newest].kind == Kind::end && open[i] == 0 && droppedBegins[i] == 0) {
    // Ended and started again before the host heard either: one gesture.
    erase(newest);
  } else if (roomFor(2)) {
    append(call);
  } else {
    ++droppedBegins[i];
    return;
  }
  ++open[i];
  ++openTotal;
}

void EditCallQueue::endGesture(const Call& call) {
  if (!tracked(call.index)) {
    if (roomFor(1)) append(call);
    return;
  }
  const size_t i = static_cast<size_t>(call.index);
  if (droppedBegins[i] > 0) {
    --droppedBegins[i];  // its begin never went out
  } else if (open[i] > 0) {
    --open[i];
    --openTotal;
    append(call);  // its begin kept room for it
  } else if (roomFor(1)) {
    append(call);  // an end we knew no begin of: the host may have had one
  }
}

void EditCallQueue::push(const Call& call) {
  std::lock_guard<std::mutex> hold(adding);
  switch (call.kind) {
    case Kind::value:
      automate(call);
      break;
    case Kind::begin:
      beginGesture(call);
      break;
    case Kind::end:
      endGesture(call);
      break;
  }
  waiting.store(count, std::memory_order_release);
}
