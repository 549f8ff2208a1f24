// Mouse input of the equaliser display: presses select and drag bands (the
// handle for frequency and gain, the Q ring, the bandwidth handles; the
// handle dragged with the right button, or with Alt, for Q or bandwidth), the
// information box's regions run their actions, a press on empty space opens
// the type menu, the wheel steps Q or bandwidth (coarser with Control), and
// a Shift-drag zooms; Escape closes the type menu and Delete or Backspace
// deletes the selected band. Every change is host automation; drags are
// bracketed by begin-edit at the press and one end-edit per touched
// parameter at the release, so a host records one gesture per drag.
//
// UI thread only. Loops over the band views hold no lock while they call the
// effect and through it the host: they mark the views in use, so that a
// rebuild waits for them.
#include <algorithm>
#include <cmath>
#include <cstdio>

#include "dsp/brFilter.h"
#include "engine/brEffectInterface.h"
#include "os/brNumeric.h"
#include "toolkit/CFrame.h"
#include "ui/display/brDisplayOwner.h"
#include "ui/display/brEQDisplay.h"

namespace {

constexpr float kGrabDistanceSquared = 25.0f;    // a handle reacts within 5 pixels
constexpr float kQRingDistanceSquared = 289.0f;  // the Q ring, within 17 pixels of the centre
constexpr float kDragStep = 0.005f;              // normalised change per pixel of a relative drag
constexpr float kWheelStep = 0.005f;             // normalised change per wheel unit
constexpr float kCoarseWheelFactor = 5.0f;       // Control: five times coarser
constexpr float kFineFactor = 0.1f;              // Shift: ten times finer
constexpr float kZoomClickSlop = 3.0f;           // a zoom rectangle smaller than this is a click
constexpr float kMinLevelSpan = 0.1f;            // of the level range parameters' 0..1
constexpr float kMinFrequencySpan = 0.05f;       // of the frequency range parameters' 0..1
// A position no handle, ring or region is near: later bands get it once one
// band has taken a press, so that they deselect.
const CPoint kNowhere(-10000.0f, -10000.0f);

// The handle dragged for its Q or bandwidth: with the right button, or with
// Alt where the window manager lets Alt-drags through (most Linux ones take
// them to move the window).
bool isWidthDrag(CButtonState buttons) { return (buttons & (kRButton | kAlt)) != 0; }

float distanceSquared(const CPoint& p, float x, float y) {
  const float dx = p.x - x, dy = p.y - y;
  return dx * dx + dy * dy;
}

// Not a number counts as the bottom of the range.
float clampUnit(float v) { return std::isnan(v) ? 0.0f : std::clamp(v, 0.0f, 1.0f); }

// A pair of normalised range values spans at least `minimum`, around its
// midpoint.
void widenToMinimum(float& low, float& high, float minimum) {
  if (high - low < minimum) {
    const float middle = (low + high) / 2;
    low = middle - minimum / 2;
    high = middle + minimum / 2;
  }
}

// Shifted back into 0..1 without changing the span.
void shiftIntoUnit(float& low, float& high) {
  if (high > 1) {
    low -= high - 1;
    high = 1;
  } else if (low < 0) {
    high -= low;
    low = 0;
  }
}

// Zooming out: twice the span around the same centre, or everything when
// more than half is already shown.
void widenRange(float& low, float& high) {
  const float w = high - low;
  if (w > 0.5f) {
    low = 0;
    high = 1;
  } else {
    low -= w / 2;
    high += w / 2;
  }
}

}  // namespace

// ---------------------------------------------------------------- band views

void brBandView::setSelected(bool state) {
  if (selected == state) return;
  selected = state;
  owner->setDirty();
  if (state) {
    hover = false;
    infoBox = CRect(1, 0, 0, 0);
  }
}

void brBandView::beginTrackedEdit(int32_t index) {
  // One begin-edit per parameter and gesture: switching Alt back and forth
  // must not leave the host with a begin it never sees ended.
  if (touchedParams.insert(index).second) owner->sendBeginEdit(index);
}

void brBandView::endTrackedEdits() {
  for (int32_t index : touchedParams) owner->sendEndEdit(index);  // std::set: ascending
  touchedParams.clear();
}

void brBandView::startHandleDrag() {
  setSelected(true);
  if (!(flags & kFilterMasterGain)) beginTrackedEdit(bandParamIndex(band, kBandFrequency));
  if (flags & kFilterUsesGain) beginTrackedEdit(bandParamIndex(band, kBandGain));
  holdInfoBox = false;
}

