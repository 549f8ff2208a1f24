/*
 * Lays out, draws and runs a modal notice or question inside the frame. The constructor measures
 * the texts once and fixes the panel and button rectangles, which drawing and mouse hit tests then
 * share. A press remembers its button, moves track whether the pointer is still on it, and a
 * release over the same button answers. Mouse and keyboard both end in answer(), which works once,
 * takes the box out of its frame and then runs the callback.
 */
#include "toolkit/CMessageBox.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "toolkit/CDrawContext.h"
#include "toolkit/CGraphicsPath.h"

namespace {

constexpr CColor kVeil{0, 0, 0, 48};
constexpr CColor kPanelFill{255, 255, 255, 245};
constexpr CColor kInk{51, 51, 51, 255};
constexpr CColor kButtonFill{230, 230, 230, 255};
constexpr CColor kButtonPressed{238, 110, 10, 160};
constexpr CColor kStopRed{200, 30, 30, 255};
constexpr CColor kInfoBlue{30, 60, 120, 255};

constexpr float kPadding = 16.0f;
constexpr float kIconSide = 28.0f;
constexpr float kCaptionHeight = 20.0f;
constexpr float kLineHeight = 16.0f;
constexpr float kButtonWidth = 64.0f;
constexpr float kButtonHeight = 22.0f;
constexpr float kButtonGap = 8.0f;
constexpr float kMinPanelWidth = 240.0f;

const CFontDesc kCaptionFont{"Arial", 12.0f, kBoldFace};
const CFontDesc kTextFont{"Arial", 12.0f, kNormalFace};
const CFontDesc kQuestionMarkFont{"Arial", 20.0f, kBoldFace};

// Keeps empty pieces: "a\n\nb" gives three lines and an empty text gives one empty line. The
// result therefore has at least one line.
std::vector<std::string> splitLines(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  for (;;) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) {
      lines.push_back(text.substr(start));
      break;
    }
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

void drawCentredText(CDrawContext& context, const char* text, const CRect& box, const CFontDesc& font) {
  float w = context.measureText(text, font);
  float h = context.getLineHeight(font);
  context.drawText(text, CPoint(box.left + (box.width() - w) / 2, box.top + (box.height() - h) / 2), font);
}

}  // namespace

// Members are initialised in the order of their declaration, so `text` is ready when `lines` is
// split from it. `this->text` picks the member, because the parameter of the same name may be
// null.
CMessageBox::CMessageBox(const CRect& frameSize, const char* caption, const char* text, CMessageBoxButtons buttons,
                         CMessageBoxIcon icon, std::function<void(bool)> answer)
    : CView(frameSize),
      caption(caption ? caption : ""),
      text(text ? text : ""),
      lines(splitLines(this->text)),
      icon(icon),
      callback(std::move(answer)) {
  if (buttons == kMessageBoxYesNo)
    buttonTexts = {"Yes", "No"};
  else
    buttonTexts = {"OK"};

  // Measured once, with a scratch context: the layout must be known before
  // the first draw, for the mouse.
  COffscreenImage scratch(1, 1);
  CDrawContext measure(scratch);
  float textWidth = measure.measureText(this->caption.c_str(), kCaptionFont);
  for (const std::string& line : lines) textWidth = std::max(textWidth, measure.measureText(line.c_str(), kTextFont));
  float iconSpace = icon == kMessageBoxNoIcon ? 0.0f : kIconSide + 12.0f;
  // Two buttons take 2 * 64 + 8 = 136 and one takes 64. The unsigned `size() - 1` relies on there
  // being at least one button.
  float buttonsWidth = buttonTexts.size() * kButtonWidth + (buttonTexts.size() - 1) * kButtonGap;
  float width = std::max({kMinPanelWidth, textWidth + iconSpace + 2 * kPadding, buttonsWidth + 2 * kPadding});
  // A long text may widen the panel only up to 20 less than the frame, but the minimum wins in a
  // small frame: 500 wide caps it at 480, 200 wide still gives 240.
  width = std::min(width, std::max(kMinPanelWidth, frameSize.width() - 20.0f));
  // One line of text gives 16 + 20 + 4 + 16 + 14 + 22 + 12 = 104. draw() steps down through the
  // same heights, so a change here needs the same change there.
  float height = kPadding + kCaptionHeight + 4.0f + lines.size() * kLineHeight + 14.0f + kButtonHeight + 12.0f;
  float left = std::floor(frameSize.left + (frameSize.width() - width) / 2);
  // The panel's centre sits at about 38% of the frame's height, a little above the middle: in a
  // frame 600 high, a panel 100 high gets its top at 179. The next line keeps a tall panel from
  // starting above the frame.
  float top = std::floor(frameSize.top + 0.381966f * frameSize.height() - height / 2);
  top = std::max(top, frameSize.top + 4.0f);
  panel = CRect(left, top, left + std::floor(width), top + std::floor(height));

  // The row of buttons ends at the right padding. In a panel from 0 to 240, two buttons start at
  // 88 and 160, and the second ends at 224.
  float x = panel.right - kPadding - buttonsWidth;
  float y = panel.bottom - 12.0f - kButtonHeight;
  for (size_t i = 0; i < buttonTexts.size(); ++i) {
    buttonRects.emplace_back(x, y, x + kButtonWidth, y + kButtonHeight);
    x += kButtonWidth + kButtonGap;
  }
  setMouseableArea(frameSize);
}

// An index without a button, such as 1 in an OK box, gives a default rectangle.
CRect CMessageBox::getButtonRect(int index) const {
  if (index < 0 || index >= getButtonCount()) return CRect();
  return buttonRects[static_cast<size_t>(index)];
}

