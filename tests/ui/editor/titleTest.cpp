#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "formats/vst2/vst2Effect.h"
#include "os/osInitPreset.h"
#include "os/osShell.h"
#include "tests/support/guiTestSupport.h"
#include "tests/support/testPictures.h"
#include "toolkit/CMessageBox.h"
#include "toolkit/COptionMenu.h"
#include "ui/display/brDrawing.h"
#include "ui/editor/brEQTitle.h"

namespace {

const CRect kTitleRect(10, 393, 122, 425);  // where the editor puts it

// A title whose shell actions are written to a log instead of being run,
// with a web site and a manual as a build and an install would give them.
class RecordingTitle : public brEQTitle {
 public:
  RecordingTitle(EventLog& log) : brEQTitle(kTitleRect, nullptr, kVendorVersion), log(log) {}
  std::string websiteAddress() const override { return site; }

  std::string site = "http://tonalith.example.org";
  bool manualInstalled = true;

 protected:
  void shellOpen(const char* address) override { log.push_back(std::string("open ") + address); }
  void openManual() override { log.push_back("manual"); }
  bool manualAvailable() override { return manualInstalled; }

 private:
  EventLog& log;
};

// An editor with the title's two editor actions.
class ActionEditor : public TestEditor, public brTitleActions {
 public:
  explicit ActionEditor(EventLog& log) : TestEditor(log), log(log) {}
  bool saveInitPreset() override {
    log.push_back("saveInitPreset");
    return storeWorks;
  }
  void removeAllFilters() override { log.push_back("removeAllFilters"); }
  bool storeWorks = true;

 private:
  EventLog& log;
};

struct TitleFixture : ::testing::Test {
  EventLog log;
  std::unique_ptr<ActionEditor> editor = std::make_unique<ActionEditor>(log);
  RecordingTitle* title = nullptr;

  void SetUp() override {
    ASSERT_TRUE(editor->openOffscreen());
    title = new RecordingTitle(log);
    frame().addView(title);
    frame().redrawDirty();
  }
  void TearDown() override {
    // Closing the window with the menu open is a case of its own (below).
    if (editor->getFrame() && title && title->getOpenMenu()) frame().click(CPoint(600, 100));
  }
  CFrame& frame() { return *editor->getFrame(); }

  // Opens the menu with a click on the product name and clicks the entry
  // (its index counting the separators).
  void choose(int entry) {
    frame().click(CPoint(40, 415));
    COptionMenu* menu = title->getOpenMenu();
    ASSERT_NE(menu, nullptr);
    CRect r = menu->getEntryRect(entry);
    frame().click(CPoint((r.left + r.right) / 2, (r.top + r.bottom) / 2));
    EXPECT_EQ(title->getOpenMenu(), nullptr);
  }

  CMessageBox* messageBox() {
    CView* modal = frame().getModalView();
    return modal && modal->isTypeOf("CMessageBox") ? static_cast<CMessageBox*>(modal) : nullptr;
  }

  void clickButton(CMessageBox* box, int button) {
    CRect r = box->getButtonRect(button);
    frame().click(CPoint((r.left + r.right) / 2, (r.top + r.bottom) / 2));
  }
};

}  // namespace

TEST_F(TitleFixture, theMenuListsTheEntriesWithTheVersion) {
  const std::vector<std::string> expected = {"About Brenmark Tonalith v1.4.0",
                                             "-",
                                             "Visit the Brenmark Website...",
                                             "Check for updates online...",
                                             "Open the Tonalith manual...",
                                             "-",
                                             "Programs",
                                             "Save current preset as 'Init'",
                                             "Remove all filters",
                                             "-",
                                             "Undo",
                                             "Redo",
                                             "-",
                                             "Editor size: 100 %..."};
  EXPECT_EQ(title->entries, expected);
  ASSERT_TRUE(saveZoomed(frame().getBackBuffer(), CRect(6, 390, 126, 428), 5, "title_zoomed.png"));
  frame().click(CPoint(40, 415));
  COptionMenu* menu = title->getOpenMenu();
  ASSERT_NE(menu, nullptr);
  ASSERT_TRUE(menu->isOpen());
  ASSERT_EQ(menu->getNbEntries(), 14);
  for (int i = 0; i < 14; ++i) EXPECT_EQ(menu->getEntry(i), expected[static_cast<size_t>(i)]);
  ASSERT_TRUE(keepPicture(frame(), "title_menu.png"));
  EXPECT_EQ(brEQTitle::versionText(0x020A03), "2.10.3");
  EXPECT_TRUE(title->isTypeOf("brEQTitle") && title->isTypeOf("brTitleMenuView") && title->isTypeOf("CControl"));
}

