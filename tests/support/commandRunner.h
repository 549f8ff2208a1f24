// Runs a shell command line as a user would, collecting its exit status
// (-1 when it did not exit normally) and what it printed.
#pragma once

#ifndef _WIN32
#include <sys/wait.h>
#endif

#include <cstdio>
#include <string>

struct commandRun {
  int status;
  std::string output;
};

inline commandRun runCommand(const std::string& command) {
  commandRun r{-1, {}};
#ifdef _WIN32
  // cmd.exe's syntax, not a POSIX shell's; the status is the program's own.
  FILE* pipe = _popen(command.c_str(), "rb");
#else
  FILE* pipe = popen(command.c_str(), "r");
#endif
  if (!pipe) return r;
  char buffer[4096];
  while (size_t n = fread(buffer, 1, sizeof buffer, pipe)) r.output.append(buffer, n);
#ifdef _WIN32
  r.status = _pclose(pipe);
#else
  const int status = pclose(pipe);
  r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
#endif
  return r;
}
