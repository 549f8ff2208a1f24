// The editor opened offscreen with two bands besides the master gain, mouse
// gestures sent through the frame as the toolkit delivers them, and what
// reached the host written compactly: "B28" begin-edit, "A28" automation,
// "E28" end-edit of parameter 28, "U0" a display update.
#pragma once

#include <cmath>
#include <string>
#include <vector>

#include "tests/support/editorFixture.h"
#include "toolkit/CTextEdit.h"
#include "ui/display/brInfoBox.h"
#include "ui/display/brTypeMenu.h"

constexpr int kPeakingType = 1;
constexpr int kLowShelfType = 8;

// Parameter numbers of band 1 (a peaking band: bandwidth, gain, stack) and
// band 2 (a low shelf: Q, gain, stack).
constexpr int kPeakBand = 1, kShelfBand = 2;
constexpr int kPeakType = 26, kPeakBypass = 27, kPeakFreq = 28, kPeakGain = 29, kPeakWidth = 30, kPeakStack = 32,
              kPeakCh1 = 34, kPeakCh2 = 35;
constexpr int kShelfFreq = 38, kShelfGain = 39, kShelfQ = 41;

inline std::string editText(char kind, int index) {
  std::string text(1, kind);
  text += std::to_string(index);
  return text;
}

inline CPoint centreOf(const CRect& r) { return CPoint((r.left + r.right) / 2, (r.top + r.bottom) / 2); }

class InteractionTest : public EditorTest {
 public:
  // The window's scale for this test, in percent.
  virtual int scalePercent() const { return 100; }

  void SetUp() override {
    EditorTest::SetUp();
    if (HasFatalFailure()) return;
    editor->setScalePercent(scalePercent());
    setPlain(kParamFftPosition, 0);  // no spectrum: nothing but the bands changes the pictures
    ASSERT_EQ(fx->getParameterPlain(kParamFilterCount), 1.0f) << "the default program has the master gain only";
    addBand(kPeakingType, 1000, 6);
    setBand(kPeakBand, kBandBandwidth, 1.0f);
    addBand(kLowShelfType, 150, -6);
    openEditor();
    settle();
    ASSERT_EQ(display().getBandViewCount(), 3);
    EditorHost::take();
  }

  // The toolkit's events at frame coordinates, as the window delivers them:
  // in its pixels, mapped back by the frame.
  CPoint delivered(CPoint p) {
    const float s = frame().getScale();
    return frame().windowToFrame(CPoint(p.x * s, p.y * s));
  }
  void press(CPoint p, CButtonState buttons = kLButton) { frame().mouseDown(delivered(p), buttons); }
  void move(CPoint p, CButtonState buttons = kLButton) { frame().mouseMoved(delivered(p), buttons); }
  void release(CPoint p, CButtonState buttons = kLButton) { frame().mouseUp(delivered(p), buttons); }
  bool wheel(CPoint p, float distance, CButtonState buttons = 0) {
    return frame().mouseWheel(delivered(p), distance, buttons);
  }
  void click(CPoint p, CButtonState buttons = kLButton) {
    press(p, buttons);
    release(p, buttons & ~kDoubleClick);
  }
  // A click on the handle selects the band; the draw after it lays out the
  // information box and the bandwidth handles.
  void selectBand(int band) {
    click(handle(band));
    settle();
    ASSERT_TRUE(view(band).selected);
  }

  brBandView& view(int band) { return *display().getBandView(band); }
  CPoint handle(int band) { return CPoint(view(band).handleX, view(band).handleY); }
  // The middle of the first region of this kind in the band's information box.
  CPoint regionCentre(int band, int32_t kind) {
    for (const InfoRegion& r : view(band).regions)
      if (r.kind == kind) return centreOf(r.hitBox);
    ADD_FAILURE() << "band " << band << " has no region of kind " << kind;
    return CPoint();
  }
  const InfoRegion* region(int band, int32_t kind) {
    for (const InfoRegion& r : view(band).regions)
      if (r.kind == kind) return &r;
    return nullptr;
  }
  brTypeMenu& menu() { return *display().popup; }
  CPoint menuItemCentre(int item) {
    const std::vector<CRect>& boxes = menu().getItemBoxes();
    if (item < 0 || item >= static_cast<int>(boxes.size())) {
      ADD_FAILURE() << "no menu item " << item;
      return CPoint();
    }
    return centreOf(boxes[static_cast<size_t>(item)]);
  }

  float plain(int index) { return fx->getParameterPlain(index); }
  float normalised(int index) { return fx->getParameter(index); }
  int filterCount() { return static_cast<int>(plain(kParamFilterCount)); }
  // Plot mapping, frame coordinates.
  float freqAtX(float x) { return display().xToFreq(x - display().getViewSize().left); }
  float gainAtY(float y) { return display().yToGain(y - display().getViewSize().top); }

  // Everything the host heard since the last call, compactly.
  static std::vector<std::string> hostEdits() {
    std::vector<std::string> out;
    for (const HostRecord& r : EditorHost::take()) {
      const char kind = r.opcode == audioMasterBeginEdit       ? 'B'
                        : r.opcode == audioMasterEndEdit       ? 'E'
                        : r.opcode == audioMasterUpdateDisplay ? 'U'
                                                               : 'A';
      // A host may wait for its audio thread inside the call: never under a lock.
      out.push_back(editText(kind, r.index) + (r.underLock ? " under a lock" : ""));
    }
    return out;
  }

  using EditorTest::display;
  using EditorTest::editor;
  using EditorTest::frame;
  using EditorTest::fx;
  using EditorTest::setBand;
  using EditorTest::setPlain;
  using EditorTest::settle;
  using EditorTest::tick;
};
