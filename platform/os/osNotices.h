// Messages for the user that must never block the calling thread, and the
// shell actions of the title menu.
#pragma once

// Queues a message box (title and text) for the editor to show; callable
// from any thread, returns at once. Without an open editor it is also
// written to standard error.
void osPostNotice(const char* title, const char* text);

// The maker's web address, "http://" plus the configured host name.
const char* osWebAddress();

// Opens a document or web address with the desktop's default handler
// (xdg-open, started without a shell). Failures are silent.
void osShellOpen(const char* target);

// Opens the user manual (the install prefix's data folder).
void osOpenManual();
