/*
 * Carries a display scale from its sources to the editor's window. open() settles the percentage
 * in frameScale, so it has to run before makeFrame(), which builds the frame from it. While a
 * frame exists, a new choice is only noted in requestedScale; idle() takes it up after the frame's
 * own idle and either resizes through the window host or shows a message. Key and PNG calls go on
 * to the frame and answer false without one.
 */
#include "toolkit/guiEditor.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "os/osEditorSettings.h"
#include "toolkit/CFrameWindow.h"

namespace {

constexpr const char* kSizeCaption = "Editor size";

}  // namespace

guiEditor::~guiEditor() {
  delete frame;
  frame = nullptr;
}

// Only the size is scaled, the corner stays. The rounding is the one applyScaleRequest() uses, so
// the host reads the same size it is asked for.
CRect guiEditor::getScaledRect() {
  const float scale = getScalePercent() / 100.0f;
  return CRect(rect.left, rect.top, rect.left + static_cast<float>(CFrame::pixelsFor(rect.width(), scale)),
               rect.top + static_cast<float>(CFrame::pixelsFor(rect.height(), scale)));
}

bool guiEditor::open(void* parentWindow) {
  systemWindow = parentWindow;
  frameScale = openingScale(parentWindow == CFrame::kOffscreenParent);
  requestedScale = 0;
  return parentWindow != nullptr;
}

CFrame* guiEditor::makeFrame(const CRect& size, void* parentWindow) {
  return new CFrame(size, parentWindow, this, frameScale / 100.0f);
}

void guiEditor::close() {
  systemWindow = nullptr;
  requestedScale = 0;
}

void guiEditor::idle() {
  if (frame) frame->idle();
  applyScaleRequest();
}

// ---------------------------------------------------------------- scale

int desktopScalePercentFrom(const char* gdkScale, const char* xftDpi) {
  if (gdkScale && *gdkScale) {
    char* end = nullptr;
    long factor = std::strtol(gdkScale, &end, 10);
    // Only a whole number counts: "2" gives 200, while "1.5" stops at the point and leaves the
    // answer to the dpi.
    if (end != gdkScale && *end == 0 && factor >= 1 && factor <= 8) return static_cast<int>(factor * 100);
  }
  if (xftDpi && *xftDpi) {
    char* end = nullptr;
    double dpi = std::strtod(xftDpi, &end);
    if (end != xftDpi && std::isfinite(dpi) && dpi >= 24 && dpi <= 2000)
      return static_cast<int>(std::lround(dpi / 96.0 * 100.0));
  }
  return 0;
}

bool guiEditor::isScaleStep(int percent) {
  for (int step : kScaleSteps)
    if (step == percent) return true;
  return false;
}

int guiEditor::nearestScaleStep(int percent) {
  if (percent <= 0) return kDefaultScale;
  // The strict comparison keeps the earlier step on a tie: 225 is 25 away from both 200 and 250
  // and gives 200.
  int best = kScaleSteps[0];
  for (int step : kScaleSteps)
    if (std::abs(step - percent) < std::abs(best - percent)) best = step;
  return best;
}

int guiEditor::openingScale(bool offscreen) {
  if (chosenScale) return chosenScale;
  // Read at every opening: the user may have chosen in another instance.
  const int stored = loadEditorScalePercent();
  // A stored value that is no step is passed over, whereas the desktop's is rounded to one.
  if (isScaleStep(stored)) return stored;
  // An offscreen window belongs to no desktop.
  if (!offscreen) {
    if (const int desktop = desktopScalePercent()) return nearestScaleStep(desktop);
  }
  return kDefaultScale;
}

int guiEditor::getScalePercent() { return frame ? frameScale : openingScale(false); }

void guiEditor::setScalePercent(int percent) {
  if (!isScaleStep(percent)) return;
  chosenScale = percent;
  // Without a frame chosenScale is enough, since openingScale() looks at it first.
  if (frame) requestedScale = percent;
}

void guiEditor::chooseScalePercent(int percent) {
  if (!isScaleStep(percent)) return;
  // Not being able to remember it does not stop it for this window.
  storeEditorScalePercent(percent);
  setScalePercent(percent);
}

void guiEditor::applyScaleRequest() {
  const int wanted = requestedScale;
  // Cleared before the host is called, so a choice made during the resize is kept for the next
  // idle.
  requestedScale = 0;
  if (!frame || !wanted || wanted == frameScale) return;
  bool hostResized = false;
  if (windowHost && windowHost->canResizeWindow()) {
    const int before = frameScale;
    // Hosts ask for the rectangle while they resize.
    frameScale = wanted;
    const float scale = wanted / 100.0f;
    const int width = CFrame::pixelsFor(rect.width(), scale);
    const int height = CFrame::pixelsFor(rect.height(), scale);
    hostResized = windowHost->resizeWindow(width, height);
    // The host may have closed (or reopened) the editor meanwhile; a new
    // window opens at the chosen scale.
    if (!frame) return;
    // The window kept its size, so getScaledRect() must report the old one again.
    if (!hostResized) frameScale = before;
  }
  if (hostResized && frame->setScale(wanted / 100.0f)) {
    frame->redrawDirty();
    return;
  }
  // Reached when no host can resize, or the host or the frame declined; chosenScale still holds
  // the choice for the next opening.
  char text[160];
  std::snprintf(text, sizeof text, "The editor takes its new size (%d %%)\nwhen it is opened again.", wanted);
  frame->showMessageBox(kSizeCaption, text, kMessageBoxOK, nullptr, kMessageBoxInfoIcon);
}

bool guiEditor::onKeyDown(const CKeyCode& key) { return frame && frame->keyDown(key); }

bool guiEditor::onKeyUp(const CKeyCode& key) { return frame && frame->keyUp(key); }

bool guiEditor::saveToPNG(const char* path) { return frame && frame->saveToPNG(path); }
