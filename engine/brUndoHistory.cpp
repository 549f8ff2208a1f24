/*
 * Records user actions as undo steps and hands their parameter changes back for undo or redo.
 * Steps sit in one ring and their changes back to back in a second, so both are indexed modulo
 * their size. Recording cuts the redo list at the cursor, then appends. Taking a step only moves
 * the cursor and fills a buffer; the caller applies the values, and the next call compares them
 * with the snapshot it is given.
 */
#include "engine/brUndoHistory.h"

#include <cstdio>
#include <cstring>
#include <new>
#include <utility>

bool brUndoHistory::keeps(int32_t index) {
  if (index < 0 || index >= kNumParams) return false;
  // What the editor shows and how, not what is heard.
  switch (index) {
    case kParamLevelMin:
    case kParamLevelMax:
    case kParamFreqMin:
    case kParamFreqMax:
    case kParamNewSpectrum:
    case kParamEditorOpen:
      return false;
    default:
      return true;
  }
}

static bool sameBits(const brUndoHistory::Value& a, const brUndoHistory::Value& b) {
  // Bitwise, so an unchanged NaN counts as equal, while 0.0 and -0.0 differ.
  return std::memcmp(&a, &b, sizeof a) == 0;
}

int brUndoHistory::used() const {
  int total = 0;
  for (int n = 0; n < stepCount; ++n) total += step(n).count;
  return total;
}

void brUndoHistory::dropOldest() {
  if (stepCount == 0) return;
  firstStep = (firstStep + 1) % kMaxSteps;
  --stepCount;
  // Step numbers count from the oldest, so the cursor shifts down to stay at the same step.
  if (cursor > 0) --cursor;
}

void brUndoHistory::record(const Snapshot& before, const Snapshot& now, const char* name, bool joinable,
                           int32_t programBefore, int32_t programAfter) {
  int n = 0;
  int32_t last = -1;
  for (int32_t i = 0; i < kNumParams; ++i)
    if (keeps(i) && !sameBits(before[i], now[i])) {
      ++n;
      last = i;
    }
  if (n == 0 && programBefore == programAfter) return;
  if (!pool) {
    // If the allocation fails the action goes unrecorded, and the next one tries again.
    pool.reset(new (std::nothrow) Change[kPoolSize]);
    if (!pool) return;
  }
  // The redo list ends here.
  stepCount = cursor;
  if (stepCount > 0) {
    const Step& top = step(stepCount - 1);
    // Reclaims the pool space of the discarded redo steps.
    poolEnd = (top.first + top.count) % kPoolSize;
  } else {
    poolEnd = 0;
  }
  // A further notch of a wheel series on the same parameter.
  if (joinable && n == 1 && programBefore == programAfter && stepCount > 0) {
    Step& top = step(stepCount - 1);
    if (top.joinable && top.count == 1 && change(top.first).index == last) {
      // Keeps the first "before": notches 1 to 2 and 2 to 3 become one step, 1 to 3.
      change(top.first).after = now[last];
      return;
    }
  }
  while (stepCount > 0 && (stepCount == kMaxSteps || kPoolSize - used() < n)) dropOldest();
  if (stepCount == 0) poolEnd = 0;
  Step& s = step(stepCount);
  s.first = poolEnd;
  s.count = n;
  s.programBefore = programBefore;
  s.programAfter = programAfter;
  s.joinable = joinable;
  std::snprintf(s.name, sizeof s.name, "%s", name ? name : "");
  // May run past the pool's end; change() wraps each index.
  int at = poolEnd;
  for (int32_t i = 0; i < kNumParams; ++i)
    if (keeps(i) && !sameBits(before[i], now[i])) change(at++) = Change{i, before[i], now[i]};
  poolEnd = at % kPoolSize;
  ++stepCount;
  cursor = stepCount;
}

bool brUndoHistory::matches(const Step& s, bool redo, const Snapshot& now, int32_t program) const {
  const int32_t expected = redo ? s.programBefore : s.programAfter;
  // A negative program means the step recorded none, so any current program matches.
  if (expected >= 0 && expected != program) return false;
  for (int k = 0; k < s.count; ++k) {
    const Change& c = change(s.first + k);
    if (!sameBits(now[c.index], redo ? c.before : c.after)) return false;
  }
  return true;
}

const char* brUndoHistory::nextName(bool redo, const Snapshot& now, int32_t program) const {
  if (redo) {
    if (cursor == stepCount) return nullptr;
    const Step& s = step(cursor);
    return matches(s, true, now, program) ? s.name : nullptr;
  }
  // Searches newest first and drops nothing, finding the step that take would reach.
  for (int n = cursor; n-- > 0;)
    if (matches(step(n), false, now, program)) return step(n).name;
  return nullptr;
}

bool brUndoHistory::take(bool redo, const Snapshot& now, int32_t program, const Change** changes, int* count,
                         int32_t* programTo) {
  const Step* found = nullptr;
  if (redo) {
    if (cursor == stepCount) return false;
    if (!matches(step(cursor), true, now, program)) {
      // Changed since it was undone: nothing further can be redone.
      stepCount = cursor;
      return false;
    }
    // Redo takes the step at the cursor, undo the one just below it.
    found = &step(cursor++);
  } else {
    while (cursor > 0 && !matches(step(cursor - 1), false, now, program)) {
      // Overwritten from elsewhere: the step gives way, and with it the redo list.
      stepCount = --cursor;
    }
    if (cursor == 0) return false;
    found = &step(--cursor);
  }
  for (int k = 0; k < found->count; ++k) {
    // Works on a copy, so the stored step can be undone and redone repeatedly.
    Change c = change(found->first + k);
    if (redo) std::swap(c.before, c.after);
    // Handed out as "before" = what is now, "after" = what to set.
    taken[k] = Change{c.index, c.after, c.before};
  }
  *changes = taken;
  *count = found->count;
  *programTo = redo ? found->programAfter : found->programBefore;
  return true;
}
