// What the display shows during gestures: hover highlighting from the timer,
// the selected band's aids, the open menu and the zoom rectangle, checked on
// offscreen renders. With TONALITH_TEST_PICTURES set the renders are also
// written there as PNG files, for looking at them.
#include <cstdlib>
#include <string>

#include "interactionFixture.h"
#include "tests/support/testPictures.h"

namespace {

class InteractionLooks : public InteractionTest {
 protected:
  CColor pixel(CPoint p) {
    return frame().getBackBuffer().getPixel(static_cast<int>(std::lround(p.x)), static_cast<int>(std::lround(p.y)));
  }
  // Draws what changed and, when asked for, saves the picture.
  void show(const char* name) {
    settle();
    EXPECT_TRUE(keepPicture(frame(), (std::string(name) + ".png").c_str()));
  }
};

bool isWhite(const CColor& c) { return c.red == 255 && c.green == 255 && c.blue == 255; }
bool isGreyish(const CColor& c) {
  return std::abs(c.red - c.green) < 12 && std::abs(c.green - c.blue) < 12 && c.red < 250;
}

}  // namespace

TEST_F(InteractionLooks, HoverFollowsThePointerOnTimerTicksAndSparesTheSelectedBand) {
  const CPoint h = handle(kPeakBand);
  // Halfway between the handle and the 0 dB line, inside the peak.
  const CPoint inside(h.x, (h.y + display().getViewSize().top + display().gainToY(0)) / 2);
  show("hover-none");
  const CColor plain = pixel(inside);

  frame().mouseMoved({h.x + 3, h.y + 3}, 0);
  EXPECT_FALSE(view(kPeakBand).hover) << "hover follows the timer, not the move";
  tick();
  EXPECT_TRUE(view(kPeakBand).hover);
  EXPECT_FALSE(view(kShelfBand).hover);
  show("hover-peak");
  EXPECT_NE(pixel(inside), plain) << "a hovered band's curve is filled";

  frame().mouseMoved({h.x + 6, h.y}, 0);
  tick();
  EXPECT_FALSE(view(kPeakBand).hover);

  // Leaving the window keeps the last state; a selected band never hovers.
  frame().mouseMoved({h.x, h.y}, 0);
  frame().mouseLeft();
  tick();
  EXPECT_FALSE(view(kPeakBand).hover);
  selectBand(kPeakBand);
  tick();
  EXPECT_FALSE(view(kPeakBand).hover);
  EXPECT_TRUE(hostEdits().size() == 4u);  // the selecting click only
}

TEST_F(InteractionLooks, SelectedBandsShowTheirAidsAndTheBoxMovesOnlyWhenReleased) {
  selectBand(kShelfBand);
  show("selected-shelf");
  const CPoint h = handle(kShelfBand);
  // The Q ring's track 12 pixels left of the centre, and the box.
  EXPECT_FALSE(isWhite(pixel({h.x - 12.5f, h.y - 0.5f})));
  EXPECT_FALSE(view(kShelfBand).regions.empty());

  selectBand(kPeakBand);
  show("selected-peak");
  brBandView& v = view(kPeakBand);
  EXPECT_FALSE(view(kShelfBand).selected);
  // The shaded strip between the bandwidth lines, low in the plot where no curve is.
  const CColor strip = pixel({(v.handleX + v.bwRightX) / 2, display().getViewSize().bottom - 30});
  EXPECT_TRUE(isGreyish(strip)) << int(strip.red) << "," << int(strip.green) << "," << int(strip.blue);
  EXPECT_TRUE(isWhite(pixel({v.bwRightX + 30, display().getViewSize().bottom - 30})));

  // While a value row is dragged the box stays where it was.
  const CRect box = v.infoBox;
  const CPoint row = regionCentre(kPeakBand, kInfoRegionGain);
  press(row);
  settle();  // the press marks the box stale; the draw after it places the box once more
  move({row.x, row.y - 40});
  show("dragging-gain-row");
  EXPECT_EQ(v.infoBox, box);
  EXPECT_TRUE(v.holdInfoBox);
  release({row.x, row.y - 40});
  EXPECT_FALSE(v.holdInfoBox);
  show("released-gain-row");
}

TEST_F(InteractionLooks, TheMenuAndTheZoomRectangleAreDrawnOverThePlot) {
  const CPoint spot(150, 80);
  click(spot);
  show("menu-open");
  const CPoint item = centreOf(menu().getItemBoxes()[0]);
  EXPECT_FALSE(isWhite(pixel({item.x - 40, item.y})));  // the first item's icon
  move(centreOf(menu().getItemBoxes()[2]), 0);
  EXPECT_EQ(menu().getHoverItem(), 2);
  show("menu-hover");
  click({650, 360});  // outside: closes
  EXPECT_FALSE(menu().isOpen());

  const CPoint a(400, 200);
  press(a, kLButton | kShift);
  move({480, 260}, kLButton | kShift);
  move({900, 700}, kLButton | kShift);  // the corner stays in the plot
  EXPECT_EQ(display().zoomRect.right, display().getViewSize().right);
  EXPECT_EQ(display().zoomRect.bottom, display().getViewSize().bottom);
  move({480, 260}, kLButton | kShift);
  show("zoom-rectangle");
  EXPECT_TRUE(isGreyish(pixel({470, 250})));
  EXPECT_TRUE(hostEdits().empty()) << "nothing changes before the release";
  release({480, 260});
  EXPECT_EQ(hostEdits().size(), 12u) << "the four range parameters, begun, set and ended";
  show("zoomed");
}

// The change-type menu opens beside the information box, not over it, for a
// box with room on its right and for one near the plot's right edge; the
// box's own pixels look as they did before the menu opened.
TEST_F(InteractionLooks, TheChangeTypeMenuLeavesTheInformationBoxClear) {
  for (int band : {kPeakBand, kShelfBand}) {
    if (band == kShelfBand) setBand(kShelfBand, kBandFrequency, 12000.0f);
    selectBand(band);
    settle();
    const CRect box = view(band).infoBox;
    const CColor inside = pixel({box.left + 30, box.top + 7});
    click(regionCentre(band, kInfoRegionTypeName));
    ASSERT_TRUE(menu().isOpen());
    ASSERT_FALSE(menu().isNewFilterMode());
    show(band == kPeakBand ? "change-type-menu" : "change-type-menu-left");
    const CRect panel = menu().layoutFor(menu().getItemCount()).panel;
    EXPECT_FALSE(panel.intersects(box)) << band;
    EXPECT_TRUE(panel.left >= display().getViewSize().left && panel.right <= display().getViewSize().right) << band;
    EXPECT_EQ(pixel({box.left + 30, box.top + 7}), inside) << "the menu is drawn over the box";
    click({display().getViewSize().left + 5, display().getViewSize().bottom - 5});  // outside: closes
    ASSERT_FALSE(menu().isOpen());
  }
}
