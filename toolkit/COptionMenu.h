// A popup menu opened at a rectangle. Handing it a mouse-down (or calling
// popup) opens its list as the frame's modal view and returns at once; the
// menu never blocks. The choice arrives later:
//  - chosen: the value and getCurrent() become the entry's index, the
//    listener gets valueChanged, then the choice callback gets the index
//    counted without separators;
//  - closed without a choice (a press outside the list, Escape): only the
//    choice callback, with -1.
// The callback may take the menu out of the frame and release it.
// An entry "-" is a separator line. A disabled entry is drawn greyed and can
// be neither highlighted nor chosen; a checked one has a tick before its
// text. The closed menu draws nothing.
//
// In the list: moving over an item highlights it; releasing the button over
// an item chooses it (so press on the menu, drag, release works as well as
// two clicks); Up, Down and Return work too.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "toolkit/CControl.h"

class COptionMenuList;

class COptionMenu : public CControl {
 public:
  using ChoiceCallback = std::function<void(COptionMenu* menu, int indexWithoutSeparators)>;

  COptionMenu(const CRect& size, CControlListener* listener, int32_t tag);
  ~COptionMenu() override;

  bool addEntry(const char* text, bool enabled = true);
  int getNbEntries() const { return static_cast<int>(entries.size()); }
  const char* getEntry(int index) const;
  bool isSeparator(int index) const;
  // Index counting separators; separators are never enabled.
  void setEntryEnabled(int index, bool enabled);
  bool isEntryEnabled(int index) const;
  // Index counting separators.
  void setEntryChecked(int index, bool checked);
  bool isEntryChecked(int index) const;
  void removeAllEntry();

  // The chosen index, −1 for none; without separators the separators before it
  // are not counted.
  int getCurrent(bool countSeparators = true) const;
  void setCurrent(int index, bool countSeparators = true);

  void setChoiceCallback(ChoiceCallback callback) { choiceCallback = std::move(callback); }

  // Opens the list below the menu's rectangle (above it when there is no room).
  // False when the menu is not shown in a frame, has no entries, or another
  // modal view is shown.
  bool popup();
  bool isOpen() const { return list != nullptr; }
  // Closes an open list without a choice.
  void close();
  // The open list's rectangle (empty when closed) and the rectangle of one
  // entry in it, for tests and drivers.
  CRect getListRect() const;
  CRect getEntryRect(int index) const;

  void draw(CDrawContext* context) override;
  CMouseEventResult onMouseDown(CPoint& where, CButtonState buttons) override;
  void removed(CFrame* oldFrame) override;
  bool isTypeOf(const char* type) const override;
  CView* newCopy() const override;

 private:
  friend class COptionMenuList;
  void listFinished(int chosen);
  // Where entry texts start in the list: room for the ticks when any is checked.
  float textInset() const;

  std::vector<std::string> entries;
  std::vector<bool> enabledEntries;
  std::vector<bool> checkedEntries;
  int current = -1;
  ChoiceCallback choiceCallback;
  COptionMenuList* list = nullptr;
};
