/*
 * Shows a title that opens a popup menu when pressed, and carries out the entry chosen. A press
 * first refreshes the entries whose text depends on state, then openList() builds a menu, adds it
 * to the frame and hands it the press. When the menu closes, menuClosed() drops it and only then
 * runs the stored choice, which may open a second list the same way. Program, preset, filter and
 * undo actions are looked up through the frame's editor at each use, and do nothing when it does
 * not offer them.
 */
#include "ui/editor/brEQTitle.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

#include "os/osInitPreset.h"
#include "os/osShell.h"
#include "toolkit/CDrawContext.h"
#include "toolkit/CFrame.h"
#include "toolkit/COptionMenu.h"
#include "toolkit/guiEditor.h"
#include "ui/display/brDrawing.h"

namespace {

constexpr float kMarkerSide = 8.0f;
// Insets an equilateral triangle of side 8 in its 8 x 8 box.
const float kMarkerInset = (8.0f - 8.0f * std::sqrt(0.75f)) / 2;

bool isType(const char* type, const char* name) { return type && std::strcmp(type, name) == 0; }

}  // namespace

// ---------------------------------------------------------------------------
// brTitleMenuView

brTitleMenuView::brTitleMenuView(const CRect& size, CControlListener* listener)
    : CControl(size, listener, kNoParameterTag) {}

// menu and listChosen are left out: an open menu belongs to the view that opened it, and its
// callback points there. A shared pointer would have two views removing one menu.
brTitleMenuView::brTitleMenuView(const brTitleMenuView& other)
    : CControl(other),
      entries(other.entries),
      title(other.title),
      subtitle(other.subtitle),
      markerRect(other.markerRect),
      titleColour(other.titleColour),
      subtitleColour(other.subtitleColour),
      markerColour(other.markerColour) {}

// The menu's callback holds this view, so a menu still in the frame must not outlive it.
brTitleMenuView::~brTitleMenuView() {
  if (menu && frame && frame->isChild(menu)) frame->removeView(menu, true);
  menu = nullptr;
}

void brTitleMenuView::removed(CFrame* oldFrame) {
  // The frame may already have taken the menu out (and will release it).
  if (menu && oldFrame && oldFrame->isChild(menu)) oldFrame->removeView(menu, true);
  menu = nullptr;
  CControl::removed(oldFrame);
}

bool brTitleMenuView::isTypeOf(const char* type) const {
  return isType(type, "brTitleMenuView") || CControl::isTypeOf(type);
}

void brTitleMenuView::draw(CDrawContext* context) {
  context->setDrawMode(kAntiAliasing);
  context->setFont(kNormalFontVeryBig);
  context->setFontColor(titleColour);
  drawTextInRect(context, title.c_str(), CRect(size.left + 20, size.top + 8, size.right, size.bottom), kLeftText);

  // The marker follows the measured title, so the title's font must still be set here. A title 100
  // wide in a view starting at 0 puts the marker at 118 to 126.
  float w = context->getStringWidth(title.c_str());
  float m = ((size.top + 8) + size.bottom) / 2 - 2;
  markerRect = CRect(size.left + 20 + w - 2, m, size.left + 20 + w + 6, m + kMarkerSide);

  context->setFont(kNormalFontSmall);
  context->setFontColor(subtitleColour);
  drawTextInRect(context, subtitle.c_str(), CRect(size.left, size.top, size.right, size.top + 15), kLeftText);

  const CRect& r = markerRect;
  // The triangle points down. Its height is 8 * sqrt(0.75), about 6.93, which leaves about 0.54
  // free above and below it in the box.
  const CPoint corners[3] = {CPoint(r.left, r.top + kMarkerInset), CPoint(r.right, r.top + kMarkerInset),
                             CPoint(r.left + 4, r.bottom - kMarkerInset)};
  context->setFillColor(markerColour);
  context->drawPolygon(corners, 3, kDrawFilled);
  setDirty(false);
}

CRect brTitleMenuView::menuAnchorRect() const {
  // The toolkit's list opens below its rectangle, or above it when there is
  // no room, and a release over an item chooses it. Spanning the title's own
  // rows keeps the list off the pressed title, so the release that ends the
  // opening click can never choose an entry.
  return CRect(markerRect.left, size.top, markerRect.right, size.bottom);
}

