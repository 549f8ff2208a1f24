/*
 * Maps frequency, level and gain to pixels and paints the grid, its labels and the hint text. The
 * ranges stored by setRanges feed the mapping functions, the grid placement and the drawing alike.
 * A draw first fixes the origin and the grid placement; the level and frequency passes then draw
 * lines and queue their labels, which are painted afterwards so that their boxes cover the lines.
 * When a range drag ends, setRangeDragging saves the outgoing grid and starts a fade, onIdle keeps
 * requesting redraws, and draw blends the two grids until it resets fadeStart.
 */
#include "ui/display/brFreqDisplay.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "toolkit/CDrawContext.h"
#include "toolkit/guiClock.h"
#include "ui/display/brDrawing.h"

namespace {

constexpr float kFadeMs = 300.0f;
constexpr uint32_t kFadeEndMs = 500;
// More grid lines than a view has pixels means a step too small to show; the
// loops stop there instead of running (nearly) forever.
constexpr int kMaxGridLines = 4096;

// Results longer than 63 characters are cut off by snprintf rather than overrunning the buffer.
std::string format(const char* pattern, double value) {
  char text[64];
  std::snprintf(text, sizeof text, pattern, value);
  return text;
}

}  // namespace

brFreqDisplay::brFreqDisplay(const CRect& size, CControlListener* listener)
    : CControl(size, listener, kNoParameterTag) {
  // Named variables are needed because setRanges takes non-const references. They differ from the
  // zero-initialised members, so the early return there does not trigger and the derived values
  // get computed.
  float fMin = 30, fMax = 21000, lMin = -80, lMax = 0, gMin = -40, gMax = 40;
  brFreqDisplay::setRanges(fMin, fMax, lMin, lMax, gMin, gMax);
}

brFreqDisplay::~brFreqDisplay() = default;

void brFreqDisplay::setRanges(float& newFreqMin, float& newFreqMax, float& newLevelMin, float& newLevelMax,
                              float& newGainMin, float& newGainMax) {
  if (newFreqMin == freqMin && newFreqMax == freqMax && newLevelMin == levelMin && newLevelMax == levelMax &&
      newGainMin == gainMin && newGainMax == gainMax)
    return;
  freqMin = newFreqMin;
  freqMax = newFreqMax;
  levelMin = newLevelMin;
  levelMax = newLevelMax;
  gainMin = newGainMin;
  gainMax = newGainMax;
  // These two cached values must change together with freqMin and freqMax, since the frequency
  // mappings read only them. The mapping needs 0 < freqMin < freqMax; 30 to 21000 spans log2(700),
  // about 9.45 octaves.
  log2FreqMin = std::log2(freqMin);
  octaveSpan = std::log2(freqMax / freqMin);
  fadeStart = 0;
  setDirty();
}

// A draw clears the dirty flag, so without this tick a fade would stop after one frame. It ends
// once draw sets fadeStart back to 0.
void brFreqDisplay::onIdle() {
  if (fadeStart != 0) setDirty();
}

void brFreqDisplay::setRangeDragging(bool dragging) {
  if (dragging == rangeDragging) return;
  if (!dragging) {
    // Keeps the grid as last shown during the drag. With rangeDragging false, the next placeGrid
    // overwrites gridRef and gridStep with the locked placement, and draw needs both grids to
    // blend them.
    fadeRef = gridRef;
    fadeStep = gridStep;
    fadeStart = guiClock::nowMs();
  }
  rangeDragging = dragging;
  setDirty();
}

void brFreqDisplay::setHintText(const char* text) {
  if (!text) return;
  textLines.clear();
  if (*text) {
    const char* start = text;
    // The loop also visits the terminating zero so that the last line is stored. "a\nb" gives two
    // lines, and a trailing newline adds an empty line that still takes up height.
    for (const char* p = text;; ++p) {
      if (*p == '\n' || *p == 0) {
        textLines.emplace_back(start, static_cast<size_t>(p - start));
        if (*p == 0) break;
        start = p + 1;
      }
    }
  }
  setDirty();
}

// Gives 0 at freqMin and the view width at freqMax without clamping; f must be positive for the
// logarithm to be finite.
float brFreqDisplay::freqToX(float f) const { return (std::log2(f) - log2FreqMin) / octaveSpan * size.width(); }

float brFreqDisplay::xToFreq(float x) const { return std::exp2(x / size.width() * octaveSpan + log2FreqMin); }

float brFreqDisplay::octavesToWidth(float octaves) const { return size.width() / octaveSpan * octaves; }

float brFreqDisplay::widthToOctaves(float dx) const { return dx / size.width() * octaveSpan; }

float brFreqDisplay::gainToY(float g) const { return (1 - (g - gainMin) / (gainMax - gainMin)) * size.height(); }

float brFreqDisplay::yToGain(float y) const { return gainMin + (1 - y / size.height()) * (gainMax - gainMin); }