void brBandView::startParameterDrag(int32_t index) {
  setSelected(true);
  dragTarget = index;
  beginTrackedEdit(index);
  holdInfoBox = false;
  owner->setDirty();
}

bool brBandView::bandMouseDown(const CPoint& where, CButtonState buttons) {
  brEffectInterface* eq = owner->getEffect();
  if (!eq) return false;
  // Another button pressed during a drag ends that gesture; the new press
  // starts afresh rather than inheriting the old drag.
  endTrackedEdits();
  dragTarget = -1;
  dragging = false;
  holdInfoBox = true;
  infoBox = CRect(1, 0, 0, 0);
  startX = lastX = virtualX = where.x;
  startY = lastY = virtualY = where.y;
  lastButtons = buttons;

  const CRect& plot = owner->getViewSize();
  if (distanceSquared(where, handleX, handleY) <= kGrabDistanceSquared) {
    setSelected(true);
    dragTarget = -2;
    dragging = true;
    // The drag works on the band's own position, not the press point, so the
    // handle does not jump; also when the press starts with Alt and the
    // release of Alt hands the drag back to the handle.
    startFreq = eq->getParameterPlain(bandParamIndex(band, kBandFrequency));
    startGain = eq->getParameterPlain(bandParamIndex(band, kBandGain));
    virtualX = plot.left + owner->freqToX(startFreq);
    virtualY = plot.top + owner->gainToY(startGain);
  }
  const bool widthDrag = dragging && (flags & (kFilterUsesQ | kFilterUsesBandwidth)) && isWidthDrag(buttons);

  if (dragging && !widthDrag) {
    startHandleDrag();
    return true;
  }

  if ((flags & kFilterUsesQ) &&
      ((selected && distanceSquared(where, handleX, handleY) <= kQRingDistanceSquared) || widthDrag)) {
    startParameterDrag(bandParamIndex(band, kBandQ));
    return true;
  }

  if (flags & kFilterUsesBandwidth) {
    int32_t side = 0;
    if (selected && distanceSquared(where, bwLeftX, bwLeftY) <= kGrabDistanceSquared)
      side = -3;
    else if (selected && distanceSquared(where, bwRightX, bwRightY) <= kGrabDistanceSquared)
      side = -4;
    if (side != 0) {
      dragTarget = side;
      virtualX = side == -3 ? bwLeftX : bwRightX;
      virtualY = side == -3 ? bwLeftY : bwRightY;
      beginTrackedEdit(bandParamIndex(band, kBandBandwidth));
      holdInfoBox = false;
      owner->setDirty();
      return true;
    }
    if (widthDrag) {
      startParameterDrag(bandParamIndex(band, kBandBandwidth));
      return true;
    }
  }

  if (selected) {
    if (const InfoRegion* region = findInfoRegion(regions, where)) {
      // The action may change the list (a deleted band, a new draw): work on a copy.
      const InfoRegion hit = *region;
      pressRegion(hit, where, buttons);
      owner->setDirty();
      return true;
    }
    setSelected(false);
  }
  return false;
}

void brBandView::pressRegion(const InfoRegion& region, const CPoint& where, CButtonState buttons) {
  brEffectInterface* eq = owner->getEffect();
  const int32_t bypass = bandParamIndex(band, kBandBypass);
  const int32_t stack = bandParamIndex(band, kBandStack);
  const int32_t first = bandParamIndex(band, kBandOnCh1), second = bandParamIndex(band, kBandOnCh2);
  auto setChannels = [&](float onFirst, float onSecond) {
    owner->sendBeginEdit(first);
    owner->sendBeginEdit(second);
    eq->setParameterAutomated(first, onFirst);
    eq->setParameterAutomated(second, onSecond);
    owner->sendEndEdit(first);
    owner->sendEndEdit(second);
  };

  switch (region.kind) {
    case kInfoRegionBypass:
      owner->sendBeginEdit(bypass);
      eq->setParameterPlainAutomated(bypass, eq->getParameter(bypass) > 0.0f ? 0.0f : 1.0f);
      owner->sendEndEdit(bypass);
      break;
    case kInfoRegionDelete:
      deleteBand();
      break;
    case kInfoRegionListen:
      eq->setListenBand(eq->getListenBand() == band ? -1 : band);
      owner->setDirty();
      break;
    case kInfoRegionStack1:
    case kInfoRegionStack2:
    case kInfoRegionStack3:
    case kInfoRegionStack4:
      owner->sendBeginEdit(stack);
      eq->setParameterPlainAutomated(stack, static_cast<float>(region.kind - kInfoRegionStack1));
      owner->sendEndEdit(stack);
      break;
    case kInfoRegionFrequency:
    case kInfoRegionGain:
    case kInfoRegionQ:
    case kInfoRegionWidth: {
      // A relative drag of the row's value.
      static constexpr int kRowParameter[] = {kBandFrequency, kBandGain, kBandQ, kBandBandwidth};
      dragTarget = bandParamIndex(band, kRowParameter[region.kind - kInfoRegionFrequency]);
      beginTrackedEdit(dragTarget);
      break;
    }
    case kInfoRegionBothChannels:
      setChannels(1, 1);
      break;
    case kInfoRegionChannel1:
      setChannels(1, 0);
      break;
    case kInfoRegionChannel2:
      setChannels(0, 1);
      break;
    case kInfoRegionTypeName:
      // Beside the box as last drawn (its first region), which the press has
      // marked to be placed anew.
      if (!(flags & kFilterMasterGain) && owner->popup && !regions.empty())
        owner->popup->openForChangeType(where, regions.front().hitBox, band);
      break;
    default:
      break;  // the box itself absorbs the press
  }

  if ((buttons & kDoubleClick) && region.editable) {
    // The relative drag the first half started gives way to typing.
    endTrackedEdits();
    if (brDisplayOwner* window = owner->getOwner())
      window->openValueEditor(region.valueText.c_str(), dragTarget, region.editBox);
    dragTarget = -1;
    holdInfoBox = false;
  }
}