CMouseEventResult brTitleMenuView::onMouseDown(CPoint& where, CButtonState buttons) {
  // A menu closed without telling us (COptionMenu::close) is done with.
  if (menu && !menu->isOpen()) menuClosed(-1);
  if (entries.empty() || menu || !frame) return kMouseEventHandled;
  std::vector<ListItem> items;
  // Separators take no number, so item is the index isItemEnabled() expects: in a list of "a",
  // "-", "b", the entry "b" is 1, not 2.
  int item = 0;
  for (const std::string& entry : entries) {
    const bool separator = entry == "-";
    items.push_back(ListItem{entry, separator || isItemEnabled(item), false});
    if (!separator) ++item;
  }
  // The press goes on to the menu: press, drag and release on an entry chooses it.
  openList(
      items, [this](int index) { menuItemChosen(index); }, &where, buttons);
  return kMouseEventHandled;
}

// Returns false when this list could not be shown, and chosen is then never called. With a press,
// the menu receives it as its own mouse-down; without one, it pops up by itself. Only one list can
// be open at a time.
bool brTitleMenuView::openList(const std::vector<ListItem>& items, std::function<void(int)> chosen, CPoint* press,
                               CButtonState buttons) {
  if (menu || !frame || items.empty()) return false;
  auto* opening = new COptionMenu(menuAnchorRect(), nullptr, kNoParameterTag);
  for (const ListItem& item : items) {
    opening->addEntry(item.text.c_str(), item.enabled);
    if (item.checked) opening->setEntryChecked(opening->getNbEntries() - 1, true);
  }
  opening->setChoiceCallback([this](COptionMenu*, int index) { menuClosed(index); });
  // Until addView() succeeds nobody else holds the menu, so it is deleted here. Afterwards it goes
  // through the frame's removeView().
  if (!frame->addView(opening)) {
    delete opening;
    return false;
  }
  // Both members are set before the menu starts, because menuClosed() needs them and would run
  // inside the calls below if the menu closed at once. For the same reason menu is tested again
  // after them.
  menu = opening;
  listChosen = std::move(chosen);
  if (press) {
    CPoint p = *press;
    menu->onMouseDown(p, buttons);
  } else {
    menu->popup();
  }
  // Refused (another modal view is shown): no menu this time.
  if (menu && !menu->isOpen()) {
    menuClosed(-1);
    return false;
  }
  return true;
}

// Ends the open list; a negative index means nothing was chosen. menu is cleared and the old menu
// removed before the choice runs, since openList() refuses while menu is set and the choice may
// call it.
void brTitleMenuView::menuClosed(int index) {
  COptionMenu* closing = menu;
  menu = nullptr;
  // The action may open the next list, which brings its own.
  std::function<void(int)> chosen = std::move(listChosen);
  listChosen = nullptr;
  if (closing && frame) frame->removeView(closing, true);
  setDirty();
  if (index >= 0 && chosen) chosen(index);
}

void brTitleMenuView::menuItemChosen(int /*index*/) {}

bool brTitleMenuView::isItemEnabled(int /*index*/) { return true; }

// ---------------------------------------------------------------------------
// brTextSplash

brTextSplash::brTextSplash(const CRect& size) : CControl(size, nullptr, kNoParameterTag) {}

// onDeleted is left out, as it is bound to the owner of the other panel: the end of a copy would
// otherwise clear that owner's pointer.
brTextSplash::brTextSplash(const brTextSplash& other)
    : CControl(other),
      lines(other.lines),
      fonts(other.fonts),
      fillColour(other.fillColour),
      frameColour(other.frameColour),
      textColour(other.textColour) {}

brTextSplash::~brTextSplash() {
  if (onDeleted) onDeleted();
}

// Escape closes the panel just as a click does, since onMouseDown() uses neither the point nor the
// buttons.
bool brTextSplash::onKeyDown(const CKeyCode& key) {
  if (key.virt != kVirtKeyEscape || !frame) return false;
  CPoint nowhere;
  onMouseDown(nowhere, 0);
  return true;
}

bool brTextSplash::isTypeOf(const char* type) const { return isType(type, "brTextSplash") || CControl::isTypeOf(type); }

// lines and fonts are read by the same index, so they must grow together. A null font becomes
// kNormalFont, which lets lineBox() read its size without a check.
void brTextSplash::addLine(const char* text, CFontRef font) {
  lines.emplace_back(text ? text : "");
  fonts.push_back(font ? font : kNormalFont);
}

// Walks down from the top because each line's height depends on its own font. Neighbouring boxes
// overlap by one pixel: with the view's top at 0 and a font of size 12, the first box is 6 to 23
// and the second starts at 22. An index outside the list gives a default rectangle.
CRect brTextSplash::lineBox(int index) const {
  float left = size.left + 2 + 8, right = size.right - 2 - 8;
  float y = size.top + 2 + 4;
  for (int i = 0; i < static_cast<int>(lines.size()); ++i) {
    float s = fonts[static_cast<size_t>(i)]->size;
    CRect box(left, y, right, y + s + 5);
    if (i == index) return box;
    y = box.bottom - 1;
  }
  return CRect();
}

