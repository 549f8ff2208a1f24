// Runs a shell command line as a user would, collecting its exit status
// (-1 when it did not exit normally) and what it printed.
#pragma once

#include <sys/wait.h>

#include <cstdio>
#include <string>

struct commandRun {
  int status;
  std::string output;
};

inline commandRun runCommand(const std::string& command) {
  commandRun r{-1, {}};
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return r;
  char buffer[4096];
  while (size_t n = fread(buffer, 1, sizeof buffer, pipe)) r.output.append(buffer, n);
  const int status = pclose(pipe);
  r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return r;
}