int CMessageBox::buttonAt(const CPoint& where) const {
  for (size_t i = 0; i < buttonRects.size(); ++i)
    if (buttonRects[i].pointInside(where)) return static_cast<int>(i);
  return -1;
}

void CMessageBox::draw(CDrawContext* context) {
  context->setDrawMode(kAntiAliasing);
  context->setFillColor(kVeil);
  context->fillRect(size);

  CGraphicsPath outline;
  outline.addRoundRect(panel, 6.0f);
  context->setFillColor(kPanelFill);
  context->fillPath(outline);
  context->setFrameColor(kInk);
  context->setLineWidth(1.5f);
  context->strokePath(outline);

  float textLeft = panel.left + kPadding;
  if (icon != kMessageBoxNoIcon) {
    CRect disc(textLeft, panel.top + kPadding, textLeft + kIconSide, panel.top + kPadding + kIconSide);
    context->setFillColor(icon == kMessageBoxStopIcon ? kStopRed : kInfoBlue);
    context->drawEllipse(disc, kDrawFilled);
    context->setFrameColor(kWhiteCColor);
    context->setLineWidth(3.0f);
    float cx = (disc.left + disc.right) / 2, cy = (disc.top + disc.bottom) / 2;
    if (icon == kMessageBoxStopIcon) {
      context->drawLine(CPoint(cx - 6, cy - 6), CPoint(cx + 6, cy + 6));
      context->drawLine(CPoint(cx + 6, cy - 6), CPoint(cx - 6, cy + 6));
    } else if (icon == kMessageBoxQuestionIcon) {
      context->setFontColor(kWhiteCColor);
      drawCentredText(*context, "?", disc, kQuestionMarkFont);
    } else {
      context->drawLine(CPoint(cx, cy - 1), CPoint(cx, cy + 7));
      context->setFillColor(kWhiteCColor);
      context->drawEllipse(CRect(cx - 2, cy - 8, cx + 2, cy - 4), kDrawFilled);
    }
    // The same 12 that the constructor adds to the icon's side when it reserves width; the two
    // must stay equal for the text to fit the measured panel.
    textLeft += kIconSide + 12.0f;
  }

  context->setFontColor(kInk);
  float y = panel.top + kPadding;
  context->drawText(caption.c_str(), CPoint(textLeft, y), kCaptionFont);
  y += kCaptionHeight + 4.0f;
  for (const std::string& line : lines) {
    context->drawText(line.c_str(), CPoint(textLeft, y), kTextFont);
    y += kLineHeight;
  }

  context->setLineWidth(1.0f);
  for (size_t i = 0; i < buttonRects.size(); ++i) {
    CGraphicsPath button;
    button.addRoundRect(buttonRects[i], 3.0f);
    // The colour follows the pointer: dragging off shows the button released while `pressed` still
    // remembers it, so dragging back presses it again.
    bool down = pressed == static_cast<int>(i) && pressedInside;
    context->setFillColor(down ? kButtonPressed : kButtonFill);
    context->fillPath(button);
    context->setFrameColor(kInk);
    context->strokePath(button);
    drawCentredText(*context, buttonTexts[i].c_str(), buttonRects[i], kTextFont);
  }
  setDirty(false);
}

CMouseEventResult CMessageBox::onMouseDown(CPoint& where, CButtonState buttons) {
  if (buttons & kLButton) {
    // A press beside the buttons stores -1, which makes the moves and the release after it do
    // nothing.
    pressed = buttonAt(where);
    pressedInside = pressed >= 0;
    if (pressed >= 0) setDirty();
  }
  // Every press is taken: nothing under the box may react while it is shown.
  return kMouseEventHandled;
}

CMouseEventResult CMessageBox::onMouseMoved(CPoint& where, CButtonState /*buttons*/) {
  if (pressed >= 0) {
    bool inside = buttonAt(where) == pressed;
    if (inside != pressedInside) {
      pressedInside = inside;
      setDirty();
    }
  }
  return kMouseEventHandled;
}

CMouseEventResult CMessageBox::onMouseUp(CPoint& where, CButtonState /*buttons*/) {
  // The press is cleared before answer() is called, because the box may be deleted by it and no
  // member may be touched afterwards.
  int chosen = pressed;
  pressed = -1;
  pressedInside = false;
  if (chosen >= 0) {
    setDirty();
    // Letting go anywhere but on the pressed button drops the press without an answer.
    if (buttonAt(where) == chosen) answer(chosen == 0);
  }
  return kMouseEventHandled;
}

bool CMessageBox::onKeyDown(const CKeyCode& key) {
  if (key.virt == kVirtKeyReturn || key.virt == kVirtKeyEnter) {
    answer(true);
  } else if (key.virt == kVirtKeyEscape) {
    // Escape counts as No when there are two buttons, and as OK when there is only one.
    answer(buttonTexts.size() == 1);
  } else if (buttonTexts.size() == 2 && (key.character == 'y' || key.character == 'Y')) {
    answer(true);
  } else if (buttonTexts.size() == 2 && (key.character == 'n' || key.character == 'N')) {
    answer(false);
  }
  // The box keeps every key from the views below it.
  return true;
}

void CMessageBox::answer(bool yes) {
  if (answered) return;
  // Set before the removal and the callback, so a call that comes back here from either of them
  // returns at once.
  answered = true;
  // Moved to a local, since the box and its members may be deleted before the callback runs.
  std::function<void(bool)> reply = std::move(callback);
  // Taking the box out also ends its modal state; it is deleted once the
  // event being handled is over.
  if (CFrame* owner = frame) owner->removeView(this, true);
  // The box may be gone now: only locals from here on.
  if (reply) reply(yes);
}

bool CMessageBox::isTypeOf(const char* type) const {
  return (type && std::strcmp(type, "CMessageBox") == 0) || CView::isTypeOf(type);
}
