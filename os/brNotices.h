// Notices for the user that must never block the caller: a title and a text,
// posted from any thread (a chunk load on the host's thread, for example).
// An open frame takes them at its idle and shows each as a modal box with an
// OK button, drawn inside the editor. When no frame is open at the moment of
// posting, the notice is also written to standard error (and is still shown
// by the next frame that opens).
//
// A notice belongs to the instance that raised it (its owner, any pointer
// the instance is known by) and shows only in that instance's frames; a
// notice without an owner is the whole process's and shows in the first
// frame that takes it.
//
// The queue holds at most kMaxPendingNotices; posting more drops the oldest.
#pragma once

#include <cstddef>
#include <string>

struct brNotice {
  std::string title;
  std::string text;
  const void* owner = nullptr;
};

constexpr size_t kMaxPendingNotices = 32;

// Thread-safe; returns at once. Null texts count as empty.
void brPostNotice(const char* title, const char* text, const void* owner = nullptr);
// The oldest pending notice of `owner` or of the process, removed from the
// queue; false when none waits.
bool brTakeNotice(brNotice& notice, const void* owner = nullptr);
size_t brPendingNoticeCount();
// Drops every pending notice (tests).
void brClearNotices();

// Kept by CFrame: how many frames are open in the process.
void brNoticeFrameOpened();
void brNoticeFrameClosed();
int brOpenFrameCount();
