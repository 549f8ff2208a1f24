/*
 * Paints the equaliser plot: background grid, spectra, band curves, their sum, handles and
 * overlays. A draw first matches the band views to the effect's filter count, then brings stale
 * curves up to date, and lays the parts over each other from back to front. What seldom changes is
 * kept in two pictures, the background and the plain layer above it, each with a key that tells
 * when it must be painted again. Setters and the idle call only raise versions or dirty marks; the
 * next draw acts on them. The band list is changed and drawn under one mutex.
 */
#include "ui/display/brEQDisplay.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>

#include "dsp/brFilter.h"
#include "engine/brEffectInterface.h"
#include "os/brNumeric.h"
#include "toolkit/CDrawContext.h"
#include "toolkit/CFrame.h"
#include "toolkit/guiClock.h"
#include "ui/display/brDrawing.h"

namespace {

constexpr float kColumnStep = 0.97f;                   // one curve column every 0.97 pixel
constexpr float kColumnsPerPixel = 1.0309278f;         // 1 / 0.97
constexpr float kSpectrumPointsPerPixel = 0.9345794f;  // one spectrum point per 1.07 pixel
constexpr float kHandleRadius = 4.0f;
constexpr float kDraggedHandleRadius = 5.0f;
constexpr float kQRingRadius = 12.0f;
// A response offset beyond this many pixels lands outside any plot anyway;
// the limit keeps sums of infinite responses finite.
constexpr float kOffsetLimit = 1.0e6f;
// How far (vertically, in pixels) a dropped column may lie from the outline
// that is stroked instead: far below what anti-aliasing can show, while a
// gentle curve keeps a few dozen of its ~730 columns.
constexpr float kOutlineTolerance = 1.0f / 32.0f;

constexpr const char* kHintText = "Click anywhere to create a filter.\nShift-click and drag to zoom.";

// Leaves the context's line width at 1, so a caller that strokes something afterwards has to set
// its own width again.
void drawCircle(CDrawContext* context, float cx, float cy, float r, bool filled) {
  context->setLineWidth(1);
  context->drawEllipse(CRect(cx - r, cy - r, cx + r, cy + r), filled ? kDrawFilled : kDrawStroked);
}

// Limits v to lo..hi; a value that is not a number goes to lo. Reports
// whether it moved.
float clampReporting(float v, float lo, float hi, bool& moved) {
  // Written as a negated comparison because each comparison with NaN is false; `v < lo` would let
  // NaN through.
  if (!(v >= lo)) {
    moved = true;
    return lo;
  }
  if (!(v <= hi)) {
    moved = true;
    return hi;
  }
  return v;
}

int viewCountFrom(float plain) { return std::clamp(brTruncate(plain), 0, kNumBands); }

// Compares the bit patterns, so a NaN equals the same NaN. With == a band whose probe is NaN would
// count as changed at every draw.
bool sameBits(float a, float b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// Copies into `out` the points of `in` (x increasing) that an outline within
// `tolerance` of every point needs: from each kept point the line runs to
// the farthest point for which all those skipped lie inside the tolerance,
// tracked as the cone of slopes still allowed. Returns the count.
int simplifyColumns(const CPoint* in, int n, float tolerance, CPoint* out) {
  // `out` needs room for n points, since a jagged curve may keep them all.
  if (n <= 2) {
    std::copy(in, in + n, out);
    return n;
  }
  int kept = 0;
  out[kept++] = in[0];
  int anchor = 0;
  float low = -INFINITY, high = INFINITY;
  for (int j = 1; j < n; ++j) {
    float dx = in[j].x - in[anchor].x;
    const float slope = (in[j].y - in[anchor].y) / dx;
    // Example with tolerance 1/32 and the anchor at (0, 0): the point (1, 0) allows slopes of
    // -0.031 to 0.031, and (2, 0.05) narrows them to 0.009 to 0.031. The point (3, 0) has slope 0,
    // which is outside, so (2, 0.05) is kept and becomes the new anchor.
    if (!(slope >= low && slope <= high)) {
      anchor = j - 1;
      out[kept++] = in[anchor];
      dx = in[j].x - in[anchor].x;
      // The cone opens fully again, and the lines below narrow it around point j as seen from the
      // new anchor. As x increases from point to point, dx is never zero.
      low = -INFINITY;
      high = INFINITY;
    }
    low = std::max(low, (in[j].y - tolerance - in[anchor].y) / dx);
    high = std::min(high, (in[j].y + tolerance - in[anchor].y) / dx);
  }
  // The anchor is at most point n - 2, so the last point is not written twice.
  out[kept++] = in[n - 1];
  return kept;
}

}  // namespace

brBandView::brBandView(brEQDisplay* owner, int band) : owner(owner), band(band) {}

brBandView::~brBandView() { endTrackedEdits(); }

brEQDisplay::brEQDisplay(const CRect& size, CControlListener* listener, brDisplayOwner* owner,
                         brEffectInterface* effect)
    : brFreqDisplay(size, listener), owner(owner), effect(effect) {
  filterListLock.setName("FilterListMutex");
  popup = new brTypeMenu(this);
}

brEQDisplay::~brEQDisplay() {
  // The views go first, while the menu and the display's members still exist, because a view's
  // destructor still ends its tracked edits.
  for (brBandView* view : views) delete view;
  views.clear();
  delete popup;
  popup = nullptr;
}

brBandView* brEQDisplay::getBandView(int index) const {
  if (index < 0 || index >= getBandViewCount()) return nullptr;
  return views[static_cast<size_t>(index)];
}

bool brEQDisplay::isTypeOf(const char* type) const {
  // Not a brFreqDisplay by name: callers that look for the plain plot mean that one.
  return (type && std::strcmp(type, "brEQDisplay") == 0) || CControl::isTypeOf(type);
}

void brEQDisplay::setRanges(float& newFreqMin, float& newFreqMax, float& newLevelMin, float& newLevelMax,
                            float& newGainMin, float& newGainMax) {
  brFreqDisplay::setRanges(newFreqMin, newFreqMax, newLevelMin, newLevelMax, newGainMin, newGainMax);
  // The curves are stored as pixel offsets for the ranges they were computed with, so none of them
  // fits the new ranges.
  invalidateAllCurves();
}

// Returns false when the band has no view, as before the first draw. No change is lost then,
// because rebuildViews marks every new view's curve dirty.
bool brEQDisplay::invalidateBand(int band) {
  brBandView* view = getBandView(band);
  if (!view) return false;
  view->curveDirty = true;
  setDirty();
  return true;
}

void brEQDisplay::invalidateAllCurves() {
  for (brBandView* view : views) view->curveDirty = true;
  // Also without band views: the spectra and the flat sum change with the view.
  setDirty();
}

void brEQDisplay::setAnalyserShown(int32_t shown) {
  analyserShown = shown;
  // The version is part of the plain layer's key, so while spectra are drawn the next draw has to
  // paint that layer again.
  ++spectraVersion;
  setDirty();
}

void brEQDisplay::forgetLayers() {
  backgroundLayer.forget();
  plainLayer.forget();
  for (brBandView* view : views) view->curveDirty = true;
  setDirty();
}

void brEQDisplay::setCaching(bool on) {
  // What is kept stays: turned on again, the display carries on from it.
  caching = on;
  setDirty();
}

void brEQDisplay::onIdle() {
  brFreqDisplay::onIdle();
  if (isNoticeShown() && guiClock::nowMs() - noticeShownAt >= kNoticeMs) {
    noticeText.clear();
    setDirty();
  }
  CPoint where;
  // The hover state is also refreshed from here, so it follows the pointer even when no mouse
  // event arrives.
  if (frame && frame->getCurrentMouseLocation(where) && size.pointInside(where)) hoverAt(where);
  brEffectInterface* eq = getEffect();
  if (eq && eq->getParameter(kParamNewSpectrum) != 0.0f) {
    // The parameter serves as a flag for new analyser data. It is cleared before the redraw is
    // requested, so if it is raised again in between, the next idle call sees it.
    eq->setParameter(kParamNewSpectrum, 0.0f);
    if (analyserShown != 0) {
      ++spectraVersion;
      setDirty();
    }
  }
}

// Replaces all views instead of adding or removing single ones, so selection, hover and info box
// state do not survive a change of the count. Pointers to views held across this call become
// invalid.
void brEQDisplay::rebuildViews(int count) {
  // The views are being walked further up this thread's stack.
  if (viewsInUse > 0) return;
  {
    // Gestures on the views that go end first, outside the lock: the host
    // hears of it.
    ViewsInUse hold(*this);
    // Ending a gesture can lead the host back into this display. The hold makes a nested
    // rebuildViews return at once, so the list stays intact while this loop walks it.
    for (brBandView* view : views) view->endTrackedEdits();
  }
  {
    brMutexGuard hold(filterListLock, "updating viewer count");
    for (brBandView* view : views) delete view;
    views.clear();
    for (int band = 0; band < count; ++band) views.push_back(new brBandView(this, band));
    // Set when the next rebuild is to select the last band. It applies once, and is cleared even
    // if there turns out to be no view to select.
    if (selectNewest) {
      if (!views.empty()) {
        brBandView* newest = views.back();
        newest->selected = true;
        newest->hover = false;
        // An inverted rectangle, left 1 and right 0, so the new view starts without an info box
        // area.
        newest->infoBox = CRect(1, 0, 0, 0);
        setDirty();
      }
      selectNewest = false;
    }
  }
  // Needed for a count of zero: the empty list already matches it, and only this flag makes the
  // first draw come through here and set the hint text.
  viewsBuilt = true;
  invalidateAllCurves();
  setHintText(views.size() < 2 ? kHintText : "");
}

// Like bandBypassed, uses the effect without checking it, so it may only be called where one is
// known to exist. The drawing code meets this because draw returns early without an effect.
brEQDisplay::Channels brEQDisplay::bandChannels(int band) const {
  brEffectInterface* eq = getEffect();
  return Channels{eq->getParameter(bandParamIndex(band, kBandOnCh1)) > 0.0f,
                  eq->getParameter(bandParamIndex(band, kBandOnCh2)) > 0.0f};
}

bool brEQDisplay::bandBypassed(int band) const {
  return getEffect()->getParameter(bandParamIndex(band, kBandBypass)) > 0.0f;
}

// Parks far-off points one pixel outside the plot, so a curve that leaves it runs along beyond the
// edge instead of at its true, possibly huge, position. NaN would pass through unchanged;
// computeCurve removes it beforehand.
float brEQDisplay::clampCurveY(float y) const {
  if (y < size.top) return size.top - 1;
  if (y > size.bottom) return size.bottom + 1;
  return y;
}

void brEQDisplay::draw(CDrawContext* context) {
  brEffectInterface* eq = getEffect();
  if (!eq) return;

  const int count = viewCountFrom(eq->getParameterPlain(kParamFilterCount));
  // Comes before anything that walks the views. The count is compared at every draw, so a change
  // made by automation is picked up without a notification.
  if (!viewsBuilt || count != getBandViewCount()) rebuildViews(count);

  int viewMode = brTruncate(eq->getParameterPlain(kParamViewMode));
  const int fftPosition = brTruncate(eq->getParameterPlain(kParamFftPosition));
  const int stereoMode = brTruncate(eq->getParameterPlain(kParamStereoMode));
  // With one input channel there is nothing to tell apart, so the per-channel views fall back to
  // the plain sum.
  if (eq->getActiveInputChannels() == 1) viewMode = 0;

  // Host automation may store any range; an empty or inverted one has no
  // mapping, so only the background is drawn until it is sane again.
  const bool rangesUsable = freqMin > 0 && freqMax > freqMin && std::isfinite(octaveSpan) && levelMax > levelMin &&
                            gainMax > gainMin && std::isfinite(gainMax - gainMin) && std::isfinite(levelMax - levelMin);
  if (!rangesUsable) {
    brFreqDisplay::draw(context);
    setDirty(false);
    return;
  }

  // A fading or rescaling grid changes with every draw: no pictures then.
  const bool layered = caching && !rangeDragging && fadeStart == 0 &&
                       CDrawLayer::isKeepable(size, context->getScale()) && backdropColour().alpha == 255;
  bool plainDrawn = false;
  if (layered) {
    {
      brMutexGuard hold(filterListLock, "draw filters");
      // The curves have to be current before the key is put together, since computeCurve may raise
      // the curve versions the key contains.
      prepareCurves();
      plainNow.background = backgroundVersion;
      // Zero while the spectra are off, so new analyser data does not cause a repaint of a picture
      // that does not show it.
      plainNow.spectra = fftPosition != 0 ? spectraVersion : 0;
      plainNow.viewMode = viewMode;
      plainNow.stereoMode = stereoMode;
      plainNow.fftPosition = fftPosition;
      plainNow.curves.clear();
      // Selected and hovered bands are left out because they are drawn live on top. A band
      // entering or leaving that state changes this list and so repaints the layer.
      for (brBandView* view : views)
        if (!view->selected && !view->hover)
          plainNow.curves.push_back(PlainCurve{view->band, view->curveVersion, curveColour(*view)});
    }
    // The background picture is checked first: a new one changes the key.
    const BackgroundKey background = backgroundKeyNow();
    // One more than the current version is the number drawBackground will reach when it repaints
    // its picture. It cannot match the stored key, so a stale background also makes the plain
    // layer stale.
    if (!(backgroundLayer.isReadyAt(context->getScale()) && background == backgroundKey))
      plainNow.background = backgroundVersion + 1;
    if (!(plainLayer.isReadyAt(context->getScale()) && plainLayer.getArea() == size && plainNow == plainKey)) {
      if (CDrawContext* layer = plainLayer.begin(size, backdropColour(), context->getScale())) {
        drawBackground(layer);
        // Replaces the predicted version with the real one, which stays as it was if the
        // background picture could not be made.
        plainNow.background = backgroundVersion;
        layer->resetState();
        if (fftPosition != 0) drawSpectra(layer, viewMode, stereoMode);
        // Taken only now, so the analyser is read without holding the lock.
        brMutexGuard hold(filterListLock, "draw filters");
        drawPlainCurves(layer);
        // Stored only after the painting, so the key describes what the layer really holds.
        // Swapping lets the next draw reuse the old key's curve list without allocating.
        std::swap(plainKey, plainNow);
      }
    }
    if (plainLayer.isReadyAt(context->getScale())) {
      plainLayer.show(*context);
      // drawBackground sets the origin after showing its own picture, but it is not called at all
      // when the plain layer was still good.
      originX = size.left;
      originY = size.top;
      plainDrawn = true;
    }
  }
  // Reached when pictures are not in use and also when the layer could not be made ready;
  // everything is then painted straight onto the target.
  if (!plainDrawn) {
    drawBackground(context);
    context->resetState();
    if (fftPosition != 0) drawSpectra(context, viewMode, stereoMode);
  }
  context->resetState();
  {
    brMutexGuard hold(filterListLock, "draw filters");
    // With the plain layer shown, the curves were already prepared for its key.
    if (!plainDrawn) prepareCurves();
    drawBands(context, viewMode, plainDrawn);
  }
  // The overlays come last so that they cover the handles: first the menu, then the notice, then
  // the zoom rectangle.
  drawTypeMenu(context);
  drawNotice(context);
  if (zoomActive) {
    context->setDrawMode(kAntiAliasing);
    context->setFrameColor(CColor{32, 32, 32, 128});
    context->setFillColor(CColor{222, 222, 222, 128});
    context->setLineWidth(1);
    // A zoom drag may run left or up, which leaves the rectangle's corners swapped, so they are
    // put in order here.
    context->drawRect(CRect(std::min(zoomRect.left, zoomRect.right), std::min(zoomRect.top, zoomRect.bottom),
                            std::max(zoomRect.left, zoomRect.right), std::max(zoomRect.top, zoomRect.bottom)),
                      kDrawFilledAndStroked);
  }
  setDirty(false);
}

CColor brEQDisplay::backdropColour() const { return frame ? frame->getBackgroundColor() : kWhiteCColor; }

// Holds what the steady background is painted from. Anything else that painting comes to depend on
// has to be added here, or an outdated picture stays on screen.
brEQDisplay::BackgroundKey brEQDisplay::backgroundKeyNow() const {
  BackgroundKey key;
  key.size = size;
  const float ranges[6] = {freqMin, freqMax, levelMin, levelMax, gainMin, gainMax};
  std::copy(ranges, ranges + 6, key.ranges);
  key.text = textLines;
  key.grid = gridColour;
  key.label = labelColour;
  key.backdrop = backdropColour();
  return key;
}

void brEQDisplay::drawBackground(CDrawContext* context) {
  // The steady grid is a function of the key; a fading or rescaling one is not.
  const bool keep = caching && !rangeDragging && fadeStart == 0;
  if (!keep) {
    brFreqDisplay::draw(context);
    return;
  }
  BackgroundKey key = backgroundKeyNow();
  if (!(backgroundLayer.isReadyAt(context->getScale()) && key == backgroundKey)) {
    CDrawContext* layer = backgroundLayer.begin(size, key.backdrop, context->getScale());
    // No picture could be started: paint directly and leave the key and the version alone, so the
    // next draw tries again.
    if (!layer) {
      brFreqDisplay::draw(context);
      return;
    }
    brFreqDisplay::draw(layer);
    backgroundKey = std::move(key);
    // Tells the plain layer, which contains a copy of this picture, that its own is out of date.
    ++backgroundVersion;
  }
  backgroundLayer.show(*context);
  originX = size.left;
  originY = size.top;
}

void brEQDisplay::drawTypeMenu(CDrawContext* context) {
  if (popup) popup->draw(context);
}

void brEQDisplay::showNotice(const char* text, const CPoint& where) {
  // A null text becomes an empty one, which drawNotice treats as no notice. A new notice replaces
  // one still showing and starts the time afresh.
  noticeText = text ? text : "";
  noticeAt = where;
  noticeShownAt = guiClock::nowMs();
  setDirty();
}

bool brEQDisplay::allBandsInUse() {
  brEffectInterface* eq = getEffect();
  // Tests for at least the maximum, not for equality, so a stored count above the limit also reads
  // as full.
  return eq && brTruncate(eq->getParameterPlain(kParamFilterCount)) >= getMaxBandsInUse();
}

void brEQDisplay::drawNotice(CDrawContext* context) {
  if (noticeText.empty()) return;
  constexpr float kPadding = 6, kLineHeight = 16;
  context->setDrawMode(kAntiAliasing);
  context->setFont(kNormalFont);
  const float w = std::ceil(context->getStringWidth(noticeText.c_str())) + 2 * kPadding;
  const float h = kLineHeight + 2 * kPadding;
  // Above the press point, where the menu would have opened, kept inside the plot.
  float x = std::clamp(noticeAt.x - w / 2, size.left + 4, std::max(size.left + 4, size.right - 4 - w));
  float y = noticeAt.y - h - 10;
  // With a height of 28, a press at y 20 in a plot starting at 0 would put the notice at -18, so
  // it goes below the press point, to 30.
  if (y < size.top + 4) y = noticeAt.y + 10;
  y = std::clamp(y, size.top + 4, std::max(size.top + 4, size.bottom - 4 - h));
  x = std::floor(x);
  y = std::floor(y);
  context->setFillColor(CColor{255, 255, 255, 230});
  context->setFrameColor(inkColour);
  context->setLineWidth(1.5f);
  drawRoundRect(context, CRect(x, y, x + w, y + h), 3, kDrawFilledAndStroked);
  context->setFontColor(inkColour);
  drawTextInRect(context, noticeText.c_str(), CRect(x, y + kPadding, x + w, y + kPadding + kLineHeight), kCenterText);
}

// Hands over the handle position and a pointer to the curve, so both have to be current:
// drawHandle stores the position just before it calls this. The box's place and its regions are
// written back into the view.
void brEQDisplay::drawBandInfoBox(CDrawContext* context, brBandView& view) {
  brInfoBoxBand band;
  band.band = view.band;
  band.flags = view.flags;
  band.handleX = view.handleX;
  band.handleY = view.handleY;
  band.curve = brCurveOffsets{view.curve.data(), view.columnCount};
  band.holdInfoBox = view.holdInfoBox;
  band.touchedParams = &view.touchedParams;
  ::drawInfoBox(context, *this, band, view.infoBox, view.regions);
}

// ---------------------------------------------------------------- overlay host

float brEQDisplay::getParameter(int32_t index) {
  // In this group of calls a missing effect gives a neutral answer, here 0, and turns the writes
  // into nothing, so the overlays need no check of their own.
  brEffectInterface* eq = getEffect();
  return eq ? eq->getParameter(index) : 0.0f;
}

float brEQDisplay::getParameterPlain(int32_t index) {
  brEffectInterface* eq = getEffect();
  return eq ? eq->getParameterPlain(index) : 0.0f;
}

float brEQDisplay::getParameterDefault(int32_t index) {
  brEffectInterface* eq = getEffect();
  return eq ? eq->getParameterDefault(index) : 0.0f;
}

void brEQDisplay::setParameterAutomated(int32_t index, float value) {
  if (brEffectInterface* eq = getEffect()) eq->setParameterAutomated(index, value);
}

void brEQDisplay::beginEdit(int32_t index) {
  if (brEffectInterface* eq = getEffect()) eq->beginEdit(index);
}

void brEQDisplay::endEdit(int32_t index) {
  if (brEffectInterface* eq = getEffect()) eq->endEdit(index);
}

void brEQDisplay::setParameterPlainAutomated(int32_t index, float plain) {
  if (brEffectInterface* eq = getEffect()) eq->setParameterPlainAutomated(index, plain);
}

int brEQDisplay::getMaxBandsInUse() {
  brEffectInterface* eq = getEffect();
  // The count parameter's choices are 0 .. highest.
  return eq ? eq->getParameterNumChoices(kParamFilterCount) - 1 : kNumBands - 1;
}

int brEQDisplay::getActiveInputChannels() {
  brEffectInterface* eq = getEffect();
  return eq ? eq->getActiveInputChannels() : 2;
}

bool brEQDisplay::getTypeResponse(int type, std::string& name, float* values, int count) {
  brEffectInterface* eq = getEffect();
  // On failure `name` keeps what it held. The count goes in by address, but what the effect writes
  // back to it is not passed on to the caller.
  if (!eq || !eq->getTypeResponse(type, values, &count)) return false;
  const char* typeName = eq->getFilterTypeName(type);
  name = typeName ? typeName : "";
  return true;
}

bool brEQDisplay::getTypeDefaults(int type, float& bandwidth, float& q) {
  brEffectInterface* eq = getEffect();
  if (!eq || type < 0 || type >= kNumFilterTypes) return false;
  // The effect takes Q before bandwidth, the reverse of this method's own order.
  eq->getTypeDefaults(type, &q, &bandwidth);
  return true;
}

int brEQDisplay::getListenBand() {
  brEffectInterface* eq = getEffect();
  return eq ? eq->getListenBand() : -1;
}

std::string brEQDisplay::getBandTypeName(int band) {
  brEffectInterface* eq = getEffect();
  // A band beyond the live filters has no type to name yet, even if its parameters already hold
  // one.
  if (!eq || band < 0 || band >= eq->getLiveFilterCount()) return std::string();
  int type = brTruncate(eq->getParameterPlain(bandParamIndex(band, kBandType)));
  if (type < 0 || type >= kNumFilterTypes) type = 0;  // built as the master gain
  const char* name = eq->getFilterTypeName(type);
  return name ? name : "";
}

std::string brEQDisplay::formatNumber(int digits, double value, const char* suffix, bool forceSign) {
  brEffectInterface* eq = getEffect();
  return eq ? eq->formatValue(digits, value, suffix, forceSign) : std::string();
}

int brEQDisplay::getSummedCurves(brCurveOffsets curves[2]) {
  // Lends pointers into the buffers of the latest drawSums, which the next one overwrites. The
  // result is 0 when there were no bands to sum.
  for (int c = 0; c < drawnSumCount; ++c) curves[c] = brCurveOffsets{sumCurves[c].data(), drawnSumColumns};
  return drawnSumCount;
}

// ---------------------------------------------------------------- band curves

void brEQDisplay::computeCurve(brBandView& view, int liveFilters) {
  // One buffer goes through three stages in place: the frequency of each column, the gain in dB
  // there, and the pixel offset from the 0 dB line with downwards positive.
  brEffectInterface* eq = getEffect();
  const float width = size.width(), height = size.height();
  // A plot 700 wide gives floor(721.65 + 0.5) = 722 columns, the last of them at 721 * 0.97 =
  // 699.37. At least one column is made, so the last element can be read below.
  int count = static_cast<int>(std::floor(width * kColumnsPerPixel + 0.5f));
  if (count < 1) count = 1;
  float* curve = view.curve.grow(count);
  for (int i = 0; i < count; ++i) curve[i] = xToFreq(kColumnStep * static_cast<float>(i));
  view.flags = 0;
  view.live = view.band < liveFilters;
  view.probeDb = 0;
  if (view.live) {
    int fetched = count;
    eq->fetchFilterGains(view.band, curve, &fetched);
    // The gain of the last column is remembered in dB, before the conversion to pixels, as the
    // value prepareCurves compares with.
    view.probeDb = curve[count - 1];
    int type = brTruncate(eq->getParameterPlain(bandParamIndex(view.band, kBandType)));
    // The bank builds unknown types as the master gain.
    if (type < 0 || type >= kNumFilterTypes) type = 0;
    view.flags = eq->getFilterTypeFlags(type);
  } else {
    std::fill(curve, curve + count, 0.0f);  // no live filter (yet): flat
  }

  // With a height of 400 and a range of -20 to 20 dB, one dB is 10 pixels, so +6 dB becomes -60,
  // that is upwards. The caller has made sure that the range is not empty.
  const float scale = height / (gainMax - gainMin);
  for (int i = 0; i < count; ++i) {
    float offset = -(curve[i] * scale);
    // std::clamp would hand NaN on, and a single one would spoil the sum of all bands at that
    // column.
    if (std::isnan(offset)) offset = 0;
    curve[i] = std::clamp(offset, -kOffsetLimit, kOffsetLimit);
  }
  view.columnCount = count;

  // Three points follow the columns: the two ends of the 0 dB line, which turn the curve into an
  // area, and a repeat of the first point.
  CPoint* points = view.points.grow(count + 3);
  const float y0 = size.top + gainToY(0);
  for (int i = 0; i < count; ++i)
    points[i] = CPoint(size.left + kColumnStep * static_cast<float>(i), clampCurveY(y0 + curve[i]));
  points[count] = CPoint(size.right, y0);
  points[count + 1] = CPoint(size.left, y0);
  points[count + 2] = points[0];  // closes the outline when it is framed

  // The version moves only when the outline does, so a change that leaves
  // the curve as it was keeps the picture it is in.
  CPoint* outline = outlineScratch.grow(count + 3);
  // Only the columns are thinned out. The corners are added afterwards, because the simplification
  // needs x to increase and they run back to the left.
  const int kept = simplifyColumns(points, count, kOutlineTolerance, outline);
  outline[kept] = points[count];
  outline[kept + 1] = points[count + 1];
  outline[kept + 2] = outline[0];
  const size_t bytes = sizeof(CPoint) * static_cast<size_t>(kept + 3);
  // The full curve has been updated all the same; just the drawn outline and its version stay.
  // Without this test, each recomputation would repaint the plain layer.
  if (kept == view.outlineCount && std::memcmp(view.outline.data(), outline, bytes) == 0) return;
  std::memcpy(view.outline.grow(kept + 3), outline, bytes);
  view.outlineCount = kept;
  ++view.curveVersion;
}

// Brings every view's curve up to date while recomputing as few as it can. draw calls it with the
// filter list locked.
void brEQDisplay::prepareCurves() {
  brEffectInterface* eq = getEffect();
  const int liveFilters = views.empty() ? 0 : eq->getLiveFilterCount();
  const CurveRanges ranges{size, freqMin, freqMax, gainMin, gainMax};
  // Compared against the ranges of the previous call, so a resize or a range change is noticed
  // even if no setter marked the curves.
  const bool rangesChanged = !(ranges == curveRanges);
  curveRanges = ranges;
  for (brBandView* view : views) {
    // The selected and the hovered band are the ones being changed: always
    // afresh, also before the notification of the change has arrived.
    bool stale = !caching || rangesChanged || view->curveDirty || view->columnCount == 0 ||
                 view->live != (view->band < liveFilters) || view->selected || view->hover;
    // A filter can change without its view being marked. Asking for the gain at the last column
    // alone and comparing it bit by bit finds such a change for the price of one column instead of
    // several hundred.
    if (!stale && view->live) {
      float probe = xToFreq(kColumnStep * static_cast<float>(view->columnCount - 1));
      int one = 1;
      eq->fetchFilterGains(view->band, &probe, &one);
      stale = !sameBits(probe, view->probeDb);
    }
    if (stale) computeCurve(*view, liveFilters);
    view->curveDirty = false;
  }
}

// The colour also goes into the plain layer's key, so switching a band's bypass or channels
// repaints the layer although the outline stays the same. Transparent means that no curve is
// drawn, as for the master gain.
CColor brEQDisplay::curveColour(const brBandView& view) {
  if (view.flags & kFilterMasterGain) return kTransparentCColor;
  brEffectInterface* eq = getEffect();
  Channels on = bandChannels(view.band);
  CColor colour = kTransparentCColor;
  if ((on.first && on.second) || eq->getActiveInputChannels() == 1)
    colour = bandCurveColour;
  else if (on.first)
    colour = bandCh1Colour;
  else if (on.second)
    colour = bandCh2Colour;
  if (colour.alpha == 0) return kTransparentCColor;  // on neither channel: nothing to see
  // The two reductions multiply: a colour with alpha 160 goes to 80 when bypassed and to 40 when
  // hovered as well.
  if (bandBypassed(view.band)) colour = colorWithAlphaScaled(colour, 0.5f);
  if (view.hover) colour = colorWithAlphaScaled(colour, 0.5f);
  return colour;
}

void brEQDisplay::drawBandCurve(CDrawContext* context, brBandView& view) {
  const CColor colour = curveColour(view);
  if (colour.alpha == 0) return;
  context->setDrawMode(kAntiAliasing);
  context->setFillColor(colour);
  context->setFrameColor(colour);
  const int n = view.outlineCount;
  // The fill takes the curve and the two baseline corners and closes by itself; the stroke below
  // takes one point more, the repeat of the first, to close its outline.
  if (view.selected || view.hover) context->drawPolygon(view.outline.data(), n + 2, kDrawFilled);
  context->setLineWidth(view.selected ? 2.0f : 1.0f);
  context->drawPolygon(view.outline.data(), n + 3, kDrawStroked);
}

void brEQDisplay::drawPlainCurves(CDrawContext* context) {
  // The condition has to match the one draw uses for the layer's key, or the picture would show
  // bands the key does not know of.
  for (brBandView* view : views)
    if (!view->selected && !view->hover) drawBandCurve(context, *view);
}

void brEQDisplay::drawBands(CDrawContext* context, int viewMode, bool plainDrawn) {
  // Index 0 stands in when no band is selected, so band 0 is then treated as the selected one. A
  // band that is both selected and hovered counts only as selected.
  int selectedIndex = 0, hoverIndex = -1;
  for (size_t i = 0; i < views.size(); ++i) {
    const brBandView& view = *views[i];
    if (view.selected) selectedIndex = static_cast<int>(i);
    if (view.hover && !view.selected) hoverIndex = static_cast<int>(i);
  }
  if (!plainDrawn) drawPlainCurves(context);

  // Band 0 is shown through the sum instead of a curve of its own. With nothing selected and band
  // 0 hovered, this call only strokes the sum, and the call after the band curves fills it, on top
  // of them.
  drawSums(context, viewMode, selectedIndex == 0 && hoverIndex != 0);
  if (views.empty()) return;
  if (selectedIndex >= 1) drawBandCurve(context, *views[static_cast<size_t>(selectedIndex)]);
  if (hoverIndex >= 1) drawBandCurve(context, *views[static_cast<size_t>(hoverIndex)]);
  if (hoverIndex == 0) drawSums(context, viewMode, true);

  // The handle of the selected band is drawn last, so it and its info box lie over the others.
  // That box can read the summed curves, so drawSums has to come before the handles.
  for (size_t i = 0; i < views.size(); ++i)
    if (static_cast<int>(i) != selectedIndex) drawHandle(context, *views[i]);
  drawHandle(context, *views[static_cast<size_t>(selectedIndex)]);
}

// ---------------------------------------------------------------- summed curves

void brEQDisplay::drawSums(CDrawContext* context, int viewMode, bool filled) {
  brEffectInterface* eq = getEffect();
  const bool masterHovered = !views.empty() && views[0]->hover;
  const float alpha = masterHovered ? 0.5f : 1.0f;
  const float y0 = size.top + gainToY(0);
  context->setDrawMode(kAntiAliasing);
  context->setLineWidth(2);

  // Reset before the early return, so getSummedCurves does not report curves from an earlier draw
  // once the bands are gone.
  drawnSumCount = 0;
  if (views.empty()) {
    context->setFrameColor(colorWithAlphaScaled(sumColour, alpha));
    // Without bands the response is flat, and a line at 0 dB stands for it.
    context->drawLine(CPoint(size.left, y0), CPoint(size.right, y0));
    return;
  }

  const int n = views[0]->columnCount;
  const int curves = viewMode == 1 ? 2 : 1;
  float* sums[2];
  for (int c = 0; c < curves; ++c) {
    sums[c] = sumCurves[c].grow(n);
    std::fill(sums[c], sums[c] + n, 0.0f);
  }
  drawnSumCount = curves;
  drawnSumColumns = n;
  const bool mono = eq->getActiveInputChannels() == 1;
  for (brBandView* view : views) {
    if (bandBypassed(view->band)) continue;
    Channels on = bandChannels(view->band);
    const float* offsets = view->curve.data();
    const int columns = std::min(n, view->columnCount);
    auto add = [&](float* sum, float weight) {
      if (weight == 0) return;
      // The plot is linear in dB, so adding pixel offsets adds the gains in dB.
      for (int i = 0; i < columns; ++i) sum[i] += weight * offsets[i];
    };
    switch (viewMode) {
      case 1:
        // View mode 1 keeps one sum per channel, modes 2 and 3 show a single channel, and the
        // others show the mean of both.
        add(sums[0], on.first ? 1.0f : 0.0f);
        add(sums[1], on.second ? 1.0f : 0.0f);
        break;
      case 2:
        add(sums[0], on.first ? 1.0f : 0.0f);
        break;
      case 3:
        add(sums[0], on.second ? 1.0f : 0.0f);
        break;
      default:
        // A band that lifts the curve by 60 pixels adds all 60 when it is on both channels, but 30
        // when it is on one. With mono input it counts in full whatever its channel switches say.
        add(sums[0], mono ? 1.0f : 0.5f * on.first + 0.5f * on.second);
        break;
    }
  }

  CColor colours[2];
  switch (viewMode) {
    case 1:
      colours[0] = sumCh1Colour;
      colours[1] = sumCh2Colour;
      break;
    case 2:
      colours[0] = sumCh1Colour;
      break;
    case 3:
      colours[0] = sumCh2Colour;
      break;
    default:
      colours[0] = sumColour;
      break;
  }

  // Filled before the loop strokes the two curves, so both lines stay visible on top of the areas.
  if (viewMode == 1 && filled) drawTwoChannelSumFill(context, sums[0], sums[1], n);
  context->setLineWidth(2);
  for (int c = 0; c < curves; ++c) {
    CPoint* points = sumPoints[c].grow(n + 3);
    for (int i = 0; i < n; ++i)
      points[i] = CPoint(size.left + kColumnStep * static_cast<float>(i), clampCurveY(y0 + sums[c][i]));
    points[n] = CPoint(size.right, y0);
    points[n + 1] = CPoint(size.left, y0);
    // Drawn through the kept columns only, like the band curves.
    CPoint* outline = outlineScratch.grow(n + 2);
    // The scratch buffer is shared with computeCurve, so its contents are good only until the next
    // use.
    const int kept = simplifyColumns(points, n, kOutlineTolerance, outline);
    outline[kept] = points[n];
    outline[kept + 1] = points[n + 1];
    CColor colour = colorWithAlphaScaled(colours[c], alpha);
    context->setFrameColor(colour);
    context->setFillColor(colour);
    if (filled && viewMode != 1) context->drawPolygon(outline, kept + 2, kDrawFilled);
    // Strokes the kept columns without the baseline corners; otherwise a line would also be drawn
    // along 0 dB.
    context->drawPolygon(outline, kept, kDrawStroked);
  }
}

// Per column, two segments away from the 0 dB line: the part both channels
// share in the sum colour and the rest in the colour of the channel further
// out; with opposite signs, each channel from 0 dB to its own curve.
void brEQDisplay::drawTwoChannelSumFill(CDrawContext* context, const float* first, const float* second, int n) {
  if (n < 1) return;
  const bool masterHovered = !views.empty() && views[0]->hover;
  const float alpha = masterHovered ? 0.5f : 1.0f;
  const CColor palette[3] = {colorWithAlphaScaled(sumColour, alpha), colorWithAlphaScaled(sumCh1Colour, alpha),
                             colorWithAlphaScaled(sumCh2Colour, alpha)};
  struct Segment {
    float inner, outer;
    int colour;  // index into palette
  };
  // With offsets -30 and -50, both channels share 0 to -30 in the sum colour, and -30 to -50 takes
  // channel 2's colour. With -30 and 20, channel 1 fills 0 to -30 and channel 2 fills 0 to 20.
  auto segmentsOf = [&](int i, Segment out[2]) {
    const float t = first[i], u = second[i];
    const bool secondFurther = std::fabs(u) >= std::fabs(t);  // a tie counts as channel 2
    if ((t < 0 && u < 0) || (t >= 0 && u >= 0)) {
      const float nearer = secondFurther ? t : u, further = secondFurther ? u : t;
      out[0] = Segment{0, nearer, 0};
      out[1] = Segment{nearer, further, secondFurther ? 2 : 1};
    } else {
      out[0] = Segment{0, t, 1};
      out[1] = Segment{0, u, 2};
    }
  };

  const float y0 = size.top + gainToY(0);
  context->setDrawMode(kAntiAliasing);
  // Each slot is drawn separately, as runs of neighbouring columns with the same colour, so that a
  // run needs one polygon and not one for each column.
  for (int slot = 0; slot < 2; ++slot) {
    int start = 0;
    while (start < n) {
      Segment s[2];
      segmentsOf(start, s);
      const int colour = s[slot].colour;
      int end = start + 1;  // one past the run
      while (end < n) {
        Segment next[2];
        segmentsOf(end, next);
        if (next[slot].colour != colour) break;
        ++end;
      }
      // The run takes the first column of the next one too, so that runs meet.
      const int last = std::min(end, n - 1);
      // The polygon follows the outer edge to the right and the inner edge back. For a run over
      // columns 0 to 4 of 10 it spans 0 to 5, and the next run starts at 5 again.
      polygon.clear();
      for (int i = start; i <= last; ++i) {
        Segment c[2];
        segmentsOf(i, c);
        polygon.emplace_back(size.left + kColumnStep * static_cast<float>(i), clampCurveY(y0 + c[slot].outer));
      }
      for (int i = last; i >= start; --i) {
        Segment c[2];
        segmentsOf(i, c);
        polygon.emplace_back(size.left + kColumnStep * static_cast<float>(i), clampCurveY(y0 + c[slot].inner));
      }
      context->setFillColor(palette[colour]);
      context->drawPolygon(polygon, kDrawFilled);
      start = end;
    }
  }
}

// ---------------------------------------------------------------- handles

void brEQDisplay::drawHandle(CDrawContext* context, brBandView& view) {
  // Besides drawing, this records where the handles ended up and whether they had to be moved, for
  // the info box and later use. It relies on the type flags that computeCurve stored.
  brEffectInterface* eq = getEffect();
  const int band = view.band;
  const uint32_t flags = view.flags;
  float x = size.left + freqToX(eq->getParameterPlain(bandParamIndex(band, kBandFrequency)));
  float y =
      size.top + gainToY((flags & kFilterUsesGain) ? eq->getParameterPlain(bandParamIndex(band, kBandGain)) : 0.0f);
  // The master gain has no frequency to stand at, so its handle sits near the right edge.
  if (flags & kFilterMasterGain) x = size.right - 5;
  // One flag serves both axes: if either coordinate had to be limited, the handle is drawn hollow,
  // showing that its true place is outside the plot.
  bool clamped = false;
  y = clampReporting(y, size.top + 1, size.bottom - 1, clamped);
  x = clampReporting(x, size.left + 1, size.right - 1, clamped);
  view.handleX = x;
  view.handleY = y;
  view.handleClamped = clamped;

  context->setDrawMode(kAntiAliasing);
  context->setFrameColor(inkColour);
  context->setFillColor(inkColour);
  context->setLineWidth(0.75f);
  // Puts the guide lines on pixel centres so that they stay sharp: a handle at (100.3, 50.2) gives
  // guides at x 100.5 and y 49.5.
  const CPoint guide(std::floor(x + 0.5f) + 0.5f, std::floor(y + 0.5f) - 0.5f);
  if (flags & kFilterExtendsLow) context->drawLine(guide, CPoint(size.left, guide.y));
  if (flags & kFilterExtendsHigh) context->drawLine(guide, CPoint(size.right, guide.y));
  if (flags & 0x40000) context->drawLine(guide, CPoint(guide.x, size.top));
  if (flags & 0x80000) context->drawLine(guide, CPoint(guide.x, size.bottom));

  if (view.selected) {
    if (flags & kFilterUsesBandwidth) {
      const float w = octavesToWidth(eq->getParameterPlain(bandParamIndex(band, kBandBandwidth)));
      // Measured from the limited x, so the pair stays centred on the handle as drawn: 80 pixels
      // at x 200 give edges at 160 and 240.
      const float xl = x - w / 2, xr = xl + w;
      context->setFillColor(bandwidthShadeColour);
      context->fillRect(CRect(xl - 0.5f, size.top - 1, xr + 0.5f, size.bottom));
      context->setFrameColor(inkColour);
      context->setFillColor(inkColour);
      context->setLineWidth(0.75f);
      context->drawLine(CPoint(xl, size.top), CPoint(xl, size.bottom));
      context->drawLine(CPoint(xr, size.top), CPoint(xr, size.bottom));
      view.bwLeftX = xl;
      view.bwRightX = xr;
      view.bwLeftY = view.bwRightY = y;
      view.bwLeftClamped = view.bwRightClamped = clamped;
      // A drag target of -3 enlarges the left edge's handle and -4 the right one's, while -2
      // enlarges both the Q dot and the band's own handle.
      drawCircle(context, xl, y, view.dragTarget == -3 ? kDraggedHandleRadius : kHandleRadius, !clamped);
      drawCircle(context, xr, y, view.dragTarget == -4 ? kDraggedHandleRadius : kHandleRadius, !clamped);
    }
    if (flags & kFilterUsesQ) {
      // Uses the normalised parameter, limited to 0..1, because it is taken directly as the filled
      // share of the ring.
      const float q = std::clamp(eq->getParameter(bandParamIndex(band, kBandQ)), 0.0f, 1.0f);
      const CRect ring(x - kQRingRadius - 0.5f, y - kQRingRadius - 0.5f, x + kQRingRadius - 0.5f,
                       y + kQRingRadius - 0.5f);
      context->setLineWidth(2);
      context->setFrameColor(colorWithAlphaScaled(inkColour, 0.25f));
      context->drawArc(ring, 135, 270);
      context->setFrameColor(inkColour);
      if (q > 0) context->drawArc(ring, 135, 270 * q);
      // drawArc turns clockwise, while this angle runs anticlockwise with y pointing up. So q 0
      // gives 225 degrees, at the lower left, 0.5 gives 90, at the top, and 1 gives -45, at the
      // lower right, where the arc ends.
      const float a = (225.0f - 270.0f * q) * std::numbers::pi_v<float> / 180.0f;
      context->setFillColor(inkColour);
      drawCircle(context, x + kQRingRadius * std::cos(a), y - kQRingRadius * std::sin(a),
                 view.dragTarget == -2 ? kDraggedHandleRadius : kHandleRadius, !clamped);
    }
    drawBandInfoBox(context, view);
  }

  CColor ink = bandBypassed(band) ? colorWithAlphaScaled(inkColour, 0.5f) : inkColour;
  context->setDrawMode(kAntiAliasing);
  context->setFrameColor(ink);
  context->setFillColor(ink);
  drawCircle(context, x, y, view.dragTarget == -2 ? kDraggedHandleRadius : kHandleRadius, !clamped);
}

// ---------------------------------------------------------------- spectra

int brEQDisplay::fetchSpectrum(int analyser, std::vector<CPoint>& out) {
  out.clear();
  brEffectInterface* eq = getEffect();
  // A plot 700 wide asks for floor(654.2) = 654 points. A plot too narrow for one point gets an
  // empty list.
  const int maximum = static_cast<int>(std::floor(size.width() * kSpectrumPointsPerPixel));
  if (maximum < 1) return 0;
  spectrumX.resize(static_cast<size_t>(maximum));
  spectrumDb.resize(static_cast<size_t>(maximum));
  // The analyser may deliver fewer points than asked for. Its x values are fractions of the plot's
  // width.
  const int n = eq->getAnalyzerCurve(analyser, freqMin, freqMax, maximum, spectrumX.data(), spectrumDb.data());
  for (int i = 0; i < n; ++i) {
    const float x = size.left + spectrumX[static_cast<size_t>(i)] * size.width();
    // A point without a finite position is dropped, so two spectra of the same request can differ
    // in length.
    if (!std::isfinite(x)) continue;
    out.emplace_back(x, size.top + levelToY(spectrumDb[static_cast<size_t>(i)]));
  }
  return static_cast<int>(out.size());
}

void brEQDisplay::fillSpectrum(CDrawContext* context, const std::vector<CPoint>& spectrum, const CColor& colour) {
  if (spectrum.empty()) return;
  // Works on a copy in the shared polygon buffer, so the bottom corners added here do not end up
  // in the caller's spectrum.
  polygon.assign(spectrum.begin(), spectrum.end());
  polygon.emplace_back(size.right, size.bottom);
  polygon.emplace_back(size.left, size.bottom);
  context->setDrawMode(kAntiAliasing);
  context->setFillColor(colour);
  context->drawPolygon(polygon, kDrawFilled);
}

void brEQDisplay::lineSpectrum(CDrawContext* context, const std::vector<CPoint>& spectrum, const CColor& colour) {
  if (spectrum.size() < 2) return;
  context->setDrawMode(kAntiAliasing);
  context->setLineWidth(1);
  context->setFrameColor(colour);
  context->drawPolygon(spectrum, kDrawStroked);
}

void brEQDisplay::drawSpectra(CDrawContext* context, int viewMode, int stereoMode) {
  // Stereo mode 1 changes how channel 2 is shown: as a line instead of an area, and without the
  // comparison of the two channels by loudness.
  const bool midSide = stereoMode == 1;
  std::vector<CPoint>& first = spectrumPoints[0];
  switch (viewMode) {
    case 1:
      if (!midSide) {
        drawTwoChannelSpectrum(context);
        return;
      }
      fetchSpectrum(0, first);
      fillSpectrum(context, first, spectrumCh1Colour);
      fetchSpectrum(1, spectrumPoints[1]);
      lineSpectrum(context, spectrumPoints[1], spectrumCh2Colour);
      return;
    case 2:
      fetchSpectrum(0, first);
      fillSpectrum(context, first, spectrumCh1Colour);
      return;
    case 3:
      // A single-channel view reads analyser 0 for either channel; the second analyser is read
      // only when both are shown.
      fetchSpectrum(0, first);
      if (midSide)
        lineSpectrum(context, first, spectrumCh2Colour);
      else
        fillSpectrum(context, first, spectrumCh2Colour);
      return;
    default:
      fetchSpectrum(0, first);
      fillSpectrum(context, first, spectrumSumColour);
      return;
  }
}

// The area between the two spectra in the colour of the louder channel, run
// by run, and below both the sum colour.
void brEQDisplay::drawTwoChannelSpectrum(CDrawContext* context) {
  fetchSpectrum(0, spectrumPoints[0]);
  fetchSpectrum(1, spectrumPoints[1]);
  const std::vector<CPoint>& a = spectrumPoints[0];
  const std::vector<CPoint>& b = spectrumPoints[1];
  // Points are paired by index, so only as many as both spectra have can be compared.
  const int n = static_cast<int>(std::min(a.size(), b.size()));
  if (n < 1) return;
  // y grows downwards, so the smaller y is the louder channel. Equal values go to channel 2.
  auto louderClass = [&](int i) { return a[static_cast<size_t>(i)].y < b[static_cast<size_t>(i)].y ? 0 : 1; };
  auto upper = [&](int i) { return louderClass(i) == 0 ? a[static_cast<size_t>(i)] : b[static_cast<size_t>(i)]; };
  auto lower = [&](int i) { return louderClass(i) == 0 ? b[static_cast<size_t>(i)] : a[static_cast<size_t>(i)]; };

  context->setDrawMode(kAntiAliasing);
  int start = 0;
  while (start < n) {
    const int cls = louderClass(start);
    int end = start + 1;
    while (end < n && louderClass(end) == cls) ++end;
    const int last = std::min(end, n - 1);  // shares the boundary with the next run
    polygon.clear();
    // Along the louder spectrum to the right and back along the quieter one. At the shared last
    // column the two may have changed places, but upper and lower still sort them.
    for (int i = start; i <= last; ++i) polygon.push_back(upper(i));
    for (int i = last; i >= start; --i) polygon.push_back(lower(i));
    context->setFillColor(cls == 0 ? spectrumCh1Colour : spectrumCh2Colour);
    context->drawPolygon(polygon, kDrawFilled);
    start = end;
  }

  // The quieter value of each point bounds the part both channels reach, which is closed along the
  // bottom of the plot.
  polygon.clear();
  for (int i = 0; i < n; ++i) polygon.push_back(lower(i));
  polygon.emplace_back(size.right, size.bottom);
  polygon.emplace_back(size.left, size.bottom);
  context->setFillColor(spectrumSumColour);
  context->drawPolygon(polygon, kDrawFilled);
}
