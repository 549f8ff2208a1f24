// The background of the frequency plot and its coordinate mapping: frequency
// on a base-2 logarithmic x axis; two decibel scales on y over the same
// pixels, the analyser level scale (levelMin..levelMax, on which the grid is
// laid out) and the filter gain scale (gainMin..gainMax). One grid line always
// falls on 0 dB gain; each line carries a left label in level dB and a right
// label in gain dB. While the level range is dragged the grid keeps its
// reference and only rescales; when the drag ends it cross-fades (300 ms) to
// the placement locked to 0 dB gain. An optional block of hint text sits at
// the golden section of the height.
//
// Positions are frame coordinates; the mapping operations work on offsets
// from the view's left and top edges. setRanges and setRangeDragging only
// store values and mark the view dirty; like every view this one belongs to
// the UI thread.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/brParameterLayout.h"
#include "toolkit/CControl.h"

struct GridLabel {
  float x1 = 0, y1 = 0, x2 = 0, y2 = 0;  // the label's box, frame coordinates
  std::string text;
  int32_t alignment = 0;  // 0 left, 1 centred, 2 right
  float alpha = 1.0f;
};

class brFreqDisplay : public CControl {
 public:
  brFreqDisplay(const CRect& size, CControlListener* listener);
  ~brFreqDisplay() override;

  void draw(CDrawContext* context) override;
  bool isTypeOf(const char* type) const override;
  CView* newCopy() const override { return new brFreqDisplay(*this); }

  // Stores the six ranges (unless all equal the stored ones), ends a running
  // fade and marks the view dirty.
  virtual void setRanges(float& newFreqMin, float& newFreqMax, float& newLevelMin, float& newLevelMax,
                         float& newGainMin, float& newGainMax);
  // Every editor timer tick: keeps a running fade animated.
  virtual void onIdle();

  void setRangeDragging(bool dragging);
  // Splits the text at newlines into hint lines; null does nothing.
  void setHintText(const char* text);

  float freqToX(float f) const;
  float xToFreq(float x) const;
  float octavesToWidth(float octaves) const;
  float widthToOctaves(float dx) const;
  float gainToY(float g) const;
  float yToGain(float y) const;
  // Clamped: above the range gives -2, below it (or not a number) the height.
  float levelToY(float v) const;
  float yToLevel(float y) const;
  float gainDeltaToHeight(float d) const;
  float levelDeltaToHeight(float d) const;

  // The label rules of the frequency grid, for a mantissa step of 1, 0.5 or
  // 0.25 (chosen from the octave span).
  static float mantissaStep(float octaveSpan);
  static bool frequencyLineHasLabel(float mantissa, float step);
  static std::string frequencyLabelText(float frequency);

  float gridRef = 0;
  float gridStep = 0;
  float fadeRef = 0;
  float fadeStep = 0;
  uint32_t fadeStart = 0;  // guiClock milliseconds; 0: no fade
  bool rangeDragging = false;
  float levelMin = 0, levelMax = 0;
  float gainMin = 0, gainMax = 0;
  float freqMin = 0, freqMax = 0;
  float log2FreqMin = 0;
  float octaveSpan = 0;
  float originX = 0, originY = 0;
  std::vector<std::string> textLines;
  std::vector<GridLabel> labels;
  CColor gridColour{0, 0, 0, 128};
  CColor labelColour{0, 0, 0, 128};

 protected:
  void placeGrid();
  void drawLevelGrid(CDrawContext* context, float reference, float step, float alpha);
  void drawLevelLine(CDrawContext* context, float level, float alpha);
  void drawFrequencyGrid(CDrawContext* context);
  void drawLabels(CDrawContext* context);
  void drawHintText(CDrawContext* context);
};
