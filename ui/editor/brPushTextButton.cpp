/*
 * Paints a kick button from its value: non-zero gives the filled look, zero the idle one. No mouse
 * handler is overridden, so presses are left to CKickButton.
 */
#include "ui/editor/brPushTextButton.h"

#include <cstring>

#include "toolkit/CDrawContext.h"
#include "ui/display/brDrawing.h"

brPushTextButton::brPushTextButton(const CRect& size, const char* text, CControlListener* listener)
    : CKickButton(size, listener, kNoParameterTag), text(text ? text : "") {
  value = 0.0f;
}

brPushTextButton::~brPushTextButton() = default;

// Copies the shared colours, so a later palette change shows only after another call.
void brPushTextButton::applyPalette() {
  lineColour = inkColour;
  fillColour = accentColour;
  setDirty();
}

void brPushTextButton::draw(CDrawContext* context) {
  // The face starts 2 pixels above the view's own top in both styles: a top of 20 draws from 18.
  CRect r(size.left, size.top - 2, size.right, size.bottom);
  if (rounded) {
    drawTextButton(context, text.c_str(), value != 0, lineColour, fillColour, r);
  } else {
    context->setFont(kNormalFontVerySmall);
    context->setFontColor(lineColour);
    // Only the flat style takes its idle face from the shared buttonIdleColour.
    CColor face = value != 0 ? fillColour : buttonIdleColour;
    context->setFrameColor(face);
    context->setFillColor(face);
    context->drawRect(r, kDrawFilledAndStroked);
    drawTextInRect(context, text.c_str(), CRect(size.left, size.top - 2, size.right, size.bottom - 1), kCenterText);
  }
  setDirty(false);
}

bool brPushTextButton::isTypeOf(const char* type) const {
  return (type && std::strcmp(type, "brPushTextButton") == 0) || CKickButton::isTypeOf(type);
}
