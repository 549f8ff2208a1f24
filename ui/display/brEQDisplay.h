// The interactive equaliser view: on top of the frequency plot it draws the
// analyser spectra, every band's response curve, the summed response per
// channel as View Mode asks, the band handles with the selected band's
// bandwidth strip and Q ring, the type menu and the zoom rectangle. One
// brBandView per band in use follows the filter-count parameter; the list is
// rebuilt lazily at the next draw after the count changed.
//
// Everything here runs on the user-interface thread. The editor hands the
// effect's parameter notifications over to that thread before it calls
// invalidateBand, invalidateAllCurves, setAnalyserShown or setRanges.
// filterListLock ("FilterListMutex") guards `views` while the list is rebuilt
// and while the bands are drawn; the effect's "filters" lock is only ever
// taken inside it, and its "analyzer" lock only outside it. Mouse handlers
// call the host (automation, begin/end edit), so they hold no lock: they
// mark the views in use instead, and a rebuild asked for meanwhile (a host
// that draws from inside its callback) waits for the next draw.
#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "dsp/brAudioBuffer.h"
#include "os/brMutex.h"
#include "toolkit/CDrawContext.h"
#include "ui/display/brFreqDisplay.h"
#include "ui/display/brInfoBox.h"
#include "ui/display/brTypeMenu.h"

class brDisplayOwner;
class brEffectInterface;
class brEQDisplay;

// The display's colours beyond the shared palette (ui/display/brDrawing.h).
constexpr CColor bandwidthShadeColour{128, 128, 128, 80};
constexpr CColor bandCurveColour{128, 128, 128, 210};
constexpr CColor bandCh1Colour{10, 200, 10, 180};
constexpr CColor bandCh2Colour{255, 10, 10, 180};
constexpr CColor sumColour{238, 110, 10, 160};
constexpr CColor sumCh1Colour{30, 200, 10, 160};
constexpr CColor sumCh2Colour{255, 20, 10, 160};
constexpr CColor spectrumSumColour{17, 81, 192, 120};
constexpr CColor spectrumCh1Colour{10, 200, 80, 120};
constexpr CColor spectrumCh2Colour{160, 10, 40, 120};

// What the display keeps for one band: its curve, its handle and its
// interaction state.
class brBandView {
 public:
  brBandView(brEQDisplay* owner, int band);
  // A view dropped mid-gesture (the band count changed, the display went)
  // ends the edits it began.
  ~brBandView();
  brBandView(const brBandView&) = delete;
  brBandView& operator=(const brBandView&) = delete;

  // Per column: the sample frequency, then the response as a vertical pixel
  // offset from the 0 dB line (negative is upwards).
  audioBuffer<float> curve{256};
  // The curve's polygon: the columns, then the 0 dB line back to the left.
  audioBuffer<CPoint> points{256};
  int columnCount = 0;  // columns of the last curve computation
  // What is stroked and filled: the columns with those dropped that lie
  // within a small fraction of a pixel of the line through the kept ones,
  // then the 0 dB line back and the first point again. outlineCount counts
  // the kept columns.
  audioBuffer<CPoint> outline{256};
  int outlineCount = 0;
  // The computed curve is kept until the band changes: curveVersion counts
  // its computations; `live` says it came from a live filter, probeDb is the
  // response at the last column then (a filter rebuilt without a
  // notification, at a new processing rate, answers differently there).
  uint32_t curveVersion = 0;
  bool live = false;
  float probeDb = 0;

