// The shell opener (documents and web pages in the desktop's handler), the
// maker's web address and the manual lookup. (Messages for the user go through
// os/brNotices.h.)
#pragma once

#include <string>

// The maker's web address, "http://" plus the host name configured at build
// time; empty when none was configured.
const char* osWebAddress();

// Opens a document or web address with the desktop's default handler
// (xdg-open, started without a shell). Failures are silent.
void osShellOpen(const char* target);

// The user manual as it is on disk now: the path configured at build time
// when that file exists, else manual/index.html next to the module holding
// this code (the build tree, or a module copied with its manual). Empty when
// neither exists.
std::string osManualPath();
// The same search over given places: `configured` first, then
// `moduleDirectory`/manual/index.html. Only absolute paths of readable files
// count.
std::string osFindManual(const char* configured, const std::string& moduleDirectory);

// Opens the user manual with the desktop's default handler; false (and
// nothing started) when there is none.
bool osOpenManual();
