/*
 * Holds notices in order under one mutex, which also guards the viewer count that tells a poster
 * whether an editor is there.
 */
#include "platform/os/osNoticeQueue.h"

osNoticeQueue& osNoticeQueue::instance() {
  // Built on first use, so no static constructor depends on load order.
  static osNoticeQueue queue;
  return queue;
}

bool osNoticeQueue::post(const std::string& title, const std::string& text) {
  std::lock_guard<std::mutex> hold(lock);
  // Bounds the queue while nobody takes from it: with 16 waiting, a further notice is dropped.
  if (pending.size() < 16) pending.push_back({title, text});
  return viewers > 0;
}

bool osNoticeQueue::take(Notice* out) {
  std::lock_guard<std::mutex> hold(lock);
  if (pending.empty()) return false;
  *out = std::move(pending.front());
  pending.pop_front();
  return true;
}

void osNoticeQueue::addViewer() {
  std::lock_guard<std::mutex> hold(lock);
  ++viewers;
}

void osNoticeQueue::removeViewer() {
  std::lock_guard<std::mutex> hold(lock);
  // An unmatched removal leaves the count at zero.
  if (viewers > 0) --viewers;
}
