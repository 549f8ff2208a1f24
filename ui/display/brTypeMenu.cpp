/*
 * Keeps the items of a pop-up list of filter types, lays them out near a press and turns a press
 * or release on one into parameter changes. Names and response curves are fetched from the host
 * once and kept in parallel vectors under one item index. Opening computes the hit boxes from the
 * current mode and position, and each draw of the open menu rebuilds them, so mouse handling and
 * drawing share `itemBoxes`. A choice either writes a whole new band or changes one type
 * parameter, and then closes the menu. Without an owner there are no items and no edits.
 */
#include "ui/display/brTypeMenu.h"

#include <algorithm>
#include <cmath>

#include "engine/brParameterLayout.h"
#include "os/brNumeric.h"
#include "ui/display/brDrawing.h"
#include "ui/display/brFreqDisplay.h"

namespace {

// The display's colour for a band curve on both channels; the icons use it.
constexpr CColor kIconCurveColour{128, 128, 128, 210};

constexpr int kFirstItemType = 1;  // type 0, the master gain, is never offered
constexpr int kLastItemType = 9;
constexpr size_t kMaxNameLength = 255;

constexpr float kItemWidth = 112.0f;
constexpr float kItemHeight = 24.0f;
constexpr float kIconWidth = 32.0f;
// 62 points over 31.5 pixels; 12 dB fill the icon's half height of 11 pixels.
constexpr float kIconStep = 0.53f;
constexpr float kIconScale = 0.9166667f;
constexpr float kIconLimit = 11.0f;
constexpr float kClickSlop = 3.0f;     // a release closer than this to the press is the same click
constexpr float kBoxClearance = 4.0f;  // between the information box and the menu beside it

// An icon value in pixels: clamped to the icon, not-a-number on the centre line.
float iconOffset(float dB) {
  if (std::isnan(dB)) return 0.0f;
  return std::clamp(kIconScale * dB, -kIconLimit, kIconLimit);
}

}  // namespace

brTypeMenu::brTypeMenu(brOverlayHost* owner) : owner(owner) { iconPoints.reserve(2048); }

std::vector<float> brTypeMenu::iconFrequencies() {
  std::vector<float> f(kIconPoints);
  const double span = std::log2(666.6667), low = std::log2(30.0);
  // Equal steps in octaves: k = 0 gives 30 Hz and k = 61 gives 30 x 666.6667, about 20000 Hz. The
  // divisor is one less than the number of points so that both ends are included.
  for (int k = 0; k < kIconPoints; ++k)
    f[static_cast<size_t>(k)] = static_cast<float>(std::exp2(k / 61.0 * span + low));
  return f;
}

void brTypeMenu::buildItems() {
  if (built) return;
  // Set before any work, so a missing owner or a type without a prototype is not tried again on
  // later draws.
  built = true;
  iconPointCount = kIconPoints;
  if (!owner) return;
  const std::vector<float> frequencies = iconFrequencies();
  for (int type = kFirstItemType; type <= kLastItemType; ++type) {
    // Each type needs a fresh copy, because getTypeResponse reads the frequencies from this buffer
    // and overwrites them with decibels.
    std::vector<float> curve = frequencies;
    std::string name;
    // A skipped type leaves no hole, so an item's index need not be its type less one: without
    // type 3, item 2 stands for type 4. That is why itemTypes is kept and getItemType must be
    // used.
    if (!owner->getTypeResponse(type, name, curve.data(), kIconPoints)) continue;
    if (name.size() > kMaxNameLength) name.resize(kMaxNameLength);
    itemCurves.push_back(std::move(curve));
    itemNames.push_back(std::move(name));
    itemTypes.push_back(type);
  }
}

int brTypeMenu::getItemType(int item) const {
  if (item < 0 || item >= getItemCount()) return -1;
  return itemTypes[static_cast<size_t>(item)];
}

const std::string& brTypeMenu::getItemName(int item) const {
  // The result is a reference, so an index out of range needs an empty string that outlives the
  // call.
  static const std::string none;
  if (item < 0 || item >= getItemCount()) return none;
  return itemNames[static_cast<size_t>(item)];
}