void brTextSplash::draw(CDrawContext* context) {
  CRect r(size.left + 2, size.top + 2, size.right - 2, size.bottom - 2);
  context->setDrawMode(kAntiAliasing);
  context->setLineWidth(2.0f);
  context->setFrameColor(frameColour);
  context->setFillColor(fillColour);
  drawRoundRect(context, r, 5.0f, kDrawFilledAndStroked);

  context->setFontColor(textColour);
  for (int i = 0; i < static_cast<int>(lines.size()); ++i) {
    context->setFont(fonts[static_cast<size_t>(i)]);
    drawTextInRect(context, lines[static_cast<size_t>(i)].c_str(), lineBox(i), kLeftText);
  }
  setDirty(false);
}

CMouseEventResult brTextSplash::onMouseDown(CPoint& /*where*/, CButtonState /*buttons*/) {
  // The frame is kept in a local because taking the panel out may clear the member, and the frame
  // still has to be marked for redrawing.
  if (CFrame* shownIn = frame) {
    if (shownIn->getModalView() == this)
      shownIn->setModalView(nullptr);
    else
      shownIn->removeView(this, false);
    shownIn->setDirty();
  }
  return kMouseEventHandled;
}

// ---------------------------------------------------------------------------
// brEQTitle

brEQTitle::brEQTitle(const CRect& size, CControlListener* listener, int32_t version)
    : brTitleMenuView(size, listener), version(version) {
  title = "Tonalith";
  subtitle = "Brenmark";
  titleColour = inkColour;
  markerColour = inkColour;
  subtitleColour = accentColour;

  // The order matters: menuItemChosen() and isItemEnabled() know the entries by position with "-"
  // not counted, so "Programs", seventh here, is item 4. The undo, redo and size texts are only
  // starting values that onMouseDown() rewrites.
  entries = {"About Brenmark Tonalith v" + versionText(version),
             "-",
             "Visit the Brenmark Website...",
             "Check for updates online...",
             "Open the Tonalith manual...",
             "-",
             "Programs",
             "Save current preset as 'Init'",
             "Remove all filters",
             "-",
             undoEntry(false, {}),
             undoEntry(true, {}),
             "-",
             editorSizeEntry(guiEditor::kDefaultScale)};
  buildAboutPanel();
}

// The copy builds its own panel: a shared one would be deleted twice, and onDeleted must point to
// the new title.
brEQTitle::brEQTitle(const brEQTitle& other) : brTitleMenuView(other), version(other.version) { buildAboutPanel(); }

brEQTitle::~brEQTitle() {
  if (aboutPanel) {
    // Cleared first, so that the panel's destructor does not call back into a title that is being
    // destroyed.
    aboutPanel->onDeleted = nullptr;
    delete aboutPanel;  // taken out of a frame that still shows it
    aboutPanel = nullptr;
  }
}

void brEQTitle::buildAboutPanel() {
  aboutPanel = new brTextSplash(CRect(0, 0, kAboutWidth, kAboutHeight));
  // A frame that is closed while the panel is shown releases it itself.
  aboutPanel->onDeleted = [this] { aboutPanel = nullptr; };
  const std::string name = "Brenmark Tonalith v" + versionText(version);
  aboutPanel->addLine(name.c_str(), kNormalFontBig);
  aboutPanel->addLine(" ", kNormalFontSmall);
  aboutPanel->addLine("Stereo parametric equaliser", kNormalFont);
  aboutPanel->addLine(" ", kNormalFontSmall);
  aboutPanel->addLine("programming/design", kNormalFont);
  aboutPanel->addLine("    the Brenmark team", kNormalFont);
  aboutPanel->addLine(" ", kNormalFontSmall);
  aboutPanel->addLine("thanks to", kNormalFont);
  aboutPanel->addLine("    everyone who tested early builds", kNormalFont);
  aboutPanel->addLine("    and everyone who sent reports", kNormalFont);
  aboutPanel->addLine(" ", kNormalFontSmall);
  aboutPanel->addLine("VST Plugin Technology by Steinberg", kNormalFont);
}

bool brEQTitle::isTypeOf(const char* type) const {
  return isType(type, "brEQTitle") || brTitleMenuView::isTypeOf(type);
}