float brFreqDisplay::levelToY(float v) const {
  float r = 1 - (v - levelMin) / (levelMax - levelMin);
  // Equal level limits can give 0/0 here, and NaN would pass both comparisons below.
  if (std::isnan(r)) return size.height();
  if (r < 0) return -2;
  if (r > 1) return size.height();
  return r * size.height();
}

float brFreqDisplay::yToLevel(float y) const { return levelMin + (1 - y / size.height()) * (levelMax - levelMin); }

float brFreqDisplay::gainDeltaToHeight(float d) const { return d / (gainMax - gainMin) * size.height(); }

float brFreqDisplay::levelDeltaToHeight(float d) const { return d / (levelMax - levelMin) * size.height(); }

float brFreqDisplay::mantissaStep(float span) {
  if (span > 5) return 1.0f;
  if (span > 2) return 0.5f;
  return 0.25f;
}

bool brFreqDisplay::frequencyLineHasLabel(float m, float step) {
  // Labelling just 1, 2, 3 and 5 leaves room where the higher mantissas crowd together on the
  // logarithmic axis.
  if (step >= 1.0f) return m == 1 || m == 2 || m == 3 || m == 5;
  float fraction = m - std::floor(m);
  if (step >= 0.5f) return fraction == 0;
  float tenths = std::floor(fraction * 10 + 0.5f);
  return tenths == 0 || tenths == 5;
}

std::string brFreqDisplay::frequencyLabelText(float f) {
  if (f < 1000) return format("%.0f", f);
  float k = f / 1000;
  float fraction = k - std::floor(k);
  // Rounds the fraction to tenths to decide whether a decimal is shown: 2000 becomes "2k" and 1500
  // becomes "1.5k".
  if (std::floor(fraction * 10 + 0.5f) == 0) return format("%.0fk", k);
  return format("%.1fk", k);
}

void brFreqDisplay::placeGrid() {
  if (!rangeDragging) {
    float gainSpan = gainMax - gainMin;
    float gainStep = gainSpan >= 80 ? 10.0f : (gainSpan >= 40 ? 5.0f : 2.0f);
    // The level that shares a pixel row with 0 dB gain. With gain -40..40 and level -80..0 this is
    // -80 + 40/80 * 80 = -40, and the 10 dB gain step becomes a level step of 10.
    gridRef = levelMin + (0 - gainMin) / gainSpan * (levelMax - levelMin);
    gridStep = gainStep * (levelMax - levelMin) / gainSpan;
    return;
  }
  // While dragging, gridRef stays put and the step changes by at most one factor of two per draw.
  // Halving at 80 pixels gives 40 and doubling at 30 gives 60, both inside the limits, so the step
  // does not flip back and forth.
  float spacing = levelDeltaToHeight(gridStep);
  if (spacing >= 80)
    gridStep *= 0.5f;
  else if (spacing <= 30)
    gridStep *= 2.0f;
}

void brFreqDisplay::drawLevelLine(CDrawContext* context, float v, float alpha) {
  float y = std::floor(levelToY(v) - 0.4999f);
  float width = size.width(), height = size.height();
  // Skips the line and both its labels near the edges. The -2 that levelToY returns for levels
  // above the range is rejected here too.
  if (!(1 < y && y < height - 1)) return;
  context->setDrawMode(kAntiAliasing);
  context->setLineWidth(1);
  context->setFrameColor(colorWithAlphaScaled(gridColour, alpha));
  context->drawLine(CPoint(originX, originY + y), CPoint(originX + width, originY + y));

  GridLabel left;
  left.x1 = originX + 3;
  left.y1 = originY + y - 6;
  left.x2 = originX + 33;
  left.y2 = originY + y + 4;
  left.text = format("%.0fdB ", v);
  left.alignment = kRightText;
  left.alpha = alpha;
  labels.push_back(std::move(left));

  // Converts the level to the gain at the same height: with the default ranges, level -30 gives
  // gain 10 and the label "+10dB".
  float g = gainMin + (v - levelMin) / (levelMax - levelMin) * (gainMax - gainMin);
  float n = std::floor(g + 0.5f);
  GridLabel right;
  right.x1 = originX + width - 41;
  right.y1 = originY + y - 6;
  right.x2 = originX + width - 11;
  right.y2 = originY + y + 4;
  // The zero test also catches negative zero, so the sign-forcing format never prints "+0" or
  // "-0".
  right.text = n == 0 ? std::string(" 0db") : format("%+.0fdB ", n);
  right.alignment = kRightText;
  right.alpha = alpha;
  labels.push_back(std::move(right));
}