const std::vector<float>& brTypeMenu::getItemCurve(int item) const {
  static const std::vector<float> none;
  if (item < 0 || item >= getItemCount()) return none;
  return itemCurves[static_cast<size_t>(item)];
}

void brTypeMenu::markDirty() {
  if (owner) owner->overlayPlot().setDirty();
}

void brTypeMenu::open(const CPoint& anchor, const CPoint& position, bool newFilter, int32_t forBand) {
  visible = true;
  newFilterMode = newFilter;
  band = forBand;
  anchorX = anchor.x;
  anchorY = anchor.y;
  posX = position.x;
  posY = position.y;
  hoverItem = -1;
  // Laid out now rather than at the next draw: a release before that draw
  // must not hit the boxes of an earlier opening somewhere else.
  if (owner) {
    buildItems();
    // layoutFor reads the mode, the position and `besideBox`, so all of these have to be set
    // before this point.
    itemBoxes = layoutFor(getItemCount()).items;
  }
  markDirty();
}

void brTypeMenu::openForNewFilter(const CPoint& where) { open(where, where, true, band); }

void brTypeMenu::openForChangeType(const CPoint& anchor, const CRect& besides, int32_t forBand) {
  // Stored before open, which lays out the items at once and in this mode places them by this box.
  besideBox = besides;
  open(anchor, CPoint(besides.right, besides.top), false, forBand);
}

void brTypeMenu::close() {
  visible = false;
  markDirty();
}

bool brTypeMenu::menuPress(const CPoint& where) {
  if (!visible) {
    openForNewFilter(where);
    return true;
  }
  int item = -1;
  // Stops at the first hit, which settles a point on the edge where two items meet.
  for (size_t i = 0; i < itemBoxes.size() && item < 0; ++i)
    if (itemBoxes[i].pointInside(where)) item = static_cast<int>(i);
  if (item < 0) {
    close();
    return true;
  }
  // Comes after the miss test, so it matters when an item covers the anchor: a repeated press at
  // the opening point then leaves the menu open and chooses nothing.
  if (where == getAnchor()) return true;
  choose(item);
  return true;
}

void brTypeMenu::menuRelease(const CPoint& where) {
  // A click's release a pixel or two from its press is still the click that
  // opened the menu, not a choice.
  const bool atAnchor = std::fabs(where.x - anchorX) < kClickSlop && std::fabs(where.y - anchorY) < kClickSlop;
  // The visibility test is essential, since menuPress on a closed menu would open it. A release
  // past the slop and outside the items closes the menu, as a press there does. An offset of (2,
  // 2) is still the click; (3, 0) is not.
  if (visible && !itemBoxes.empty() && !atAnchor) menuPress(where);
}

bool brTypeMenu::menuHover(const CPoint& where) {
  if (itemBoxes.empty()) {
    hoverItem = -1;
    return false;
  }
  // The item count stands for "over no item". It matches no index in draw, so nothing is
  // highlighted, and it differs from the -1 set when the menu opens.
  int32_t item = static_cast<int32_t>(itemBoxes.size());
  for (size_t i = 0; i < itemBoxes.size(); ++i)
    if (itemBoxes[i].pointInside(where)) {
      item = static_cast<int32_t>(i);
      break;
    }
  // Redraws are requested only when the item changes, not for each mouse movement within it.
  if (item != hoverItem) {
    hoverItem = item;
    markDirty();
  }
  return true;
}

void brTypeMenu::choose(int item) {
  int type = getItemType(item);
  if (type >= 0 && owner) {
    if (newFilterMode)
      createBand(type);
    else if (band >= 0 && band < kNumBands) {
      const int32_t index = bandParamIndex(band, kBandType);
      owner->beginEdit(index);
      owner->setParameterPlainAutomated(index, static_cast<float>(type));
      owner->endEdit(index);
    }
  }
  close();
}

