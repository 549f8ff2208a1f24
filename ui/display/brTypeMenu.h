// The display's own filter-type menu: nine items, one per selectable filter
// type, each with a small response icon. It is drawn by the display on top of
// the bands (not a toolkit menu) and opens in one of two modes:
//  - new-filter mode, from a press on an empty spot: choosing an item creates
//    a band of that type at the press point;
//  - change-type mode, from a press on the type name in the information box:
//    choosing an item changes that band's type.
// An item is chosen by a press on it, or by a release over it after the press
// that opened the menu was dragged there; a press outside the open menu only
// closes it.
//
// The menu knows the effect and the display only through brOverlayHost, which
// brEQDisplay implements over its editor's effect (tests use a fake). All of
// it runs on the user-interface thread.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "toolkit/CDrawContext.h"
#include "toolkit/guiTypes.h"

class brFreqDisplay;

// A curve of the display as vertical pixel offsets from the 0 dB line
// (negative is upwards), one value per column, columns 0.97 pixel apart from
// the plot's left edge.
struct brCurveOffsets {
  const float* values = nullptr;
  int count = 0;
};

// What the display's overlays (this menu and the information box) need of the
// display and of the effect. Parameter indices are those of the parameter
// table (0..655); normalised values are the host's 0..1 values.
class brOverlayHost {
 public:
  virtual ~brOverlayHost() = default;

  // The plot the overlays are drawn on: its rectangle, its frequency and gain
  // mapping and its dirty mark.
  virtual brFreqDisplay& overlayPlot() = 0;

  virtual float getParameter(int32_t index) = 0;         // normalised
  virtual float getParameterPlain(int32_t index) = 0;    // Hz, dB, octaves, choice
  virtual float getParameterDefault(int32_t index) = 0;  // normalised default
  // Both tell the host (automation); the plain one converts through the
  // parameter's mapping and clamps to 0..1.
  virtual void setParameterAutomated(int32_t index, float value) = 0;
  virtual void setParameterPlainAutomated(int32_t index, float plain) = 0;
  // A user gesture on a parameter begins and ends (the host groups what lies
  // between); an overlay brackets every change it makes.
  virtual void beginEdit(int32_t /*index*/) {}
  virtual void endEdit(int32_t /*index*/) {}
  // 1 when Stereo Mode is Mono, else 2.
  virtual int getActiveInputChannels() = 0;
  // The highest value of the band-count parameter: no band can be added
  // while it is reached.
  virtual int getMaxBandsInUse() = 0;

  // Filter prototype `type` (the type number): after updating its
  // coefficients, its name and its response in dB at `count` frequencies,
  // which `values` holds on entry and receives in place. False when there is
  // no such prototype.
  virtual bool getTypeResponse(int type, std::string& name, float* values, int count) = 0;
  // The bandwidth (octaves) and Q held by prototype `type`; false when there
  // is no such prototype.
  virtual bool getTypeDefaults(int type, float& bandwidth, float& q) = 0;
  // getName of the band's live filter; empty when the band has none.
  virtual std::string getBandTypeName(int band) = 0;
  // The band listened to, -1 when none.
  virtual int getListenBand() { return -1; }
  // A number with `digits` significant digits (formatNumber of the parameter
  // classes).
  virtual std::string formatNumber(int digits, double value, const char* suffix, bool forceSign) = 0;
  // The summed curves drawn in this draw (one, or two in the per-channel
  // view); fills `curves` and returns how many.
  virtual int getSummedCurves(brCurveOffsets curves[2]) = 0;
  // Sets the display's selectNewest: the next rebuild of its band views
  // selects the new last band.
  virtual void selectNewestBand() = 0;
};

// Where the open menu is drawn and where its items are hit.
struct brTypeMenuLayout {
  float x = 0, y = 0;        // origin: items start at (x + 6, y + 4)
  float height = 0;          // (n - 1) x 29 + 50
  CRect panel;               // the rounded panel
  std::vector<CRect> items;  // hit boxes, 29 pixels apart, meeting each other
};

class brTypeMenu {
 public:
  static constexpr int kIconPoints = 62;
  static constexpr float kItemPitch = 29.0f;
  static constexpr float kPanelWidth = 122.0f;

  explicit brTypeMenu(brOverlayHost* owner);

  // Visible in new-filter mode, anchored and placed at the press point.
  void openForNewFilter(const CPoint& where);
  // Visible in change-type mode for `band`; the press point is the anchor.
  // The menu is placed beside `besides` (the band's information box), to its
  // right or, without room there, to its left, level with its top, so that
  // neither covers the other's text.
  void openForChangeType(const CPoint& anchor, const CRect& besides, int32_t band);
  void close();

  // A press: when closed it opens the menu in new-filter mode; when open it
  // chooses the item under the point (or closes the menu when there is
  // none; a press at the anchor itself does nothing). Always true: a press
  // while the menu is open never reaches the bands.
  bool menuPress(const CPoint& where);
  // The release of a press: when open and the point differs from the anchor,
  // the same as a press there (press, drag, release selection).
  void menuRelease(const CPoint& where);
  // Highlights the item under the point (the item count when none); false
  // when no item is laid out.
  bool menuHover(const CPoint& where);
  void clearHover() { hoverItem = -1; }

  // Builds the items when they are not yet built, then, when open, draws the
  // menu and lays out its hit boxes. Step 7 of the display's draw.
  void draw(CDrawContext* context);

  // The items from the prototypes 1..9; done once (the first draw does it).
  void buildItems();
  bool itemsBuilt() const { return built; }

  // Where the open menu lies in the plot for `itemCount` items.
  brTypeMenuLayout layoutFor(int itemCount) const;

  bool isOpen() const { return visible; }
  bool isNewFilterMode() const { return newFilterMode; }
  int32_t getBand() const { return band; }
  int32_t getHoverItem() const { return hoverItem; }
  CPoint getAnchor() const { return CPoint(anchorX, anchorY); }
  CPoint getPosition() const { return CPoint(posX, posY); }
  int getItemCount() const { return static_cast<int>(itemNames.size()); }
  // Item i stands for this filter type (i + 1 with the full prototype list).
  int getItemType(int item) const;
  const std::string& getItemName(int item) const;
  const std::vector<float>& getItemCurve(int item) const;
  const std::vector<CRect>& getItemBoxes() const { return itemBoxes; }
  // The 62 icon frequencies, 30 Hz to 20 kHz, logarithmically spaced.
  static std::vector<float> iconFrequencies();

 private:
  void open(const CPoint& anchor, const CPoint& position, bool newFilter, int32_t forBand);
  void choose(int item);
  void createBand(int type);
  void drawItem(CDrawContext* context, int item, float x, float y, bool highlighted);
  void markDirty();

  brOverlayHost* owner;
  bool visible = false;
  int32_t iconPointCount = 0;
  int32_t hoverItem = -1;
  bool newFilterMode = true;
  int32_t band = 0;
  bool built = false;
  std::vector<std::vector<float>> itemCurves;
  std::vector<std::string> itemNames;
  std::vector<int> itemTypes;
  std::vector<CPoint> iconPoints;
  std::vector<CRect> itemBoxes;
  float anchorX = 0, anchorY = 0;
  float posX = 0, posY = 0;
  CRect besideBox;  // change-type mode: the box the menu keeps clear of
};
