/*
 * Edits one line of UTF-8 text as bytes, with caret and anchor as byte offsets that bound the
 * selection. Focus drives the state: takeFocus opens an edit and saves the text, keys and presses
 * then move the offsets or change the bytes, and looseFocus closes the edit and reports to the
 * listener. Return and Escape go through finishEditing, which only notes whether to keep the text
 * and gives the focus up, so every edit ends in looseFocus. Drawing and hit testing both start
 * from textLeft, so a press finds the characters where they were drawn.
 */
#include "toolkit/CTextEdit.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "toolkit/CDrawContext.h"
#include "toolkit/CFrame.h"

namespace {

constexpr float kTextPadding = 2.0f;

// Skips back over continuation bytes (10xxxxxx) to the lead byte. In "é" (C3 A9) with at = 2, i
// starts at 1, A9 matches the mask, and 0 is returned.
size_t previousCodePoint(const std::string& s, size_t at) {
  if (at == 0) return 0;
  size_t i = at - 1;
  while (i > 0 && (static_cast<unsigned char>(s[i]) & 0xC0) == 0x80) --i;
  return i;
}

size_t nextCodePoint(const std::string& s, size_t at) {
  if (at >= s.size()) return s.size();
  size_t i = at + 1;
  while (i < s.size() && (static_cast<unsigned char>(s[i]) & 0xC0) == 0x80) ++i;
  return i;
}

// Emits the lead byte and then six bits per continuation byte: U+20AC becomes E2 82 AC. The caller
// has to rule out surrogates and values above U+10FFFF first, which isPrintable does.
void appendUtf8(std::string& out, uint32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

bool isPrintable(uint32_t c) {
  return c >= 0x20 && c != 0x7F && !(c >= 0x80 && c < 0xA0) && c <= 0x10FFFF && !(c >= 0xD800 && c <= 0xDFFF);
}

}  // namespace

CTextEdit::CTextEdit(const CRect& size, CControlListener* listener, int32_t tag, const char* initial)
    : CControl(size, listener, tag), text(initial ? initial : "") {
  // The font holds a bare pointer to the family name, so it has to point into this object's own
  // string and be set again whenever that string changes.
  font.family = familyStore.c_str();
}

CView* CTextEdit::newCopy() const {
  auto* copy = new CTextEdit(size, listener, tag, text.c_str());
  // Going through setFont gives the copy its own family string; a plain copy of the font would
  // point into this field's.
  copy->setFont(&font);
  copy->fontColour = fontColour;
  copy->backColour = backColour;
  copy->frameColour = frameColour;
  copy->alignment = alignment;
  return copy;
}

// The listener is not told. The text saved for Escape stays as it was when the edit began.
void CTextEdit::setText(const char* newText) {
  text = newText ? newText : "";
  if (caret > text.size()) caret = text.size();
  anchor = caret;
  setDirty();
}

void CTextEdit::setFont(CFontRef newFont) {
  if (!newFont) return;
  familyStore = newFont->family ? newFont->family : "Arial";
  font.size = newFont->size;
  font.style = newFont->style;
  font.family = familyStore.c_str();
  setDirty();
}

void CTextEdit::takeFocus() {
  if (frame && frame->getFocusView() != this) {
    frame->setFocusView(this);  // comes back here as the focus view
    return;
  }
  // A second call must not overwrite textBeforeEdit, or Escape would bring back a half-edited
  // text.
  if (editing) return;
  editing = true;
  cancelling = false;
  textBeforeEdit = text;
  caret = anchor = text.size();
  setDirty();
}

void CTextEdit::selectAll() {
  if (!editing) return;
  anchor = 0;
  caret = text.size();
  setDirty();
}

std::pair<size_t, size_t> CTextEdit::getSelection() const { return {std::min(anchor, caret), std::max(anchor, caret)}; }

bool CTextEdit::eraseSelection() {
  if (!hasSelection()) return false;
  auto [first, last] = getSelection();
  text.erase(first, last - first);
  caret = anchor = first;
  return true;
}

void CTextEdit::looseFocus() {
  if (!editing) return;
  // Cleared before the listener is called: if the listener causes another looseFocus, the guard
  // above returns and nothing is reported twice.
  editing = false;
  anchor = caret;
  setDirty();
  bool keep = !cancelling;
  cancelling = false;
  if (!keep) {
    text = textBeforeEdit;
    caret = anchor = std::min(caret, text.size());
  }
  CControlListener* reportTo = listener;
  if (!reportTo) return;
  if (keep) reportTo->valueChanged(this);
  // The listener may take the field out of the frame here: nothing after it.
  reportTo->controlEndEdit(this);
}

void CTextEdit::finishEditing(bool keep) {
  // Set before the focus moves, because the frame calls looseFocus from there and that reads the
  // flag.
  cancelling = !keep;
  if (frame && frame->getFocusView() == this)
    frame->setFocusView(nullptr);
  else
    looseFocus();
}

bool CTextEdit::onKeyDown(const CKeyCode& key) {
  if (!editing) return false;
  switch (key.virt) {
    case kVirtKeyReturn:
    case kVirtKeyEnter:
      // Returns at once instead of leaving the switch: the listener may have taken the field away,
      // and the code after the switch writes to members.
      finishEditing(true);
      return true;
    case kVirtKeyEscape:
      finishEditing(false);
      return true;
    case kVirtKeyBack:
      if (!eraseSelection() && caret > 0) {
        size_t from = previousCodePoint(text, caret);
        text.erase(from, caret - from);
        caret = from;
      }
      break;
    case kVirtKeyDelete:
      if (!eraseSelection() && caret < text.size()) text.erase(caret, nextCodePoint(text, caret) - caret);
      break;
    case kVirtKeyLeft:
      // With a selection, the caret only goes to its start.
      caret = hasSelection() ? getSelection().first : previousCodePoint(text, caret);
      break;
    case kVirtKeyRight:
      caret = hasSelection() ? getSelection().second : nextCodePoint(text, caret);
      break;
    case kVirtKeyHome:
      caret = 0;
      break;
    case kVirtKeyEnd:
      caret = text.size();
      break;
    default:
      // Tab, Control and Alt combinations and keys without a printable character are reported as
      // unused.
      if (key.virt == kVirtKeyTab || !isPrintable(key.character) || (key.modifiers & (kControl | kAlt))) return false;
      {
        eraseSelection();
        std::string piece;
        appendUtf8(piece, key.character);
        text.insert(caret, piece);
        caret += piece.size();
      }
      break;
  }
  // Each key that gets here drops the selection, so Shift with an arrow moves the caret without
  // extending anything.
  anchor = caret;
  setDirty();
  return true;
}

// With a width of 100 and text 40 wide, inner is 96: centred text starts 30 from the left edge,
// right-aligned text 58. Text wider than inner starts further left than the padding in both cases.
float CTextEdit::textLeft(CDrawContext& context) const {
  float w = context.measureText(text.c_str(), font);
  float inner = size.width() - 2 * kTextPadding;
  float x = size.left + kTextPadding;
  if (alignment == kCenterText)
    x += (inner - w) / 2;
  else if (alignment == kRightText)
    x += inner - w;
  return x;
}

CMouseEventResult CTextEdit::onMouseDown(CPoint& where, CButtonState buttons) {
  if (!(buttons & kLButton)) return kMouseEventHandled;
  // The first press only opens the edit, with the caret at the end; a later press places it.
  if (!editing) {
    takeFocus();
    return kMouseEventHandled;
  }
  // The caret goes to the character boundary nearest the press.
  COffscreenImage scratch(1, 1);
  // Measuring needs a context with a real target, as one without a backend answers 0 for every
  // width.
  CDrawContext measure(scratch);
  float x0 = textLeft(measure);
  size_t best = 0;
  float bestDistance = std::fabs(where.x - x0);
  // Measures whole prefixes, so that shaping between characters counts. With characters 10 wide
  // and a press 14 from x0, the distances are 14, 4 and 6, and offset 1 wins for ASCII text. The
  // break at the end is needed because nextCodePoint keeps returning the size there.
  for (size_t i = nextCodePoint(text, 0); i <= text.size() && !text.empty();) {
    float x = x0 + measure.measureText(text.substr(0, i).c_str(), font);
    float d = std::fabs(where.x - x);
    if (d < bestDistance) {
      bestDistance = d;
      best = i;
    }
    if (i == text.size()) break;
    i = nextCodePoint(text, i);
  }
  caret = anchor = best;
  setDirty();
  return kMouseEventHandled;
}

void CTextEdit::draw(CDrawContext* context) {
  context->setFillColor(backColour);
  context->fillRect(size);
  if (editing) {
    context->setFrameColor(frameColour);
    context->setLineWidth(1.0f);
    context->drawRect(size, kDrawStroked);
  }
  float lineHeight = context->getLineHeight(font);
  float y = size.top + (size.height() - lineHeight) / 2;
  float x = textLeft(*context);
  if (editing && hasSelection()) {
    auto [first, last] = getSelection();
    float x1 = x + context->measureText(text.substr(0, first).c_str(), font);
    float x2 = x + context->measureText(text.substr(0, last).c_str(), font);
    context->setFillColor(selectionColour);
    // Widened to whole pixels and painted before the text, so that the glyphs stay on top.
    context->fillRect(CRect(std::floor(x1), y, std::ceil(x2), y + lineHeight));
  }
  context->setFontColor(fontColour);
  context->drawText(text.c_str(), CPoint(x, y), font);
  if (editing && !hasSelection()) {
    float cx = std::floor(x + context->measureText(text.substr(0, caret).c_str(), font));
    context->setFrameColor(fontColour);
    context->setLineWidth(1.0f);
    // Without smoothing the caret is a crisp line; the mode is put back for whatever is drawn
    // next.
    context->setDrawMode(kAliasing);
    context->drawLine(CPoint(cx, y + 1), CPoint(cx, y + lineHeight - 1));
    context->setDrawMode(kAntiAliasing);
  }
  setDirty(false);
}

bool CTextEdit::isTypeOf(const char* type) const {
  return (type && std::strcmp(type, "CTextEdit") == 0) || CControl::isTypeOf(type);
}
