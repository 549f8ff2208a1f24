// A one-line text field. It edits while it is the frame's focus view
// (takeFocus makes it so); keys then insert text, Backspace, Delete, Left,
// Right, Home and End edit, Return or Enter commits. selectAll while editing
// selects the whole text: the next typed character replaces it, Backspace
// or Delete removes it, Left, Right, Home, End or a press drop it. Committing or losing the
// focus reports valueChanged, then controlEndEdit, to the listener; Escape
// puts the text back and reports only controlEndEdit. The listener may take
// the field out of the frame from controlEndEdit.
#pragma once

#include <string>
#include <utility>

#include "toolkit/CControl.h"
#include "toolkit/CFontDesc.h"

class CTextEdit : public CControl {
 public:
  CTextEdit(const CRect& size, CControlListener* listener, int32_t tag, const char* text = nullptr);

  void setText(const char* text);
  const char* getText() const { return text.c_str(); }
  void setFont(CFontRef font);
  const CFontDesc& getFont() const { return font; }
  void setFontColor(const CColor& colour) {
    fontColour = colour;
    setDirty();
  }
  void setBackColor(const CColor& colour) {
    backColour = colour;
    setDirty();
  }
  void setFrameColor(const CColor& colour) {
    frameColour = colour;
    setDirty();
  }
  void setHoriAlign(CHoriTxtAlign align) {
    alignment = align;
    setDirty();
  }

  bool isEditing() const { return editing; }
  // Caret position as a byte offset into the text.
  size_t getCaret() const { return caret; }
  // Only while editing; the caret goes to the end.
  void selectAll();
  bool hasSelection() const { return anchor != caret; }
  // The selected bytes, [first, second); empty when nothing is selected.
  std::pair<size_t, size_t> getSelection() const;

  void takeFocus() override;
  void looseFocus() override;
  bool onKeyDown(const CKeyCode& key) override;
  CMouseEventResult onMouseDown(CPoint& where, CButtonState buttons) override;
  void draw(CDrawContext* context) override;
  bool isTypeOf(const char* type) const override;
  CView* newCopy() const override;

 private:
  void finishEditing(bool keep);
  // Removes the selected text, if any; true when there was some.
  bool eraseSelection();
  float textLeft(CDrawContext& context) const;

  std::string text;
  std::string textBeforeEdit;
  std::string familyStore = "Arial";
  CFontDesc font = kStandardFontNormal;
  CColor fontColour = kBlackCColor;
  CColor backColour = kWhiteCColor;
  CColor frameColour = {51, 51, 51, 255};
  CHoriTxtAlign alignment = kLeftText;
  CColor selectionColour = {51, 120, 220, 90};
  size_t caret = 0;
  size_t anchor = 0;  // the other end of the selection; == caret: none
  bool editing = false;
  bool cancelling = false;
};
