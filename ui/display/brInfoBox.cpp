/*
 * Draws the panel of values and buttons for one band and works out where it can stand. drawInfoBox
 * first settles the rectangle, by placement or from the caller's cached one, then draws from the
 * frame inwards, appending a clickable region for each part as it goes. Placement turns the curves
 * under each candidate column range into occupied vertical intervals and looks for gaps above and
 * below the handle. The row count fixes the height, so the rows drawn and the rows counted have to
 * agree. Offsets inside the placement are relative to the 0 dB line and become frame coordinates
 * at the end.
 */
#include "ui/display/brInfoBox.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "dsp/brFilter.h"
#include "engine/brParameterLayout.h"
#include "os/brNumeric.h"
#include "ui/display/brDrawing.h"
#include "ui/display/brFreqDisplay.h"

namespace {

// Serves both as the starting best distance and as the penalty for leaving the plot. A penalised
// distance is therefore at least this large and cannot pass the strict comparison that picks a new
// best.
constexpr float kNoPlacement = 100000.0f;
// Rows are 14.5 high but 13 apart, so neighbours overlap by 1.5 pixels. In that strip the lower
// row takes the press, because its region is appended later.
constexpr float kRowPitch = 13.0f;
constexpr float kRowHeight = 14.5f;
constexpr float kLabelWidth = 61.0f;
constexpr float kValueStart = 64.0f;
// Band curve columns are 0.97 pixel apart.
constexpr float kColumnsPerPixel = 1.0309278f;

// Halves go towards positive infinity: 2.5 gives 3 and -2.5 gives -2.
float roundToPixel(float v) { return std::floor(v + 0.5f); }

CRect roundRect(const CRect& r) {
  return CRect(roundToPixel(r.left), roundToPixel(r.top), roundToPixel(r.right), roundToPixel(r.bottom));
}

bool isMasterGain(uint32_t flags) { return (flags & kFilterMasterGain) != 0; }

}  // namespace

// The pointer refers to an element of `regions`, so it is good only until the list is next
// changed; drawInfoBox clears and refills it on each draw.
const InfoRegion* findInfoRegion(const std::vector<InfoRegion>& regions, const CPoint& where) {
  for (size_t i = regions.size(); i-- > 0;)
    if (regions[i].hitBox.pointInside(where)) return &regions[i];
  return nullptr;
}

void IntervalSet::addInterval(float lo, float hi) {
  if (!(lo < hi)) return;
  // First boundary at or after lo: an odd index is an end, so lo lies inside
  // (or touches) that interval. First boundary after hi: an odd index means
  // hi lies inside one. Everything in between is swallowed.
  size_t first = static_cast<size_t>(std::lower_bound(bounds.begin(), bounds.end(), lo) - bounds.begin());
  size_t last = static_cast<size_t>(std::upper_bound(bounds.begin(), bounds.end(), hi) - bounds.begin());
  // An even index is a start or the end of the list, so that side lies outside the existing
  // intervals and needs its own boundary. Adding 15..30 to {10, 20} gives first = 1 and last = 2:
  // 20 is erased, 30 is inserted, 15 is dropped, leaving {10, 30}.
  bool keepLo = first % 2 == 0, keepHi = last % 2 == 0;
  bounds.erase(bounds.begin() + static_cast<std::ptrdiff_t>(first), bounds.begin() + static_cast<std::ptrdiff_t>(last));
  auto at = bounds.begin() + static_cast<std::ptrdiff_t>(first);
  // The end goes in first and `at` is refreshed from the insertion, so the start can then be put
  // directly before it and the boundaries stay sorted.
  if (keepHi) at = bounds.insert(at, hi);
  if (keepLo) bounds.insert(at, lo);
}

