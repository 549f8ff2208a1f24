// The maker's web address and the shell actions of the title menu. (Messages
// for the user go through platform/gui/brNotices.h.)
#pragma once

// The maker's web address, "http://" plus the configured host name.
const char* osWebAddress();

// Opens a document or web address with the desktop's default handler
// (xdg-open, started without a shell). Failures are silent.
void osShellOpen(const char* target);

// Opens the user manual (the install prefix's data folder).
void osOpenManual();
