#include "os/brNotices.h"

#include <atomic>
#include <cstdio>
#include <deque>
#include <mutex>

namespace {

struct NoticeQueue {
  std::mutex lock;
  std::deque<brNotice> pending;
};

NoticeQueue& queue() {
  static NoticeQueue q;
  return q;
}

std::atomic<int> openFrames{0};

}  // namespace

void brPostNotice(const char* title, const char* text, const void* owner) {
  brNotice notice{title ? title : "", text ? text : "", owner};
  bool nobodyShowsIt = openFrames.load(std::memory_order_acquire) == 0;
  if (nobodyShowsIt) std::fprintf(stderr, "%s: %s\n", notice.title.c_str(), notice.text.c_str());
  NoticeQueue& q = queue();
  std::lock_guard<std::mutex> guard(q.lock);
  if (q.pending.size() >= kMaxPendingNotices) q.pending.pop_front();
  q.pending.push_back(std::move(notice));
}

bool brTakeNotice(brNotice& notice, const void* owner) {
  NoticeQueue& q = queue();
  std::lock_guard<std::mutex> guard(q.lock);
  for (auto n = q.pending.begin(); n != q.pending.end(); ++n) {
    if (n->owner && n->owner != owner) continue;
    notice = std::move(*n);
    q.pending.erase(n);
    return true;
  }
  return false;
}

size_t brPendingNoticeCount() {
  NoticeQueue& q = queue();
  std::lock_guard<std::mutex> guard(q.lock);
  return q.pending.size();
}

void brClearNotices() {
  NoticeQueue& q = queue();
  std::lock_guard<std::mutex> guard(q.lock);
  q.pending.clear();
}

void brNoticeFrameOpened() { openFrames.fetch_add(1, std::memory_order_acq_rel); }

void brNoticeFrameClosed() { openFrames.fetch_sub(1, std::memory_order_acq_rel); }

int brOpenFrameCount() { return openFrames.load(std::memory_order_acquire); }
