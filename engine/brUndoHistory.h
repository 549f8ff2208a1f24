// The editor's undo history: each of the user's actions as one step, the
// value before and after of every parameter it changed, and the
// program it chose if it chose one. Bounded: at most kMaxSteps steps, and
// room for kMinSteps steps that each change every parameter; the oldest
// steps give way. The storage is taken once, at the first step (on the user
// interface's thread), and never again. Not saved with the state.
//
// A step is taken back only while the parameters it changed still hold what
// it left them at (and redone only while they hold what it found): a change
// from elsewhere (the host's automation, a program change or a state load
// from the host) ends the redo list and makes the steps it overwrote give
// way. User-interface thread only.
#pragma once

#include <cstdint>
#include <memory>

#include "engine/brParameterLayout.h"

class brUndoHistory {
 public:
  static constexpr int kMaxSteps = 128;
  static constexpr int kMinSteps = 100;
  static constexpr int kNameCapacity = 48;

  // A parameter's value both ways: each is restored exactly, whichever way
  // it was set.
  struct Value {
    float normalised;
    float plain;
  };
  struct Change {
    int32_t index;
    Value before;
    Value after;
  };

  // Every parameter's value at one moment.
  using Snapshot = Value[kNumParams];

  // One step from `before` to `now` over the parameters that differ and
  // that the history keeps (not the display ranges or the editor's flags);
  // nothing when none differ and no program changed. With `joinable`, a
  // step over the same single parameter as the last one, itself joinable,
  // extends it (a series of wheel notches). The redo list ends.
  void record(const Snapshot& before, const Snapshot& now, const char* name, bool joinable, int32_t programBefore = -1,
              int32_t programAfter = -1);

  // The step an undo (redo) would act on, given the present values and
  // program: its name, or null when there is none. Steps that no longer
  // match are passed over.
  const char* nextName(bool redo, const Snapshot& now, int32_t program) const;
  // Takes the step an undo (redo) acts on, passing over (and dropping) the
  // ones that no longer match: its changes and programs, for the caller to
  // apply. False when there is none.
  bool take(bool redo, const Snapshot& now, int32_t program, const Change** changes, int* count, int32_t* programTo);

  int undoCount() const { return cursor; }
  int redoCount() const { return stepCount - cursor; }
  void clear() { stepCount = cursor = 0; }

  // Whether the history keeps parameter `index`.
  static bool keeps(int32_t index);

 private:
  struct Step {
    int first;  // in the change pool
    int count;
    int32_t programBefore;
    int32_t programAfter;
    bool joinable;
    char name[kNameCapacity];
  };
  static constexpr int kPoolSize = kMinSteps * kNumParams;

  Step& step(int n) { return steps[(firstStep + n) % kMaxSteps]; }
  const Step& step(int n) const { return steps[(firstStep + n) % kMaxSteps]; }
  Change& change(int n) { return pool[n % kPoolSize]; }
  const Change& change(int n) const { return pool[n % kPoolSize]; }
  bool matches(const Step& s, bool redo, const Snapshot& now, int32_t program) const;
  void dropOldest();
  int used() const;

  std::unique_ptr<Change[]> pool;
  Step steps[kMaxSteps] = {};
  // Steps [0, cursor) can be undone, [cursor, stepCount) redone.
  int firstStep = 0;
  int stepCount = 0;
  int cursor = 0;
  // Where the next step's changes go.
  int poolEnd = 0;
  // Changes handed out by take, contiguous.
  Change taken[kNumParams] = {};
};