void brFreqDisplay::drawLevelGrid(CDrawContext* context, float reference, float step, float alpha) {
  // The walking loops below rely on a positive, finite step to end; NaN fails the first test.
  if (!(step > 0) || !std::isfinite(step) || !std::isfinite(reference) || !std::isfinite(levelMin) ||
      !std::isfinite(levelMax))
    return;
  float v = reference;
  // Walk down below levelMin, then up to the first line at or above it; far
  // away references jump most of the way at once.
  if ((v - levelMin) / step > kMaxGridLines) v -= std::floor((v - levelMin) / step) * step;
  if ((levelMin - v) / step > kMaxGridLines) v += std::floor((levelMin - v) / step) * step;
  while (v > levelMin) v -= step;
  while (v < levelMin) v += step;
  // With reference -40, step 10 and level -80..0 this visits -80 to -10. The -80 line lands on the
  // bottom edge, where drawLevelLine drops it.
  for (int lines = 0; v < levelMax && lines < kMaxGridLines; ++lines) {
    drawLevelLine(context, v, alpha);
    v += step;
  }
}

void brFreqDisplay::drawFrequencyGrid(CDrawContext* context) {
  float step = mantissaStep(octaveSpan);
  static constexpr float decades[] = {10, 100, 1000, 10000};
  context->setFrameColor(gridColour);
  context->setLineWidth(1);
  // Steps of 1, 0.5 and 0.25 are exact in binary, so m accumulates no error and the label rule can
  // compare it for equality.
  for (float m = 1; m < 10; m += step) {
    bool labelled = frequencyLineHasLabel(m, step);
    for (float d : decades) {
      float f = m * d;
      if (!(freqMin <= f && f <= freqMax)) continue;
      float x = std::floor(freqToX(f) + 0.5f);
      if (x > 1) context->drawLine(CPoint(originX + x, originY), CPoint(originX + x, originY + size.height()));
      if (!labelled) continue;
      GridLabel label;
      label.x1 = originX + x - 10;
      label.y1 = originY + 2;
      label.x2 = originX + x + 10;
      label.y2 = originY + 12;
      label.text = frequencyLabelText(f);
      label.alignment = kCenterText;
      label.alpha = 1;
      labels.push_back(std::move(label));
    }
  }
}

void brFreqDisplay::drawLabels(CDrawContext* context) {
  context->setFont(kNormalFontVerySmall);
  for (const GridLabel& label : labels) {
    // A label that would stick out of the view is dropped whole, not clipped. At the default range
    // the 30 Hz label, centred on x = 0, disappears this way.
    if (!(label.x1 >= size.left && label.x2 <= size.right && label.y1 >= size.top && label.y2 <= size.bottom)) continue;
    CRect box(label.x1, label.y1, label.x2, label.y2);
    context->setFillColor(colorWithAlphaScaled(CColor{255, 255, 255, 192}, label.alpha));
    context->fillRect(box);
    context->setFontColor(colorWithAlphaScaled(labelColour, label.alpha));
    drawTextInRect(context, label.text.c_str(), box, label.alignment);
  }
}

void brFreqDisplay::drawHintText(CDrawContext* context) {
  // The font must be set before the widths are measured below.
  context->setFont(kNormalFont);
  context->setFontColor(labelColour);
  if (textLines.empty()) return;
  float widest = 0;
  for (const std::string& line : textLines) widest = std::max(widest, context->getStringWidth(line.c_str()));
  float n = static_cast<float>(textLines.size());
  float x0 = originX + (size.width() - widest) / 2;
  // Each line is 16 pixels high, so subtracting 8 per line centres the block on that height.
  float y0 = originY + 0.381966f * size.height() - 8 * n;
  context->setFillColor(CColor{255, 255, 255, 128});
  drawRoundRect(context, CRect(x0 - 3, y0 - 3, x0 + widest + 3, y0 + 16 * n + 3), 4, kDrawFilled);
  for (size_t i = 0; i < textLines.size(); ++i) {
    float top = y0 + 16 * static_cast<float>(i);
    drawTextInRect(context, textLines[i].c_str(), CRect(x0, top, x0 + widest, top + 16), kCenterText);
  }
}

void brFreqDisplay::draw(CDrawContext* context) {
  originX = size.left;
  originY = size.top;
  // The grid passes append to this list, so labels of the previous draw would otherwise pile up.
  labels.clear();
  placeGrid();

  if (fadeStart != 0) {
    uint32_t elapsed = guiClock::nowMs() - fadeStart;
    // At 150 ms both grids are drawn at half strength; from 300 ms on the new one is at full
    // strength and the old one at zero.
    float e = std::clamp(static_cast<float>(elapsed) / kFadeMs, 0.0f, 1.0f);
    drawLevelGrid(context, fadeRef, fadeStep, 1 - e);
    drawLevelGrid(context, gridRef, gridStep, e);
    if (elapsed > kFadeEndMs) fadeStart = 0;
  } else {
    drawLevelGrid(context, gridRef, gridStep, 1);
  }
  drawFrequencyGrid(context);
  drawLabels(context);
  drawHintText(context);
  // Comes last, as the view now matches its state; a fade still running is marked dirty again by
  // onIdle.
  setDirty(false);
}

bool brFreqDisplay::isTypeOf(const char* type) const {
  return (type && std::strcmp(type, "brFreqDisplay") == 0) || CControl::isTypeOf(type);
}
