#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "menuTestSupport.h"
#include "tests/support/testPictures.h"
#include "ui/display/brDrawing.h"

namespace {

CPoint centre(const CRect& r) { return CPoint((r.left + r.right) / 2, (r.top + r.bottom) / 2); }

struct MenuFixture : ::testing::Test {
  TestOverlayHost host;
  brTypeMenu menu{&host};

  void SetUp() override { menu.buildItems(); }
  int count() { return static_cast<int>(host.fx->getParameterPlain(kParamFilterCount)); }
};

}  // namespace

TEST_F(MenuFixture, itemsAreTheNineTypesAfterTheMasterGainWithTheirResponses) {
  const std::vector<std::string> names = {"Peaking EQ", "1P Lowpass", "1P Highpass", "2P Lowpass", "2P Highpass",
                                          "Bandreject", "Bandpass",   "Low Shelf",   "High Shelf"};
  ASSERT_EQ(menu.getItemCount(), 9);
  for (int i = 0; i < 9; ++i) {
    EXPECT_EQ(menu.getItemName(i), names[static_cast<size_t>(i)]);
    EXPECT_EQ(menu.getItemType(i), i + 1);
    EXPECT_EQ(menu.getItemCurve(i).size(), 62u);
  }
  std::vector<float> f = brTypeMenu::iconFrequencies();
  EXPECT_NEAR(f.front(), 30.0f, 1e-3f);
  EXPECT_NEAR(f.back(), 20000.0f, 0.05f);
  // The 1P low-pass icon falls from about 0 dB at 30 Hz.
  const std::vector<float>& lowpass = menu.getItemCurve(1);
  EXPECT_GT(lowpass.front(), lowpass.back());
}

TEST_F(MenuFixture, geometryFollowsThePointAndTheViewEdges) {
  // The plot is (9, 0, 720, 381); nine items make the menu 8 x 29 + 50 = 282 high.
  struct Case {
    const char* what;
    bool newFilter;
    CPoint at;
    float x, y;
  } cases[] = {
      {"right of the point, 9 px off in new-filter mode", true, {200, 50}, 209, 45},
      {"exactly 136 px from the right edge still opens right", true, {584, 50}, 593, 45},
      {"less than 136 px from the right edge opens left", true, {600, 50}, 469, 45},
      {"near the bottom edge it moves up", true, {200, 300}, 209, 94},
      {"near the top edge it starts 5 px down", true, {200, 3}, 209, 5},
      // Change-type mode: beside an information box whose top-left corner is
      // the point, 4 px clear of it, its panel level with the box's top.
      {"right of the box in change-type mode", false, {200, 50}, 363, 51},
      {"left of the box without room on its right", false, {450, 50}, 323.5f, 51},
      {"beside a box low in the plot it moves up", false, {200, 300}, 363, 94},
  };
  for (const Case& c : cases) {
    if (c.newFilter)
      menu.openForNewFilter(c.at);
    else
      menu.openForChangeType(c.at, CRect(c.at.x, c.at.y, c.at.x + 160, c.at.y + 90), 0);
    brTypeMenuLayout l = menu.layoutFor(menu.getItemCount());
    EXPECT_FLOAT_EQ(l.height, 282) << c.what;
    EXPECT_FLOAT_EQ(l.x, c.x) << c.what;
    EXPECT_FLOAT_EQ(l.y, c.y) << c.what;
    EXPECT_EQ(l.panel, CRect(c.x + 1, c.y - 1, c.x + 122.5f, c.y - 1 + 282)) << c.what;
    ASSERT_EQ(l.items.size(), 9u);
    EXPECT_EQ(l.items[0], CRect(c.x + 6, c.y + 1.5f, c.x + 118, c.y + 30.5f)) << c.what;
    for (size_t i = 1; i < l.items.size(); ++i) EXPECT_FLOAT_EQ(l.items[i].top, l.items[i - 1].bottom) << c.what;
  }
  menu.openForNewFilter(CPoint(200, 300));
  EXPECT_FLOAT_EQ(menu.layoutFor(9).panel.bottom, kPlotRect.bottom - 6);
}

