// The title in the lower-left corner of the editor and its main menu.
//
//  - brTitleMenuView: a title (large), a subtitle (small, above it) and a
//    small downward triangle after the title; a click opens a popup menu of
//    its entries at the triangle and reports the choice to menuItemChosen.
//  - brEQTitle: the editor's title ("Brenmark" over "Tonalith") with the
//    About, web site, update check, manual, Programs, save-as-Init,
//    remove-all, undo and redo entries, and the actions behind them. Programs opens a
//    second list at the same place: the programs' names, the current one
//    ticked.
//  - brTextSplash: the about panel, a rounded box of text lines in several
//    fonts, shown as the frame's modal view and closed by any click.
//
// The toolkit's menu and message box never block: the menu reports its
// choice through a callback, and the Init confirmation answers through
// another one, so every action runs later, from the event that answered.
// The editor's own actions (programs, saving the Init preset, removing all
// filters) are reached through the frame's editor, which implements
// brTitleActions. UI thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "engine/brParameterLayout.h"
#include "toolkit/CControl.h"
#include "toolkit/CFontDesc.h"

class COptionMenu;

// The editor operations the title's menu runs. The editor implements it; the
// title finds it through its frame's editor (CView::getEditor).
class brTitleActions {
 public:
  virtual ~brTitleActions() = default;
  // The current state becomes the Init preset of new instances; false when
  // it could not be stored (the previous one stays).
  virtual bool saveInitPreset() = 0;
  // Leaves only the master gain band.
  virtual void removeAllFilters() = 0;
  // The programs the Programs entry lists; with none the entry is greyed.
  virtual int programCount() { return 0; }
  virtual std::string programName(int /*program*/) { return {}; }
  // -1 for none.
  virtual int currentProgram() { return -1; }
  // Changes the program as the host would, and tells the host.
  virtual void chooseProgram(int /*program*/) {}
  // The user's undo history: the step an undo (redo) would act on, empty
  // for none, and undoing (redoing) it; false when nothing was done.
  virtual std::string undoName(bool /*redo*/) { return {}; }
  virtual bool undo(bool /*redo*/) { return false; }
};

class brTitleMenuView : public CControl {
 public:
  brTitleMenuView(const CRect& size, CControlListener* listener);
  brTitleMenuView(const brTitleMenuView& other);
  ~brTitleMenuView() override;

  void draw(CDrawContext* context) override;
  // Any button: opens the menu (nothing without entries). Always handled.
  CMouseEventResult onMouseDown(CPoint& where, CButtonState buttons) override;
  bool isTypeOf(const char* type) const override;
  CView* newCopy() const override { return new brTitleMenuView(*this); }
  void removed(CFrame* oldFrame) override;

  // A menu entry was chosen; `index` counts the entries without separators,
  // from 0. Does nothing here.
  virtual void menuItemChosen(int index);
  // Whether entry `index` (counted the same way) can be chosen when the menu
  // opens; a disabled one is shown greyed. Every entry here.
  virtual bool isItemEnabled(int index);

  // The open menu (null when closed).
  COptionMenu* getOpenMenu() const { return menu; }
  // The rectangle the menu is opened at: markerRect's columns, the view's
  // rows, so that the list never covers the title that was clicked.
  CRect menuAnchorRect() const;

  std::vector<std::string> entries;  // "-" is a separator
  std::string title;
  std::string subtitle;
  // The triangle's 8 x 8 box, computed by each draw.
  CRect markerRect;
  CColor titleColour{0, 0, 0, 255};
  CColor subtitleColour{255, 0, 0, 255};
  CColor markerColour{0, 0, 0, 255};

 protected:
  struct ListItem {
    std::string text;  // "-" is a separator
    bool enabled = true;
    bool checked = false;
  };
  // Opens a list at menuAnchorRect; `chosen` gets the index of the chosen
  // item counted without separators (nothing when the list closes without a
  // choice). With `press`, that press is handed to the list (press, drag,
  // release chooses); without, the list simply opens. False when it could
  // not open (another modal view is shown).
  bool openList(const std::vector<ListItem>& items, std::function<void(int)> chosen, CPoint* press = nullptr,
                CButtonState buttons = 0);

 private:
  void menuClosed(int index);

  COptionMenu* menu = nullptr;
  std::function<void(int)> listChosen;
};

class brTextSplash : public CControl {
 public:
  explicit brTextSplash(const CRect& size);
  brTextSplash(const brTextSplash& other);
  ~brTextSplash() override;

