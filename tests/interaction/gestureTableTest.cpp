// A table of mouse gestures on the display: what each must change and the
// exact begin-edit, automation and end-edit sequence the host hears.
#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "interactionFixture.h"
#include "tests/support/testPictures.h"

namespace {

using Edits = std::vector<std::string>;

// Ten defaults of the new band (band 3, parameters 46..55), then its type,
// frequency, gain, bandwidth and Q, in M-S mode channel 2 off, then the count.
Edits newBandEdits(bool midSide) {
  // One gesture: every parameter of the band and the count begin, the
  // defaults and the chosen values are written, and all of them end.
  Edits e;
  // All eleven begins come before the first value, so the host hears the new band as one gesture.
  // Without mid-side mode the list has 38 entries: 11 begins, 10 defaults, 5 chosen values, the
  // count, and 11 ends.
  for (int index = 46; index <= 55; ++index) e.push_back(editText('B', index));
  e.push_back("B2");
  for (int index = 46; index <= 55; ++index) e.push_back(editText('A', index));
  // These parameters are written a second time, over their defaults, but not begun again. 47, the
  // bypass, is absent because its default stands.
  for (const char* s : {"A46", "A48", "A49", "A50", "A51"}) e.push_back(s);
  if (midSide) e.push_back("A55");
  // The count is the last value written, so the band's parameters already hold their values when
  // the count takes the band in.
  e.push_back("A2");
  for (int index = 46; index <= 55; ++index) e.push_back(editText('E', index));
  e.push_back("E2");
  return e;
}

// A spot well away from every handle.
CPoint emptySpot(InteractionTest& t, CPoint p) {
  // The 40 pixels leave ample room beyond the 5 that grab a handle and the 12 at which the rows
  // below press a Q ring. A spot too close is reported but the gesture still runs, as EXPECT does
  // not stop it.
  for (int b = 0; b < t.display().getBandViewCount(); ++b) {
    const CPoint h = t.handle(b);
    EXPECT_GT(std::hypot(p.x - h.x, p.y - h.y), 40.0f) << "the spot lies near band " << b;
  }
  // The point comes back unchanged, so a row can check it and name it in one line.
  return p;
}

// Checks the state after a band was made at `at`, the place of the press that opened the menu and
// not that of the chosen item. It relies on the three bands of the fixture, so the new one is band
// 3. A failed ASSERT leaves this helper alone; the calling row goes on.
void expectNewBand(InteractionTest& t, CPoint at, int type) {
  t.settle();
  ASSERT_EQ(t.filterCount(), 4);
  // view(3) is valid only with four views, hence the ASSERT before it is read.
  ASSERT_EQ(t.display().getBandViewCount(), 4);
  EXPECT_TRUE(t.view(3).selected);
  EXPECT_FALSE(t.menu().isOpen());
  EXPECT_EQ(t.plain(46), static_cast<float>(type));
  // The tolerance is relative, a ten-thousandth of the frequency: 0.1 Hz at 1000 Hz. The gain
  // below has an absolute one.
  EXPECT_NEAR(t.plain(48), t.freqAtX(at.x), t.freqAtX(at.x) * 1e-4f);
  EXPECT_NEAR(t.plain(49), t.gainAtY(at.y), 1e-3f);
  // Bandwidth and Q come from the type chosen and not from the mouse, so they are compared with
  // the defaults the effect reports for that type.
  float q = 0, bandwidth = 0;
  t.fx->getTypeDefaults(type, &q, &bandwidth);
  EXPECT_NEAR(t.plain(50), bandwidth, 1e-4f);
  EXPECT_NEAR(t.plain(51), q, 1e-4f);
}

// One row of the table. `run` is a plain function pointer, so the lambdas can't capture anything
// and must reach all state through the fixture. `name` becomes part of the test's name, so it has
// to be unique and made of letters and digits. `edits` is the whole host traffic expected, in
// order, including what selecting a band sends.
struct Gesture {
  const char* name;
  void (*run)(InteractionTest&);
  Edits edits;
};

// In the edit codes B begins, A automates and E ends the parameter whose index follows. 26 to 35
// belong to the peak band and 36 to 45 to the shelf band, in the same order: type first, bypass
// second, then frequency, gain, bandwidth and Q. 2 is the band count and 10 to 13 are the four
// limits of the display's range. Each row starts from a fresh fixture, so rows don't depend on
// each other.
const Gesture kGestures[] = {
    {"HandleDragMovesFrequencyAndGain",
     [](InteractionTest& t) {
       // The press alone begins both parameters, each move writes both, and the release writes
       // nothing more. Two moves therefore give two pairs of A28 and A29 between one pair of
       // begins and one pair of ends.
       const CPoint h = t.handle(kPeakBand);
       t.press(h);
       t.move({h.x + 10, h.y - 5});
       t.move({h.x + 20, h.y - 10});
       t.release({h.x + 20, h.y - 10});
       EXPECT_NEAR(t.plain(kPeakFreq), t.freqAtX(h.x + 20), t.freqAtX(h.x + 20) * 1e-4f);
       EXPECT_NEAR(t.plain(kPeakGain), t.gainAtY(h.y - 10), 1e-3f);
       // -1 stands for no drag. An empty touchedParams means no parameter is left whose end is
       // still owed to the host.
       EXPECT_EQ(t.view(kPeakBand).dragTarget, -1);
       EXPECT_TRUE(t.view(kPeakBand).touchedParams.empty());
     },
     {"B28", "B29", "A28", "A29", "A28", "A29", "E28", "E29"}},
    {"ShiftMakesTheHandleDragTenTimesFiner",
     [](InteractionTest& t) {
       // With Shift a tenth of the way counts: 20 pixels right and 10 up move the handle by 2 and
       // 1. The release comes without Shift at the full distance and must not make the handle jump
       // there.
       const CPoint h = t.handle(kPeakBand);
       t.press(h);
       t.move({h.x + 20, h.y - 10}, kLButton | kShift);
       t.release({h.x + 20, h.y - 10});
       EXPECT_NEAR(t.plain(kPeakFreq), t.freqAtX(h.x + 2), t.freqAtX(h.x + 2) * 1e-4f);
       EXPECT_NEAR(t.plain(kPeakGain), t.gainAtY(h.y - 1), 1e-3f);
     },
     {"B28", "B29", "A28", "A29", "E28", "E29"}},
    {"ControlKeepsTheGainOfAMostlyHorizontalDrag",
     [](InteractionTest& t) {
       // 20 across beats 5 down, so the gain stays at 6 dB. A29 is still sent, with the value
       // unchanged, because a handle drag writes its two parameters together.
       const CPoint h = t.handle(kPeakBand);
       t.press(h);
       t.move({h.x + 20, h.y + 5}, kLButton | kControl);
       t.release({h.x + 20, h.y + 5});
       EXPECT_NEAR(t.plain(kPeakFreq), t.freqAtX(h.x + 20), t.freqAtX(h.x + 20) * 1e-4f);
       EXPECT_NEAR(t.plain(kPeakGain), 6.0f, 1e-3f);
     },
     {"B28", "B29", "A28", "A29", "E28", "E29"}},
    {"ControlKeepsTheFrequencyOfAMostlyVerticalDrag",
     [](InteractionTest& t) {
       // The reverse case: 20 up beats 3 across, so the frequency stays at 1000 Hz while the gain
       // follows the mouse.
       const CPoint h = t.handle(kPeakBand);
       t.press(h);
       t.move({h.x + 3, h.y - 20}, kLButton | kControl);
       t.release({h.x + 3, h.y - 20});
       EXPECT_NEAR(t.plain(kPeakFreq), 1000.0f, 0.1f);
       EXPECT_NEAR(t.plain(kPeakGain), t.gainAtY(h.y - 20), 1e-3f);
     },
     {"B28", "B29", "A28", "A29", "E28", "E29"}},
    {"ASecondButtonPressedDuringADragEndsThatGesture",
     [](InteractionTest& t) {
       // The second press has to send E28 and E29 itself, since the later releases find no drag to
       // end. The frequency stays where the one move left it, 10 pixels to the right, whatever the
       // mouse does with both buttons down.
       const CPoint h = t.handle(kPeakBand);
       t.press(h);
       t.move({h.x + 10, h.y});
       const CPoint elsewhere = emptySpot(t, {600, 330});
       t.press(elsewhere, kLButton | kRButton);  // deselects; no handle drag goes on
       EXPECT_EQ(t.view(kPeakBand).dragTarget, -1);
       t.move({elsewhere.x + 20, elsewhere.y}, kLButton | kRButton);
       t.release({elsewhere.x + 20, elsewhere.y}, kRButton);
       t.release({elsewhere.x + 20, elsewhere.y}, kLButton);
       EXPECT_NEAR(t.plain(kPeakFreq), t.freqAtX(h.x + 10), t.freqAtX(h.x + 10) * 1e-4f);
       EXPECT_FALSE(t.view(kPeakBand).selected);
       EXPECT_FALSE(t.menu().isOpen());
     },
     {"B28", "B29", "A28", "A29", "E28", "E29"}},
    {"APressExactlyFivePixelsAwayGrabsTheHandle",
     [](InteractionTest& t) {
       const CPoint h = t.handle(kPeakBand);
       const CPoint p(h.x + 5.0f, h.y);
       // Adding 5 to a fractional position can round. The row tests the exact edge of the grab
       // distance, so it stops here if the difference isn't exactly 5.
       ASSERT_EQ(p.x - h.x, 5.0f);
       // A click without a move still begins and ends frequency and gain, but writes no value.
       // This is the B28, B29, E28, E29 that selecting the peak band puts at the head of many
       // lists below.
       t.click(p);
       EXPECT_TRUE(t.view(kPeakBand).selected);
       EXPECT_FALSE(t.menu().isOpen());
     },
     {"B28", "B29", "E28", "E29"}},
    {"APressFivePointOnePixelsAwayMissesItAndOpensTheMenu",
     [](InteractionTest& t) {
       const CPoint h = t.handle(kPeakBand);
       // Just beyond the edge of 5 pixels the press counts as one on empty space: it opens the
       // menu for a new band. Opening a menu changes no parameter, so the host hears nothing.
       t.click({h.x + 5.1f, h.y});
       EXPECT_FALSE(t.view(kPeakBand).selected);
       EXPECT_TRUE(t.menu().isOpen());
       EXPECT_TRUE(t.menu().isNewFilterMode());
     },
     {}},
    {"TheQRingReactsOnlyOnceItsBandIsSelected",
     [](InteractionTest& t) {
       // At 12 pixels the ring lies outside the handle's own grab distance, so the press can't be
       // taken for a handle press. The same point is used before and after the selection, which
       // leaves the selection as the one difference.
       const CPoint h = t.handle(kShelfBand);
       const CPoint ring(h.x + 12, h.y);
       t.click(ring);  // unselected: an empty spot
       EXPECT_TRUE(t.menu().isOpen());
       t.click(ring);  // a press outside the items closes the menu
       EXPECT_FALSE(t.menu().isOpen());
       t.selectBand(kShelfBand);
       const float q = t.normalised(kShelfQ);
       t.press(ring);
       // For a parameter drag, dragTarget holds the index of the parameter itself.
       EXPECT_EQ(t.view(kShelfBand).dragTarget, kShelfQ);
       t.move({ring.x, ring.y - 10});
       t.release({ring.x, ring.y - 10});
       // Ten pixels up raise the normalised Q by 0.05, or 0.005 for each pixel. The other rows
       // that drag a Q or a width with the mouse by its offset use the same rate.
       EXPECT_NEAR(t.normalised(kShelfQ), q + 0.05f, 1e-5f);
       EXPECT_NEAR(t.plain(kShelfFreq), 150.0f, 0.01f);
     },
     {"B38", "B39", "E38", "E39", "B41", "A41", "E41"}},
    {"AltDuringAHandleDragSwitchesToTheBandwidthAndBack",
     [](InteractionTest& t) {
       // Each move counts from the one before it. The first 10 pixels move the frequency, the next
       // 10 go to the width because of Alt, and the last 10 move the frequency again. The handle
       // so ends at 20 and not at 30 pixels from its start. The width begins at its first use, and
       // all three parameters end together at the release.
       const CPoint h = t.handle(kPeakBand);
       const float width = t.normalised(kPeakWidth);
       t.press(h);
       t.move({h.x + 10, h.y});
       t.move({h.x + 20, h.y}, kLButton | kAlt);  // right raises the width; the handle stays
       EXPECT_NEAR(t.plain(kPeakFreq), t.freqAtX(h.x + 10), t.freqAtX(h.x + 10) * 1e-4f);
       t.move({h.x + 30, h.y});  // the handle goes on from where it stopped
       t.release({h.x + 30, h.y});
       EXPECT_NEAR(t.normalised(kPeakWidth), width + 0.05f, 1e-5f);
       EXPECT_NEAR(t.plain(kPeakFreq), t.freqAtX(h.x + 20), t.freqAtX(h.x + 20) * 1e-4f);
       EXPECT_NEAR(t.plain(kPeakGain), 6.0f, 1e-3f);
     },
     // Back on the handle: frequency and gain are still open, so no second begin-edit.
     {"B28", "B29", "A28", "A29", "B30", "A30", "A28", "A29", "E28", "E29", "E30"}},
    {"APressWithAltOnTheHandleDragsTheQ",
     [](InteractionTest& t) {
       // Alt at the press means that frequency and gain are never begun: just 41, the shelf's Q,
       // appears. A shelf has its Q dragged here, where the peaking band in the row above had its
       // bandwidth.
       const CPoint h = t.handle(kShelfBand);
       const float q = t.normalised(kShelfQ);
       t.press(h, kLButton | kAlt);
       t.move({h.x, h.y - 10}, kLButton | kAlt);
       t.release({h.x, h.y - 10});
       EXPECT_NEAR(t.normalised(kShelfQ), q + 0.05f, 1e-5f);
       EXPECT_NEAR(t.plain(kShelfFreq), 150.0f, 0.01f);
       EXPECT_NEAR(t.plain(kShelfGain), -6.0f, 1e-3f);
     },
     {"B41", "A41", "E41"}},
    // The right button on the handle is the same gesture as Alt, for window
    // managers that take Alt-drags for themselves.
    {"ARightButtonDragOnTheHandleDragsTheQ",
     [](InteractionTest& t) {
       // The moves of 6 and 4 pixels add up to the 10 that give 0.05. Each one writes the Q, hence
       // two A41 in one gesture.
       const CPoint h = t.handle(kShelfBand);
       const float q = t.normalised(kShelfQ);
       t.press(h, kRButton);
       EXPECT_TRUE(t.view(kShelfBand).selected);
       t.move({h.x, h.y - 6}, kRButton);
       t.move({h.x, h.y - 10}, kRButton);
       t.release({h.x, h.y - 10}, kRButton);
       EXPECT_NEAR(t.normalised(kShelfQ), q + 0.05f, 1e-5f);
       EXPECT_NEAR(t.plain(kShelfFreq), 150.0f, 0.01f);
       EXPECT_NEAR(t.plain(kShelfGain), -6.0f, 1e-3f);
       EXPECT_EQ(t.view(kShelfBand).dragTarget, -1);
       EXPECT_TRUE(t.view(kShelfBand).touchedParams.empty());
     },
     {"B41", "A41", "A41", "E41"}},
    {"ARightButtonDragOnAPeakingHandleDragsTheBandwidthAndAltChangesNothing",
     [](InteractionTest& t) {
       // The steps of 4, 4 and 2 pixels make 10 in all, so the width rises by 0.05. If Alt
       // switched the target in mid-drag, a part of the way would be missing here or would show up
       // in frequency or gain.
       const CPoint h = t.handle(kPeakBand);
       const float width = t.normalised(kPeakWidth);
       t.press(h, kRButton);
       t.move({h.x + 4, h.y}, kRButton);
       t.move({h.x + 8, h.y}, kRButton | kAlt);  // Alt pressed and released: still the width
       t.move({h.x + 10, h.y}, kRButton);
       t.release({h.x + 10, h.y}, kRButton);
       EXPECT_NEAR(t.normalised(kPeakWidth), width + 0.05f, 1e-5f);
       EXPECT_NEAR(t.plain(kPeakFreq), 1000.0f, 0.1f);
       EXPECT_NEAR(t.plain(kPeakGain), 6.0f, 1e-3f);
     },
     {"B30", "A30", "A30", "A30", "E30"}},
    {"TheRightButtonPressedOnTheHandleDuringALeftDragTakesOverWithTheWidth",
     [](InteractionTest& t) {
       const CPoint h = t.handle(kPeakBand);
       const float width = t.normalised(kPeakWidth);
       t.press(h);
       t.move({h.x + 10, h.y});
       t.settle();  // the handle follows at the next draw
       // The position is read again after the draw because the second press must hit the handle
       // where it now stands, 10 pixels from where the drag began.
       const CPoint moved = t.handle(kPeakBand);
       EXPECT_NEAR(moved.x, h.x + 10, 0.5f);
       t.press(moved, kLButton | kRButton);  // ends the handle drag, starts the width drag
       t.move({moved.x + 10, moved.y}, kLButton | kRButton);
       // Releasing the right button ends the width drag although the left one is still down. The
       // 20 pixels moved after that must not reach the width or revive the handle drag, so no
       // entry follows E30.
       t.release({moved.x + 10, moved.y}, kRButton);
       t.move({moved.x + 30, moved.y});  // the left button alone moves nothing now
       t.release({moved.x + 30, moved.y});
       EXPECT_NEAR(t.normalised(kPeakWidth), width + 0.05f, 1e-5f);
       EXPECT_NEAR(t.plain(kPeakFreq), t.freqAtX(h.x + 10), t.freqAtX(h.x + 10) * 1e-4f);
     },
     {"B28", "B29", "A28", "A29", "E28", "E29", "B30", "A30", "E30"}},
    {"TheRightBandwidthHandleSetsTheWidthFromItsDistance",
     [](InteractionTest& t) {
       t.selectBand(kPeakBand);
       brBandView& v = t.view(kPeakBand);
       // The handle's place is taken after the band is selected. `v` is a reference, so the checks
       // below see the view as it is after the press and the drag.
       const CPoint right(v.bwRightX, v.bwRightY);
       t.press(right);
       // A negative target is no parameter index; -4 marks the right bandwidth handle.
       EXPECT_EQ(v.dragTarget, -4);
       t.move({right.x + 10, right.y});
       t.release({right.x + 10, right.y});
       // The handle sits half a bandwidth from the centre, so its distance is doubled, divided by
       // the width of the plot and scaled by the octaves shown. For example, 50 pixels in a plot
       // 500 wide that shows 10 octaves make 100 / 500 * 10 = 2 octaves.
       const float expected =
           (right.x + 10 - v.handleX) * 2 / t.display().getViewSize().width() * t.display().octaveSpan;
       EXPECT_NEAR(t.plain(kPeakWidth), expected, 1e-3f);
       EXPECT_NEAR(t.plain(kPeakFreq), 1000.0f, 0.1f);
     },
     {"B28", "B29", "E28", "E29", "B30", "A30", "E30"}},
    {"TheWheelStepsTheSelectedBandsBandwidth",
     [](InteractionTest& t) {
       t.selectBand(kPeakBand);
       const float width = t.normalised(kPeakWidth);
       // Two steps of 0.005 arrive in one call and make one complete gesture with a single value.
       EXPECT_TRUE(t.wheel(t.handle(kPeakBand), 2));
       EXPECT_NEAR(t.normalised(kPeakWidth), width + 0.01f, 1e-6f);
     },
     {"B28", "B29", "E28", "E29", "B30", "A30", "E30"}},
    {"ControlMakesTheWheelFiveTimesCoarser",
     [](InteractionTest& t) {
       t.selectBand(kShelfBand);
       const float q = t.normalised(kShelfQ);
       // With Control one step is 5 * 0.005 = 0.025. The three plain steps back take off 0.015,
       // which leaves 0.01 above the start.
       EXPECT_TRUE(t.wheel(t.handle(kShelfBand), 1, kControl));
       EXPECT_NEAR(t.normalised(kShelfQ), q + 0.025f, 1e-6f);
       EXPECT_TRUE(t.wheel(t.handle(kShelfBand), -3));  // the plain wheel keeps its step
       EXPECT_NEAR(t.normalised(kShelfQ), q + 0.01f, 1e-6f);
       // Setting the parameter directly adds nothing to the host's list. From 0.99 a coarse step
       // would reach 1.015, so the result must be held at exactly 1.
       t.fx->setParameter(kShelfQ, 0.99f);
       EXPECT_TRUE(t.wheel(t.handle(kShelfBand), 1, kControl));  // held at the top of the range
       EXPECT_EQ(t.normalised(kShelfQ), 1.0f);
     },
     {"B38", "B39", "E38", "E39", "B41", "A41", "E41", "B41", "A41", "E41", "B41", "A41", "E41"}},
    {"TheWheelDoesNothingWithoutASelectedBand",
     [](InteractionTest& t) {
       const float width = t.normalised(kPeakWidth);
       // The mouse is over the handle, yet that isn't enough: without a selection the wheel
       // reports itself unhandled and leaves the width alone.
       EXPECT_FALSE(t.wheel(t.handle(kPeakBand), 2));
       EXPECT_EQ(t.normalised(kPeakWidth), width);
     },
     {}},
    {"BypassStackAndChannelButtons",
     [](InteractionTest& t) {
       // Every button is a gesture of its own, ended before the next begins. The display settles
       // between the clicks so that each region is looked up in its current state.
       t.selectBand(kPeakBand);
       t.click(t.regionCentre(kPeakBand, kInfoRegionBypass));
       EXPECT_EQ(t.plain(kPeakBypass), 1.0f);
       t.settle();
       t.click(t.regionCentre(kPeakBand, kInfoRegionStack3));
       // The stored value counts from zero, so the third button gives 2.
       EXPECT_EQ(t.plain(kPeakStack), 2.0f);
       t.settle();
       // Choosing one channel sets both switches, channel 1 on and channel 2 off, inside one
       // gesture: 34 and 35 begin together and end together.
       t.click(t.regionCentre(kPeakBand, kInfoRegionChannel1));
       EXPECT_EQ(t.plain(kPeakCh1), 1.0f);
       EXPECT_EQ(t.plain(kPeakCh2), 0.0f);
       EXPECT_TRUE(t.view(kPeakBand).selected);
     },
     {"B28", "B29", "E28", "E29", "B27", "A27", "E27", "B32", "A32", "E32", "B34", "B35", "A34", "A35", "E34", "E35"}},
    {"TheListenButtonListensToTheBandAndStopsWithNothingToTheHost",
     [](InteractionTest& t) {
       // Which band is listened to is no parameter. The four entries expected come from selecting
       // the band, and neither press of the button adds to them. -1 means that no band is listened
       // to.
       t.selectBand(kPeakBand);
       t.click(t.regionCentre(kPeakBand, kInfoRegionListen));
       EXPECT_EQ(t.fx->getListenBand(), kPeakBand);
       t.settle();
       t.click(t.regionCentre(kPeakBand, kInfoRegionListen));
       EXPECT_EQ(t.fx->getListenBand(), -1);
       EXPECT_TRUE(t.view(kPeakBand).selected);
     },
     {"B28", "B29", "E28", "E29"}},
    {"ListeningEndsWithTheDeletedBand",
     [](InteractionTest& t) {
       // The deleted slot is filled at once by the last band. If the listening index were left as
       // it was, another band would be heard in place of the deleted one.
       t.fx->setListenBand(kPeakBand);
       t.selectBand(kPeakBand);
       t.click(t.regionCentre(kPeakBand, kInfoRegionDelete));
       EXPECT_EQ(t.fx->getListenBand(), -1);
     },
     {"B28", "B29", "E28", "E29", "B26", "B27", "B28", "B29", "B30", "B31", "B32", "B33", "B34",
      "B35", "B2",  "A26", "A27", "A28", "A29", "A30", "A31", "A32", "A33", "A34", "A35", "A2",
      "E26", "E27", "E28", "E29", "E30", "E31", "E32", "E33", "E34", "E35", "E2"}},
    {"ListeningFollowsTheBandMovedIntoTheDeletedOnesPlace",
     [](InteractionTest& t) {
       // The listened band is kept as an index. The shelf band moves from the last slot into the
       // peak band's, so the index has to move with it.
       t.fx->setListenBand(kShelfBand);
       t.selectBand(kPeakBand);
       t.click(t.regionCentre(kPeakBand, kInfoRegionDelete));
       EXPECT_EQ(t.fx->getListenBand(), kPeakBand);
     },
     {"B28", "B29", "E28", "E29", "B26", "B27", "B28", "B29", "B30", "B31", "B32", "B33", "B34",
      "B35", "B2",  "A26", "A27", "A28", "A29", "A30", "A31", "A32", "A33", "A34", "A35", "A2",
      "E26", "E27", "E28", "E29", "E30", "E31", "E32", "E33", "E34", "E35", "E2"}},
    {"ThePressedTypeNameOpensTheMenuThatChangesTheType",
     [](InteractionTest& t) {
       t.selectBand(kPeakBand);
       t.click(t.regionCentre(kPeakBand, kInfoRegionTypeName));
       ASSERT_TRUE(t.menu().isOpen());
       EXPECT_FALSE(t.menu().isNewFilterMode());
       t.settle();
       // An item's place in the menu is not the type's number: item 3 creates type 4 in a row
       // below. That is why the result is compared with the type and not with 7.
       t.click(t.menuItemCentre(7));  // "Low Shelf"
       EXPECT_EQ(t.plain(kPeakType), static_cast<float>(kLowShelfType));
       // The menu was opened from the type's name, so the item changes the selected band and the
       // count stays at 3.
       EXPECT_EQ(t.filterCount(), 3);
       EXPECT_FALSE(t.menu().isOpen());
     },
     {"B28", "B29", "E28", "E29", "B26", "A26", "E26"}},
    {"DeletingTheLastBandOnlyLowersTheCount",
     [](InteractionTest& t) {
       // No band comes after the deleted one, so nothing has to be moved. The count drops from 3
       // to 2 and the peak band keeps its slot and values.
       t.selectBand(kShelfBand);
       t.click(t.regionCentre(kShelfBand, kInfoRegionDelete));
       EXPECT_EQ(t.filterCount(), 2);
       EXPECT_EQ(t.plain(kPeakType), static_cast<float>(kPeakingType));
       EXPECT_NEAR(t.plain(kPeakFreq), 1000.0f, 0.1f);
     },
     {"B38", "B39", "E38", "E39", "B2", "A2", "E2"}},
    {"DeletingAnotherBandMovesTheLastOneIntoItsSlot",
     [](InteractionTest& t) {
       // The shelf band's ten parameters are written into 26 to 35, followed by the count. So the
       // slot that held a peaking band at 1000 Hz now holds a low shelf at 150 Hz and -6 dB. Bands
       // have no fixed slot: a deletion can change the index of the last one.
       t.selectBand(kPeakBand);
       t.click(t.regionCentre(kPeakBand, kInfoRegionDelete));
       EXPECT_EQ(t.filterCount(), 2);
       EXPECT_EQ(t.plain(kPeakType), static_cast<float>(kLowShelfType));
       EXPECT_NEAR(t.plain(kPeakFreq), 150.0f, 0.01f);
       EXPECT_NEAR(t.plain(kPeakGain), -6.0f, 1e-3f);
       t.settle();
       EXPECT_EQ(t.display().getBandViewCount(), 2);
     },
     {"B28", "B29", "E28", "E29", "B26", "B27", "B28", "B29", "B30", "B31", "B32", "B33", "B34",
      "B35", "B2",  "A26", "A27", "A28", "A29", "A30", "A31", "A32", "A33", "A34", "A35", "A2",
      "E26", "E27", "E28", "E29", "E30", "E31", "E32", "E33", "E34", "E35", "E2"}},
    {"APressAReleaseAndAPressOnAnItemCreateABand",
     [](InteractionTest& t) {
       // The menu opens at the press and survives the release, so a second click can choose the
       // item. The band goes to `p`, where the first press was.
       const CPoint p = emptySpot(t, {150, 80});
       t.click(p);
       ASSERT_TRUE(t.menu().isOpen());
       t.click(t.menuItemCentre(0));  // "Peaking EQ"
       expectNewBand(t, p, kPeakingType);
       EXPECT_GT(t.plain(49), 0.0f);  // the upper half of the plot boosts
     },
     newBandEdits(false)},
    {"APressDraggedOntoAnItemAndReleasedThereCreatesABand",
     [](InteractionTest& t) {
       const CPoint p = emptySpot(t, {600, 330});
       // Here one button press does it all: it opens the menu, the move marks an item, and the
       // release on it chooses. The host must hear the same list as with two clicks.
       t.press(p);
       ASSERT_TRUE(t.menu().isOpen());
       const CPoint item = t.menuItemCentre(3);  // "2P Lowpass"
       t.move(item);
       EXPECT_EQ(t.menu().getHoverItem(), 3);
       t.release(item);
       expectNewBand(t, p, 4);
     },
     newBandEdits(false)},
    {"InMidSideModeANewBandActsOnMidOnly",
     [](InteractionTest& t) {
       t.setPlain(kParamStereoMode, 1);
       t.settle();
       // Drops what the host has heard so far, so that the list compared starts with the gesture
       // itself.
       EditorHost::take();
       const CPoint p = emptySpot(t, {150, 80});
       t.click(p);
       t.click(t.menuItemCentre(0));
       expectNewBand(t, p, kPeakingType);
       // 54 and 55 are the two channel switches. Channel 2 is first written with its default and
       // then switched off, which is the extra A55 in this row's list.
       EXPECT_EQ(t.plain(54), 1.0f);
       EXPECT_EQ(t.plain(55), 0.0f);
     },
     newBandEdits(true)},
    {"AShiftDragNarrowerThanTheMinimumSpansZoomsToThem",
     [](InteractionTest& t) {
       brEQDisplay& d = t.display();
       const float top = d.getViewSize().top, left = d.getViewSize().left;
       auto norm = [&](int index, float plain) { return t.fx->getParam(index)->toNormalized(plain); };
       // The expected middle is worked out before the drag, because the zoom changes what xToFreq
       // and yToLevel return. It is the mean of the normalised values, not of the frequencies, and
       // the display's functions take positions relative to the view.
       const float freqMiddle =
           (norm(kParamFreqMin, d.xToFreq(300 - left)) + norm(kParamFreqMax, d.xToFreq(304 - left))) / 2;
       // y grows downwards, so the lower edge at 155 gives the minimum and the upper one at 150
       // the maximum.
       const float levelMiddle =
           (norm(kParamLevelMin, d.yToLevel(155 - top)) + norm(kParamLevelMax, d.yToLevel(150 - top))) / 2;
       t.press({300, 150}, kLButton | kShift);
       EXPECT_TRUE(d.zoomActive);
       t.move({304, 155}, kLButton | kShift);
       t.release({304, 155});
       EXPECT_FALSE(d.zoomActive);
       // The rectangle is just 4 by 5 pixels. The ranges are widened about their middle to the
       // smallest spans, 0.05 for the frequency and 0.1 for the level, hence half of each on
       // either side.
       EXPECT_NEAR(t.normalised(kParamFreqMin), freqMiddle - 0.025f, 1e-5f);
       EXPECT_NEAR(t.normalised(kParamFreqMax), freqMiddle + 0.025f, 1e-5f);
       EXPECT_NEAR(t.normalised(kParamLevelMin), levelMiddle - 0.05f, 1e-5f);
       EXPECT_NEAR(t.normalised(kParamLevelMax), levelMiddle + 0.05f, 1e-5f);
       EXPECT_FALSE(t.menu().isOpen());
       t.settle();  // the editor hands the new ranges to the display
       EXPECT_NEAR(d.freqMin, t.plain(kParamFreqMin), 1e-2f);
       EXPECT_NEAR(d.levelMax, t.plain(kParamLevelMax), 1e-3f);
     },
     {"B10", "B11", "B12", "B13", "A10", "A11", "A12", "A13", "E10", "E11", "E12", "E13"}},
    {"AShiftClickZoomsOutAroundTheCentreOrToTheFullRange",
     [](InteractionTest& t) {
       // Each click doubles the spans about the middle of the range shown. The level goes from 0.4
       // .. 0.6 to 0.3 .. 0.7. The frequency's 0.25 becomes 0.5, and since that would pass 1 the
       // whole range is shifted down, which keeps its span.
       t.fx->setParameter(kParamLevelMin, 0.4f);
       t.fx->setParameter(kParamLevelMax, 0.6f);
       t.fx->setParameter(kParamFreqMin, 0.7f);
       t.fx->setParameter(kParamFreqMax, 0.95f);
       t.settle();
       t.click({300, 150}, kLButton | kShift);
       EXPECT_NEAR(t.normalised(kParamLevelMin), 0.3f, 1e-6f);
       EXPECT_NEAR(t.normalised(kParamLevelMax), 0.7f, 1e-6f);
       EXPECT_NEAR(t.normalised(kParamFreqMin), 0.5f, 1e-6f);  // 0.575 .. 1.075, shifted back
       EXPECT_NEAR(t.normalised(kParamFreqMax), 1.0f, 1e-6f);
       t.settle();
       // The level's span of 0.4 doubles to 0.1 .. 0.9. The frequency already shows half its
       // range, so doubling gives all of it.
       t.click({300, 150}, kLButton | kShift);
       EXPECT_NEAR(t.normalised(kParamLevelMin), 0.1f, 1e-6f);
       EXPECT_NEAR(t.normalised(kParamLevelMax), 0.9f, 1e-6f);
       EXPECT_EQ(t.normalised(kParamFreqMin), 0.0f);  // half shown: 0.25 .. 1.25, shifted back
       EXPECT_EQ(t.normalised(kParamFreqMax), 1.0f);
     },
     {"B10", "B11", "B12", "B13", "A10", "A11", "A12", "A13", "E10", "E11", "E12", "E13",
      "B10", "B11", "B12", "B13", "A10", "A11", "A12", "A13", "E10", "E11", "E12", "E13"}},
    {"AClickOnTheFrequencyValueDragsItADoubleClickOpensTheTextField",
     [](InteractionTest& t) {
       t.selectBand(kPeakBand);
       const float frequency = t.normalised(kPeakFreq);
       CPoint value = t.regionCentre(kPeakBand, kInfoRegionFrequency);
       t.press(value);
       EXPECT_EQ(t.view(kPeakBand).dragTarget, kPeakFreq);
       t.move({value.x + 10, value.y});
       t.release({value.x + 10, value.y});
       // Ten pixels to the right add 0.05, the rate of the Q and width drags. A value drag begins
       // its own parameter alone, so 29 is absent from this part of the list.
       EXPECT_NEAR(t.normalised(kPeakFreq), frequency + 0.05f, 1e-5f);
       t.settle();

       const InfoRegion* row = t.region(kPeakBand, kInfoRegionFrequency);
       ASSERT_NE(row, nullptr);
       // A copy, because the text and the boxes are compared after the double click, when the
       // pointer might no longer show what was there before.
       const InfoRegion shown = *row;
       // The press of the double click begins and ends the frequency without a value. The
       // automation comes later, from the commit, as a gesture of its own.
       t.click(centreOf(shown.hitBox), kLButton | kDoubleClick);
       CTextEdit* field = t.editor->getValueEditor();
       ASSERT_TRUE(t.frame().isChild(field));
       EXPECT_EQ(t.frame().getFocusView(), field);
       EXPECT_EQ(field->getTag(), kPeakFreq);
       EXPECT_EQ(field->getText(), shown.valueText);
       // The field lies one pixel inside the row's edit box on all four sides.
       EXPECT_EQ(field->getViewSize(), CRect(shown.editBox.left + 1, shown.editBox.top + 1, shown.editBox.right - 1,
                                             shown.editBox.bottom - 1));
       EXPECT_EQ(t.view(kPeakBand).dragTarget, -1);

       // A press elsewhere on the display commits what was typed.
       field->setText("500");
       t.click({600, 330});
       EXPECT_FALSE(t.frame().isChild(field));
       EXPECT_NEAR(t.plain(kPeakFreq), 500.0f, 0.05f);
     },
     {"B28", "B29", "E28", "E29", "B28", "A28", "E28", "B28", "E28", "B28", "A28", "E28"}},
    {"TypingIntoADoubleClickedValueReplacesIt",
     [](InteractionTest& t) {
       t.selectBand(kPeakBand);
       t.setBand(kPeakBand, kBandFrequency, 770.07f);
       t.settle();
       const CPoint value = t.regionCentre(kPeakBand, kInfoRegionFrequency);
       t.click(value);  // a double click arrives after its first click
       t.click(value, kLButton | kDoubleClick);
       CTextEdit* field = t.editor->getValueEditor();
       ASSERT_EQ(t.frame().getFocusView(), field);
       // rfind with position 0 tests whether the text starts with "770."; the number of decimals
       // shown is left open.
       EXPECT_EQ(std::string(field->getText()).rfind("770.", 0), 0u) << field->getText();
       EXPECT_TRUE(field->hasSelection());
       ASSERT_TRUE(keepPicture(t.frame(), "value_field_selected.png"));
       // The old text is selected, so the first digit must replace it. If the digits were added to
       // it instead, the value checked at the end would not be 1000.
       for (char c : std::string("1000")) {
         CKeyCode key;
         key.character = static_cast<unsigned char>(c);
         t.frame().keyDown(key);
       }
       CKeyCode enter;
       enter.virt = kVirtKeyReturn;
       t.frame().keyDown(enter);
       EXPECT_FALSE(t.frame().isChild(field));
       EXPECT_NEAR(t.plain(kPeakFreq), 1000.0f, 0.05f);
     },
     {"B28", "B29", "E28", "E29", "B28", "E28", "B28", "E28", "B28", "A28", "E28"}},
    {"APressOnEmptySpaceWithEveryBandInUseSaysSoAndWritesNothing",
     [](InteractionTest& t) {
       t.setPlain(kParamFilterCount, 63);
       t.settle();
       ASSERT_EQ(t.filterCount(), 63);
       ASSERT_EQ(t.display().getBandViewCount(), 63);
       const CPoint spot = emptySpot(t, {120, 60});
       // With no free slot the press shows the note in place of the menu and sends nothing. The
       // twelve entries expected all come from the zoom-out click at the end.
       t.click(spot);
       EXPECT_FALSE(t.menu().isOpen());
       EXPECT_TRUE(t.display().isNoticeShown());
       EXPECT_EQ(t.display().getNoticeText(), "All 63 bands are in use");
       t.settle();
       ASSERT_TRUE(keepPicture(t.frame(), "all_bands_in_use.png"));
       EXPECT_EQ(t.filterCount(), 63);
       // The note goes by itself after a while, or at the next press.
       for (uint32_t waited = 0; waited < brEQDisplay::kNoticeMs; waited += brEQeditor::kTimerPeriodMs) t.tick();
       EXPECT_FALSE(t.display().isNoticeShown());
       // The same press brings the note back after it has timed out, so that the next press can be
       // seen to remove it.
       t.click(spot);
       EXPECT_TRUE(t.display().isNoticeShown());
       t.click({spot.x + 200, spot.y}, kLButton | kShift);  // a zoom-out click
       EXPECT_FALSE(t.display().isNoticeShown());
       EXPECT_FALSE(t.menu().isOpen());
     },
     {"B10", "B11", "B12", "B13", "A10", "A11", "A12", "A13", "E10", "E11", "E12", "E13"}},
};

// GoogleTest finds this overload through the type's namespace and prints the row's name in its
// messages; otherwise it would fall back on the bytes of the struct.
void PrintTo(const Gesture& g, std::ostream* out) { *out << g.name; }

class Gestures : public InteractionTest, public testing::WithParamInterface<Gesture> {};

// Every begin-edit the host hears is ended, once, and no end comes without
// its begin: a host holds a parameter in touch until its end arrives.
void expectBalanced(const Edits& edits) {
  // Holds 0 or 1 for each parameter as long as the list is in order. The comparisons see the count
  // before the change: B28 finds 0 and leaves 1, E28 finds 1 and leaves 0, and a second B28 in
  // between would find 1 and fail. Values are passed over.
  std::map<std::string, int> open;
  for (const std::string& e : edits) {
    const std::string index = e.substr(1);
    if (e[0] == 'B') {
      EXPECT_EQ(open[index]++, 0) << "a second begin-edit for " << index;
    } else if (e[0] == 'E') {
      EXPECT_EQ(open[index]--, 1) << "an end-edit without a begin for " << index;
    }
  }
  for (const auto& [index, count] : open) EXPECT_EQ(count, 0) << "begin-edit without an end for " << index;
}

TEST_P(Gestures, ChangeTheParametersAndTellTheHostInOrder) {
  const Gesture& g = GetParam();
  // A fatal failure inside the row returns from its lambda alone, so the host's list is still
  // compared and shows how far the gesture came.
  g.run(*this);
  const Edits edits = hostEdits();
  EXPECT_EQ(edits, g.edits);
  expectBalanced(edits);
}

// The generator puts the row's name in the test's name in place of its number, so a single gesture
// can be picked with a filter.
INSTANTIATE_TEST_SUITE_P(Display, Gestures, testing::ValuesIn(kGestures),
                         [](const testing::TestParamInfo<Gesture>& info) { return std::string(info.param.name); });

// The same gestures in a window at 150 %: positions arrive in its pixels and
// map back through the factor, so every gesture must do the same.
class GesturesAt150 : public Gestures {
 public:
  int scalePercent() const override { return 150; }
};

TEST_P(GesturesAt150, ChangeTheParametersAndTellTheHostInOrder) {
  // Guards the point of this suite: if the factor had not taken effect, the gestures would merely
  // repeat the run at 100 %.
  ASSERT_EQ(frame().getScale(), 1.5f);
  const Gesture& g = GetParam();
  g.run(*this);
  // No separate check for balance is needed: the lists are the ones the run at 100 % has checked.
  EXPECT_EQ(hostEdits(), g.edits);
}

// Uses the same table, so a row added to it runs at both scales. A gesture must therefore give its
// positions through the fixture and not in window pixels.
INSTANTIATE_TEST_SUITE_P(Display, GesturesAt150, testing::ValuesIn(kGestures),
                         [](const testing::TestParamInfo<Gesture>& info) { return std::string(info.param.name); });

}  // namespace