TEST_F(MenuFixture, pressOnAnEmptySpotThenPressOnAnItemCreatesTheBand) {
  const int before = count();
  const CPoint spot(300, 100);
  EXPECT_TRUE(menu.menuPress(spot));
  EXPECT_TRUE(menu.isOpen());
  EXPECT_TRUE(menu.isNewFilterMode());
  // The release of the opening click leaves the menu open.
  menu.menuRelease(spot);
  EXPECT_TRUE(menu.isOpen());
  EXPECT_TRUE(host.writes.empty());

  ASSERT_TRUE(menu.menuPress(centre(menu.getItemBoxes()[0])));  // Peaking EQ
  EXPECT_FALSE(menu.isOpen());
  const int b = before;
  auto idx = [&](int k) { return std::to_string(bandParamIndex(b, k)); };
  std::vector<std::string> expected;
  for (int k = 0; k < 10; ++k) expected.push_back("set " + idx(k));
  float bw = 0, q = 0;
  host.fx->getTypeDefaults(1, &q, &bw);
  const float f = host.plot.xToFreq(spot.x - kPlotRect.left), g = host.plot.yToGain(spot.y - kPlotRect.top);
  auto text = [](float v) { return formatNumber(4, v, nullptr, false); };
  expected.insert(
      expected.end(),
      {"plain " + idx(kBandType) + " " + text(1), "plain " + idx(kBandFrequency) + " " + text(f),
       "plain " + idx(kBandGain) + " " + text(g), "plain " + idx(kBandBandwidth) + " " + text(bw),
       "plain " + idx(kBandQ) + " " + text(q), "selectNewest", "plain 2 " + text(static_cast<float>(b + 1))});
  EXPECT_EQ(host.writes, expected);
  EXPECT_EQ(count(), before + 1);
  EXPECT_FLOAT_EQ(host.plainOf(b, kBandType), 1);
  EXPECT_NEAR(host.plainOf(b, kBandFrequency), f, f * 1e-3f);
  // Upper half of the plot: a boost equal to the gain scale at the press point.
  EXPECT_GT(g, 0);
  EXPECT_NEAR(host.plainOf(b, kBandGain), g, 0.05f);
  EXPECT_GT(host.getParameter(bandParamIndex(b, kBandOnCh2)), 0);  // L-R: on both channels
}

TEST_F(MenuFixture, pressDragReleaseChoosesTheItemUnderTheRelease) {
  struct Case {
    const char* what;
    int releaseItem;  // -1: release at the anchor, -2: outside every item
    bool stillOpen;
    int newType;  // 0: no band made
  } cases[] = {
      {"release over an item after a drag", 3, false, 4},
      {"release at the press point keeps it open", -1, true, 0},
      {"release beside the menu closes it", -2, false, 0},
  };
  for (const Case& c : cases) {
    TestOverlayHost fresh;
    brTypeMenu m(&fresh);
    const CPoint spot(150, 200);
    const int before = static_cast<int>(fresh.fx->getParameterPlain(kParamFilterCount));
    m.menuPress(spot);
    CPoint release = spot;
    if (c.releaseItem >= 0) {
      release = centre(m.getItemBoxes()[static_cast<size_t>(c.releaseItem)]);
      EXPECT_TRUE(m.menuHover(release));
      EXPECT_EQ(m.getHoverItem(), c.releaseItem) << c.what;
    } else if (c.releaseItem == -2) {
      release = CPoint(spot.x + 300, spot.y);
      EXPECT_TRUE(m.menuHover(release));
      EXPECT_EQ(m.getHoverItem(), 9) << c.what;  // no item: the item count
    }
    m.menuRelease(release);
    EXPECT_EQ(m.isOpen(), c.stillOpen) << c.what;
    int after = static_cast<int>(fresh.fx->getParameterPlain(kParamFilterCount));
    EXPECT_EQ(after, before + (c.newType ? 1 : 0)) << c.what;
    if (c.newType) {
      EXPECT_FLOAT_EQ(fresh.plainOf(before, kBandType), static_cast<float>(c.newType)) << c.what;
    } else {
      EXPECT_TRUE(fresh.writes.empty()) << c.what;
    }
  }
}

