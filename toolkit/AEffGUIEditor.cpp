/*
 * Answers the host's editor calls through a CFrame and settles the scale at which that frame is
 * shown. open() fixes frameScale before makeFrame reads it, so a derived open must call the base
 * first. A later change travels from chooseScalePercent or setScalePercent into requestedScale,
 * and idle() hands it to applyScaleRequest. chosenScale outlasts close(), which is how a choice
 * reaches the next window even when the open one could not follow.
 */
#include "toolkit/AEffGUIEditor.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "os/osEditorSettings.h"
#include "toolkit/CFrameWindow.h"

namespace {

constexpr VstInt32 kVstModifierShift = 1;
constexpr VstInt32 kVstModifierAlternate = 2;
constexpr VstInt32 kVstModifierControl = 8;

constexpr const char* kSizeCaption = "Editor size";

CKeyCode keyFromHost(VstInt32 character, VstInt32 virtualKey, VstInt32 modifier) {
  CKeyCode key;
  // A negative character becomes 0 here, since the cast would turn it into a huge unsigned code.
  key.character = character > 0 ? static_cast<uint32_t>(character) : 0;
  key.virt = virtualKey;
  // Some hosts send the control keys as their ASCII character alone.
  if (virtualKey == kVirtKeyNone) {
    switch (key.character) {
      case 8:
        key.virt = kVirtKeyBack;
        break;
      case 13:
        key.virt = kVirtKeyReturn;
        break;
      case 27:
        key.virt = kVirtKeyEscape;
        break;
      case 127:
        key.virt = kVirtKeyDelete;
        break;
      default:
        break;
    }
    // Once translated, the key travels as a virtual key only: character 13 alone becomes
    // kVirtKeyReturn with character 0.
    if (key.virt != kVirtKeyNone) key.character = 0;
  }
  // The host's bits are mapped one by one to the toolkit's flags. The Command bit (4) has no
  // mapping and is dropped.
  if (modifier & kVstModifierShift) key.modifiers |= kShift;
  if (modifier & kVstModifierAlternate) key.modifiers |= kAlt;
  if (modifier & kVstModifierControl) key.modifiers |= kControl;
  return key;
}

}  // namespace

AEffGUIEditor::AEffGUIEditor(AudioEffect* effect) : AEffEditor(effect) {
  if (effect) effect->setEditor(this);
}

AEffGUIEditor::~AEffGUIEditor() {
  delete frame;
  frame = nullptr;
}

bool AEffGUIEditor::getRect(ERect** result) {
  if (!result) return false;
  const float scale = getScalePercent() / 100.0f;
  // The host gets a pointer to this member, so the rectangle outlives the call; the next getRect
  // overwrites it. Only the width and height are scaled, while top and left stay as they are.
  scaledRect =
      ERect{rect.top, rect.left, static_cast<VstInt16>(rect.top + CFrame::pixelsFor(rect.bottom - rect.top, scale)),
            static_cast<VstInt16>(rect.left + CFrame::pixelsFor(rect.right - rect.left, scale))};
  *result = &scaledRect;
  return true;
}

bool AEffGUIEditor::open(void* parentWindow) {
  systemWindow = parentWindow;
  frameScale = openingScale(parentWindow == CFrame::kOffscreenParent);
  // A request left from before is dropped, because openingScale has already taken chosenScale into
  // account.
  requestedScale = 0;
  return parentWindow != nullptr;
}

CFrame* AEffGUIEditor::makeFrame(const CRect& size, void* parentWindow) {
  return new CFrame(size, parentWindow, this, frameScale / 100.0f);
}

void AEffGUIEditor::close() {
  systemWindow = nullptr;
  requestedScale = 0;
}

void AEffGUIEditor::idle() {
  if (frame) frame->idle();
  // Runs after the frame's idle, so a scale chosen while the frame handles its events is applied
  // in this same call, once they are done. The frame is tested again there.
  applyScaleRequest();
}

// ---------------------------------------------------------------- scale

int desktopScalePercentFrom(const char* gdkScale, const char* xftDpi) {
  if (gdkScale && *gdkScale) {
    char* end = nullptr;
    long factor = std::strtol(gdkScale, &end, 10);
    // The whole text must be a number from 1 to 8: "2" gives 200, while "1.5" stops at the point
    // and falls through to the DPI.
    if (end != gdkScale && *end == 0 && factor >= 1 && factor <= 8) return static_cast<int>(factor * 100);
  }
  if (xftDpi && *xftDpi) {
    char* end = nullptr;
    double dpi = std::strtod(xftDpi, &end);
    // 96 dpi counts as 100 %, so 144 gives 150. strtod also accepts "nan" and "inf", hence the
    // finite test.
    if (end != xftDpi && std::isfinite(dpi) && dpi >= 24 && dpi <= 2000)
      return static_cast<int>(std::lround(dpi / 96.0 * 100.0));
  }
  return 0;
}

