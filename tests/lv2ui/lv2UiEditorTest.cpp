// The LV2 UI's editor in-process (through the descriptors, the instance's
// effect at hand): the size it asks of the host, at opening and when the
// user picks another, the instance's spectra reaching its display, and a
// drag that the host's late echoes must not undo.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <chrono>
#include <cmath>
#include <string>
#include <thread>

#include "tests/support/lv2InProcessFixture.h"  // last: Xlib
#include "ui/editor/brEQeditor.h"

namespace {

class Lv2UiEditor : public Lv2InProcessFixture {
 protected:
  std::pair<int, int> windowSize(LV2UI_Widget widget) {
    XSync(x, False);
    Window root;
    int wx, wy;
    unsigned width = 0, height = 0, border, depth;
    XGetGeometry(x, static_cast<Window>(reinterpret_cast<uintptr_t>(widget)), &root, &wx, &wy, &width, &height, &border,
                 &depth);
    return {static_cast<int>(width), static_cast<int>(height)};
  }
};

std::vector<std::pair<int, int>> sizesAsked(Lv2UiRecorder& host) {
  std::vector<std::pair<int, int>> sizes;
  for (const Lv2HostCall& c : host.take())
    if (c.kind == Lv2HostCall::kResize) sizes.emplace_back(static_cast<int>(c.port), static_cast<int>(c.value));
  return sizes;
}

}  // namespace

// With ui:resize the host hears the size at opening and at each change;
// without it the window keeps its size until the next opening.
TEST_F(Lv2UiEditor, TheEditorsSizeIsAskedOfTheHostThatOffersResize) {
  for (const bool offered : {true, false}) {
    SCOPED_TRACE(offered ? "resize offered" : "no resize");
    Lv2UiRecorder host;
    Lv2UiOffer offer;
    offer.resize = offered;
    LV2UI_Widget widget = nullptr;
    LV2UI_Handle h = lv2.openUi(host, parent, &widget, offer);
    ASSERT_NE(h, nullptr);
    lv2.idle(h);
    using Sizes = std::vector<std::pair<int, int>>;
    const Sizes none;
    EXPECT_EQ(sizesAsked(host), offered ? Sizes({{720, 445}}) : none);
    brEQeditor* editor = lv2.editor();
    editor->setScalePercent(150);
    for (int i = 0; i < 3; ++i) lv2.idle(h);
    EXPECT_EQ(sizesAsked(host), offered ? Sizes({{1080, 668}}) : none);
    EXPECT_EQ(windowSize(widget), offered ? std::make_pair(1080, 668) : std::make_pair(720, 445));
    lv2.closeUi(h);
    editor->setScalePercent(100);
  }
}

// The instance's own editor: its analysers run while the UI is open and the
// display reads their curves; with the UI closed they stop.
TEST_F(Lv2UiEditor, WithInstanceAccessTheInstancesSpectrumReachesTheDisplay) {
  Lv2UiRecorder host;
  lv2.startAudio(host);
  auto loudest = [&] {
    float xs[128], db[128];
    const int n = lv2.effect->getAnalyzerCurve(0, 20.0f, 20000.0f, 128, xs, db);
    float top = -1000.0f;
    for (int i = 0; i < n; ++i) top = std::max(top, db[i]);
    return top;
  };
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  const float closed = loudest();
  LV2UI_Widget widget = nullptr;
  LV2UI_Handle h = lv2.openUi(host, parent, &widget);
  ASSERT_NE(h, nullptr);
  float open = closed;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (open < -40.0f && std::chrono::steady_clock::now() < deadline) {
    lv2.idle(h);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    open = loudest();
  }
  EXPECT_GE(open, -40.0f) << "closed: " << closed;
  EXPECT_LT(closed, -40.0f);
  lv2.closeUi(h);
}