bool brBandView::bandMouseMoved(const CPoint& where, CButtonState buttons) {
  if (!(buttons & kAnyMouseButton)) return false;
  brEffectInterface* eq = owner->getEffect();
  if (!eq) return false;

  if (dragging && buttons != lastButtons) {
    // Alt pressed or released during a drag switches between the handle and
    // the width; a drag with the right button stays on the width.
    const bool widthNow = isWidthDrag(buttons), widthBefore = isWidthDrag(lastButtons);
    if (widthNow && !widthBefore) {
      // Only a band with a Q or a bandwidth has anything to change here.
      int32_t index = -1;
      if (flags & kFilterUsesBandwidth)
        index = bandParamIndex(band, kBandBandwidth);
      else if (flags & kFilterUsesQ)
        index = bandParamIndex(band, kBandQ);
      if (index >= 0) {
        dragTarget = index;
        beginTrackedEdit(index);
      }
    } else if (!widthNow && widthBefore && dragTarget >= 0) {
      dragTarget = -2;
      if (!(flags & kFilterMasterGain)) beginTrackedEdit(bandParamIndex(band, kBandFrequency));
      if (flags & kFilterUsesGain) beginTrackedEdit(bandParamIndex(band, kBandGain));
    }
  }

  lastButtons = buttons;
  float dx = where.x - lastX, dy = where.y - lastY;
  lastX = where.x;
  lastY = where.y;
  if (buttons & kShift) {
    dx *= kFineFactor;
    dy *= kFineFactor;
  }
  if (dragTarget < 0) {
    virtualX += dx;
    virtualY += dy;
  }

  const CRect& plot = owner->getViewSize();
  if (dragTarget == -2) {
    float f = owner->xToFreq(virtualX - plot.left);
    float g = owner->yToGain(virtualY - plot.top);
    const bool hasGain = flags & kFilterUsesGain;
    if (buttons & kControl) {
      // Locked to the dominant axis; a band without gain keeps its frequency.
      if (hasGain && std::fabs(virtualY - startY) < std::fabs(virtualX - startX))
        g = startGain;
      else
        f = startFreq;
    }
    eq->setParameterPlainAutomated(bandParamIndex(band, kBandFrequency), f);
    if (hasGain) eq->setParameterPlainAutomated(bandParamIndex(band, kBandGain), g);
    return true;
  }
  if (dragTarget >= 0) {
    // Up or right raises the value.
    const float delta = std::fabs(dy) < std::fabs(dx) ? -dx : dy;
    const float old = eq->getParameter(dragTarget);
    const float value = clampUnit(old - delta * kDragStep);
    if (value != old) eq->setParameterAutomated(dragTarget, value);
    return true;
  }
  if (dragTarget == -3 || dragTarget == -4) {
    // The handles sit half the band's width from its centre.
    const float octaves = std::fabs(virtualX - handleX) * 2 / plot.width() * owner->octaveSpan;
    eq->setParameterPlainAutomated(bandParamIndex(band, kBandBandwidth), octaves);
    return true;
  }
  return false;
}

