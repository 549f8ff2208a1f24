/*
 * Runs a pop-up menu in two parts: COptionMenu keeps the entries and the choice, and a
 * COptionMenuList made for each opening draws them and takes mouse and keys as the frame's modal
 * view. popup() measures the entries, places the list and hands it to the frame. A choice or a
 * dismissal travels from the list's finish() to listFinished(), which closes the list before it
 * reports anything. The two objects point at each other, so whichever goes first must clear the
 * other's pointer.
 */
#include "toolkit/COptionMenu.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "toolkit/CDrawContext.h"
#include "toolkit/CFrame.h"
#include "toolkit/CGraphicsPath.h"

namespace {

constexpr float kItemHeight = 18.0f;
constexpr float kSeparatorHeight = 7.0f;
constexpr float kTextInset = 10.0f;
constexpr float kCheckColumn = 12.0f;  // added before the texts of a menu with ticks
constexpr float kBorder = 3.0f;
constexpr CColor kListFill{255, 255, 255, 250};
constexpr CColor kListInk{51, 51, 51, 255};
constexpr CColor kHighlight{238, 110, 10, 160};
constexpr CColor kSeparatorInk{51, 51, 51, 90};
constexpr CColor kDisabledInk{51, 51, 51, 100};

bool isSeparatorText(const std::string& text) { return text == "-"; }

}  // namespace

// The open list: the frame's modal view. It covers the whole frame with its
// mouse area so that a press outside the list closes the menu.
class COptionMenuList : public CView {
 public:
  // `itemRects` needs one rectangle for each entry, separators included and in the same order,
  // because a position in it is used directly as an entry index.
  COptionMenuList(COptionMenu& menu, const CRect& listRect, const CRect& frameSize, std::vector<CRect> itemRects)
      : CView(listRect), menu(&menu), items(std::move(itemRects)) {
    setMouseableArea(frameSize);
  }

  // Separators and disabled entries give -1, so the mouse can neither highlight nor choose them.
  int itemAt(const CPoint& where) const {
    for (size_t i = 0; i < items.size(); ++i)
      if (items[i].pointInside(where) && menu->isEntryEnabled(static_cast<int>(i))) return static_cast<int>(i);
    return -1;
  }

  CRect itemRect(int index) const {
    if (index < 0 || index >= static_cast<int>(items.size())) return CRect();
    return items[static_cast<size_t>(index)];
  }

  // Repaints only when the highlight really changes, as every mouse move ends up here.
  void setHover(int index) {
    if (index != hover) {
      hover = index;
      setDirty();
    }
  }

  void finish(int chosen) {
    if (!menu) return;
    // The pointer is cleared before the owner is told, so events that still reach the list do
    // nothing. The owner closes the list, which may delete it, so nothing may follow the call.
    COptionMenu* owner = menu;
    menu = nullptr;
    owner->listFinished(chosen);
  }

  void menuGone() { menu = nullptr; }

  // Taken out of the frame behind the menu's back (the frame closing with the
  // list open): the menu must not close it a second time.
  void removed(CFrame* oldFrame) override {
    // After a normal close() the link is already cut by menuGone() and this does nothing.
    if (menu && menu->list == this) menu->list = nullptr;
    menu = nullptr;
    CView::removed(oldFrame);
  }