  void draw(CDrawContext* context) override;
  // Any button, anywhere in its mouse area: the frame's modal view is cleared
  // and the panel leaves the frame without being released.
  CMouseEventResult onMouseDown(CPoint& where, CButtonState buttons) override;
  // Escape closes it as a click does.
  bool onKeyDown(const CKeyCode& key) override;
  bool isTypeOf(const char* type) const override;
  CView* newCopy() const override { return new brTextSplash(*this); }

  void addLine(const char* text, CFontRef font);
  // The box of line `index` when the panel is at its current place.
  CRect lineBox(int index) const;

  // Called from the destructor; the owner forgets the panel.
  std::function<void()> onDeleted;

  std::vector<std::string> lines;
  std::vector<CFontRef> fonts;
  CColor fillColour{255, 255, 255, 200};
  CColor frameColour{0, 0, 0, 255};
  CColor textColour{0, 0, 0, 255};
};

class brEQTitle : public brTitleMenuView {
 public:
  // Positions of the entries, counted without separators.
  enum Entry : int {
    kEntryAbout = 0,
    kEntryWebsite = 1,
    kEntryUpdateCheck = 2,
    kEntryManual = 3,
    kEntryPrograms = 4,
    kEntrySaveInit = 5,
    kEntryRemoveAll = 6,
    kEntryUndo = 7,
    kEntryRedo = 8,
    kEntryEditorSize = 9,
  };

  static constexpr float kAboutWidth = 228.0f;
  static constexpr float kAboutHeight = 210.0f;
  static constexpr const char* kUpdateCheckPath = "/tonalith/updatecheck.php?version=%u";
  static constexpr const char* kInitCaption = "Save current Tonalith settings as 'Init' preset";
  static constexpr const char* kInitQuestion =
      "The current settings will be used as\n'Init' preset in newly created Tonalith instances.\n\n"
      "Do you want to overwrite the Init preset?";
  // Shown when the store failed; %s is where the preset lives.
  static constexpr const char* kInitFailed =
      "The Init preset could not be saved to\n%s\n\nThe previous Init preset is kept.";

  // `version` is the effect's vendor version (66560 reads 1.4.0).
  brEQTitle(const CRect& size, CControlListener* listener, int32_t version);
  // A copy makes its own about panel.
  brEQTitle(const brEQTitle& other);
  ~brEQTitle() override;

  CMouseEventResult onMouseDown(CPoint& where, CButtonState buttons) override;
  bool isTypeOf(const char* type) const override;
  CView* newCopy() const override { return new brEQTitle(*this); }
  void menuItemChosen(int index) override;
  // Ctrl+Z undoes, Ctrl+Shift+Z and Ctrl+Y redo; false (the host's) when
  // there is nothing to undo or redo.
  bool onKeyDown(const CKeyCode& key) override;
  // "Undo move F3", or "Undo" when there is nothing to undo; the same for
  // redo.
  static std::string undoEntry(bool redo, const std::string& name);

  // The about panel, centred horizontally with its middle at the golden
  // section of the window's height, as the frame's modal view.
  void showAbout();
  // The list of the editor's programs at the menu's place; choosing one
  // changes the program. Nothing when the editor has no programs.
  void showPrograms();
  // What the list shows for a program: its name, or "Program n" when the
  // name is empty or would read as a separator.
  static std::string programEntryText(int program, const std::string& name);
  // The editor's sizes as a second menu at the same place; the one shown now
  // is marked. The choice is the user's (guiEditor::chooseScalePercent).
  void showSizeMenu();
  // "Editor size: 150 %...", for the window's present size.
  static std::string editorSizeEntry(int percent);
  static std::string sizeMenuEntry(int percent, bool current);

  // The version as "1.4.0": bits 16..23, 8..15 and 0..7 of the number.
  static std::string versionText(int32_t version);
  // Empty when the build has no web site configured: both web entries are
  // then disabled.
  virtual std::string websiteAddress() const;
  std::string updateCheckAddress() const;
  // The web entries need an address, the manual entry the file on disk,
  // Programs an editor with programs.
  bool isItemEnabled(int index) override;

  int32_t getVersion() const { return version; }
  brTextSplash* getAboutPanel() const { return aboutPanel; }

 protected:
  // The shell's default handler for a web address or a document; the desktop's
  // opener (never a shell). Tests replace these.
  virtual void shellOpen(const char* address);
  virtual void openManual();
  virtual bool manualAvailable();

 private:
  void buildAboutPanel();
  void askToSaveInit();
  static brTitleActions* actionsOf(CFrame* frame);

  int32_t version;
  brTextSplash* aboutPanel = nullptr;
};
