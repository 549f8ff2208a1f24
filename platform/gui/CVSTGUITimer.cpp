#include "platform/gui/CVSTGUITimer.h"

#include <algorithm>
#include <mutex>
#include <vector>

#include "platform/gui/guiClock.h"

namespace {

// The running timers of the process. The lock only guards the list: a timer
// may be made or destroyed on whatever thread creates or deletes an effect
// while another instance's editor fires timers on the UI thread.
std::mutex& registryLock() {
  static std::mutex lock;
  return lock;
}
std::vector<CVSTGUITimer*>& registry() {
  static std::vector<CVSTGUITimer*> timers;
  return timers;
}

// Signed difference, correct across the clock's wrap.
bool reached(uint32_t now, uint32_t when) { return static_cast<int32_t>(now - when) >= 0; }

}  // namespace

CVSTGUITimer::CVSTGUITimer(CBaseObject* target, int32_t periodMs)
    : target(target), period(periodMs > 0 ? periodMs : 1) {}

CVSTGUITimer::~CVSTGUITimer() { stop(); }

bool CVSTGUITimer::start() {
  std::lock_guard<std::mutex> guard(registryLock());
  nextFire = guiClock::nowMs() + static_cast<uint32_t>(period);
  if (!running) {
    registry().push_back(this);
    running = true;
  }
  return true;
}

bool CVSTGUITimer::stop() {
  std::lock_guard<std::mutex> guard(registryLock());
  if (!running) return false;
  auto& timers = registry();
  timers.erase(std::remove(timers.begin(), timers.end(), this), timers.end());
  running = false;
  return true;
}

void CVSTGUITimer::setFireTime(int32_t periodMs) {
  period = periodMs > 0 ? periodMs : 1;
  if (running) start();
}

void CVSTGUITimer::fireDueTimers() {
  uint32_t now = guiClock::nowMs();
  // One timer per round, found afresh under the lock, so that a target may
  // stop or delete any timer (itself included) while it is notified.
  std::vector<CVSTGUITimer*> fired;
  for (;;) {
    CVSTGUITimer* due = nullptr;
    CBaseObject* target = nullptr;
    {
      std::lock_guard<std::mutex> guard(registryLock());
      for (CVSTGUITimer* timer : registry()) {
        if (reached(now, timer->nextFire) &&
            std::find(fired.begin(), fired.end(), timer) == fired.end()) {
          due = timer;
          break;
        }
      }
      if (!due) return;
      due->nextFire = now + static_cast<uint32_t>(due->period);
      target = due->target;
      fired.push_back(due);
    }
    if (target) target->notify(due, kMsgTimer);
  }
}
