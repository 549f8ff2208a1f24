// Counts what the calling thread does while it is counted: allocations
// (operator new and the malloc family, or under AddressSanitizer whatever its
// allocator hands out), file opens, and lock calls other than those declared
// its own. Defined once per program by support/allocationCounter.cpp
// (tonalith_counts_calls in tests/CMakeLists.txt), which interposes the calls.
#pragma once

#include <functional>
#include <ostream>
#include <vector>

struct CallCounts {
  int allocations = 0, fileOpens = 0, locks = 0;
  bool clean() const { return allocations == 0 && fileOpens == 0 && locks == 0; }
};

inline std::ostream& operator<<(std::ostream& out, const CallCounts& c) {
  return out << c.allocations << " allocations, " << c.fileOpens << " file opens, " << c.locks << " foreign locks";
}

// Counts from construction to destruction, on the thread that made it (one
// thread at a time).
class CountedScope {
 public:
  CountedScope();
  ~CountedScope();
  CountedScope(const CountedScope&) = delete;
  CountedScope& operator=(const CountedScope&) = delete;
  CallCounts counts() const;
  int allocations() const { return counts().allocations; }
  int locks() const { return counts().locks; }
};

// Runs action counted and returns what it did.
CallCounts countCalls(const std::function<void()>& action);

// The locks (system mutex addresses) a counted thread may take: not counted,
// only noted in ownLocksTaken (bit i: the i-th of them). At most 16.
void setOwnLocks(const std::vector<const void*>& locks);
unsigned ownLocksTaken();

// The system lock behind the first lock call action makes on this thread.
const void* firstLockTakenBy(const std::function<void()>& action);