float IntervalSet::gapAbove(float space, float c) const {
  if (bounds.empty()) return c;
  // Walks the intervals from the bottom up. With {10, 30, 50, 60}, space 25 and c 55, the start 50
  // has only 20 free above it and is passed over; 10 is the first interval, has no limit above,
  // and is returned.
  for (size_t k = bounds.size() / 2; k-- > 0;) {
    float start = bounds[2 * k];
    if (start > c) continue;
    float free = k == 0 ? std::numeric_limits<float>::infinity() : start - bounds[2 * k - 1];
    if (free >= space) return start;
  }
  return bounds.front();
}

float IntervalSet::gapBelow(float space, float c) const {
  if (bounds.empty()) return c;
  const size_t pairs = bounds.size() / 2;
  // The mirror of gapAbove, walking down over the ends. With {10, 30, 50, 60}, space 25 and c 20,
  // the end 30 has only 20 free below it, so the result is 60.
  for (size_t k = 0; k < pairs; ++k) {
    float end = bounds[2 * k + 1];
    if (end < c) continue;
    float free = k + 1 == pairs ? std::numeric_limits<float>::infinity() : bounds[2 * k + 2] - end;
    if (free >= space) return end;
  }
  return bounds.back();
}

bool curveExtent(const brCurveOffsets& curve, float xa, float xb, float width, float& lo, float& hi) {
  if (!curve.values || curve.count <= 0) return false;
  auto clampX = [width](float x) { return x >= 0.0f ? std::min(x, width) : 0.0f; };  // NaN gives 0
  xa = clampX(xa);
  xb = clampX(xb);
  long from = static_cast<long>(std::floor(xa * kColumnsPerPixel));
  // The left edge is rounded down to a column and the right edge to the nearest one, then held to
  // the last column the curve has. When the curve ends before `from`, the loop does not run and
  // the result is false.
  long to = std::min(static_cast<long>(std::floor(xb * kColumnsPerPixel + 0.5f)), static_cast<long>(curve.count) - 1);
  bool found = false;
  float low = 0, high = 0;
  for (long i = from; i <= to; ++i) {
    float v = curve.values[i];
    if (!std::isfinite(v)) continue;
    if (!found || v < low) low = v;
    if (!found || v > high) high = v;
    found = true;
  }
  if (!found) return false;
  // The pixel of padding also keeps a flat curve from vanishing: a level line at 0 becomes -1..1,
  // whereas 0..0 would be refused by addInterval.
  lo = low - 1;
  hi = high + 1;
  return true;
}

int infoBoxRowCount(uint32_t flags, int activeInputChannels) {
  if (isMasterGain(flags)) return 1;
  // The frequency row is counted here, together with the channels row. With both and all four
  // optional rows the count is 6, which makes a box 13 x 6 + 25 = 103 high.
  int rows = activeInputChannels == 2 ? 2 : 1;
  for (uint32_t bit : {kFilterUsesGain, kFilterUsesQ, kFilterUsesBandwidth, kFilterUsesStack})
    if (flags & bit) ++rows;
  return rows;
}

float infoBoxHeight(uint32_t flags, int activeInputChannels) {
  return kRowPitch * static_cast<float>(infoBoxRowCount(flags, activeInputChannels)) + 25;
}