  void draw(CDrawContext* context) override {
    if (!menu) {
      setDirty(false);
      return;
    }
    context->setDrawMode(kAntiAliasing);
    // On pixel centres: the outline's last row and column stay inside the view.
    CGraphicsPath outline;
    outline.addRoundRect(CRect(size.left, size.top, size.right - 1, size.bottom - 1), 3.0f);
    context->setFillColor(kListFill);
    context->fillPath(outline);
    context->setFrameColor(kListInk);
    context->setLineWidth(1.0f);
    context->strokePath(outline);
    context->setFontColor(kListInk);
    for (size_t i = 0; i < items.size(); ++i) {
      const CRect& r = items[i];
      if (menu->isSeparator(static_cast<int>(i))) {
        float y = std::floor((r.top + r.bottom) / 2);
        context->setFrameColor(kSeparatorInk);
        context->drawLine(CPoint(r.left + 4, y), CPoint(r.right - 5, y));
        continue;
      }
      if (static_cast<int>(i) == hover) {
        CGraphicsPath band;
        band.addRoundRect(CRect(r.left + 1, r.top, r.right - 2, r.bottom - 1), 2.0f);
        context->setFillColor(kHighlight);
        context->fillPath(band);
      }
      const char* text = menu->getEntry(static_cast<int>(i));
      const CColor ink = menu->isEntryEnabled(static_cast<int>(i)) ? kListInk : kDisabledInk;
      if (menu->isEntryChecked(static_cast<int>(i))) {
        // A tick in the column before the text.
        const float x = r.left + kTextInset - 2, y = std::floor((r.top + r.bottom) / 2);
        // The tick spans 8 to 17 from the item's left edge, clear of the text, which starts at 22
        // as soon as any entry is ticked.
        const CPoint tick[3] = {CPoint(x, y), CPoint(x + 3, y + 3), CPoint(x + 9, y - 4)};
        context->setFrameColor(ink);
        context->setLineWidth(1.5f);
        context->drawPolygon(tick, 3, kDrawStroked);
        // Separators further down are drawn with the current line width, so it has to return to 1.
        context->setLineWidth(1.0f);
      }
      context->setFontColor(ink);
      float h = context->getLineHeight(kStandardFontNormal);
      context->drawText(text, CPoint(r.left + menu->textInset(), r.top + (r.height() - h) / 2), kStandardFontNormal);
    }
    setDirty(false);
  }

  CMouseEventResult onMouseDown(CPoint& where, CButtonState /*buttons*/) override {
    if (!menu) return kMouseEventHandled;
    if (!size.pointInside(where)) {
      finish(-1);
      return kMouseEventHandled;
    }
    setHover(itemAt(where));
    return kMouseEventHandled;
  }

  CMouseEventResult onMouseMoved(CPoint& where, CButtonState /*buttons*/) override {
    if (menu) setHover(itemAt(where));
    return kMouseEventHandled;
  }

  CMouseEventResult onMouseUp(CPoint& where, CButtonState /*buttons*/) override {
    if (!menu) return kMouseEventHandled;
    // A release that hits no enabled entry leaves the list open; the user dismisses it with a
    // press outside or with Escape.
    int item = itemAt(where);
    if (item >= 0) finish(item);
    return kMouseEventHandled;
  }

  bool onKeyDown(const CKeyCode& key) override {
    if (!menu) return true;
    int n = static_cast<int>(items.size());
    // For direction 1 or -1, walks round the list past separators and disabled entries. At most n
    // tries are made, so a menu with nothing to choose keeps its highlight and the loop ends.
    // Adding n keeps the index from going negative: with n = 4, going up from 0 gives 3.
    auto step = [&](int direction) {
      int i = hover;
      for (int tries = 0; tries < n; ++tries) {
        i = (i + direction + n) % n;
        if (menu->isEntryEnabled(i)) {
          setHover(i);
          return;
        }
      }
    };
    // Return without a highlight does nothing, since isEntryEnabled(-1) is false.
    if (key.virt == kVirtKeyEscape)
      finish(-1);
    else if ((key.virt == kVirtKeyReturn || key.virt == kVirtKeyEnter) && menu->isEntryEnabled(hover))
      finish(hover);
    else if (key.virt == kVirtKeyDown && n > 0)
      step(1);
    else if (key.virt == kVirtKeyUp && n > 0)
      step(hover < 0 ? 0 : -1);
    return true;
  }

  bool isTypeOf(const char* type) const override {
    return (type && std::strcmp(type, "COptionMenuList") == 0) || CView::isTypeOf(type);
  }
  CView* newCopy() const override { return nullptr; }

 private:
  COptionMenu* menu;
  std::vector<CRect> items;
  int hover = -1;
};

COptionMenu::COptionMenu(const CRect& size, CControlListener* listener, int32_t tag) : CControl(size, listener, tag) {
  value = -1.0f;
}

