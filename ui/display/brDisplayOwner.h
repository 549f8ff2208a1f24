// What the equaliser display needs of the window that holds it, beyond the
// listener every control has: the text field for typing a band's value.
// brEQeditor implements it.
#pragma once

#include <cstdint>

#include "toolkit/guiTypes.h"

class brDisplayOwner {
 public:
  // Lets the user type a value for parameter `index` in a field at `rect`.
  virtual void openValueEditor(const char* text, int32_t index, const CRect& rect) = 0;
  // A value being typed is committed (the field gives up the focus); nothing
  // when none is being typed.
  virtual void commitTypedValue() = 0;

 protected:
  ~brDisplayOwner() = default;
};