bool brBandView::bandWheel(float distance, CButtonState buttons) {
  if (!selected) return false;
  brEffectInterface* eq = owner->getEffect();
  if (!eq) return false;
  int32_t index;
  if (flags & kFilterUsesQ)
    index = bandParamIndex(band, kBandQ);
  else if (flags & kFilterUsesBandwidth)
    index = bandParamIndex(band, kBandBandwidth);
  else
    return false;
  const float old = eq->getParameter(index);
  const float step = (buttons & kControl) ? kWheelStep * kCoarseWheelFactor : kWheelStep;
  const float value = clampUnit(old + distance * step);
  if (value != old) {
    // The notches of one turn are one step to undo.
    eq->joinUndoSeries();
    eq->beginEdit(index);
    eq->setParameterAutomated(index, value);
    eq->endEdit(index);
  }
  return true;
}

void brBandView::deleteBand() {
  setSelected(false);
  brEffectInterface* eq = owner->getEffect();
  if (!eq) return;
  const int count = brTruncate(eq->getParameterPlain(kParamFilterCount));
  // A view left over from before a count change shows no band in use.
  if (band < 0 || band >= count) return;
  // The last band takes this one's place; the engine moves its filter along
  // so that no other band is disturbed, and tells the host.
  eq->deleteBand(band);
}

// ---------------------------------------------------------------- the display

void brEQDisplay::sendBeginEdit(int32_t index) {
  if (frame)
    frame->beginEdit(index);
  else if (effect)
    effect->beginEdit(index);
}

void brEQDisplay::sendEndEdit(int32_t index) {
  if (frame)
    frame->endEdit(index);
  else if (effect)
    effect->endEdit(index);
}

float brEQDisplay::plainToNormalized(int32_t index, float plain) const {
  return effect ? effect->plainToNormalized(index, plain) : plain;
}

CMouseEventResult brEQDisplay::onMouseDown(CPoint& where, CButtonState buttons) {
  // A value being typed is committed first.
  if (frame && owner) owner->commitTypedValue();

  if (isNoticeShown()) {
    noticeText.clear();
    setDirty();
  }
  if (buttons & kShift) {
    zoomActive = true;
    zoomRect = CRect(where.x, where.y, where.x, where.y);
    return kMouseEventHandled;
  }
  if (popup && popup->isOpen() && popup->menuPress(where)) return kMouseEventHandled;

  if (getEffect()) {
    bool taken = false, anySelected = false;
    {
      ViewsInUse hold(*this);
      for (brBandView* view : views) {
        anySelected = anySelected || view->selected;
        if (taken)
          view->bandMouseDown(kNowhere, buttons);
        else
          taken = view->bandMouseDown(where, buttons);
      }
    }
    // A press on empty space first deselects; the next one offers a new band,
    // or says why there can be none.
    if (!taken && !anySelected && popup) {
      if (allBandsInUse()) {
        char text[64];
        std::snprintf(text, sizeof text, "All %d bands are in use", getMaxBandsInUse());
        showNotice(text, where);
      } else {
        popup->openForNewFilter(where);
      }
    }
  }
  lastMouseX = where.x;
  lastMouseY = where.y;
  return kMouseEventHandled;
}

CMouseEventResult brEQDisplay::onMouseMoved(CPoint& where, CButtonState buttons) {
  if (zoomActive) {
    const CPoint corner(std::clamp(where.x, size.left, size.right), std::clamp(where.y, size.top, size.bottom));
    if (corner.x != zoomRect.right || corner.y != zoomRect.bottom) {
      zoomRect.right = corner.x;
      zoomRect.bottom = corner.y;
      setDirty();
    }
    return kMouseEventHandled;
  }
  {
    ViewsInUse hold(*this);
    for (brBandView* view : views)
      if (view->bandMouseMoved(where, buttons)) break;
    if (popup && popup->isOpen())
      popup->menuHover(where);
    else if (popup)
      popup->clearHover();
  }
  lastMouseX = where.x;
  lastMouseY = where.y;
  return kMouseEventHandled;
}

CMouseEventResult brEQDisplay::onMouseUp(CPoint& where, CButtonState /*buttons*/) {
  {
    ViewsInUse hold(*this);
    for (brBandView* view : views) {
      if (view->dragTarget != -1) {
        view->dragTarget = -1;
        view->dragging = false;
        view->endTrackedEdits();
        view->holdInfoBox = false;
        setDirty();
        break;
      }
      if (view->holdInfoBox) {
        view->holdInfoBox = false;
        setDirty();
      }
    }
  }
  if (popup) popup->menuRelease(where);
  lastMouseX = where.x;
  lastMouseY = where.y;
  if (zoomActive) {
    zoomActive = false;
    if (getEffect()) applyZoom();
  }
  setDirty();
  return kMouseEventHandled;
}