// An open list points back to this menu and must not outlive it.
COptionMenu::~COptionMenu() { close(); }

// An open list is not copied: it points back to this menu, and with two owners both would try to
// close it.
CView* COptionMenu::newCopy() const {
  auto* copy = new COptionMenu(size, listener, tag);
  copy->entries = entries;
  copy->enabledEntries = enabledEntries;
  copy->checkedEntries = checkedEntries;
  copy->current = current;
  copy->value = value;
  copy->choiceCallback = choiceCallback;
  return copy;
}

// Texts, enabled flags and ticks are parallel vectors that must grow and shrink together, as one
// index is used for all three. A null text becomes an empty entry, and the text "-" a separator.
bool COptionMenu::addEntry(const char* text, bool enabled) {
  entries.emplace_back(text ? text : "");
  enabledEntries.push_back(enabled);
  checkedEntries.push_back(false);
  return true;
}

void COptionMenu::setEntryChecked(int index, bool checked) {
  if (index >= 0 && index < getNbEntries() && !isSeparator(index)) {
    checkedEntries[static_cast<size_t>(index)] = checked;
    if (list) list->setDirty();
  }
}

bool COptionMenu::isEntryChecked(int index) const {
  return index >= 0 && index < getNbEntries() && checkedEntries[static_cast<size_t>(index)];
}

// A single tick shifts the texts of all entries, so that they stay aligned: 10 without ticks, 22
// with them.
float COptionMenu::textInset() const {
  const bool ticks = std::find(checkedEntries.begin(), checkedEntries.end(), true) != checkedEntries.end();
  return ticks ? kTextInset + kCheckColumn : kTextInset;
}

void COptionMenu::setEntryEnabled(int index, bool enabled) {
  if (index >= 0 && index < getNbEntries()) {
    enabledEntries[static_cast<size_t>(index)] = enabled;
    if (list) list->setDirty();
  }
}

bool COptionMenu::isEntryEnabled(int index) const {
  return index >= 0 && index < getNbEntries() && !isSeparator(index) && enabledEntries[static_cast<size_t>(index)];
}

// The pointer belongs to the stored string, so don't keep it across adding or removing entries.
const char* COptionMenu::getEntry(int index) const {
  if (index < 0 || index >= getNbEntries()) return nullptr;
  return entries[static_cast<size_t>(index)].c_str();
}

bool COptionMenu::isSeparator(int index) const {
  return index >= 0 && index < getNbEntries() && isSeparatorText(entries[static_cast<size_t>(index)]);
}

void COptionMenu::removeAllEntry() {
  entries.clear();
  enabledEntries.clear();
  checkedEntries.clear();
  current = -1;
}

// Without separators the index counts only real entries: in "A", "-", "B" a `current` of 2 gives
// 1.
int COptionMenu::getCurrent(bool countSeparators) const {
  if (current < 0 || current >= getNbEntries()) return -1;
  if (countSeparators) return current;
  int index = 0;
  for (int i = 0; i < current; ++i)
    if (!isSeparator(i)) ++index;
  return index;
}

// Changes only `current`: the control's value stays as it is and nobody is notified. An index past
// the end selects nothing.
void COptionMenu::setCurrent(int index, bool countSeparators) {
  if (index < 0) {
    current = -1;
    return;
  }
  if (countSeparators) {
    current = index < getNbEntries() ? index : -1;
    return;
  }
  // The reverse of getCurrent(false): index 1 in "A", "-", "B" passes "A", skips the separator and
  // stops at i = 2.
  for (int i = 0, seen = 0; i < getNbEntries(); ++i) {
    if (isSeparator(i)) continue;
    if (seen++ == index) {
      current = i;
      return;
    }
  }
  current = -1;
}