bool AEffGUIEditor::isScaleStep(int percent) {
  for (int step : kScaleSteps)
    if (step == percent) return true;
  return false;
}

int AEffGUIEditor::nearestScaleStep(int percent) {
  if (percent <= 0) return kDefaultScale;
  int best = kScaleSteps[0];
  // The strict comparison keeps the earlier step on a tie, which is the smaller one as long as
  // kScaleSteps ascends: 225 is 25 away from both 200 and 250 and gives 200.
  for (int step : kScaleSteps)
    if (std::abs(step - percent) < std::abs(best - percent)) best = step;
  return best;
}

int AEffGUIEditor::openingScale(bool offscreen) {
  if (chosenScale) return chosenScale;
  // Read at every opening: the user may have chosen in another instance.
  const int stored = loadEditorScalePercent();
  if (isScaleStep(stored)) return stored;
  // An offscreen window belongs to no desktop.
  if (!offscreen) {
    // A desktop scale of 0 means that none is known and leads to the default.
    if (const int desktop = desktopScalePercent()) return nearestScaleStep(desktop);
  }
  return kDefaultScale;
}

int AEffGUIEditor::getScalePercent() { return frame ? frameScale : openingScale(false); }

void AEffGUIEditor::setScalePercent(int percent) {
  if (!isScaleStep(percent)) return;
  chosenScale = percent;
  if (frame) requestedScale = percent;
}

void AEffGUIEditor::chooseScalePercent(int percent) {
  if (!isScaleStep(percent)) return;
  // Not being able to remember it does not stop it for this window.
  storeEditorScalePercent(percent);
  setScalePercent(percent);
}

void AEffGUIEditor::applyScaleRequest() {
  const int wanted = requestedScale;
  // Cleared before the host is called, so each request is tried once and a nested idle() finds
  // nothing to do.
  requestedScale = 0;
  if (!frame || !wanted || wanted == frameScale) return;
  bool hostResized = false;
  // Without a windowHost this is true only if effect is set, so the resize call below uses effect
  // without testing it again.
  const bool canResize = windowHost
                             ? windowHost->canResizeWindow()
                             : effect && effect->callHost(audioMasterCanDo, 0, 0, const_cast<char*>("sizeWindow")) == 1;
  if (canResize) {
    // Kept for a host that refuses: getRect must then report the size the window still has.
    const int before = frameScale;
    // Hosts ask for the rectangle while they resize.
    frameScale = wanted;
    const float scale = wanted / 100.0f;
    const int width = CFrame::pixelsFor(rect.right - rect.left, scale);
    const int height = CFrame::pixelsFor(rect.bottom - rect.top, scale);
    hostResized = windowHost ? windowHost->resizeWindow(width, height)
                             : effect->callHost(audioMasterSizeWindow, width, height) != 0;
    // The host may have closed (or reopened) the editor meanwhile; a new
    // window opens at the chosen scale.
    if (!frame) return;
    if (!hostResized) frameScale = before;
  }
  if (hostResized && frame->setScale(wanted / 100.0f)) {
    frame->redrawDirty();
    return;
  }
  char text[160];
  // Reached when the host cannot resize, refuses to, or the frame does not take the scale.
  // chosenScale already holds the wanted step, so the next opening uses it.
  std::snprintf(text, sizeof text, "The editor takes its new size (%d %%)\nwhen it is opened again.", wanted);
  frame->showMessageBox(kSizeCaption, text, kMessageBoxOK, nullptr, kMessageBoxInfoIcon);
}

bool AEffGUIEditor::onKeyDown(VstInt32 character, VstInt32 virtualKey, VstInt32 modifier) {
  return frame && frame->keyDown(keyFromHost(character, virtualKey, modifier));
}

bool AEffGUIEditor::onKeyUp(VstInt32 character, VstInt32 virtualKey, VstInt32 modifier) {
  return frame && frame->keyUp(keyFromHost(character, virtualKey, modifier));
}

bool AEffGUIEditor::saveToPNG(const char* path) { return frame && frame->saveToPNG(path); }

void AEffGUIEditor::beginEdit(VstInt32 index) {
  if (effect) effect->beginEdit(index);
}

void AEffGUIEditor::endEdit(VstInt32 index) {
  if (effect) effect->endEdit(index);
}
