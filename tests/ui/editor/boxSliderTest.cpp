/*
 * Plays mouse gestures on a slider with two ends and compares its values, drag mode and listener
 * log with worked-out results. The first test runs a table: each row gets a fresh offscreen
 * editor, one press, its moves and a release, sent through the frame. A draw has to come before
 * the press, since the mouse works on the drawn box. The other tests check the setter without a
 * frame, and the geometry and pixels of a drawn slider.
 */
#include <gtest/gtest.h>

#include "tests/support/guiTestSupport.h"
#include "tests/support/testPictures.h"
#include "ui/display/brDrawing.h"
#include "ui/editor/brBoxSlider.h"

namespace {

// One pixel at either end is not track, so 381 pixels leave 379. Vertical values grow upwards:
// 0.25 lies at y 380 - 0.25 * 379 = 285.25.
const CRect kLevelSlider(0, 0, 9, 381);     // track length 379
const CRect kFreqSlider(9, 381, 720, 390);  // track length 709

const EventLog kPage = {"controlBeginEdit", "beginEdit 10", "beginEdit 11", "valueChanged",
                        "controlEndEdit",   "endEdit 10",   "endEdit 11"};
const EventLog kNothing = {};
// A drag without a change still opens and closes both tags, so dragWith(0) is not kNothing. One
// change gives the same log as kPage.
EventLog dragWith(int changes) {
  EventLog log = {"controlBeginEdit", "beginEdit 10", "beginEdit 11"};
  for (int i = 0; i < changes; ++i) log.push_back("valueChanged");
  log.insert(log.end(), {"controlEndEdit", "endEdit 10", "endEdit 11"});
  return log;
}

struct Gesture {
  const char* what;
  bool horizontal;
  float low, high, minSpan;
  CPoint press;
  std::vector<CPoint> moves;
  float wantLow, wantHigh;
  // 1 for the lower end, 2 for the upper end, 3 for the middle, 0 when the press only pages.
  int wantMode;  // dragMode while the button is held
  EventLog wantLog;
};

}  // namespace

// The lower end dragged up 300 pixels would reach 0.25 + 300 / 379 = 1.04, so it stops at 0.75 -
// 0.1 = 0.65; ten pixels back then count from 0.65. A page moves by the span: 0.25..0.75 would
// become 0.75..1.25 and is held at 0.5..1.0.
TEST(BoxSlider, pagingAndDraggingThroughTheFrame) {
  // Vertical box for 0.25..0.75: y 95.75..285.25; horizontal: x 187.25..541.75.
  const Gesture gestures[] = {
      {"page up beside a vertical box", false, 0.25f, 0.75f, 0.1f, {4, 50}, {}, 0.5f, 1.0f, 0, kPage},
      {"page up keeps the span at the top", false, 0.6f, 0.9f, 0.1f, {4, 20}, {}, 0.7f, 1.0f, 0, kPage},
      {"page down on a full box changes nothing", false, 0, 1, 0.1f, {4, 380}, {}, 0, 1, 0, kNothing},
      {"page down below the box", false, 0.25f, 0.75f, 0.1f, {4, 330}, {}, 0, 0.5f, 0, kPage},
      {"lower end up stops a minimum span below",
       false,
       0.25f,
       0.75f,
       0.1f,
       {4, 283},
       {{4, -17}},
       0.65f,
       0.75f,
       1,
       dragWith(1)},
      {"lower end down stops at 0", false, 0.25f, 0.75f, 0.1f, {4, 283}, {{4, 583}}, 0, 0.75f, 1, dragWith(1)},
      {"movement past a limit is lost",
       false,
       0.25f,
       0.75f,
       0.1f,
       {4, 283},
       {{4, -17}, {4, -7}},
       0.65f - 10 / 379.0f,
       0.75f,
       1,
       dragWith(2)},
      {"upper end of a vertical box at its top",
       false,
       0.25f,
       0.75f,
       0.1f,
       {4, 97},
       {{4, 77}},
       0.25f,
       0.75f + 20 / 379.0f,
       2,
       dragWith(1)},
      {"middle against the top keeps the span",
       false,
       0.25f,
       0.75f,
       0.1f,
       {4, 190},
       {{4, -10}},
       0.5f,
       1.0f,
       3,
       dragWith(1)},
      {"a drag that changes nothing still brackets both tags",
       false,
       0.25f,
       0.75f,
       0.1f,
       {4, 190},
       {{4, 190}},
       0.25f,
       0.75f,
       3,
       dragWith(0)},
      {"page up right of a horizontal box", true, 0.25f, 0.75f, 0.05f, {600, 385}, {}, 0.5f, 1.0f, 0, kPage},
      {"upper end of a horizontal box",
       true,
       0.25f,
       0.75f,
       0.05f,
       {540, 385},
       {{440, 385}},
       0.25f,
       0.75f - 100 / 709.0f,
       2,
       dragWith(1)},
      {"lower end of a horizontal box",
       true,
       0.25f,
       0.75f,
       0.05f,
       {190, 385},
       {{90, 385}},
       0.25f - 100 / 709.0f,
       0.75f,
       1,
       dragWith(1)},
  };
  for (const Gesture& g : gestures) {
    OffscreenEditor fx;
    auto* slider = new brBoxSlider(g.horizontal ? kFreqSlider : kLevelSlider, &fx.listener, g.horizontal, 10, 11);
    slider->applyPalette();
    slider->minSpan = g.minSpan;
    slider->setLowHigh(g.low, g.high);
    fx.frame().addView(slider);
    fx.frame().redrawDirty();  // the mouse works on the geometry of the last draw

    fx.frame().mouseDown(g.press, kLButton);
    for (const CPoint& p : g.moves) fx.frame().mouseMoved(p, kLButton);
    EXPECT_EQ(slider->dragMode, g.wantMode) << g.what;
    // The release comes where the last move ended, so it adds no change to the log.
    fx.frame().mouseUp(g.moves.empty() ? g.press : g.moves.back(), kLButton);

    EXPECT_NEAR(slider->lowValue, g.wantLow, 1e-5) << g.what;
    EXPECT_NEAR(slider->highValue, g.wantHigh, 1e-5) << g.what;
    EXPECT_EQ(slider->dragMode, 0) << g.what;
    EXPECT_EQ(fx.log, g.wantLog) << g.what;
  }
}