void brEQDisplay::onMouseCancel() {
  {
    ViewsInUse hold(*this);
    for (brBandView* view : views) {
      view->dragTarget = -1;
      view->dragging = false;
      view->holdInfoBox = false;
      view->endTrackedEdits();
    }
  }
  zoomActive = false;
  setDirty();
}

void brEQDisplay::removed(CFrame* oldFrame) {
  {
    ViewsInUse hold(*this);
    for (brBandView* view : views) view->endTrackedEdits();
  }
  brFreqDisplay::removed(oldFrame);
}

bool brEQDisplay::onWheel(const CPoint& /*where*/, float distance, CButtonState buttons) {
  ViewsInUse hold(*this);
  for (brBandView* view : views)
    if (view->bandWheel(distance, buttons)) return true;
  return false;
}

bool brEQDisplay::onKeyDown(const CKeyCode& key) {
  if (popup && popup->isOpen()) {
    // The menu may be changing the selected band's type: no other key
    // reaches the bands while it is open.
    if (key.virt != kVirtKeyEscape) return false;
    popup->close();
    return true;
  }
  if (key.virt != kVirtKeyDelete && key.virt != kVirtKeyBack) return false;
  if ((key.modifiers & (kControl | kAlt)) || !getEffect()) return false;
  ViewsInUse hold(*this);
  brBandView* selected = nullptr;
  for (brBandView* view : views) {
    // Mid-gesture the dragged slot would take the last band's settings and
    // the drag would go on with them: the gesture ends first.
    if (view->dragTarget != -1 || !view->touchedParams.empty()) return false;
    if (view->selected && !selected) selected = view;
  }
  // The master gain band has no delete button and no key either.
  if (!selected || (selected->flags & kFilterMasterGain)) return false;
  selected->deleteBand();
  setDirty();
  return true;
}

void brEQDisplay::hoverAt(const CPoint& where) {
  {
    brMutexGuard hold(filterListLock, "mouse hover");
    for (brBandView* view : views) {
      const bool hover =
          distanceSquared(where, view->handleX, view->handleY) <= kGrabDistanceSquared && !view->selected;
      if (hover != view->hover) {
        view->hover = hover;
        setDirty();
      }
    }
  }
  if (popup && popup->isOpen())
    popup->menuHover(where);
  else if (popup)
    popup->clearHover();
}

void brEQDisplay::applyZoom() {
  brEffectInterface* eq = getEffect();
  float levelLow = eq->getParameter(kParamLevelMin), levelHigh = eq->getParameter(kParamLevelMax);
  float freqLow = eq->getParameter(kParamFreqMin), freqHigh = eq->getParameter(kParamFreqMax);
  const CRect& r = zoomRect;
  if (std::fabs(r.right - r.left) < kZoomClickSlop && std::fabs(r.bottom - r.top) < kZoomClickSlop) {
    widenRange(levelLow, levelHigh);
    widenRange(freqLow, freqHigh);
  } else {
    freqLow = plainToNormalized(kParamFreqMin, xToFreq(std::min(r.left, r.right) - size.left));
    freqHigh = plainToNormalized(kParamFreqMax, xToFreq(std::max(r.left, r.right) - size.left));
    levelLow = plainToNormalized(kParamLevelMin, yToLevel(std::max(r.top, r.bottom) - size.top));
    levelHigh = plainToNormalized(kParamLevelMax, yToLevel(std::min(r.top, r.bottom) - size.top));
    widenToMinimum(levelLow, levelHigh, kMinLevelSpan);
    widenToMinimum(freqLow, freqHigh, kMinFrequencySpan);
  }
  shiftIntoUnit(levelLow, levelHigh);
  shiftIntoUnit(freqLow, freqHigh);
  const int32_t range[] = {kParamLevelMin, kParamLevelMax, kParamFreqMin, kParamFreqMax};
  for (int32_t index : range) eq->beginEdit(index);
  eq->setParameterAutomated(kParamLevelMin, clampUnit(levelLow));
  eq->setParameterAutomated(kParamLevelMax, clampUnit(levelHigh));
  eq->setParameterAutomated(kParamFreqMin, clampUnit(freqLow));
  eq->setParameterAutomated(kParamFreqMax, clampUnit(freqHigh));
  for (int32_t index : range) eq->endEdit(index);
}