CRect placeInfoBox(const brInfoBoxPlacement& in, float h) {
  const CRect& plot = in.plot;
  const float hx = roundToPixel(in.handleX);
  const float margin = (in.flags & kFilterUsesQ) ? 16.0f : 4.0f;  // the Q ring is drawn
  const float y0 = in.zeroY;
  const float handle = in.handleY - y0;
  // The box needs 4 pixels of air on both its upper and lower side, the same 4 that are taken off
  // or added when the edges are computed below.
  const float space = h + 8;

  // The fallback when no candidate fits. In a plot from 0 to 400 its centre lies at about 153, a
  // little above the middle.
  float x = (plot.left + plot.right - kInfoBoxWidth) / 2;
  float y = 0.618034f * plot.top + 0.381966f * plot.bottom - h / 2;
  CRect best(x, y, x + kInfoBoxWidth, y + h);
  float bestDistance = kNoPlacement;

  const float candidates[3] = {hx - kInfoBoxWidth / 2, hx - kInfoBoxWidth - margin - 4, hx + margin + 4};
  for (int c = 0; c < 3; ++c) {
    const float left = candidates[c];
    const float xa = left - plot.left, xb = left + kInfoBoxWidth - plot.left;
    IntervalSet occupied;
    float lo, hi;
    if (curveExtent(in.ownCurve, xa, xb, plot.width(), lo, hi)) occupied.addInterval(lo, hi);
    for (int s = 0; s < in.sumCount && s < 2; ++s)
      if (curveExtent(in.sums[s], xa, xb, plot.width(), lo, hi)) occupied.addInterval(lo, hi);
    // The centred box shares its columns with the handle, so the handle counts as an obstacle
    // there. The side boxes already clear it horizontally by margin + 4, and for them it is added
    // only with the bandwidth flag.
    if (c == 0 || (in.flags & kFilterUsesBandwidth)) occupied.addInterval(handle - margin, handle + margin);

    // The search begins half a box height beyond the handle, so a box at the side may stand level
    // with it instead of wholly above or below. With nothing occupied, the start value itself
    // comes back and the box is roughly centred on the handle.
    float aboveBottom = y0 + occupied.gapAbove(space, handle + h / 2) - 4;
    float belowTop = y0 + occupied.gapBelow(space, handle - h / 2) + 4;
    const CRect placements[2] = {CRect(left, aboveBottom - h, left + kInfoBoxWidth, aboveBottom),
                                 CRect(left, belowTop, left + kInfoBoxWidth, belowTop + h)};
    const float distances[2] = {std::fabs(in.handleY - aboveBottom), std::fabs(belowTop - in.handleY)};
    for (int p = 0; p < 2; ++p) {
      const CRect& r = placements[p];
      float distance = distances[p];
      // A box that crosses an edge of the plot is not skipped, but the penalty keeps it from
      // replacing the fallback.
      if (r.left < plot.left || r.right > plot.right || r.top < plot.top || r.bottom > plot.bottom)
        distance += kNoPlacement;
      if (distance < bestDistance) {
        bestDistance = distance;
        best = r;
        // A centred box held off by the handle alone stands at this distance, 4 + 4 = 8, or 16 + 4
        // = 20 with the Q flag. Nothing later needs to be tried, which gives the order of the
        // candidates its weight.
        if (distance <= margin + 4) return roundRect(best);
      }
    }
  }
  return roundRect(best);
}

CRect placeInfoBox(brOverlayHost& host, const brInfoBoxBand& band, float height) {
  brFreqDisplay& plot = host.overlayPlot();
  brInfoBoxPlacement in;
  in.plot = plot.getViewSize();
  // gainToY counts from the top of the plot, while the handle and the box are in frame
  // coordinates, hence the added top.
  in.zeroY = in.plot.top + plot.gainToY(0);
  in.handleX = band.handleX;
  in.handleY = band.handleY;
  in.flags = band.flags;
  in.ownCurve = band.curve;
  // The count is held to the two entries of `in.sums`, whatever the host returns.
  in.sumCount = std::clamp(host.getSummedCurves(in.sums), 0, 2);
  return placeInfoBox(in, height);
}

void drawToggleButton(CDrawContext* context, const CRect& box, const char* text, bool on) {
  CRect whole(std::floor(box.left), std::floor(box.top), std::floor(box.right), std::floor(box.bottom));
  drawTextButton(context, text, on, inkColour, accentColour, whole);
}

