/*
 * Clicks a row of radio buttons and a push button in an offscreen editor and reads back values,
 * listener calls and pixels. The row's button rectangles come from drawing, so addRow redraws
 * before it returns, and a test has to redraw again before it looks at a changed caption or fill.
 * A click changes the row's value and reports it at once, while the picture waits for the next
 * redraw.
 */
#include <gtest/gtest.h>

#include "tests/support/guiTestSupport.h"
#include "tests/support/testPictures.h"
#include "ui/display/brDrawing.h"
#include "ui/editor/brHoriRadioButtons.h"
#include "ui/editor/brPushTextButton.h"

namespace {

const CRect kRow(140, 392, 325, 407);
const EventLog kRowClick = {"controlBeginEdit", "beginEdit 5", "valueChanged", "controlEndEdit", "endEdit 5"};

// The row is handed to the frame, so callers use the pointer while fx lives and do not delete it.
brHoriRadioButtons* addRow(OffscreenEditor& fx, std::vector<RadioEntry> entries, float value) {
  auto* row = new brHoriRadioButtons(kRow, "FFT Position:", &fx.listener, 5, 80);
  row->lineColour = inkColour;
  row->fillColour = accentColour;
  row->setEntries(entries);
  row->setValue(value);
  fx.frame().addView(row);
  fx.frame().redrawDirty();
  return row;
}

CPoint centre(const CRect& r) { return CPoint((r.left + r.right) / 2, (r.top + r.bottom) / 2 + 1); }

const std::vector<RadioEntry> kThree = {{"Off", 0, {}}, {"Pre", 0.5f, {}}, {"Post", 1, {}}};

}  // namespace

TEST(RadioButtons, theNearestEntryIsSelectedAndTheLeftmostWinsATie) {
  brHoriRadioButtons row(kRow, "", nullptr, 5, 0);
  row.setEntries(kThree);
  // 0.25 is as far from 0 as from 0.5 and picks entry 0; 0.75 picks entry 1 in the same way.
  // Values outside 0..1 simply have an end entry as their nearest.
  struct Case {
    float value;
    int selected;
  } cases[] = {{0.4f, 1}, {0.25f, 0}, {0.75f, 1}, {0.9f, 2}, {-3, 0}, {7, 2}};
  for (const Case& c : cases) {
    row.setValue(c.value);
    EXPECT_EQ(row.selectedEntry(), c.selected) << c.value;
  }
}

TEST(RadioButtons, buttonsStartAtTheLabelWidthWithTwoPixelGaps) {
  OffscreenEditor fx;
  brHoriRadioButtons* row = addRow(fx, kThree, 0.5f);
  ASSERT_TRUE(keepPicture(fx.frame(), "radio_row.png"));
  const std::vector<RadioEntry>& e = row->getEntries();
  ASSERT_EQ(e.size(), 3u);
  EXPECT_FLOAT_EQ(e[0].rect.left, kRow.left + 80);
  EXPECT_FLOAT_EQ(e[1].rect.left, e[0].rect.right + 2);
  EXPECT_FLOAT_EQ(e[2].rect.left, e[1].rect.right + 2);
  // The selected button is filled with the accent, the others are not.
  const COffscreenImage& image = fx.frame().getBackBuffer();
  // Samples the fill two pixels in from the button's left edge, low in the row.
  auto inside = [&](int i) { return image.getPixel(static_cast<int>(e[i].rect.left) + 2, 405); };
  EXPECT_NE(inside(1), kWhiteCColor);
  EXPECT_EQ(inside(0), kWhiteCColor);
  EXPECT_EQ(inside(2), kWhiteCColor);
}

TEST(RadioButtons, pressesHitButtonsButNotGapsOrTheLabel) {
  OffscreenEditor fx;
  brHoriRadioButtons* row = addRow(fx, kThree, 0.5f);
  const std::vector<RadioEntry>& e = row->getEntries();
  // The middle of the two-pixel gap, one pixel from either button.
  CPoint gap((e[0].rect.right + e[1].rect.left) / 2, 400);
  EXPECT_EQ(fx.frame().mouseDown(gap, kLButton), kMouseEventNotHandled);
  // x 160 lies in the label, which runs from 140 to 220.
  EXPECT_EQ(fx.frame().mouseDown(CPoint(kRow.left + 20, 400), kLButton), kMouseEventNotHandled);
  EXPECT_TRUE(fx.log.empty());
  EXPECT_FLOAT_EQ(row->getValue(), 0.5f);

  fx.frame().click(centre(e[2].rect));
  EXPECT_FLOAT_EQ(row->getValue(), 1.0f);
  // The two refused presses logged nothing, so this is the log of the one click.
  EXPECT_EQ(fx.log, kRowClick);
  // Not redrawn by the press itself, but dirty: its value is not the one drawn.
  EXPECT_TRUE(row->isDirty());
}