void brTypeMenu::createBand(int type) {
  // choose has already checked that `owner` is not null.
  brOverlayHost& host = *owner;
  float count = host.getParameterPlain(kParamFilterCount);
  // No free band slot: the count could not grow, and the band's parameters
  // would be written for nothing.
  if (!(count >= 0.0f && count < static_cast<float>(std::min(host.getMaxBandsInUse(), kNumBands)))) return;
  // Bands are numbered from 0, so the current count is the index of the first free slot: with 3
  // bands in use the new one is band 3.
  const int newBand = static_cast<int>(count);

  brFreqDisplay& plot = host.overlayPlot();
  const CRect& view = plot.getViewSize();
  // The band takes its frequency and gain from the press point, not from where the menu was drawn.
  // The mappings expect offsets from the plot's corner.
  float frequency = plot.xToFreq(anchorX - view.left);
  float gain = plot.yToGain(anchorY - view.top);

  // One gesture: the band's parameters and the count.
  for (int k = 0; k < kParamsPerBand; ++k) host.beginEdit(bandParamIndex(newBand, k));
  host.beginEdit(kParamFilterCount);
  for (int k = 0; k < kParamsPerBand; ++k) {
    int32_t index = bandParamIndex(newBand, k);
    // All parameters return to their defaults first, so nothing left in the slot carries over; the
    // values specific to this band are written on top. These defaults are normalised, unlike the
    // plain values below.
    host.setParameterAutomated(index, host.getParameterDefault(index));
  }
  float bandwidth = 1.0f, q = 0.71f;
  if (!host.getTypeDefaults(type, bandwidth, q)) {
    // Set again because a failed call may already have written to its output arguments.
    bandwidth = 1.0f;
    q = 0.71f;
  }
  host.setParameterPlainAutomated(bandParamIndex(newBand, kBandType), static_cast<float>(type));
  host.setParameterPlainAutomated(bandParamIndex(newBand, kBandFrequency), frequency);
  host.setParameterPlainAutomated(bandParamIndex(newBand, kBandGain), gain);
  host.setParameterPlainAutomated(bandParamIndex(newBand, kBandBandwidth), bandwidth);
  host.setParameterPlainAutomated(bandParamIndex(newBand, kBandQ), q);
  // A new band in M-S mode acts on M only.
  if (brTruncate(host.getParameterPlain(kParamStereoMode)) == kStereoMidSide)
    host.setParameterPlainAutomated(bandParamIndex(newBand, kBandOnCh2), 0.0f);
  // Requested before the count changes, so that the rebuild which first sees the new band also
  // selects it. The count is raised last, when the band's parameters are already complete.
  host.selectNewestBand();
  host.setParameterPlainAutomated(kParamFilterCount, static_cast<float>(newBand + 1));
  for (int k = 0; k < kParamsPerBand; ++k) host.endEdit(bandParamIndex(newBand, k));
  host.endEdit(kParamFilterCount);
}

brTypeMenuLayout brTypeMenu::layoutFor(int itemCount) const {
  brTypeMenuLayout layout;
  CRect view = owner ? owner->overlayPlot().getViewSize() : CRect();
  // Nine items give 8 x 29 + 50 = 282.
  layout.height = (static_cast<float>(itemCount) - 1) * kItemPitch + 50;
  if (newFilterMode) {
    // To the right of the point, or to its left when there is no room.
    layout.x = posX + 136 <= view.right ? posX + 9 : posX - 9 - kPanelWidth;
    layout.y = posY - 5;
  } else {
    // Beside the information box, its panel level with the box's top.
    const float right = besideBox.right + kBoxClearance - 1;
    // The panel starts one pixel right of `x`, so on either side exactly kBoxClearance stays free.
    // For a box ending at 500, `x` is 503 and the panel runs from 504 to 625.5.
    layout.x = right + 136 <= view.right ? right : besideBox.left - kBoxClearance - kPanelWidth - 0.5f;
    layout.y = besideBox.top + 1;
  }
  if (layout.y >= view.top + 5)
    layout.y = std::min(layout.y, view.bottom - layout.height - 5);  // up from the bottom edge
  else
    layout.y = view.top + 5;
  layout.panel = CRect(layout.x + 1, layout.y - 1, layout.x + kPanelWidth + 0.5f, layout.y - 1 + layout.height);
  for (int m = 0; m < itemCount; ++m) {
    float X = layout.x + 6, Y = layout.y + 4 + kItemPitch * static_cast<float>(m);
    // Reaches 2.5 pixels beyond the item on both sides, 24 + 5 = 29, which is the pitch, so no
    // dead strip lies between items. drawItem builds the same box and has to be changed along with
    // this one.
    layout.items.emplace_back(X, Y - 2.5f, X + kItemWidth, Y + kItemHeight + 2.5f);
  }
  return layout;
}