CMouseEventResult brEQTitle::onMouseDown(CPoint& where, CButtonState buttons) {
  // The size entry tells the window's present size.
  if (guiEditor* editor = getEditor()) {
    // Counted without separators, as the base class counts. Only the texts may change here; adding
    // or removing an entry would shift the numbers of those after it.
    int item = 0;
    for (std::string& entry : entries) {
      if (entry == "-") continue;
      if (item++ == kEntryEditorSize) entry = editorSizeEntry(editor->getScalePercent());
    }
  }
  // The undo entries name the steps they would act on now.
  brTitleActions* actions = actionsOf(frame);
  int item = 0;
  for (std::string& entry : entries) {
    if (entry == "-") continue;
    const int at = item++;
    if (at == kEntryUndo || at == kEntryRedo)
      entry = undoEntry(at == kEntryRedo, actions ? actions->undoName(at == kEntryRedo) : std::string());
  }
  return brTitleMenuView::onMouseDown(where, buttons);
}

std::string brEQTitle::undoEntry(bool redo, const std::string& name) {
  const std::string verb = redo ? "Redo" : "Undo";
  return name.empty() ? verb : verb + " " + name;
}

bool brEQTitle::onKeyDown(const CKeyCode& key) {
  // Ctrl together with Alt is refused, since Windows reports AltGr as that pair and the key may be
  // typing a character.
  if ((key.modifiers & kControl) == 0 || (key.modifiers & kAlt) != 0) return false;
  const uint32_t c = key.character;
  // Some hosts send Ctrl+Z and Ctrl+Y as their control characters.
  const bool z = c == 'z' || c == 'Z' || c == 26, y = c == 'y' || c == 'Y' || c == 25;
  if (!z && !y) return false;
  brTitleActions* actions = actionsOf(frame);
  // Y redoes, and so does Z with Shift. The key counts as handled only when undo() returns true.
  return actions && actions->undo(y || (key.modifiers & kShift) != 0);
}

std::string brEQTitle::editorSizeEntry(int percent) { return "Editor size: " + std::to_string(percent) + " %..."; }

std::string brEQTitle::sizeMenuEntry(int percent, bool current) {
  return std::to_string(percent) + " %" + (current ? "  (current)" : "");
}

// Runs as a choice of the first menu, which menuClosed() has dropped by then, so openList()
// accepts a new list. The present size is marked in its text, not with a check.
void brEQTitle::showSizeMenu() {
  guiEditor* editor = getEditor();
  if (!editor) return;
  const int now = editor->getScalePercent();
  std::vector<ListItem> items;
  for (int step : guiEditor::kScaleSteps) items.push_back(ListItem{sizeMenuEntry(step, step == now), true, false});
  openList(items, [this](int index) {
    const int count = static_cast<int>(std::size(guiEditor::kScaleSteps));
    if (index >= count) return;
    // Applied at the editor's next idle, outside this event.
    if (guiEditor* chooser = getEditor()) chooser->chooseScalePercent(guiEditor::kScaleSteps[index]);
  });
}

// Takes one byte for each part, from bit 16 down: 0x010203 gives "1.2.3". Bits above 23 are
// ignored, so the longest text is "255.255.255".
std::string brEQTitle::versionText(int32_t version) {
  char text[32];
  std::snprintf(text, sizeof text, "%d.%d.%d", (version >> 16) & 255, (version >> 8) & 255, version & 255);
  return text;
}

std::string brEQTitle::websiteAddress() const { return osWebAddress(); }

// Without a website address the result is empty rather than a path with no site, and
// menuItemChosen() then opens nothing. kUpdateCheckPath serves as the printf format for the
// version, and its output is cut at 95 characters.
std::string brEQTitle::updateCheckAddress() const {
  const std::string site = websiteAddress();
  if (site.empty()) return {};
  char path[96];
  std::snprintf(path, sizeof path, kUpdateCheckPath, static_cast<unsigned>(version));
  return site + path;
}

// The base class asks this for each entry when it builds the menu, so the answers fit the moment
// of opening. Programs, undo and redo are disabled when the editor offers no brTitleActions.
bool brEQTitle::isItemEnabled(int index) {
  switch (index) {
    case kEntryWebsite:
    case kEntryUpdateCheck:
      return !websiteAddress().empty();
    case kEntryManual:
      // Looked up at each opening: the file may come or go while the window is open.
      return manualAvailable();
    case kEntryPrograms: {
      brTitleActions* actions = actionsOf(frame);
      return actions && actions->programCount() > 0;
    }
    case kEntryUndo:
    case kEntryRedo: {
      brTitleActions* actions = actionsOf(frame);
      return actions && !actions->undoName(index == kEntryRedo).empty();
    }
    default:
      return true;
  }
}

