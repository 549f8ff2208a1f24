// What the shared manual lookup (osManual.cpp) needs of each platform's
// shell file (osShell.cpp, win32Shell.cpp).
#pragma once

#include <string>

// An absolute path (on Windows also one from the drive's root) of a regular
// file this process can read.
bool osIsReadableFile(const std::string& path);
// The folder of the module (shared object, DLL or program) this code is in;
// empty when unknown.
std::string osModuleDirectory();
// `relative` (written with '/') below `folder`, in the folder's separators.
std::string osJoinPath(const std::string& folder, const char* relative);
// Where an installer puts the manual on this platform, whether or not it is
// there: on Windows the program-files folder's
// Brenmark\Tonalith\manual\index.html; empty elsewhere (the build
// configures the installed path there).
std::string osInstalledManualPath();