void brTypeMenu::draw(CDrawContext* context) {
  if (!context) return;
  context->setDrawMode(kAntiAliasing);
  // Comes before the visibility test, so the items are ready after the first draw even if the menu
  // has not been opened.
  buildItems();
  if (!visible) return;
  const int n = getItemCount();
  brTypeMenuLayout layout = layoutFor(n);
  // drawItem appends one box per item below; without clearing, the list would grow with each draw.
  itemBoxes.clear();

  context->setFillColor(inkColour);
  context->setFrameColor(inkColour);
  if (newFilterMode) {
    // Where the new band will appear.
    context->setLineWidth(1.0f);
    context->drawEllipse(CRect(posX - 5, posY - 5, posX + 5, posY + 5), kDrawFilled);
  }

  context->setFillColor(panelColour);
  context->setFrameColor(inkColour);
  context->setLineWidth(1.5f);
  drawRoundRect(context, layout.panel, 3.0f, kDrawFilledAndStroked);

  float bottom = layout.y - 1 + layout.height;
  float strip = bottom - 16;
  context->setLineWidth(1.5f);
  context->drawLine(CPoint(layout.x + 1, strip), CPoint(layout.x + kPanelWidth + 0.5f, strip));
  context->setFont(kNormalFont);
  context->setFontColor(inkColour);
  drawTextInRect(context, newFilterMode ? "New filter type" : "Change filter type",
                 CRect(layout.x + 6, strip, layout.x + kPanelWidth + 0.5f, bottom - 2), kLeftText);

  for (int m = 0; m < n; ++m)
    drawItem(context, m, layout.x + 6, layout.y + 4 + kItemPitch * static_cast<float>(m), m == hoverItem);
}

void brTypeMenu::drawItem(CDrawContext* context, int item, float X, float Y, bool highlighted) {
  if (highlighted) {
    // The highlight goes down first so that the icon and the name are drawn over it.
    context->setFillColor(accentColour);
    drawRoundRect(context, CRect(X, Y, X + kItemWidth, Y + kItemHeight), 4.0f, kDrawFilled);
  }
  itemBoxes.emplace_back(X, Y - 2.5f, X + kItemWidth, Y + kItemHeight + 2.5f);

  const std::vector<float>& curve = itemCurves[static_cast<size_t>(item)];
  iconPoints.resize(kIconPoints + 2);
  for (int k = 0; k < kIconPoints; ++k)
    iconPoints[static_cast<size_t>(k)] =
        CPoint(X + kIconStep * static_cast<float>(k), Y + 12 - iconOffset(curve[static_cast<size_t>(k)]));
  // Two corner points on the lower edge close the area under the curve for the fill. The stroke
  // below uses just the first kIconPoints points, so these corners stay out of the outline.
  iconPoints[kIconPoints] = CPoint(X + 31.5f, Y + kItemHeight);
  iconPoints[kIconPoints + 1] = CPoint(X + 0.5f, Y + kItemHeight);
  context->setFillColor(kIconCurveColour);
  context->setFrameColor(inkColour);
  context->setLineWidth(1.0f);
  context->drawPolygon(iconPoints.data(), kIconPoints + 2, kDrawFilled);
  context->drawPolygon(iconPoints.data(), kIconPoints, kDrawStroked);
  context->setLineWidth(1.5f);
  // The frame comes after the curve so that its line covers the ends of the fill.
  drawRoundRect(context, CRect(X, Y, X + kIconWidth, Y + kItemHeight), 2.0f, kDrawStroked);

  context->setFont(kNormalFontSmall);
  context->setFontColor(inkColour);
  drawTextInRect(context, itemNames[static_cast<size_t>(item)].c_str(), CRect(X + 36, Y, X + 122, Y + 23), kLeftText);
}
