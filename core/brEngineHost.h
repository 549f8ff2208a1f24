// What the engine tells whoever runs it (a format adapter, a test, the
// command-line host), and through which the engine's own user-interface calls
// reach that host. Every call may come from any thread; the engine makes
// them with none of its locks held.
#pragma once

#include <cstdint>

class brEngineHost {
 public:
  // The latency the engine reports changed (samples).
  virtual void latencyChanged(int samples) = 0;
  // Parameter `index` took normalised `value` at the user's hand (the editor,
  // or the engine on the user's behalf, as when a band is deleted): the host
  // records it as automation.
  virtual void parameterChanged(int32_t index, float value) = 0;
  // A user gesture on a parameter begins or ends (the host groups what
  // lies between for undo and automation); false when the host ignored it.
  virtual bool beginGesture(int32_t index) = 0;
  virtual bool endGesture(int32_t index) = 0;
  // Program names, the current program or parameter texts changed.
  virtual bool displayChanged() = 0;

 protected:
  ~brEngineHost() = default;
};