  brEQDisplay* owner;
  int band;
  uint32_t flags = 0;  // capability flags of the band's filter, fetched with each curve
  bool selected = false;
  bool hover = false;
  bool holdInfoBox = false;
  bool curveDirty = true;
  std::vector<InfoRegion> regions;  // the information box's, from its last draw
  CRect infoBox{1, 0, 0, 0};        // left > right: stale
  float handleX = 0, handleY = 0;
  bool handleClamped = false;
  float bwLeftX = 0, bwLeftY = 0, bwRightX = 0, bwRightY = 0;
  bool bwLeftClamped = false, bwRightClamped = false;
  // Drag state for the mouse operations.
  int32_t dragTarget = -1;
  bool dragging = false;
  float virtualX = 0, virtualY = 0, lastX = 0, lastY = 0;
  int32_t lastButtons = 0;
  float startX = 0, startY = 0, startFreq = 0, startGain = 0;
  std::set<int32_t> touchedParams;

  // Mouse operations (ui/display/brEQDisplayMouse.cpp), positions in frame
  // coordinates, buttons as the toolkit's bits. A press or move answers
  // whether this band took it.
  bool bandMouseDown(const CPoint& where, CButtonState buttons);
  bool bandMouseMoved(const CPoint& where, CButtonState buttons);
  // A wheel step on the Q (or else the bandwidth) of a selected band, five
  // times coarser with Control; false when the band does not use it.
  bool bandWheel(float distance, CButtonState buttons = 0);
  void setSelected(bool state);
  // The last band moves into this band's slot; the count drops by one.
  void deleteBand();
  // Begin-edit to the host, remembered for the one endTrackedEdits of the
  // gesture, which ends them in ascending order.
  void beginTrackedEdit(int32_t index);
  void endTrackedEdits();

 private:
  void startHandleDrag();
  void startParameterDrag(int32_t index);
  void pressRegion(const InfoRegion& region, const CPoint& where, CButtonState buttons);
};

// The display is also what its overlays (the type menu and the information
// box) know of the plot and the effect. It reaches the effect through
// `effect` and the window through `owner` (both the editor's).
class brEQDisplay : public brFreqDisplay, public brOverlayHost {
 public:
  brEQDisplay(const CRect& size, CControlListener* listener, brDisplayOwner* owner, brEffectInterface* effect);
  ~brEQDisplay() override;
  brEQDisplay(const brEQDisplay&) = delete;
  brEQDisplay& operator=(const brEQDisplay&) = delete;

  void draw(CDrawContext* context) override;
  bool isTypeOf(const char* type) const override;
  // The display owns a lock and its band views; it is never copied.
  CView* newCopy() const override { return nullptr; }

  // Base behaviour, then every curve is stale.
  void setRanges(float& newFreqMin, float& newFreqMax, float& newLevelMin, float& newLevelMax, float& newGainMin,
                 float& newGainMax) override;
  // Every timer tick: the grid fade, hover highlighting and, when the audio
  // thread has raised the new-spectrum flag (parameter 14), a redraw of the
  // spectra.
  void onIdle() override;

  // Marks band `band`'s curve stale; false when no view shows that band.
  bool invalidateBand(int band);
  void invalidateAllCurves();
  // Drawing reuses what did not change: the band curves computed before, the
  // plot's background, and the background with the spectra and the curves
  // of the bands neither selected nor hovered, as pictures. forgetLayers
  // makes the next draw start from nothing kept; with caching off every draw
  // computes and draws everything afresh (the pixels are the same) and the
  // pictures kept are left as they were.
  void forgetLayers();
  void setCaching(bool on);
  bool isCaching() const { return caching; }
  void setAnalyserShown(int32_t shown);
  int32_t getAnalyserShown() const { return analyserShown; }

  // Mouse input (ui/display/brEQDisplayMouse.cpp): selecting and dragging
  // bands, the information box, the type menu, the wheel and the zoom
  // rectangle. Every change goes to the effect as automation.
  CMouseEventResult onMouseDown(CPoint& where, CButtonState buttons) override;
  CMouseEventResult onMouseMoved(CPoint& where, CButtonState buttons) override;
  CMouseEventResult onMouseUp(CPoint& where, CButtonState buttons) override;
  // The press ends without a release: every band's gesture ends where it is,
  // a zoom being drawn is dropped.
  void onMouseCancel() override;
  // Leaving the frame mid-gesture ends the gesture through the frame.
  void removed(CFrame* oldFrame) override;
  bool onWheel(const CPoint& where, float distance, CButtonState buttons) override;
  // Keys the frame offers (the display never holds the focus): Escape closes
  // the open type menu; Delete or Backspace deletes the selected band as its
  // delete button does. False when the key did nothing.
  bool onKeyDown(const CKeyCode& key) override;

