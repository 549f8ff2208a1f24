// An overlay host over a real effect object: parameter reads and writes go to
// the effect (and are logged in order), the type icons come from prototypes
// of the real filter classes, and the plot is a plain frequency display at
// the editor's display rectangle.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "dsp/brBiquadFilter.h"
#include "dsp/brGainFilter.h"
#include "dsp/brSinglePoleFilter.h"
#include "engine/brParameterTable.h"
#include "engine/brPlugParam.h"
#include "formats/vst2/vst2Effect.h"
#include "tests/support/effectInstance.h"
#include "ui/display/brFreqDisplay.h"
#include "ui/display/brInfoBox.h"
#include "ui/display/brTypeMenu.h"

// Starts 9 pixels from the left edge, so a point must have left and top subtracted before the
// plot's xToFreq or yToGain. At 381 high, 0 dB falls on y = 190.5.
inline const CRect kPlotRect(9, 0, 720, 381);  // the editor's display

// Writes made through the overlay interface are logged before they reach the effect, while plain()
// changes the effect without a log entry. A test can therefore prepare its state and still expect
// an empty log.
class TestOverlayHost : public brOverlayHost {
 public:
  TestOverlayHost() : fx(createEffectInstance(&quietHost)) {
    fx->setSampleRate(44100);
    fx->setBlockSize(512);
    fx->resume();
    // The position in this list is the type number used by getTypeResponse, from 0 for the gain
    // filter to 9 for the high shelf, so the order must match the effect's types.
    prototypes.emplace_back(new brGainFilter());
    prototypes.emplace_back(new brPeakingEq());
    prototypes.emplace_back(new br6dbLowpassFilter());
    prototypes.emplace_back(new br6dbHighpassFilter());
    prototypes.emplace_back(new brLowPassFilter());
    prototypes.emplace_back(new brHighPassFilter());
    prototypes.emplace_back(new brNotchFilter());
    prototypes.emplace_back(new brBandPassFilter());
    prototypes.emplace_back(new brLowShelfFilter());
    prototypes.emplace_back(new brHighShelfFilter());
  }
  ~TestOverlayHost() override { delete fx; }
  // A copy would hold the same fx pointer, and both destructors would delete it.
  TestOverlayHost(const TestOverlayHost&) = delete;

  brFreqDisplay& overlayPlot() override { return plot; }
  float getParameter(int32_t index) override { return fx->getParameter(index); }
  float getParameterPlain(int32_t index) override { return fx->getParameterPlain(index); }
  float getParameterDefault(int32_t index) override { return fx->getParameterDefault(index); }
  void setParameterAutomated(int32_t index, float value) override {
    // Holds the index but not the value, as in "set 12"; the plain form adds the value, as in
    // "plain 12 9.000". Tests compare these strings exactly.
    writes.push_back("set " + std::to_string(index));
    fx->setParameterAutomated(index, value);
  }
  void setParameterPlainAutomated(int32_t index, float plain) override {
    writes.push_back("plain " + std::to_string(index) + " " + formatNumber(4, plain, nullptr, false));
    fx->setParameterPlainAutomated(index, plain);
  }
  int getActiveInputChannels() override { return fx->getActiveInputChannels(); }
  int getMaxBandsInUse() override { return fx->getParameterNumChoices(kParamFilterCount) - 1; }
  bool getTypeResponse(int type, std::string& name, float* values, int count) override {
    // An unknown type leaves name and values untouched. For a known one the coefficients are
    // brought up to date before the response is read, and count is a local copy, so the caller
    // doesn't see a change to it.
    if (type < 0 || type >= static_cast<int>(prototypes.size())) return false;
    brFilter& f = *prototypes[static_cast<size_t>(type)];
    f.updateCoefficients();
    f.getResponse(values, &count);
    name = f.getName();
    return true;
  }
  bool getTypeDefaults(int type, float& bandwidth, float& q) override {
    if (type < 0 || type >= kNumFilterTypes) return false;
    // The effect takes q before bandwidth, the reverse of this method's own order.
    fx->getTypeDefaults(type, &q, &bandwidth);
    return true;
  }
  std::string getBandTypeName(int band) override {
    const char* name = fx->getFilterTypeName(static_cast<int>(fx->getParameterPlain(bandParamIndex(band, kBandType))));
    return name ? name : "";
  }
  std::string formatNumber(int digits, double value, const char* suffix, bool forceSign) override {
    // The leading :: selects the free function; without it the method would call itself endlessly.
    return ::formatNumber(digits, value, suffix, forceSign);
  }
  int getSummedCurves(brCurveOffsets curves[2]) override {
    // Hands out pointers into sums, so they hold only until a test replaces or resizes those
    // vectors. sumCount must not exceed 2, the size of both arrays.
    for (int i = 0; i < sumCount; ++i) curves[i] = brCurveOffsets{sums[i].data(), static_cast<int>(sums[i].size())};
    return sumCount;
  }
  void selectNewestBand() override {
    // Records the call without selecting anything, which lets tests check its place among the
    // parameter writes.
    writes.push_back("selectNewest");
    ++selectNewestCalls;
  }

  // Plain parameter values without the log.
  void plain(int index, float value) { fx->setParameter(index, fx->getParam(index)->toNormalized(value)); }
  float plainOf(int band, int k) { return fx->getParameterPlain(bandParamIndex(band, k)); }

  brFreqDisplay plot{kPlotRect, nullptr};
  vst2Effect* fx;
  std::vector<std::unique_ptr<brFilter>> prototypes;
  std::vector<std::string> writes;
  int selectNewestCalls = 0;
  std::vector<float> sums[2];
  int sumCount = 0;
};

// A white image of the editor's size with the plot drawn on it.
inline void drawPlotBackground(brFreqDisplay& plot, CDrawContext& context, const COffscreenImage& image) {
  context.setFillColor(kWhiteCColor);
  context.fillRect(CRect(0, 0, static_cast<float>(image.getWidth()), static_cast<float>(image.getHeight())));
  plot.draw(&context);
  // Drops the drawing state left by the plot, so that later drawing starts from the defaults.
  context.resetState();
}
