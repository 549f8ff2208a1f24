// A periodic timer that notifies its target with kMsgTimer. Timers are not
// driven by a thread of their own: every frame's idle (the host's editor idle,
// or a test calling CFrame::idle) fires the timers that are due, at most once
// per idle each, on the user-interface thread. A timer is therefore only as
// fast as the host's idle calls (usually 20 to 50 per second).
#pragma once

#include <cstdint>

#include "platform/gui/CBaseObject.h"

class CVSTGUITimer : public CBaseObject {
public:
  // One object for the whole program: targets may compare the pointer.
  static constexpr char kMsgTimer[] = "timer fired";

  CVSTGUITimer(CBaseObject* target, int32_t periodMs);
  ~CVSTGUITimer() override;
  CVSTGUITimer(const CVSTGUITimer&) = delete;
  CVSTGUITimer& operator=(const CVSTGUITimer&) = delete;

  // The first tick comes one period after start.
  bool start();
  bool stop();
  bool isRunning() const { return running; }
  void setFireTime(int32_t periodMs);
  int32_t getFireTime() const { return period; }

  // Notifies the target of every running timer whose time has come; the next
  // tick is one period after now (missed ticks are not made up).
  static void fireDueTimers();

private:
  CBaseObject* target;
  int32_t period;
  uint32_t nextFire = 0;
  bool running = false;
};
