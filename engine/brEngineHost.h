// What the engine tells whoever runs it (a format adapter, a test, the
// command-line host). The engine makes the call from any thread, with none of
// its locks held. What the user changes in the editor reaches the host
// through the editor's own host (engine/brEditorHost.h), not through here.
#pragma once

class brEngineHost {
 public:
  // The latency the engine reports changed (samples).
  virtual void latencyChanged(int samples) = 0;

 protected:
  ~brEngineHost() = default;
};
