// A push button with a text, the toolkit's kick button in the shared text
// button look (rounded) or as a flat filled box.
#pragma once

#include <string>

#include "engine/brParameterLayout.h"
#include "toolkit/CKickButton.h"

class brPushTextButton : public CKickButton {
 public:
  brPushTextButton(const CRect& size, const char* text, CControlListener* listener);
  ~brPushTextButton() override;

  // Ink lines, accent fill.
  void applyPalette();

  void draw(CDrawContext* context) override;
  bool isTypeOf(const char* type) const override;
  CView* newCopy() const override { return new brPushTextButton(*this); }

  bool rounded = true;
  std::string text;
  CColor lineColour{0, 0, 0, 255};
  CColor fillColour{0, 255, 0, 255};
};
