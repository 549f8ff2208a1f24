// A view with a normalised value, a tag and a listener. A control whose value
// differs from the value it last drew counts as dirty.
#pragma once

#include "toolkit/CControlListener.h"
#include "toolkit/CView.h"

class CControl : public CView {
 public:
  CControl(const CRect& size, CControlListener* listener = nullptr, int32_t tag = 0);

  virtual void setValue(float newValue) { value = newValue; }
  float getValue() const { return value; }
  void setMin(float v) { vmin = v; }
  float getMin() const { return vmin; }
  void setMax(float v) { vmax = v; }
  float getMax() const { return vmax; }
  void setDefaultValue(float v) { defaultValue = v; }
  float getDefaultValue() const { return defaultValue; }
  // Keeps the value inside min..max.
  void bounceValue();

  void setTag(int32_t newTag) { tag = newTag; }
  int32_t getTag() const { return tag; }
  void setListener(CControlListener* newListener) { listener = newListener; }
  CControlListener* getListener() const { return listener; }

  // Tells the listener that the value changed.
  virtual void valueChanged();
  // Gesture brackets: the listener's controlBeginEdit (controlEndEdit), then
  // the frame's beginEdit (endEdit) with the tag, which reaches the effect.
  virtual void beginEdit();
  virtual void endEdit();

  bool isDirty() const override;
  // Clearing the mark also records the value as drawn.
  void setDirty(bool state = true) override;

  bool isTypeOf(const char* type) const override;
  CView* newCopy() const override { return new CControl(*this); }

 protected:
  CControlListener* listener;
  int32_t tag;
  float value = 0.0f;
  float oldValue = 1.0f;  // differs from value: a new control draws once
  float vmin = 0.0f;
  float vmax = 1.0f;
  float defaultValue = 0.5f;
};
