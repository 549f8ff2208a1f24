// Receives the reports of controls: value changes and the start and end of a
// gesture (an edit).
#pragma once

#include "toolkit/guiTypes.h"

class CControl;

class CControlListener {
 public:
  virtual ~CControlListener() = default;
  virtual void valueChanged(CControl* control) = 0;
  // A click with a modifier the listener may want for itself; 0 lets the
  // control handle it.
  virtual int32_t controlModifierClicked(CControl* /*control*/, CButtonState /*buttons*/) { return 0; }
  virtual void controlBeginEdit(CControl* /*control*/) {}
  virtual void controlEndEdit(CControl* /*control*/) {}
};
