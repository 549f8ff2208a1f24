// The display's kept curves and pictures change nothing on screen: in every
// state a user reaches, the frame drawn from them equals, bit for bit, the
// frame drawn with caching off, and what changes behind the kept curves'
// back (a host's automation, a new processing rate) shows at once.
#include <cmath>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "tests/support/editorFixture.h"

namespace {

constexpr int kPeaking = 1;
constexpr int kProgramMasterEq = 6;

// At 100 % and at the scales where the display's edges fall on whole pixels
// (at 125 % they do not: an edge pixel shared with the next view takes a
// little more of its colour at each redraw, cached or not).
class DisplayCache : public EditorTest, public ::testing::WithParamInterface<int> {
 protected:
  void SetUp() override {
    EditorTest::SetUp();
    if (HasFatalFailure()) return;
    fx->setProgram(kProgramMasterEq);
    editor->setScalePercent(GetParam());
    openEditor();
  }

  // Noise through the audio path with the editor's timer in step, so the
  // spectra hold data and the new-spectrum flag has been seen.
  void feed(int blocks) {
    std::vector<float> l(512), r(512);
    for (int block = 0; block < blocks; ++block) {
      for (size_t i = 0; i < l.size(); ++i) {
        seed = seed * 1664525u + 1013904223u;
        l[i] = static_cast<float>(seed) / 4294967296.0f - 0.5f;
        r[i] = 0.5f * l[i];
      }
      float* io[2] = {l.data(), r.data()};
      fx->processReplacing(io, io, 512);
      tick();
    }
  }

  std::vector<CColor> pixels() {
    const COffscreenImage& image = frame().getBackBuffer();
    std::vector<CColor> all;
    all.reserve(static_cast<size_t>(image.getWidth() * image.getHeight()));
    for (int y = 0; y < image.getHeight(); ++y)
      for (int x = 0; x < image.getWidth(); ++x) all.push_back(image.getPixel(x, y));
    return all;
  }

  // Draws twice from what is kept (the second draw reuses the pictures the
  // first may have made), then once with caching off, and compares.
  void expectSameAsFullRedraw() {
    settle();
    display().setDirty();
    frame().redrawDirty();
    display().setDirty();
    const std::vector<CColor> cached = pixels();
    display().setCaching(false);
    display().setDirty();
    const std::vector<CColor> full = pixels();
    display().setCaching(true);
    ASSERT_EQ(cached.size(), full.size());
    int differing = 0, first = -1;
    for (size_t i = 0; i < full.size(); ++i)
      if (!(cached[i] == full[i])) {
        if (first < 0) first = static_cast<int>(i);
        ++differing;
      }
    const int width = frame().getBackBuffer().getWidth();
    EXPECT_EQ(differing, 0) << "first at (" << (first % width) << ", " << (first / width) << ")";
  }

  CPoint handleOf(int band) {
    const brBandView& view = *display().getBandView(band);
    return CPoint(view.handleX, view.handleY);
  }

  uint32_t seed = 1;
};

TEST_P(DisplayCache, KeptPicturesMatchAFullRedrawInEveryState) {
  const int middle = 30;
  struct Step {
    const char* state;
    std::function<void()> reach;
  };
  const Step steps[] = {
      {"program 6 with spectra", [&] { feed(120); }},
      {"63 bands",
       [&] {
         const int own = static_cast<int>(fx->getParameterPlain(kParamFilterCount));
         for (int b = own; b < 63; ++b) {
           setBand(b, kBandType, kPeaking);
           setBand(b, kBandFrequency, 40.0f * std::pow(400.0f, static_cast<float>(b) / 63.0f));
           setBand(b, kBandGain, (b % 2) ? 5.0f : -5.0f);
           setBand(b, kBandOnCh1, 1.0f);
           setBand(b, kBandOnCh2, (b % 3) ? 1.0f : 0.0f);
         }
         setPlain(kParamFilterCount, 63);
         feed(20);
       }},
      {"a selected band with its information box", [&] { frame().click(handleOf(middle)); }},
      {"mid-drag",
       [&] {
         const CPoint at = handleOf(middle);
         frame().mouseDown(at, kLButton);
         for (int i = 1; i <= 6; ++i) {
           frame().mouseMoved(CPoint(at.x + 3.0f * i, at.y - 2.0f * i), kLButton);
           settle();
         }
       }},
      {"after the drag, new spectra",
       [&] {
         const CPoint at = handleOf(middle);
         frame().mouseUp(at, kLButton);
         feed(10);
       }},
      {"a hovered band",
       [&] {
         frame().click(CPoint(display().getViewSize().left + 40, display().getViewSize().bottom - 30));
         frame().mouseMoved(handleOf(12), 0);
         tick();
       }},
      {"a band changed by the host", [&] { setBand(5, kBandGain, 9.0f); }},
      {"another view mode", [&] { setPlain(kParamViewMode, 0); }},
      {"the zoom rectangle",
       [&] {
         const CRect plot = display().getViewSize();
         frame().mouseDown(CPoint(plot.left + 100, plot.top + 60), kLButton | kShift);
         frame().mouseMoved(CPoint(plot.left + 300, plot.top + 200), kLButton | kShift);
       }},
      {"zoomed in",
       [&] {
         const CRect plot = display().getViewSize();
         frame().mouseUp(CPoint(plot.left + 300, plot.top + 200), kLButton);
       }},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.state);
    if (std::string(step.state) == "zoomed in") {
      EXPECT_TRUE(display().zoomActive);
    }
    step.reach();
    expectSameAsFullRedraw();
  }
  EXPECT_GT(display().freqMin, 40.0f) << "the zoom took effect";
  EXPECT_EQ(display().getBandViewCount(), 63);
}

// A new processing rate rebuilds every filter in the audio path without a
// parameter notification; the kept curves must not outlive it.
TEST_P(DisplayCache, CurvesFollowANewOversamplingRate) {
  const int b = addBand(kPeaking, 15000, 12);
  setBand(b, kBandBandwidth, 2.0f);
  settle();
  const int column = display().getBandView(b)->columnCount - 1;
  const float before = display().getBandView(b)->curve[column];

  ASSERT_EQ(fx->getParameterPlain(kParamOversample), 2) << "program 6 runs at four times the rate";
  setPlain(kParamOversample, 0);
  feed(4);  // the switch happens in the audio path
  settle();
  display().setDirty();
  frame().redrawDirty();
  const float kept = display().getBandView(b)->curve[column];

  display().setCaching(false);
  display().setDirty();
  frame().redrawDirty();
  EXPECT_NE(before, kept) << "the response near the top differs at the host's rate";
  EXPECT_EQ(kept, display().getBandView(b)->curve[column]);
}

INSTANTIATE_TEST_SUITE_P(Scales, DisplayCache, ::testing::Values(100, 200, 300),
                         [](const ::testing::TestParamInfo<int>& info) { return "At" + std::to_string(info.param); });

}  // namespace