bool COptionMenu::popup() {
  // The list needs to be the frame's modal view, so the menu stays closed without a frame or while
  // another modal view is up.
  if (list || !frame || entries.empty() || frame->getModalView()) return false;
  COffscreenImage scratch(1, 1);
  CDrawContext measure(scratch);
  float width = size.width();
  float height = 2 * kBorder;
  for (const std::string& entry : entries) {
    if (isSeparatorText(entry)) {
      height += kSeparatorHeight;
    } else {
      // The list is at least as wide as the control. The 6 makes up for the border of 3 on each
      // side, which the item rectangles leave out.
      width = std::max(width, measure.measureText(entry.c_str(), kStandardFontNormal) + textInset() + kTextInset + 6);
      height += kItemHeight;
    }
  }
  width = std::ceil(width);
  const CRect& bounds = frame->getViewSize();
  float left = std::floor(size.left);
  float top = std::ceil(size.bottom);
  // Opens below the control, or above it when only that side has room; failing both, the list is
  // pushed up to end at the frame's bottom, but not beyond its top. In a frame from 0 to 300, a
  // control from 250 to 270 and a list 100 high: 370 is too low, 250 - 100 = 150 fits, so the top
  // is 150.
  if (top + height > bounds.bottom && size.top - height >= bounds.top) top = std::floor(size.top) - height;
  if (top + height > bounds.bottom) top = std::max(bounds.top, bounds.bottom - height);
  if (left + width > bounds.right) left = std::max(bounds.left, bounds.right - width);
  CRect listRect(left, top, left + width, top + height);

  std::vector<CRect> items;
  // Items follow each other without gaps, using the heights summed above, so the last one ends one
  // border above the list's bottom.
  float y = top + kBorder;
  for (const std::string& entry : entries) {
    float h = isSeparatorText(entry) ? kSeparatorHeight : kItemHeight;
    items.emplace_back(left + kBorder, y, left + width - kBorder, y + h);
    y += h;
  }
  auto* opened = new COptionMenuList(*this, listRect, bounds, std::move(items));
  // A list that the frame refuses is still owned here and must be deleted. `list` is set only
  // after success, because a non-null `list` means that the menu is open.
  if (!frame->setModalView(opened)) {
    delete opened;
    return false;
  }
  list = opened;
  return true;
}

void COptionMenu::close() {
  if (!list) return;
  COptionMenuList* open = list;
  // Both links are cut before the removal, so that the list's removed() finds no menu to change. A
  // list in a frame is left to the frame to delete; otherwise it is deleted here.
  list = nullptr;
  open->menuGone();
  if (CFrame* owner = open->getFrame()) {
    owner->removeView(open, true);
  } else {
    delete open;
  }
}

void COptionMenu::listFinished(int chosen) {
  // Closing comes first, so the listener and the callback find the menu shut and can open it
  // again.
  close();
  if (chosen >= 0 && chosen < getNbEntries()) {
    current = chosen;
    value = static_cast<float>(chosen);
    setDirty();
    valueChanged();
    if (choiceCallback) {
      ChoiceCallback callback = choiceCallback;  // the menu may be released by it
      // The callback gets the index without separators, while the value counts them: choosing "B"
      // in "A", "-", "B" stores 2 and passes 1.
      callback(this, getCurrent(false));
    }
  } else if (choiceCallback) {
    // A dismissal keeps the earlier choice and is told only to the callback, as -1; the listener
    // hears nothing.
    ChoiceCallback callback = choiceCallback;
    callback(this, -1);
  }
}

CRect COptionMenu::getListRect() const { return list ? list->getViewSize() : CRect(); }

CRect COptionMenu::getEntryRect(int index) const { return list ? list->itemRect(index) : CRect(); }

// Draws nothing for the control itself; what the user sees of the menu is its open list.
void COptionMenu::draw(CDrawContext* /*context*/) { setDirty(false); }

CMouseEventResult COptionMenu::onMouseDown(CPoint& /*where*/, CButtonState /*buttons*/) {
  if (!list) popup();
  return kMouseEventHandled;
}

void COptionMenu::removed(CFrame* oldFrame) {
  // The list sits in the frame as a view of its own, so it has to be closed here or it would stay
  // modal after its menu has left.
  close();
  CControl::removed(oldFrame);
}

bool COptionMenu::isTypeOf(const char* type) const {
  return (type && std::strcmp(type, "COptionMenu") == 0) || CControl::isTypeOf(type);
}