TEST_F(MenuFixture, changeTypeModeWritesOnlyTheBandsType) {
  host.plain(bandParamIndex(0, kBandType), 1);
  // The press on the type name (the anchor) in a box at (380, 60).
  const CRect box(380, 60, 540, 150);
  const CPoint anchor(400, 140);
  menu.openForChangeType(anchor, box, 0);
  EXPECT_FALSE(menu.isNewFilterMode());
  EXPECT_EQ(menu.getBand(), 0);
  // The menu keeps clear of the box, so the two texts never overlap.
  const CRect panel = menu.layoutFor(menu.getItemCount()).panel;
  EXPECT_FALSE(panel.intersects(box));
  EXPECT_FLOAT_EQ(panel.left, box.right + 4);
  EXPECT_FLOAT_EQ(panel.top, box.top);
  // The release of the opening click, also a pixel or two off, keeps it open.
  menu.menuRelease(anchor);
  menu.menuRelease(CPoint(anchor.x + 2, anchor.y - 2));
  EXPECT_TRUE(menu.isOpen());
  EXPECT_TRUE(host.writes.empty());
  ASSERT_TRUE(menu.menuPress(centre(menu.getItemBoxes()[8])));  // High Shelf
  EXPECT_FALSE(menu.isOpen());
  EXPECT_EQ(host.writes, std::vector<std::string>{"plain " + std::to_string(bandParamIndex(0, kBandType)) + " 9.000"});
  EXPECT_FLOAT_EQ(host.plainOf(0, kBandType), 9);
}

TEST_F(MenuFixture, aNewBandInMidSideModeActsOnMidOnly) {
  host.plain(kParamStereoMode, 1);
  const int b = count();
  menu.menuPress(CPoint(300, 250));
  menu.menuPress(centre(menu.getItemBoxes()[0]));
  ASSERT_EQ(count(), b + 1);
  EXPECT_GT(host.getParameter(bandParamIndex(b, kBandOnCh1)), 0);
  EXPECT_EQ(host.getParameter(bandParamIndex(b, kBandOnCh2)), 0);
  ASSERT_GE(host.writes.size(), 3u);
  EXPECT_EQ(host.writes[host.writes.size() - 3], "plain " + std::to_string(bandParamIndex(b, kBandOnCh2)) + " 0.000");
  // Lower half of the plot: a cut.
  EXPECT_LT(host.plainOf(b, kBandGain), 0);
}

TEST_F(MenuFixture, aReleaseBeforeTheNextDrawHitsTheNewPlaceNotTheOldOne) {
  // Drawn open at the left, closed, then opened at the right edge: the old
  // boxes must not be hit by a quick drag and release.
  COffscreenImage image(720, 445);
  CDrawContext context(image);
  menu.menuPress(CPoint(100, 100));
  menu.draw(&context);
  const CPoint oldItem = centre(menu.getItemBoxes()[2]);
  menu.menuPress(CPoint(1, 1));  // outside: closes
  ASSERT_FALSE(menu.isOpen());
  menu.menuPress(CPoint(650, 100));  // opens to the left of x = 650
  menu.menuRelease(oldItem);
  EXPECT_TRUE(host.writes.empty());
  EXPECT_FALSE(menu.isOpen());
}

TEST_F(MenuFixture, drawnMenuShowsThePanelTheHighlightAndTheNewBandPoint) {
  COffscreenImage image(720, 445);
  CDrawContext context(image);
  drawPlotBackground(host.plot, context, image);
  const CPoint spot(250, 120);
  menu.menuPress(spot);
  menu.menuHover(centre(menu.getItemBoxes()[4]));
  menu.draw(&context);
  ASSERT_TRUE(keepPicture(image, "type_menu.png"));

  brTypeMenuLayout l = menu.layoutFor(9);
  EXPECT_EQ(menu.getItemBoxes(), l.items);
  // The marker disc at the press point is ink; the highlighted item is accent
  // over the panel; a plain item's text area is the light panel.
  EXPECT_EQ(image.getPixel(250, 120), inkColour);
  const CRect& lit = l.items[4];
  CColor highlight = image.getPixel(static_cast<int>(lit.left + 100), static_cast<int>(lit.top + 6));
  EXPECT_GT(highlight.red, 215);
  EXPECT_LT(highlight.blue, 150);
  CColor plainItem = image.getPixel(static_cast<int>(l.items[5].left + 100), static_cast<int>(l.items[5].top + 6));
  EXPECT_GT(plainItem.blue, 200);
}