void drawValueRow(CDrawContext* context, const CRect& row, const char* label, const std::string& value, int32_t kind,
                  bool highlighted, std::vector<InfoRegion>& regions) {
  context->setFont(kNormalFontSmall, 0.0f, highlighted ? kBoldFace : kNormalFace);
  context->setFontColor(inkColour);
  drawTextInRect(context, label, CRect(row.left, row.top, row.left + kLabelWidth, row.bottom), kRightText);
  CRect valueBox(row.left + kValueStart, row.top, row.right, row.bottom);
  drawTextInRect(context, value.c_str(), valueBox, kLeftText);
  // The whole row takes the press, label included, while the edit box covers just the value part.
  regions.push_back(InfoRegion{row, kind, valueBox, true, value});
}

namespace {

// "Channels:" or "Stack:" before a row of toggles.
void drawRowLabel(CDrawContext* context, float x, float y, const char* label) {
  context->setFont(kNormalFontSmall, 0.0f, kNormalFace);
  context->setFontColor(inkColour);
  drawTextInRect(context, label, CRect(x, y, x + kLabelWidth, y + kRowHeight), kRightText);
}

void addButtonRegion(std::vector<InfoRegion>& regions, const CRect& box, int32_t kind) {
  regions.push_back(InfoRegion{box, kind, CRect(), false, std::string()});
}

}  // namespace

