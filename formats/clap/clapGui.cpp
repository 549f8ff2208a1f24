// The CLAP editor: the engine's own, embedded in the host's window (X11 or
// Win32) and served on Linux by the host's timer and by its watch of the
// window's X connection. The editor's gestures become gesture and value
// events that the next process or flush hands the host; while the host
// processes nothing it is asked for a flush.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "engine/brPlugParam.h"
#include "formats/clap/clapPlugin.h"
#include "os/osEditorSettings.h"
#include "ui/editor/brEQeditor.h"

namespace {

#ifdef _WIN32
constexpr const char* kApi = clap::kWindowApiWin32;
#else
constexpr const char* kApi = clap::kWindowApiX11;
#endif
// How often the editor reads its events and draws (the host's timer).
constexpr uint32_t kIdleMs = 20;

bool supported(const char* api, bool floating) { return api && !floating && !strcmp(api, kApi); }

}  // namespace

const clap::PluginGui clapPlugin::gui{
    [](const clap::Plugin*, const char* api, bool floating) { return supported(api, floating); },
    [](const clap::Plugin*, const char** api, bool* floating) {
      if (!api || !floating) return false;
      *api = kApi;
      *floating = false;
      return true;
    },
    [](const clap::Plugin* p, const char* api, bool floating) { return of(p).guiCreate(api, floating); },
    [](const clap::Plugin* p) { of(p).guiDestroy(); },
    [](const clap::Plugin* p, double scale) { return of(p).guiSetScale(scale); },
    [](const clap::Plugin* p, uint32_t* width, uint32_t* height) { return of(p).guiSize(width, height); },
    // The editor's size is its scale's: the user changes it in its menu.
    [](const clap::Plugin*) { return false; },
    [](const clap::Plugin*, clap::GuiResizeHints* hints) {
      if (hints) *hints = clap::GuiResizeHints{false, false, false, 1, 1};
      return hints != nullptr;
    },
    [](const clap::Plugin*, uint32_t*, uint32_t*) { return false; },
    [](const clap::Plugin* p, uint32_t width, uint32_t height) {
      uint32_t w = 0, h = 0;
      return of(p).guiSize(&w, &h) && w == width && h == height;
    },
    [](const clap::Plugin* p, const clap::Window* window) { return of(p).guiSetParent(window); },
    [](const clap::Plugin*, const clap::Window*) { return false; }, [](const clap::Plugin*, const char*) {},
    [](const clap::Plugin* p) { return of(p).guiCreated; }, [](const clap::Plugin* p) { return of(p).guiCreated; }};

const clap::PluginTimerSupport clapPlugin::timer{[](const clap::Plugin* p, clap::Id id) {
  if (id == of(p).timerId) of(p).guiIdle();
}};

const clap::PluginPosixFdSupport clapPlugin::fd{[](const clap::Plugin* p, int fd, uint32_t) {
  if (fd >= 0 && fd == of(p).watchedFd) of(p).guiIdle();
}};

bool clapPlugin::guiCreate(const char* api, bool floating) {
  if (guiCreated || !supported(api, floating) || !onMainThread()) return false;
#ifndef _WIN32
  // Nothing else would ever let the editor read its events.
  if (!hostTimers) return false;
#endif
  guiCreated = true;
  return true;
}

void clapPlugin::guiDestroy() {
  if (!guiCreated || !onMainThread()) return;
  if (guiOpen) {
    watchEditor(false);
    editor->close();
    guiOpen = false;
  }
  guiCreated = false;
}

bool clapPlugin::guiSetScale(double scale) {
  if (!guiCreated || !std::isfinite(scale) || scale <= 0 || scale > 8) return false;
  // The host's scale stands for the desktop's: the user's own choice in the
  // editor's menu stays over it.
  if (!guiEditor::isScaleStep(loadEditorScalePercent()))
    editor->setScalePercent(guiEditor::nearestScaleStep(static_cast<int>(std::lround(scale * 100))));
  return true;
}

