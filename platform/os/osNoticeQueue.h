// Process-wide queue of pending user messages. Any thread posts; the editor
// (on its own thread) takes them and shows them without blocking anyone.
#pragma once

#include <deque>
#include <mutex>
#include <string>

class osNoticeQueue {
public:
  struct Notice {
    std::string title;
    std::string text;
  };

  static osNoticeQueue& instance();

  // Returns false when no editor is open to show it (the caller then writes
  // it elsewhere); the notice is queued either way.
  bool post(const std::string& title, const std::string& text);
  bool take(Notice* out);

  // Editors register while their window is open.
  void addViewer();
  void removeViewer();

private:
  std::mutex lock;
  std::deque<Notice> pending;
  int viewers = 0;
};
