// A row of small text buttons for the choices of one parameter, with a label in
// front. The button whose value is nearest the control's value is shown
// filled; a press on a button selects its value. A row with a single entry is
// an On/Off toggle.
#pragma once

#include <string>
#include <vector>

#include "toolkit/CControl.h"

struct RadioEntry {
  std::string name;
  float value = 0.0f;  // the normalised parameter value the button stands for
  CRect rect;          // written by each draw, used by the next press
};

class brHoriRadioButtons : public CControl {
 public:
  // `labelWidth` above 2 reserves that many pixels for the label (drawn right
  // aligned, ending 2 pixels before the buttons); otherwise the label takes
  // its own width. A listener must be set: every press reports to it.
  brHoriRadioButtons(const CRect& size, const char* label, CControlListener* listener, int32_t tag, float labelWidth);
  ~brHoriRadioButtons() override;

  // Replaces the entries; an empty list gives one unnamed entry (toggle mode).
  void setEntries(const std::vector<RadioEntry>& newEntries);
  const std::vector<RadioEntry>& getEntries() const { return entries; }
  // The entry drawn filled in radio mode: the nearest value, the leftmost on a
  // tie.
  int selectedEntry() const;

  void draw(CDrawContext* context) override;
  CMouseEventResult onMouseDown(CPoint& where, CButtonState buttons) override;
  bool isTypeOf(const char* type) const override;
  CView* newCopy() const override { return new brHoriRadioButtons(*this); }

  std::vector<RadioEntry> entries;
  float labelWidth;
  std::string label;
  CColor lineColour{0, 0, 0, 255};
  CColor fillColour{0, 255, 0, 255};
};