bool clapPlugin::guiSize(uint32_t* width, uint32_t* height) {
  if (!guiCreated || !width || !height) return false;
  const CRect rect = editor->getScaledRect();
  *width = static_cast<uint32_t>(rect.width());
  *height = static_cast<uint32_t>(rect.height());
  return true;
}

bool clapPlugin::guiSetParent(const clap::Window* window) {
  if (!guiCreated || guiOpen || !window || !window->api || strcmp(window->api, kApi) != 0 || !onMainThread())
    return false;
#ifdef _WIN32
  void* parent = window->win32;
#else
  void* parent = reinterpret_cast<void*>(static_cast<uintptr_t>(window->x11));
#endif
  if (!parent || !editor->open(parent) || !editor->getFrame() || !editor->getFrame()->isOpen()) {
    editor->close();
    return false;
  }
  guiOpen = true;
  watchEditor(true);
  return true;
}

void clapPlugin::guiIdle() {
  if (guiOpen) editor->idle();
}

void clapPlugin::watchEditor(bool on) {
  if (on) {
    if (hostTimers && !hostTimers->register_timer(host, kIdleMs, &timerId)) timerId = clap::kInvalidId;
    const int fd = editor->getFrame() ? editor->getFrame()->getEventFd() : -1;
    if (hostFds && fd >= 0 && hostFds->register_fd(host, fd, clap::kFdRead)) watchedFd = fd;
    return;
  }
  if (timerId != clap::kInvalidId) hostTimers->unregister_timer(host, timerId);
  if (watchedFd >= 0) hostFds->unregister_fd(host, watchedFd);
  timerId = clap::kInvalidId;
  watchedFd = -1;
}

// ---- The editor's host ----------------------------------------------------------

void clapPlugin::queueEdit(EditCallQueue::Kind kind, int32_t index, float value) {
  if (index < 0 || index >= kNumParams || isInstanceFlag(index) || !engine->getParam(index)) return;
  const bool wasEmpty = toHost.empty();
  toHost.push({kind, index, value});
  // While processing, the next block takes them anyway.
  if (wasEmpty && !processing && hostParams) hostParams->request_flush(host);
}

bool clapPlugin::beginGesture(int32_t index) {
  queueEdit(EditCallQueue::Kind::begin, index, 0.0f);
  return true;
}

void clapPlugin::valueChanged(int32_t index, float /*normalised*/) {
  if (index < 0 || index >= kNumParams) return;
  // The plain value the engine took, exactly.
  float plain = engine->getParameterPlain(index);
  const double amount = modAmount[index].load(std::memory_order_relaxed);
  if (amount != 0.0 && isModulatable(index)) {
    // The editor shows the modulated value: what the user sets there is
    // heard, and the base moves under it by as much (held to the range, the
    // one place where the two part until the host's next amount).
    brPlugParam* p = engine->getParam(index);
    const float base =
        static_cast<float>(std::clamp(static_cast<double>(plain) - amount, static_cast<double>(p->getMinimum()),
                                      static_cast<double>(p->getMaximum())));
    modBase[index].store(base, std::memory_order_relaxed);
    modHeld[index].store(plain, std::memory_order_relaxed);
    hostValue[index].store(base, std::memory_order_relaxed);
    plain = base;
  }
  queueEdit(EditCallQueue::Kind::value, index, plain);
}

bool clapPlugin::endGesture(int32_t index) {
  queueEdit(EditCallQueue::Kind::end, index, 0.0f);
  return true;
}

void clapPlugin::programChosen(int32_t /*program*/) {
  valuesReplaced();
  tellHostValuesChanged();
}

bool clapPlugin::refresh() {
  valuesReplaced();
  tellHostValuesChanged();
  return true;
}

bool clapPlugin::canResizeWindow() { return hostGui && hostGui->request_resize; }

bool clapPlugin::resizeWindow(int width, int height) {
  return canResizeWindow() && width > 0 && height > 0 &&
         hostGui->request_resize(host, static_cast<uint32_t>(width), static_cast<uint32_t>(height));
}