TEST_F(TitleFixture, theMenuOpensAtTheTriangleAfterTheProductName) {
  COffscreenImage scratch(1, 1);
  CDrawContext measure(scratch);
  measure.setFont(kNormalFontVeryBig);
  const float w = measure.getStringWidth("Tonalith");
  EXPECT_EQ(title->markerRect, CRect(30 + w - 2, 411, 30 + w + 6, 419));

  frame().click(CPoint(40, 415));
  ASSERT_NE(title->getOpenMenu(), nullptr);
  CRect list = title->getOpenMenu()->getListRect();
  EXPECT_FLOAT_EQ(list.left, std::floor(title->markerRect.left));
  // The list lies above the title, never over it.
  EXPECT_LE(list.bottom, kTitleRect.top);
}

TEST_F(TitleFixture, aClickAnywhereOnTheTitleOnlyOpensTheMenu) {
  // The release of the opening click must not choose an entry, wherever on
  // the title it lands (its right part lies under the list's columns).
  for (float x : {11.0f, 60.0f, 100.0f, 121.0f})
    for (float y : {394.0f, 405.0f, 415.0f, 424.0f}) {
      frame().click(CPoint(x, y));
      ASSERT_NE(title->getOpenMenu(), nullptr) << x << "," << y;
      EXPECT_TRUE(log.empty()) << x << "," << y;
      frame().click(CPoint(600, 100));  // outside the list: closes it
      ASSERT_EQ(title->getOpenMenu(), nullptr);
    }
}

TEST_F(TitleFixture, webAndManualEntriesOpenTheirAddresses) {
  const std::string site = title->site;
  EXPECT_EQ(title->updateCheckAddress(), site + "/tonalith/updatecheck.php?version=66560");
  choose(2);
  choose(3);
  choose(4);
  EXPECT_EQ(log, (EventLog{"open " + site, "open " + site + "/tonalith/updatecheck.php?version=66560", "manual"}));
}

TEST_F(TitleFixture, withoutAWebAddressOrAManualTheirEntriesAreGreyedAndDoNothing) {
  title->site.clear();
  title->manualInstalled = false;
  EXPECT_EQ(title->updateCheckAddress(), "");
  frame().click(CPoint(40, 415));
  COptionMenu* menu = title->getOpenMenu();
  ASSERT_NE(menu, nullptr);
  // Programs is greyed too: this editor has none.
  const bool expected[9] = {true, false, false, false, false, false, false, true, true};
  for (int i = 0; i < 9; ++i) EXPECT_EQ(menu->isEntryEnabled(i), expected[i]) << "entry " << i;
  ASSERT_TRUE(keepPicture(frame(), "title_menu_disabled.png"));
  // A click, or a release after a drag, on a greyed entry chooses nothing and
  // leaves the menu open; Down skips them.
  for (int entry : {2, 3, 4}) {
    CRect r = menu->getEntryRect(entry);
    frame().click(CPoint((r.left + r.right) / 2, (r.top + r.bottom) / 2));
    EXPECT_EQ(title->getOpenMenu(), menu);
  }
  CKeyCode down, enter;
  down.virt = kVirtKeyDown;
  enter.virt = kVirtKeyReturn;
  frame().keyDown(down);
  frame().keyDown(down);  // About, then past the greyed ones to 'Init'
  frame().keyDown(enter);
  EXPECT_EQ(title->getOpenMenu(), nullptr);
  ASSERT_NE(messageBox(), nullptr);
  clickButton(messageBox(), 1);
  // Reached without the menu, the web actions still open no dead address.
  title->menuItemChosen(brEQTitle::kEntryWebsite);
  title->menuItemChosen(brEQTitle::kEntryUpdateCheck);
  EXPECT_TRUE(log.empty());
}

