// Notices for the user that must never block the caller: a title and a text,
// posted from any thread (a chunk load on the host's thread, for example).
// An open frame takes them at its idle and shows each as a modal box with an
// OK button, drawn inside the editor. When no frame is open at the moment of
// posting, the notice is also written to standard error (and is still shown
// by the next frame that opens).
//
// The queue holds at most kMaxPendingNotices; posting more drops the oldest.
#pragma once

#include <cstddef>
#include <string>

struct brNotice {
  std::string title;
  std::string text;
};

constexpr size_t kMaxPendingNotices = 32;

// Thread-safe; returns at once. Null texts count as empty.
void brPostNotice(const char* title, const char* text);
// The oldest pending notice, removed from the queue; false when none waits.
bool brTakeNotice(brNotice& notice);
size_t brPendingNoticeCount();
// Drops every pending notice (tests).
void brClearNotices();

// Kept by CFrame: how many frames are open in the process.
void brNoticeFrameOpened();
void brNoticeFrameClosed();
int brOpenFrameCount();