  // Hover follows a position (within 5 pixels of a handle, unselected bands).
  void hoverAt(const CPoint& where);

  // A short note drawn in the plot near `where`, gone after kNoticeMs or at
  // the next press; used when a press cannot do what it usually does.
  static constexpr uint32_t kNoticeMs = 3000;
  void showNotice(const char* text, const CPoint& where);
  bool isNoticeShown() const { return !noticeText.empty(); }
  const std::string& getNoticeText() const { return noticeText; }
  // The band count is at its highest: a press on empty space says so
  // instead of opening the type menu.
  bool allBandsInUse();

  // Gesture brackets for a parameter, through the frame (or the editor when
  // the display is not shown), which reach the host.
  void sendBeginEdit(int32_t index);
  void sendEndEdit(int32_t index);
  // A plain value through parameter `index`'s mapping; unchanged for an
  // index without a parameter.
  float plainToNormalized(int32_t index, float plain) const;

  brEffectInterface* getEffect() const { return effect; }
  brDisplayOwner* getOwner() const { return owner; }
  int getBandViewCount() const { return static_cast<int>(views.size()); }
  brBandView* getBandView(int index) const;

  std::vector<brBandView*> views;
  brTypeMenu* popup = nullptr;  // the filter-type menu, owned
  float lastMouseX = 0, lastMouseY = 0;
  bool selectNewest = false;
  int32_t analyserShown = 0;
  CRect zoomRect;
  bool zoomActive = false;
  audioBuffer<float> sumCurves[2]{audioBuffer<float>(256), audioBuffer<float>(256)};
  audioBuffer<CPoint> sumPoints[2]{audioBuffer<CPoint>(256), audioBuffer<CPoint>(256)};
  brMutex filterListLock;
  int viewsInUse = 0;
  class ViewsInUse {
   public:
    explicit ViewsInUse(brEQDisplay& display) : display(display) { ++display.viewsInUse; }
    ~ViewsInUse() { --display.viewsInUse; }
    ViewsInUse(const ViewsInUse&) = delete;
    ViewsInUse& operator=(const ViewsInUse&) = delete;

   private:
    brEQDisplay& display;
  };

  // brOverlayHost, over the editor's effect.
  brFreqDisplay& overlayPlot() override { return *this; }
  float getParameter(int32_t index) override;
  float getParameterPlain(int32_t index) override;
  float getParameterDefault(int32_t index) override;
  void setParameterAutomated(int32_t index, float value) override;
  void setParameterPlainAutomated(int32_t index, float plain) override;
  void beginEdit(int32_t index) override;
  void endEdit(int32_t index) override;
  int getActiveInputChannels() override;
  int getMaxBandsInUse() override;
  bool getTypeResponse(int type, std::string& name, float* values, int count) override;
  bool getTypeDefaults(int type, float& bandwidth, float& q) override;
  std::string getBandTypeName(int band) override;
  int getListenBand() override;
  std::string formatNumber(int digits, double value, const char* suffix, bool forceSign) override;
  int getSummedCurves(brCurveOffsets curves[2]) override;
  void selectNewestBand() override { selectNewest = true; }

 private:
  struct Channels {
    bool first;
    bool second;
  };