TEST(RadioButtons, aRowWithoutChoicesIsAnOnOffToggle) {
  OffscreenEditor fx;
  // Given no entries, the row makes a single one of its own, whose caption shows the state.
  brHoriRadioButtons* row = addRow(fx, {}, 0);
  ASSERT_EQ(row->getEntries().size(), 1u);
  // A copy, because the redraw after the click lays the button out again for the new caption.
  CRect off = row->getEntries()[0].rect;
  const COffscreenImage& image = fx.frame().getBackBuffer();
  EXPECT_EQ(image.getPixel(static_cast<int>(off.left) + 2, 405), kWhiteCColor);

  fx.frame().click(centre(off));
  EXPECT_FLOAT_EQ(row->getValue(), 1.0f);
  fx.frame().redrawDirty();
  ASSERT_TRUE(keepPicture(fx.frame(), "radio_toggle_on.png"));
  CRect on = row->getEntries()[0].rect;
  EXPECT_GT(on.width(), off.width() - 6);  // "On" replaces "Off"
  EXPECT_NE(fx.frame().getBackBuffer().getPixel(static_cast<int>(on.left) + 2, 405), kWhiteCColor);

  fx.frame().click(centre(on));
  EXPECT_FLOAT_EQ(row->getValue(), 0.0f);
  EXPECT_EQ(fx.listener.values, (std::vector<float>{1, 0}));
}

TEST(RadioButtons, anUndrawnRowTakesNoPress) {
  OffscreenEditor fx;
  auto* row = new brHoriRadioButtons(kRow, "x", &fx.listener, 5, 80);
  row->setEntries(kThree);
  fx.frame().addView(row);
  CPoint anywhere(kRow.left + 100, 400);
  CPoint p = anywhere;
  // Called on the row directly, not through the frame, so the refusal is the row's own: before a
  // draw there are no button rectangles to hit.
  EXPECT_EQ(row->onMouseDown(p, kLButton), kMouseEventNotHandled);
  EXPECT_TRUE(fx.log.empty());
}

TEST(PushTextButton, reportsOneAndZeroOnlyForAReleaseInside) {
  OffscreenEditor fx;
  auto* button = new brPushTextButton(CRect(0, 381, 9, 390), "r", &fx.listener);
  button->applyPalette();
  button->rounded = false;
  fx.frame().addView(button);
  fx.frame().redrawDirty();

  fx.frame().mouseDown(CPoint(4, 385), kLButton);
  EXPECT_FLOAT_EQ(button->getValue(), 1.0f);
  fx.frame().redrawDirty();
  // Pressed: the flat button shows the accent fill instead of the idle grey.
  EXPECT_NE(fx.frame().getBackBuffer().getPixel(1, 388), buttonIdleColour);
  fx.frame().mouseMoved(CPoint(200, 200), kLButton);
  EXPECT_FLOAT_EQ(button->getValue(), 0.0f);
  fx.frame().mouseUp(CPoint(200, 200), kLButton);
  // The press had already set the value to 1, but that 1 was not reported; the listener saw only
  // the 0.
  EXPECT_EQ(fx.listener.values, (std::vector<float>{0}));

  // Only the values are emptied. fx.log keeps the entries of the first gesture, so the loop at the
  // end covers both.
  fx.listener.values.clear();
  fx.frame().click(CPoint(4, 385));
  EXPECT_EQ(fx.listener.values, (std::vector<float>{1, 0}));
  fx.frame().redrawDirty();
  EXPECT_EQ(fx.frame().getBackBuffer().getPixel(1, 388), buttonIdleColour);
  // A kick button brackets nothing for the host.
  for (const std::string& entry : fx.log) EXPECT_EQ(entry, "valueChanged");
}
