// The information box of the selected band: a small panel next to its handle
// with the band's type name (a press opens the type menu), bypass and delete
// buttons, a "listen" toggle beside its frequency, its values (frequency, gain, Q, width; drag or double-click to
// edit) and its channel and stack choices.
//
// drawInfoBox draws it and leaves the clickable regions (InfoRegion) in the
// band view's list, in drawing order; the display's mouse handling searches
// them from the last one (findInfoRegion), so buttons and rows win over the
// box. placeInfoBox finds a place for the box beside the handle that keeps
// clear of the band's curve, the summed curves and the handle, searching the
// free vertical space of each candidate column range with an IntervalSet.
//
// Everything here runs on the user-interface thread, inside the display's
// draw (under its band-view lock).
#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "toolkit/CDrawContext.h"
#include "toolkit/guiTypes.h"
#include "ui/display/brTypeMenu.h"

// What a press on a region of the box does (the display's mouse handling).
enum brInfoRegionKind : int32_t {
  kInfoRegionBox = 0,     // the panel itself: absorbs the press
  kInfoRegionBypass = 1,  // toggles bypass
  kInfoRegionDelete = 2,  // deletes the band
  kInfoRegionStack1 = 3,  // "1x" .. "4x": stack choice 0 .. 3
  kInfoRegionStack2 = 4,
  kInfoRegionStack3 = 5,
  kInfoRegionStack4 = 6,
  kInfoRegionFrequency = 7,  // value rows: relative drag, double-click types
  kInfoRegionGain = 8,
  kInfoRegionQ = 9,
  kInfoRegionWidth = 10,
  kInfoRegionBothChannels = 11,
  kInfoRegionChannel1 = 12,
  kInfoRegionChannel2 = 13,
  kInfoRegionTypeName = 14,  // opens the type menu in change-type mode
  kInfoRegionListen = 15,    // listens to the band alone, or stops
};

// One clickable part of the box, in frame coordinates. Value rows are
// editable: their edit box is where the value text stands (the text field
// opens there) and valueText is the text shown.
struct InfoRegion {
  CRect hitBox;
  int32_t kind = kInfoRegionBox;
  CRect editBox;  // zero when not editable
  bool editable = false;
  std::string valueText;
};

// The region hit by a press: the last added whose hit box holds the point
// (left and top inclusive); null when none.
const InfoRegion* findInfoRegion(const std::vector<InfoRegion>& regions, const CPoint& where);

// The union of closed intervals on the vertical axis (pixel offsets, growing
// downwards), kept as sorted boundaries start, end, start, end ...
// Overlapping or touching intervals merge.
class IntervalSet {
 public:
  // Nothing when lo >= hi (or either is not a number).
  void addInterval(float lo, float hi);
  // The start s <= c nearest above c (scanning upwards) that has at least
  // `space` free above it (to the end before it; unlimited above the first
  // interval); the topmost boundary when no start qualifies; c itself when
  // the set is empty.
  float gapAbove(float space, float c) const;
  // The end e >= c nearest below c (scanning downwards) that has at least
  // `space` free below it (to the next start; unlimited below the last
  // interval); the bottommost boundary when no end qualifies; c itself when
  // the set is empty.
  float gapBelow(float space, float c) const;

  bool empty() const { return bounds.empty(); }
  void clear() { bounds.clear(); }
  const std::vector<float>& boundaries() const { return bounds; }

 private:
  std::vector<float> bounds;
};

// The vertical extent (lowest offset - 1, highest offset + 1) of a curve over
// the columns under [xa, xb] (pixels from the plot's left edge, clamped to
// 0..width); false when those columns hold no finite value.
bool curveExtent(const brCurveOffsets& curve, float xa, float xb, float width, float& lo, float& hi);

// Everything placeInfoBox weighs, in frame coordinates.
struct brInfoBoxPlacement {
  CRect plot;       // the display's rectangle
  float zeroY = 0;  // plot.top + gainToY(0): the 0 dB line
  float handleX = 0, handleY = 0;
  uint32_t flags = 0;       // the band's capability flags
  brCurveOffsets ownCurve;  // the band's curve
  brCurveOffsets sums[2];   // the summed curves of the current view
  int sumCount = 0;
};

constexpr float kInfoBoxWidth = 160.0f;

// Rows of the box for a band with these flags: 1 for the master gain band;
// otherwise frequency (and channels when two channels are processed) plus one
// per gain, Q, bandwidth and stack.
int infoBoxRowCount(uint32_t flags, int activeInputChannels);
// 13 x rows + 25.
float infoBoxHeight(uint32_t flags, int activeInputChannels);

// The box rectangle (160 wide, `height` high), each edge on a whole pixel.
// Candidates in order: centred on the handle, left of it, right of it, each
// above and then below the occupied ranges; the first within the handle's
// margin + 4 wins, else the nearest that stays in the plot, else the box is
// centred in the plot at the golden section of its height.
CRect placeInfoBox(const brInfoBoxPlacement& input, float height);

// The selected band as the box needs it; the display fills this from its band
// view.
struct brInfoBoxBand {
  int32_t band = 0;
  uint32_t flags = 0;
  float handleX = 0, handleY = 0;  // handle centre as drawn
  brCurveOffsets curve;            // the band's curve as just computed
  bool holdInfoBox = false;        // keep the cached rectangle (button held)
  // Parameters being dragged: their rows are drawn bold. May be null.
  const std::set<int32_t>* touchedParams = nullptr;
};

// placeInfoBox for the band on the host's plot, with the host's summed curves.
CRect placeInfoBox(brOverlayHost& host, const brInfoBoxBand& band, float height);

// Draws the box of `band`. The rectangle comes from placeInfoBox unless
// `band.holdInfoBox` is set and `infoBox` (the band view's cache) is valid
// (left <= right); it is stored back in `infoBox`. `regions` is refilled.
void drawInfoBox(CDrawContext* context, brOverlayHost& host, const brInfoBoxBand& band, CRect& infoBox,
                 std::vector<InfoRegion>& regions);

// A toggle of the box: edges rounded down, the 9-pixel font, ink outline,
// accent fill when on.
void drawToggleButton(CDrawContext* context, const CRect& box, const char* text, bool on);
// A value row: the label right-aligned in the first 61 pixels, the value from
// 64 pixels on, bold when highlighted; appends the row's editable region.
void drawValueRow(CDrawContext* context, const CRect& row, const char* label, const std::string& value, int32_t kind,
                  bool highlighted, std::vector<InfoRegion>& regions);
