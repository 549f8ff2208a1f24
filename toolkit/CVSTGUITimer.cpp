/*
 * Runs periodic timers from a frame's idle. Starting a timer enters it in the frame's CTimerList
 * with a due time, fireDue notifies the targets that are due, and stop or the destructor takes the
 * timer out again. The list keeps plain pointers and owns no timer, so a timer has to leave it
 * before it dies.
 */
#include "toolkit/CVSTGUITimer.h"

#include <algorithm>

#include "toolkit/CFrame.h"
#include "toolkit/guiClock.h"

namespace {

// Signed difference, correct across the clock's wrap.
bool reached(uint32_t now, uint32_t when) { return static_cast<int32_t>(now - when) >= 0; }

}  // namespace

// Adding a timer that is already listed only resets its due time, so a restart postpones the next
// tick by a full period.
void CTimerList::add(CVSTGUITimer* timer, uint32_t now) {
  std::lock_guard<std::mutex> guard(lock);
  timer->nextFire = now + static_cast<uint32_t>(timer->getFireTime());
  if (std::find(timers.begin(), timers.end(), timer) == timers.end()) timers.push_back(timer);
}

bool CTimerList::remove(CVSTGUITimer* timer) {
  std::lock_guard<std::mutex> guard(lock);
  auto it = std::find(timers.begin(), timers.end(), timer);
  if (it == timers.end()) return false;
  timers.erase(it);
  return true;
}

int CTimerList::size() {
  std::lock_guard<std::mutex> guard(lock);
  return static_cast<int>(timers.size());
}

void CTimerList::fireDue() {
  const uint32_t now = guiClock::nowMs();
  // One timer per round, found afresh under the lock: a notified target may
  // have stopped or deleted any timer. The pointers of those already fired
  // are only compared, never followed.
  std::vector<CVSTGUITimer*> fired;
  for (;;) {
    CVSTGUITimer* due = nullptr;
    CBaseObject* target = nullptr;
    {
      std::lock_guard<std::mutex> guard(lock);
      for (CVSTGUITimer* timer : timers) {
        if (reached(now, timer->nextFire) && std::find(fired.begin(), fired.end(), timer) == fired.end()) {
          due = timer;
          break;
        }
      }
      if (!due) return;
      // Everything needed from the timer is done under the lock and before the call below, since
      // the target may delete the timer.
      due->nextFire = now + static_cast<uint32_t>(due->getFireTime());
      target = due->target;
      fired.push_back(due);
    }
    if (target) target->notify(due, CVSTGUITimer::kMsgTimer);
  }
}

CVSTGUITimer::CVSTGUITimer(CBaseObject* target, int32_t periodMs)
    : target(target), period(periodMs > 0 ? periodMs : 1) {}

CVSTGUITimer::~CVSTGUITimer() { stop(); }

bool CVSTGUITimer::startOn(const std::shared_ptr<CTimerList>& newList) {
  if (!newList) return false;
  // Leaves the old list first, or two frames would fire the same timer.
  if (list && list != newList) list->remove(this);
  list = newList;
  list->add(this, guiClock::nowMs());
  running.store(true, std::memory_order_relaxed);
  return true;
}

bool CVSTGUITimer::start(CFrame* frame) { return frame && startOn(frame->getTimerList()); }

bool CVSTGUITimer::start() { return startOn(list); }

bool CVSTGUITimer::stop() {
  const bool wasRunning = list && list->remove(this);
  running.store(false, std::memory_order_relaxed);
  return wasRunning;
}

void CVSTGUITimer::setFireTime(int32_t periodMs) {
  period.store(periodMs > 0 ? periodMs : 1, std::memory_order_relaxed);
  // A running timer counts the new period from this call.
  if (isRunning()) start();
}