TEST(BoxSlider, setLowHighOrdersTheValuesAndMarksOnlyChanges) {
  brBoxSlider slider(kLevelSlider, nullptr, false, 10, 11);
  slider.setLowHigh(0.8f, 0.2f);
  EXPECT_EQ(slider.lowValue, 0.2f);
  EXPECT_EQ(slider.highValue, 0.8f);
  slider.setDirty(false);
  // The pair is compared after sorting, so the same swapped arguments count as no change.
  slider.setLowHigh(0.8f, 0.2f);
  EXPECT_FALSE(slider.isDirty());
  slider.setLowHigh(0.2f, 0.9f);
  EXPECT_TRUE(slider.isDirty());
  int32_t low = 0, high = 0;
  slider.getTags(low, high);
  EXPECT_EQ(low, 10);
  EXPECT_EQ(high, 11);
  // The slider serves two parameters, so its single tag stands for neither.
  EXPECT_EQ(slider.getTag(), kNoParameterTag);
}

TEST(BoxSlider, drawsTheBoxWhereTheValuesSay) {
  OffscreenEditor fx;
  auto* slider = new brBoxSlider(kFreqSlider, &fx.listener, true, 12, 13);
  slider->applyPalette();
  slider->setLowHigh(0.25f, 0.75f);
  fx.frame().addView(slider);
  // Taken before the picture is drawn and read afterwards, so the frame has to go on using this
  // same image.
  const COffscreenImage& image = fx.frame().getBackBuffer();
  ASSERT_TRUE(keepPicture(fx.frame(), "box_slider.png"));
  EXPECT_FLOAT_EQ(slider->box.left, 187.25f);
  EXPECT_FLOAT_EQ(slider->box.right, 541.75f);
  EXPECT_FLOAT_EQ(slider->thickness, 9);
  // The box spans x 187.25..541.75 with its middle near 364; 100 and 600 lie outside it on either
  // side.
  EXPECT_EQ(image.getPixel(364, 385), sliderBoxColour);    // the bar between the caps
  EXPECT_EQ(image.getPixel(100, 385), sliderTrackColour);  // the track beside the box
  EXPECT_EQ(image.getPixel(600, 385), sliderTrackColour);
}