void brEQTitle::shellOpen(const char* address) { osShellOpen(address); }

void brEQTitle::openManual() { osOpenManual(); }

bool brEQTitle::manualAvailable() { return !osManualPath().empty(); }

// Gives null without a frame, and also when the frame's editor is not a brTitleActions, so callers
// must test the result. It takes the frame as an argument so that callbacks can use it without a
// title.
brTitleActions* brEQTitle::actionsOf(CFrame* shownIn) {
  return shownIn ? dynamic_cast<brTitleActions*>(shownIn->getEditor()) : nullptr;
}

void brEQTitle::menuItemChosen(int index) {
  switch (index) {
    case kEntryAbout:
      showAbout();
      break;
    case kEntryWebsite:
    case kEntryUpdateCheck: {
      // Never a dead address, even when reached without the menu.
      const std::string address = index == kEntryWebsite ? websiteAddress() : updateCheckAddress();
      if (!address.empty()) shellOpen(address.c_str());
      break;
    }
    case kEntryManual:
      openManual();
      break;
    case kEntryPrograms:
      showPrograms();
      break;
    case kEntrySaveInit:
      askToSaveInit();
      break;
    case kEntryRemoveAll:
      if (brTitleActions* actions = actionsOf(frame)) actions->removeAllFilters();
      break;
    case kEntryEditorSize:
      showSizeMenu();
      break;
    case kEntryUndo:
    case kEntryRedo:
      if (brTitleActions* actions = actionsOf(frame)) actions->undo(index == kEntryRedo);
      break;
    default:
      break;
  }
}

void brEQTitle::askToSaveInit() {
  if (!frame) return;
  // The answer comes from the box, which the frame owns: the frame is alive
  // then, this title need not be.
  CFrame* shownIn = frame;
  shownIn->showMessageBox(
      kInitCaption, kInitQuestion, kMessageBoxYesNo,
      [shownIn](bool yes) {
        if (!yes) return;
        brTitleActions* actions = actionsOf(shownIn);
        if (!actions || actions->saveInitPreset()) return;
        // Never silent: the user believes new instances start from it.
        const std::string where = initPresetPath();
        // Sized from the format and the path, as the path's length is not known beforehand.
        std::vector<char> text(std::strlen(kInitFailed) + where.size() + 1);
        std::snprintf(text.data(), text.size(), kInitFailed, where.c_str());
        shownIn->showMessageBox(kInitCaption, text.data(), kMessageBoxOK, nullptr, kMessageBoxStopIcon);
      },
      kMessageBoxQuestionIcon);
}

void brEQTitle::showAbout() {
  if (!aboutPanel || !frame || frame->isChild(aboutPanel)) return;
  const CRect& window = frame->getViewSize();
  // The size as made, not as measured from the last place: the same place
  // every time.
  const float w = kAboutWidth, h = kAboutHeight;
  // Centred across the window but not down it: in a window from 0 to 600 the panel's middle comes
  // at about 229, above the centre at 300.
  float left = (window.left + window.right - w) / 2;
  // Its middle at the golden section of the window's height.
  float top = 0.381966f * window.bottom + 0.618034f * window.top - h / 2;
  aboutPanel->setViewSize(CRect(left, top, left + w, top + h));
  // The whole window takes the mouse for the panel, so a press outside its drawn area closes it
  // too.
  aboutPanel->setMouseableArea(window);
  aboutPanel->setDirty();
  frame->setModalView(aboutPanel);
}

// A program named "-" would read as a separator in the list and upset the match between index and
// program, so it gets a numbered name, as an unnamed one does. Numbers start at 0, like the
// program indexes.
std::string brEQTitle::programEntryText(int program, const std::string& name) {
  if (!name.empty() && name != "-") return name;
  return "Program " + std::to_string(program);
}

void brEQTitle::showPrograms() {
  brTitleActions* actions = actionsOf(frame);
  if (!actions) return;
  const int count = actions->programCount(), current = actions->currentProgram();
  std::vector<ListItem> items;
  for (int p = 0; p < count; ++p)
    items.push_back(ListItem{programEntryText(p, actions->programName(p)), true, p == current});
  // No separators in the list: the index is the program.
  CFrame* shownIn = frame;
  // Holds the frame instead of this title, and looks the actions up again when the choice is made.
  openList(items, [shownIn](int program) {
    if (brTitleActions* chosenBy = actionsOf(shownIn)) chosenBy->chooseProgram(program);
  });
}