TEST(TitleConfiguration, theWebEntriesFollowTheBuildsWebHost) {
  OffscreenEditor fx;
  auto* title = new brEQTitle(kTitleRect, nullptr, kVendorVersion);
  fx.frame().addView(title);
  const std::string site = osWebAddress();
  // The build's default has none; a configured host gives an http address.
  EXPECT_TRUE(site.empty() || site.rfind("http://", 0) == 0) << site;
  EXPECT_EQ(title->isItemEnabled(brEQTitle::kEntryWebsite), !site.empty());
  EXPECT_EQ(title->isItemEnabled(brEQTitle::kEntryUpdateCheck), !site.empty());
  EXPECT_EQ(title->isItemEnabled(brEQTitle::kEntryManual), !osManualPath().empty());
}

TEST(Manual, isFoundWhereItIsInstalledOrNextToTheModule) {
  const std::string pluginPath = TONALITH_PLUGIN_PATH;
  const std::string buildDir = pluginPath.substr(0, pluginPath.rfind('/'));
  const std::string copied = buildDir + "/manual/index.html";
  const std::string source = std::string(TONALITH_SOURCE_DIR) + "/docs/manual/index.html";
  struct Case {
    const char* what;
    std::string configured;
    std::string moduleDir;
    std::string found;
  } cases[] = {
      {"installed", source, buildDir, source},
      {"not installed: the copy beside the module", "/nonexistent/manual/index.html", buildDir, copied},
      {"a relative path never counts", "docs/manual/index.html", "", ""},
      {"a folder is not a manual", buildDir, "/nonexistent", ""},
      {"neither", "", "/nonexistent", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(osFindManual(c.configured.c_str(), c.moduleDir), c.found) << c.what;
  EXPECT_EQ(osFindManual(nullptr, buildDir), copied);
}
TEST_F(TitleFixture, theAboutPanelSitsAtTheGoldenSectionAndAnyClickClosesIt) {
  choose(0);
  brTextSplash* panel = title->getAboutPanel();
  ASSERT_NE(panel, nullptr);
  ASSERT_EQ(frame().getModalView(), panel);
  const CRect r = panel->getViewSize();
  EXPECT_FLOAT_EQ(r.left, 246);
  EXPECT_NEAR(r.top, 64.97, 0.01);
  EXPECT_FLOAT_EQ(r.width(), 228);
  EXPECT_FLOAT_EQ(r.height(), 210);
  EXPECT_EQ(panel->getMouseableArea(), frame().getViewSize());
  ASSERT_EQ(panel->lines.size(), 12u);
  EXPECT_EQ(panel->lines[0], "Brenmark Tonalith v1.4.0");
  // Twelve lines over 191 pixels, starting 6 below the panel's top.
  EXPECT_FLOAT_EQ(panel->lineBox(0).top - r.top, 6);
  EXPECT_FLOAT_EQ(panel->lineBox(11).bottom - panel->lineBox(0).top, 191);
  ASSERT_TRUE(keepPicture(frame(), "about_panel.png"));

  // A click on the title closes the panel and does nothing else.
  frame().click(CPoint(40, 415));
  EXPECT_EQ(frame().getModalView(), nullptr);
  EXPECT_FALSE(frame().isChild(panel));
  EXPECT_EQ(title->getOpenMenu(), nullptr);
  EXPECT_TRUE(log.empty());

  choose(0);
  EXPECT_EQ(title->getAboutPanel(), panel);
  EXPECT_EQ(frame().getModalView(), panel);
  EXPECT_EQ(panel->getViewSize(), r);
  frame().mouseDown(CPoint(700, 10), kRButton);
  frame().mouseUp(CPoint(700, 10), kRButton);
  EXPECT_EQ(frame().getModalView(), nullptr);
}

TEST_F(TitleFixture, initIsSavedOnlyAfterYesInTheConfirmationBox) {
  choose(7);
  CMessageBox* box = messageBox();
  ASSERT_NE(box, nullptr);
  EXPECT_EQ(box->getCaption(), "Save current Tonalith settings as 'Init' preset");
  EXPECT_EQ(box->getText(),
            "The current settings will be used as\n'Init' preset in newly created Tonalith instances.\n\n"
            "Do you want to overwrite the Init preset?");
  ASSERT_EQ(box->getButtonCount(), 2);
  EXPECT_EQ(box->getIcon(), kMessageBoxQuestionIcon) << "a question, not an error";
  ASSERT_TRUE(keepPicture(frame(), "init_confirmation.png"));
  clickButton(box, 1);  // No
  EXPECT_EQ(messageBox(), nullptr);
  EXPECT_TRUE(log.empty());

  choose(7);
  box = messageBox();
  ASSERT_NE(box, nullptr);
  clickButton(box, 0);  // Yes
  EXPECT_EQ(log, EventLog{"saveInitPreset"});
  EXPECT_EQ(messageBox(), nullptr) << "a preset that was stored needs no word";
}

TEST_F(TitleFixture, aFailedInitSaveIsToldInABoxOfItsOwn) {
  editor->storeWorks = false;
  choose(7);
  ASSERT_NE(messageBox(), nullptr);
  clickButton(messageBox(), 0);  // Yes
  EXPECT_EQ(log, EventLog{"saveInitPreset"});
  CMessageBox* told = messageBox();
  ASSERT_NE(told, nullptr) << "the failure was dropped";
  EXPECT_EQ(told->getCaption(), brEQTitle::kInitCaption);
  EXPECT_EQ(told->getIcon(), kMessageBoxStopIcon);
  EXPECT_NE(told->getText().find("could not be saved"), std::string::npos) << told->getText();
  EXPECT_NE(told->getText().find(initPresetPath()), std::string::npos) << told->getText();
  EXPECT_EQ(told->getButtonCount(), 1);
  clickButton(told, 0);
  EXPECT_EQ(messageBox(), nullptr);
  EXPECT_EQ(log, EventLog{"saveInitPreset"});
}

TEST_F(TitleFixture, removeAllFiltersAsksNothing) {
  choose(8);
  EXPECT_EQ(messageBox(), nullptr);
  EXPECT_EQ(log, EventLog{"removeAllFilters"});
}

TEST(TitleWithoutActions, aWindowWhoseEditorHasNoActionsIgnoresThem) {
  OffscreenEditor fx;  // its editor is not a brTitleActions
  auto* title = new brEQTitle(kTitleRect, nullptr, kVendorVersion);
  fx.frame().addView(title);
  fx.frame().redrawDirty();
  title->menuItemChosen(brEQTitle::kEntrySaveInit);
  auto* box = static_cast<CMessageBox*>(fx.frame().getModalView());
  ASSERT_NE(box, nullptr);
  box->answer(true);
  title->menuItemChosen(brEQTitle::kEntryRemoveAll);
  title->menuItemChosen(42);
  EXPECT_EQ(fx.frame().getModalView(), nullptr);
  EXPECT_TRUE(fx.log.empty());
}

TEST_F(TitleFixture, closingTheWindowWithThePanelShownReleasesItOnce) {
  choose(0);
  ASSERT_NE(frame().getModalView(), nullptr);
  editor->close();  // the frame releases the shown panel; the title forgets it
  title = nullptr;

  // A title taken out of the window while its panel is shown deletes it.
  ASSERT_TRUE(editor->openOffscreen());
  auto* again = new RecordingTitle(log);
  frame().addView(again);
  frame().redrawDirty();
  again->showAbout();
  ASSERT_NE(frame().getModalView(), nullptr);
  frame().removeView(again, true);
  EXPECT_EQ(frame().getModalView(), nullptr);
  EXPECT_EQ(frame().getNbViews(), 0);
}

// The frame releases an open menu's list and then the menu, whose own close
// deletes that list a second time: enable once COptionMenuList tells its
// menu when the frame takes it out.
TEST_F(TitleFixture, closingTheWindowWithTheMenuOpenReleasesItOnce) {
  frame().click(CPoint(40, 415));
  ASSERT_NE(title->getOpenMenu(), nullptr);
  editor->close();
  title = nullptr;
}
