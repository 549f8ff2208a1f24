/*
 * Draws the display, both range sliders, the reset button and two button rows in one frame, at
 * their places in the editor, and keeps the picture for a person to look at. A few checks on the
 * frame and its pixels follow. The picture has to be kept first, because the zoomed copy and the
 * checks read the back buffer it leaves.
 */
#include <gtest/gtest.h>

#include "tests/support/guiTestSupport.h"
#include "tests/support/testPictures.h"
#include "ui/display/brDrawing.h"
#include "ui/display/brFreqDisplay.h"
#include "ui/editor/brBoxSlider.h"
#include "ui/editor/brHoriRadioButtons.h"
#include "ui/editor/brPushTextButton.h"

// The controls in the editor's layout, drawn together into one image to look at.
TEST(Look, controlsInTheEditorLayout) {
  OffscreenEditor fx;
  CFrame& frame = fx.frame();
  frame.setBackgroundColor(windowColour);
  auto* display = new brFreqDisplay(CRect(9, 0, 720, 381), &fx.listener);
  display->setHintText("Click anywhere to create a filter.\nShift-click and drag to zoom.");
  auto* level = new brBoxSlider(CRect(0, 0, 9, 381), &fx.listener, false, 10, 11);
  level->applyPalette();
  auto* freq = new brBoxSlider(CRect(9, 381, 720, 390), &fx.listener, true, 12, 13);
  freq->applyPalette();
  auto* reset = new brPushTextButton(CRect(0, 381, 9, 390), "r", &fx.listener);
  reset->applyPalette();
  reset->rounded = false;
  auto* row = new brHoriRadioButtons(CRect(140, 392, 325, 407), "FFT Position:", &fx.listener, 5, 80);
  row->lineColour = inkColour;
  row->fillColour = accentColour;
  row->setEntries({{"Off", 0, {}}, {"Pre", 0.5f, {}}, {"Post", 1, {}}});
  row->setValue(0.5f);
  auto* toggle = new brHoriRadioButtons(CRect(325, 426, 530, 441), "Match FFT Delay:", &fx.listener, 7, 95);
  toggle->lineColour = inkColour;
  toggle->fillColour = accentColour;
  // An empty list makes this row a single on/off button.
  toggle->setEntries({});
  for (CView* v : std::initializer_list<CView*>{display, level, freq, reset, row, toggle}) frame.addView(v);
  ASSERT_TRUE(keepPicture(frame, "editor_layout.png"));
  // The strip from y 360 down, enlarged four times, because the small captions are hard to judge
  // at normal size.
  ASSERT_TRUE(saveZoomed(frame.getBackBuffer(), CRect(0, 360, 300, 445), 4, "editor_layout_rows.png"));
  const COffscreenImage& image = frame.getBackBuffer();
  // Nothing may still be waiting for a redraw once the picture is kept.
  EXPECT_FALSE(frame.isDirty());
  EXPECT_EQ(image.getPixel(4, 388), buttonIdleColour);  // the flat reset button
  // The hint box lies over the -30 dB line (row 142) and lightens it.
  EXPECT_GT(image.getPixel(364, 142).red, image.getPixel(100, 142).red);
}
