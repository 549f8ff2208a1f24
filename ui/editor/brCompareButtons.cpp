#include "ui/editor/brCompareButtons.h"

#include <cstring>
#include <string>

#include "ui/display/brDrawing.h"

namespace {

std::vector<RadioEntry> entriesFor(int side) {
  // Only A and B are ever the nearest to the value.
  return {RadioEntry{std::string("A"), 0.0f, CRect()}, RadioEntry{std::string("B"), 1.0f, CRect()},
          RadioEntry{std::string(side == 0 ? "Copy A to B" : "Copy B to A"), 10.0f, CRect()}};
}

}  // namespace

brCompareButtons::brCompareButtons(const CRect& size, CControlListener* listener)
    : brHoriRadioButtons(size, "", listener, kNoParameterTag, 0.0f) {
  lineColour = inkColour;
  fillColour = accentColour;
  setSide(0);
}

brCompareButtons::~brCompareButtons() = default;

void brCompareButtons::setSide(int newSide) {
  side = newSide == 1 ? 1 : 0;
  // The buttons' rectangles come from the last draw: keep them while the
  // texts stay the same width.
  std::vector<RadioEntry> fresh = entriesFor(side);
  for (size_t i = 0; i < fresh.size() && i < entries.size(); ++i) fresh[i].rect = entries[i].rect;
  entries = std::move(fresh);
  value = static_cast<float>(side);
  setDirty();
}

CMouseEventResult brCompareButtons::onMouseDown(CPoint& where, CButtonState /*buttons*/) {
  for (size_t i = 0; i < entries.size(); ++i) {
    if (!entries[i].rect.pointInside(where)) continue;
    lastPressed = static_cast<Button>(i);
    valueChanged();
    lastPressed = kNone;
    return kMouseEventHandled;
  }
  return kMouseEventNotHandled;
}

bool brCompareButtons::isTypeOf(const char* type) const {
  return (type && std::strcmp(type, "brCompareButtons") == 0) || brHoriRadioButtons::isTypeOf(type);
}
