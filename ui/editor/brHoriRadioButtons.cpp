/*
 * Lays out and hit-tests a row of text buttons in one pass each. Drawing measures every text and
 * stores the resulting rectangle in its entry, and a press is matched against those stored
 * rectangles, so what can be hit is what was last drawn. The selection is not stored but worked
 * out from the control's value at each draw.
 */
#include "ui/editor/brHoriRadioButtons.h"

#include <cmath>
#include <cstring>

#include "toolkit/CDrawContext.h"
#include "ui/display/brDrawing.h"

brHoriRadioButtons::brHoriRadioButtons(const CRect& size, const char* label, CControlListener* listener, int32_t tag,
                                       float labelWidth)
    : CControl(size, listener, tag), labelWidth(labelWidth), label(label ? label : "") {}

brHoriRadioButtons::~brHoriRadioButtons() = default;

void brHoriRadioButtons::setEntries(const std::vector<RadioEntry>& newEntries) {
  entries = newEntries;
  if (entries.empty()) entries.push_back(RadioEntry{});
  setDirty();
}

int brHoriRadioButtons::selectedEntry() const {
  float best = 1e20f;
  int selected = 0;
  for (size_t i = 0; i < entries.size(); ++i) {
    float distance = std::fabs(value - entries[i].value);
    if (distance < best) {
      best = distance;
      selected = static_cast<int>(i);
    }
  }
  return selected;
}

void brHoriRadioButtons::draw(CDrawContext* context) {
  context->setDrawMode(kAntiAliasing);
  context->setFontColor(lineColour);
  context->setFont(kNormalFontSmall);
  float x = size.left;
  if (!label.empty()) {
    // With left 10 and labelWidth 40 the label ends at 48 and the buttons start at 50.
    if (labelWidth > 2) {
      drawTextInRect(context, label.c_str(), CRect(size.left, size.top, size.left + labelWidth - 2, size.bottom),
                     kRightText);
      x = size.left + labelWidth;
    } else {
      drawTextInRect(context, label.c_str(), size, kLeftText);
      x = size.left + context->getStringWidth(label.c_str()) + 2;
    }
  }
  // Set before the first getStringWidth below, so the button texts are measured in the font they
  // are drawn in.
  context->setFont(kNormalFontVerySmall);
  if (entries.size() >= 2) {
    int selected = selectedEntry();
    for (size_t i = 0; i < entries.size(); ++i) {
      RadioEntry& entry = entries[i];
      float w = context->getStringWidth(entry.name.c_str());
      // With x at 50 and a text 20 wide, the button spans 50 to 72.5 and the next starts at 74.5.
      entry.rect = CRect(x, size.top, x + w + 2.5f, size.bottom);
      drawTextButton(context, entry.name.c_str(), static_cast<int>(i) == selected, lineColour, fillColour, entry.rect);
      x = entry.rect.right + 2;
      // drawTextButton leaves the 9-pixel font set, as the next width needs.
    }
  } else if (entries.size() == 1) {
    const char* text = value > 0 ? "On" : "Off";
    float w = context->getStringWidth(text);
    entries[0].rect = CRect(x, size.top, x + w + 2.5f, size.bottom);
    drawTextButton(context, text, value > 0, lineColour, fillColour, entries[0].rect);
  }
  setDirty(false);
}

CMouseEventResult brHoriRadioButtons::onMouseDown(CPoint& where, CButtonState /*buttons*/) {
  const RadioEntry* hit = nullptr;
  for (const RadioEntry& entry : entries) {
    if (entry.rect.pointInside(where)) {
      hit = &entry;
      break;
    }
  }
  if (!hit) return kMouseEventNotHandled;
  float newValue = hit->value;
  beginEdit();
  // A toggle ignores its entry's value: 0.3 shows as On, so a press gives 0, and the next gives 1.
  if (entries.size() >= 2)
    value = newValue;
  else
    value = value > 0 ? 0.0f : 1.0f;
  valueChanged();
  endEdit();
  return kMouseEventHandled;
}

bool brHoriRadioButtons::isTypeOf(const char* type) const {
  return (type && std::strcmp(type, "brHoriRadioButtons") == 0) || CControl::isTypeOf(type);
}