// The host shows the editor's writes back at later runs, one behind the
// other: a drag's earlier values must not pull the effect back, while the
// host's own change afterwards still counts, and so does one after a write
// the host never showed back.
TEST_F(Lv2UiEditor, LateEchoesOfADragLeaveTheEffectAtTheLastValue) {
  Lv2UiRecorder host;
  LV2UI_Widget widget = nullptr;
  LV2UI_Handle h = lv2.openUi(host, parent, &widget);
  ASSERT_NE(h, nullptr);
  const int gain = bandParamIndex(0, kBandGain);
  brEffectInterface* eq = lv2.editor()->getEQ();
  auto effectGain = [&] { return eq->getParameterPlain(gain); };
  lv2.runBlock();
  eq->setParameterPlainAutomated(gain, 2.0f);
  eq->setParameterPlainAutomated(gain, 4.0f);
  eq->setParameterPlainAutomated(gain, 6.0f);
  for (const float shown : {2.0f, 4.0f}) {
    lv2.port(gain) = shown;
    lv2.runBlock();
    EXPECT_NEAR(effectGain(), 6.0f, 1e-4f) << "the echo of " << shown << " undid the drag";
  }
  lv2.port(gain) = host.take().back().value;  // the last write, exactly
  lv2.runBlock();
  EXPECT_NEAR(effectGain(), 6.0f, 1e-4f);
  lv2.port(gain) = -3.0f;  // the host's own, e.g. automation read back
  lv2.runBlock();
  EXPECT_NEAR(effectGain(), -3.0f, 1e-4f);

  // A write the host drops: the port's value counts again once it lapses.
  eq->setParameterPlainAutomated(gain, 9.0f);
  for (int i = 0; i < lv2WriteMarks::kPatience; ++i) lv2.runBlock();
  EXPECT_NEAR(effectGain(), 9.0f, 1e-4f) << "lapsed too early";
  lv2.runBlock();
  EXPECT_NEAR(effectGain(), -3.0f, 1e-4f) << "the port's value never came back";
  lv2.closeUi(h);
}

// A program chosen in the editor: the host's ports follow for every setting,
// automatable or not, so that what it saves beside the state (and restores
// over it) is the program. An instance given only those ports is the same.
TEST_F(Lv2UiEditor, AProgramChosenInTheEditorReachesEveryPortOfTheHost) {
  Lv2UiRecorder host;
  LV2UI_Widget widget = nullptr;
  LV2UI_Handle h = lv2.openUi(host, parent, &widget);
  ASSERT_NE(h, nullptr);
  lv2.runBlock();
  brEQeditor* editor = lv2.editor();
  // Program 6 sets oversampling, clipping, the FFT and view ports, band
  // types and the band count; program 2 sets others of them back.
  for (const int program : {6, 2, 7}) {
    SCOPED_TRACE("program " + std::to_string(program));
    editor->chooseProgram(program);
    lv2.idle(h);
    for (const Lv2HostCall& c : host.take())
      if (c.kind == Lv2HostCall::kWrite) lv2.port(static_cast<int>(c.port)) = c.value;
    for (int pass = 0; pass < 2; ++pass) lv2.runBlock();
    int differing = 0;
    for (int i = 0; i < kNumParams; ++i) {
      brPlugParam* p = lv2.effect->getParam(i);
      if (!p || i == kParamNewSpectrum || i == kParamEditorOpen) continue;
      if (std::bit_cast<uint32_t>(lv2.port(i)) != std::bit_cast<uint32_t>(p->getPlainValue()) && ++differing < 8)
        ADD_FAILURE() << "port " << i << " (" << p->getName() << ") holds " << lv2.port(i) << ", the effect "
                      << p->getPlainValue();
    }
    EXPECT_EQ(differing, 0);
    EXPECT_EQ(lv2.effect->getProgram(), program) << "the echoes moved the effect";

    // A new instance that gets only the host's ports lands on the program.
    Lv2InProcess other;
    ASSERT_TRUE(other.ready());
    for (int i = 0; i < kNumParams; ++i) other.port(i) = lv2.port(i);
    other.runBlock();
    for (int i = 0; i < kNumParams; ++i) {
      brPlugParam* p = lv2.effect->getParam(i);
      if (!p || i == kParamNewSpectrum || i == kParamEditorOpen) continue;
      EXPECT_NEAR(other.effect->getParam(i)->getPlainValue(), p->getPlainValue(),
                  1e-5f * std::max(1.0f, std::fabs(p->getPlainValue())))
          << "port " << i;
    }
  }
  lv2.closeUi(h);
}
