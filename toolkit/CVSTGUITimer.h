// A periodic timer that notifies its target with kMsgTimer. Timers have no
// thread of their own: a timer is started for one frame, and only that
// frame's idle (the host's editor idle, or a test calling CFrame::idle) fires
// it, at most once per idle, on the thread that idles the frame. Two editors
// idled on two threads therefore never run each other's timers. A timer is
// only as fast as its frame's idle calls (usually 20 to 50 per second).
//
// Start, stop and delete a timer on the thread that idles its frame, or while
// that frame is not being idled; nothing here waits for another thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "toolkit/CBaseObject.h"

class CFrame;
class CTimerList;

class CVSTGUITimer : public CBaseObject {
 public:
  // One object for the whole program: targets may compare the pointer.
  static constexpr char kMsgTimer[] = "timer fired";

  CVSTGUITimer(CBaseObject* target, int32_t periodMs);
  ~CVSTGUITimer() override;
  CVSTGUITimer(const CVSTGUITimer&) = delete;
  CVSTGUITimer& operator=(const CVSTGUITimer&) = delete;

  // Runs the timer on `frame`'s idle; the first tick comes one period after
  // start. Started for another frame before, it moves. False without a frame.
  bool start(CFrame* frame);
  // Starts again for the frame of the last start; false when there was none.
  bool start();
  bool stop();
  bool isRunning() const { return running.load(std::memory_order_relaxed); }
  void setFireTime(int32_t periodMs);
  int32_t getFireTime() const { return period.load(std::memory_order_relaxed); }

 private:
  friend class CTimerList;

  bool startOn(const std::shared_ptr<CTimerList>& newList);

  CBaseObject* target;
  std::atomic<int32_t> period;
  uint32_t nextFire = 0;  // guarded by the list's lock
  std::atomic<bool> running{false};
  // The list of the frame it runs on. Shared with the frame, so that a frame
  // closed before its timers leaves them nothing dangling to stop.
  std::shared_ptr<CTimerList> list;
};

// The running timers of one frame. The lock guards only the list and the
// timers' fire times; targets are notified outside it, so that a target may
// stop or delete any timer of the list (itself included).
class CTimerList {
 public:
  // Notifies the target of every timer whose time has come; the next tick is
  // one period after now (missed ticks are not made up).
  void fireDue();
  int size();

 private:
  friend class CVSTGUITimer;
  void add(CVSTGUITimer* timer, uint32_t now);
  bool remove(CVSTGUITimer* timer);

  std::mutex lock;
  std::vector<CVSTGUITimer*> timers;
};