void drawInfoBox(CDrawContext* context, brOverlayHost& host, const brInfoBoxBand& band, CRect& infoBox,
                 std::vector<InfoRegion>& regions) {
  if (!context) return;
  const uint32_t flags = band.flags;
  const bool master = isMasterGain(flags);
  const int channels = host.getActiveInputChannels();
  const float h = infoBoxHeight(flags, channels);
  // A rectangle with left beyond right marks an empty cache and forces a placement even while the
  // box is held. Holding keeps the box still while its handle moves during a drag.
  if (!band.holdInfoBox || infoBox.left > infoBox.right) infoBox = placeInfoBox(host, band, h);
  const float X1 = infoBox.left, Y1 = infoBox.top, X2 = infoBox.right, Y2 = infoBox.bottom;
  auto param = [&](int k) { return bandParamIndex(band.band, k); };
  auto touched = [&](int k) { return band.touchedParams && band.touchedParams->count(param(k)) > 0; };

  regions.clear();
  // Must be the first region: the search runs from the end of the list, so the panel takes just
  // the presses that no later part claims.
  regions.push_back(InfoRegion{infoBox, kInfoRegionBox, CRect(), false, std::string()});

  context->setDrawMode(kAntiAliasing);
  context->setFillColor(panelColour);
  context->setFrameColor(inkColour);
  context->setLineWidth(1.5f);
  drawRoundRect(context, infoBox, 2.0f, kDrawFilledAndStroked);
  // The bottom strip leaves its buttons 12 pixels between their outlines, so
  // that the descenders of "bypass" clear the border.
  context->drawLine(CPoint(X1, Y2 - 18.5f), CPoint(X2, Y2 - 18.5f));

  context->setFont(kNormalFontSmall, 0.0f, kNormalFace);
  context->setFontColor(inkColour);
  const std::string typeName = host.getBandTypeName(band.band);
  // The name's region spans the whole strip. Bypass and delete are appended after it and so win
  // over their own parts of it.
  const CRect nameBox(X1 + 2, Y2 - 17, X2 - 2, Y2 - 2);
  drawTextInRect(context, typeName.c_str(), nameBox, kLeftText);
  addButtonRegion(regions, nameBox, kInfoRegionTypeName);

  if (!master) {
    // The type name opens a menu: a small triangle pointing down follows it.
    float u = X1 + 3 + context->getStringWidth(typeName.c_str());
    const CPoint marker[3] = {CPoint(u, Y2 - 10.598f), CPoint(u + 6, Y2 - 10.598f), CPoint(u + 3, Y2 - 5.402f)};
    context->setFillColor(inkColour);
    context->drawPolygon(marker, 3, kDrawFilled);
    const CRect bypassBox(X2 - 41, Y2 - 17, X2 - 3, Y2 - 2), deleteBox(X2 - 79, Y2 - 17, X2 - 43, Y2 - 2);
    drawToggleButton(context, bypassBox, "bypass", host.getParameter(param(kBandBypass)) > 0);
    addButtonRegion(regions, bypassBox, kInfoRegionBypass);
    drawToggleButton(context, deleteBox, "delete", false);
    addButtonRegion(regions, deleteBox, kInfoRegionDelete);
  }

  const float x = X1 + 3;
  float y = Y1;
  // Each call draws at the current `y` and then moves it on, so the order of the calls below is
  // the order of the rows on screen.
  auto row = [&](const char* label, const std::string& text, int32_t kind, int k) {
    drawValueRow(context, CRect(x, y, X2 - 3, y + kRowHeight), label, text, kind, touched(k), regions);
    y += kRowPitch;
  };
  auto plain = [&](int k) { return static_cast<double>(host.getParameterPlain(param(k))); };
  if (!master) {
    // The listen toggle stands at the end of the frequency row, over the
    // row's own region.
    const CRect listenBox(X2 - 41, y, X2 - 3, y + kRowHeight);
    row("Freq:", host.formatNumber(5, plain(kBandFrequency), " Hz", false), kInfoRegionFrequency, kBandFrequency);
    // Drawn and registered after the row, since the row's region runs to the right edge and would
    // otherwise take the press.
    drawToggleButton(context, listenBox, "listen", host.getListenBand() == band.band);
    addButtonRegion(regions, listenBox, kInfoRegionListen);
  }
  if (flags & kFilterUsesGain)
    row("Gain:", host.formatNumber(4, plain(kBandGain), " dB", true), kInfoRegionGain, kBandGain);
  if (flags & kFilterUsesQ) row("Q:", host.formatNumber(4, plain(kBandQ), nullptr, false), kInfoRegionQ, kBandQ);
  if (flags & kFilterUsesBandwidth)
    row("Width:", host.formatNumber(4, plain(kBandBandwidth), " 8va", false), kInfoRegionWidth, kBandBandwidth);
  y += 1;

  if (!master && channels == 2) {
    const bool midSide = brTruncate(host.getParameterPlain(kParamStereoMode)) == kStereoMidSide;
    const bool on1 = host.getParameter(param(kBandOnCh1)) > 0, on2 = host.getParameter(param(kBandOnCh2)) > 0;
    const char* names[3] = {midSide ? "M&S" : "L&R", midSide ? "M" : "L", midSide ? "S" : "R"};
    const CRect boxes[3] = {CRect(x + 64, y, x + 86, y + kRowHeight), CRect(x + 88, y, x + 104, y + kRowHeight),
                            CRect(x + 106, y, x + 122, y + kRowHeight)};
    // At most one of the three is lit: both channels, the first alone or the second alone. With
    // both off, none is.
    const bool on[3] = {on1 && on2, on1 && !on2, on2 && !on1};
    drawRowLabel(context, x, y, "Channels:");
    for (int i = 0; i < 3; ++i) {
      drawToggleButton(context, boxes[i], names[i], on[i]);
      // Relies on the three channel kinds being consecutive in the enum, in the order of `names`;
      // the stack buttons below count on from kInfoRegionStack1 in the same way.
      addButtonRegion(regions, boxes[i], kInfoRegionBothChannels + i);
    }
    y += 14;
  }

  if (flags & kFilterUsesStack) {
    static const char* const names[4] = {"1x", "2x", "3x", "4x"};
    // Rounds to the nearest choice, so a plain value of 1.9999 gives 2 and lights "3x" instead of
    // falling back to "2x".
    const int choice = brTruncate(std::floor(plain(kBandStack) + 0.5));
    drawRowLabel(context, x, y, "Stack:");
    for (int k = 0; k < 4; ++k) {
      const float left = x + 64 + 18 * static_cast<float>(k);
      const CRect box(left, y, left + 16, y + kRowHeight);
      drawToggleButton(context, box, names[k], choice == k);
      addButtonRegion(regions, box, kInfoRegionStack1 + k);
    }
  }
}
