// The toolkit's own message and confirmation box: a panel drawn inside the
// frame over a light veil, shown as the frame's modal view. It never blocks:
// the answer arrives through a callback when the user presses a button (or
// Return for the first button, Escape for No). CFrame::showMessageBox makes
// and shows these; the box takes itself out of the frame when answered.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "toolkit/CFrame.h"
#include "toolkit/CView.h"

class CMessageBox : public CView {
 public:
  // `frameSize` is the whole frame: the box covers it (so that nothing else
  // gets the mouse) and draws its panel in the middle.
  CMessageBox(const CRect& frameSize, const char* caption, const char* text, CMessageBoxButtons buttons,
              CMessageBoxIcon icon, std::function<void(bool)> answer);

  void draw(CDrawContext* context) override;
  CMouseEventResult onMouseDown(CPoint& where, CButtonState buttons) override;
  CMouseEventResult onMouseUp(CPoint& where, CButtonState buttons) override;
  CMouseEventResult onMouseMoved(CPoint& where, CButtonState buttons) override;
  bool onKeyDown(const CKeyCode& key) override;
  bool isTypeOf(const char* type) const override;
  CView* newCopy() const override { return nullptr; }  // a box is shown once

  // Answers as if the user pressed Yes/OK (true) or No (false).
  void answer(bool yes);

  const CRect& getPanelRect() const { return panel; }
  int getButtonCount() const { return static_cast<int>(buttonRects.size()); }
  // Button 0 is Yes (or OK), button 1 No.
  CRect getButtonRect(int index) const;
  const std::string& getCaption() const { return caption; }
  const std::string& getText() const { return text; }
  CMessageBoxIcon getIcon() const { return icon; }

 private:
  int buttonAt(const CPoint& where) const;

  std::string caption;
  std::string text;
  std::vector<std::string> lines;
  CMessageBoxIcon icon;
  std::function<void(bool)> callback;
  CRect panel;
  std::vector<CRect> buttonRects;
  std::vector<std::string> buttonTexts;
  int pressed = -1;
  bool pressedInside = false;
  bool answered = false;
};