  // What a picture of the plot's background depends on.
  struct BackgroundKey {
    CRect size;
    float ranges[6] = {};
    std::vector<std::string> text;
    CColor grid, label, backdrop;
    bool operator==(const BackgroundKey&) const = default;
  };
  // One curve in the picture of the plain bands.
  struct PlainCurve {
    int band;
    uint32_t version;
    CColor colour;
    bool operator==(const PlainCurve&) const = default;
  };
  struct PlainKey {
    uint32_t background = 0;  // backgroundVersion
    uint32_t spectra = 0;     // spectraVersion
    int viewMode = 0, stereoMode = 0, fftPosition = 0;
    std::vector<PlainCurve> curves;
    bool operator==(const PlainKey&) const = default;
  };
  struct CurveRanges {
    CRect size;
    float freqMin = 0, freqMax = 0, gainMin = 0, gainMax = 0;
    bool operator==(const CurveRanges&) const = default;
  };

  void rebuildViews(int count);
  // Computes the curves that changed (all of them with caching off).
  void prepareCurves();
  CColor backdropColour() const;
  BackgroundKey backgroundKeyNow() const;
  // The grid, labels and hint into `context`, from the background picture
  // when it can be kept.
  void drawBackground(CDrawContext* context);
  // The colour a band's curve is drawn in; transparent when it is not drawn.
  CColor curveColour(const brBandView& view);
  void drawPlainCurves(CDrawContext* context);
  // Rewrites the range parameters 10..13 from the zoom rectangle (a click
  // without drag zooms out).
  void applyZoom();
  // liveFilters: the effect's live filter count (bands beyond it are flat).
  void computeCurve(brBandView& view, int liveFilters);
  // plainDrawn: the curves of the bands neither selected nor hovered are
  // already there (from the picture).
  void drawBands(CDrawContext* context, int viewMode, bool plainDrawn);
  void drawBandCurve(CDrawContext* context, brBandView& view);
  void drawSums(CDrawContext* context, int viewMode, bool filled);
  void drawTwoChannelSumFill(CDrawContext* context, const float* first, const float* second, int n);
  void drawHandle(CDrawContext* context, brBandView& view);
  void drawBandInfoBox(CDrawContext* context, brBandView& view);
  void drawTypeMenu(CDrawContext* context);
  void drawNotice(CDrawContext* context);
  void drawSpectra(CDrawContext* context, int viewMode, int stereoMode);
  int fetchSpectrum(int analyser, std::vector<CPoint>& out);
  void fillSpectrum(CDrawContext* context, const std::vector<CPoint>& spectrum, const CColor& colour);
  void lineSpectrum(CDrawContext* context, const std::vector<CPoint>& spectrum, const CColor& colour);
  void drawTwoChannelSpectrum(CDrawContext* context);
  Channels bandChannels(int band) const;
  bool bandBypassed(int band) const;
  float clampCurveY(float y) const;

  brDisplayOwner* owner;
  brEffectInterface* effect;
  bool viewsBuilt = false;
  std::string noticeText;  // empty: none shown
  CPoint noticeAt;
  uint32_t noticeShownAt = 0;
  // The summed curves of the current draw, for the information box.
  int drawnSumCount = 0;
  int drawnSumColumns = 0;
  // Scratch for the spectra and the two-channel polygons, reused between draws.
  std::vector<float> spectrumX, spectrumDb;
  std::vector<CPoint> spectrumPoints[2];
  std::vector<CPoint> polygon;

  bool caching = true;
  CurveRanges curveRanges;  // of the kept curves
  audioBuffer<CPoint> outlineScratch{256};
  CDrawLayer backgroundLayer, plainLayer;
  BackgroundKey backgroundKey;     // what backgroundLayer shows
  uint32_t backgroundVersion = 0;  // counts the pictures of the background
  PlainKey plainKey;               // what plainLayer shows
  PlainKey plainNow;               // scratch for this draw's
  // Counts the spectra handed over by the audio thread (seen at the timer)
  // and the changes of the analyser shown.
  uint32_t spectraVersion = 0;
};
