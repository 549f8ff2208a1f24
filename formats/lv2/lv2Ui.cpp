// The LV2 UI: the engine's own editor, opened, idled and closed directly in
// a child window of the host's (ui:parent). The editor's automation and
// gesture brackets reach the host as plain port values (write_function) and
// ui:touch, its size changes as ui:resize.
//
// With instance access the editor is the plug-in instance's own, so the
// display shows the analysers' spectra and the effect's true state; the
// instance takes the host's port values at its run, as always. Without it
// the UI makes a mirror instance of its own, fed by port_event, which only
// draws (no audio, so no spectra).
#include <lv2/atom/atom.h>
#include <lv2/core/lv2.h>
#include <lv2/instance-access/instance-access.h>
#include <lv2/options/options.h>
#include <lv2/parameters/parameters.h>
#include <lv2/ui/ui.h>
#include <lv2/urid/urid.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>

#include "engine/brEQ.h"
#include "engine/brEditorLink.h"
#include "engine/brPlugParam.h"
#include "formats/lv2/lv2Description.h"
#include "formats/lv2/lv2Instance.h"
#include "ui/editor/brEQeditor.h"

namespace {

struct uiFeatures {
  void* parent = nullptr;
  bool hasParent = false;
  lv2Instance* instance = nullptr;
  const LV2UI_Touch* touch = nullptr;
  const LV2UI_Resize* resize = nullptr;
  LV2_URID_Map* map = nullptr;
  const LV2_Options_Option* options = nullptr;
};

uiFeatures readFeatures(const LV2_Feature* const* features) {
  uiFeatures f;
  for (int i = 0; features && features[i]; ++i) {
    const char* uri = features[i]->URI;
    void* data = features[i]->data;
    if (!uri) continue;
    if (!strcmp(uri, LV2_UI__parent)) {
      f.parent = data;
      f.hasParent = true;
    } else if (!strcmp(uri, LV2_INSTANCE_ACCESS_URI)) {
      f.instance = static_cast<lv2Instance*>(data);
    } else if (!strcmp(uri, LV2_UI__touch)) {
      f.touch = static_cast<const LV2UI_Touch*>(data);
    } else if (!strcmp(uri, LV2_UI__resize)) {
      f.resize = static_cast<const LV2UI_Resize*>(data);
    } else if (!strcmp(uri, LV2_URID__map)) {
      f.map = static_cast<LV2_URID_Map*>(data);
    } else if (!strcmp(uri, LV2_OPTIONS__options)) {
      f.options = static_cast<const LV2_Options_Option*>(data);
    }
  }
  if (f.touch && !f.touch->touch) f.touch = nullptr;
  if (f.resize && !f.resize->ui_resize) f.resize = nullptr;
  return f;
}

// The host's rate from the UI's options (the mirror's display range follows
// it); 48 kHz when it gives none.
double rateFromOptions(const uiFeatures& f) {
  if (!f.options || !f.map) return kLv2DefaultsRate;
  const LV2_URID key = f.map->map(f.map->handle, LV2_PARAMETERS__sampleRate);
  const LV2_URID atomFloat = f.map->map(f.map->handle, LV2_ATOM__Float);
  for (const LV2_Options_Option* o = f.options; o->key; ++o)
    if (o->key == key && o->type == atomFloat && o->size == sizeof(float) && o->value) {
      const float rate = *static_cast<const float*>(o->value);
      if (rate >= 8000.0f && rate <= 768000.0f) return rate;
    }
  return kLv2DefaultsRate;
}

class lv2Ui final : public brEditorHost, private brEngineHost {
 public:
  static lv2Ui* create(const char* pluginUri, LV2UI_Write_Function write, LV2UI_Controller controller,
                       LV2UI_Widget* widget, const LV2_Feature* const* features);
  ~lv2Ui();
  lv2Ui(const lv2Ui&) = delete;
  lv2Ui& operator=(const lv2Ui&) = delete;

  void portEvent(uint32_t port, uint32_t size, uint32_t format, const void* buffer);
  int idle();
  // brEditorHost: the editor's gestures as port writes and touches.
  bool beginGesture(int32_t index) override { return touchPort(index, true); }
  void valueChanged(int32_t index, float value) override;
  bool endGesture(int32_t index) override { return touchPort(index, false); }
  void programChosen(int32_t /*program*/) override {}
  bool refresh() override;
  bool canResizeWindow() override { return resize != nullptr; }
  bool resizeWindow(int width, int height) override;

 private:
  lv2Ui(LV2UI_Write_Function write, LV2UI_Controller controller) : write(write), controller(controller) {}
  bool open(const uiFeatures& f, LV2UI_Widget* widget);
  void writePort(int index, float plain);
  void mirrorPort(int index, float value);
  bool touchPort(int32_t index, bool grab);
  // brEngineHost of the mirror: it has no latency to report.
  void latencyChanged(int /*samples*/) override {}

  LV2UI_Write_Function write;
  LV2UI_Controller controller;
  // Copies: the host's feature records need not outlive instantiate.
  LV2UI_Touch touchFeature{};
  LV2UI_Resize resizeFeature{};
  const LV2UI_Touch* touch = nullptr;
  const LV2UI_Resize* resize = nullptr;
  // With instance access: the plug-in instance, whose effect and editor
  // this UI drives while attached.
  lv2Instance* instance = nullptr;
  // Without: a mirror of our own, its editor and its write marks (written
  // and read on this thread).
  std::unique_ptr<brEQ> mirror;
  std::unique_ptr<brEditorLink> mirrorLink;
  std::unique_ptr<brEQeditor> mirrorEditor;
  std::unique_ptr<lv2WriteMarks> mirrorMarks;
  bool mirrorSeen[kNumParams] = {};
  double mirrorRate = kLv2DefaultsRate;

  brEQ* effect = nullptr;
  brEQeditor* editor = nullptr;
  lv2WriteMarks* marks = nullptr;
  // What the host last showed of each port (port_event) or was sent.
  float hostValue[kNumParams] = {};
  bool hostKnown[kNumParams] = {};
};

lv2Ui* lv2Ui::create(const char* pluginUri, LV2UI_Write_Function write, LV2UI_Controller controller,
                     LV2UI_Widget* widget, const LV2_Feature* const* features) {
  if (!pluginUri || strcmp(pluginUri, kLv2PluginUri) != 0 || !write || !widget) return nullptr;
  const uiFeatures f = readFeatures(features);
  // Embedding only: without a parent there is nowhere to show the editor.
  if (!f.hasParent || !f.parent) return nullptr;
  std::unique_ptr<lv2Ui> ui(new (std::nothrow) lv2Ui(write, controller));
  if (!ui || !ui->open(f, widget)) return nullptr;
  return ui.release();
}

bool lv2Ui::open(const uiFeatures& f, LV2UI_Widget* widget) {
  if (f.touch) {
    touchFeature = *f.touch;
    touch = &touchFeature;
  }
  if (f.resize) {
    resizeFeature = *f.resize;
    resize = &resizeFeature;
  }
  // One UI drives an instance's editor; another UI of the same instance
  // gets a mirror, as a host without instance access does.
  if (f.instance && f.instance->magic == lv2Instance::kMagic && !f.instance->uiAttached.exchange(true)) {
    instance = f.instance;
    effect = instance->effect;
    marks = &instance->uiWrites;
    if (!instance->editor) {
      // Kept with the instance from now on: the engine tells it of changes
      // from whatever thread makes them.
      instance->link = new (std::nothrow) brEditorLink(*effect, instance->editorHost);
      if (instance->link) instance->editor = new (std::nothrow) brEQeditor(instance->link);
      instance->deleteEditor = [](lv2Instance* i) {
        delete i->editor;
        delete i->link;
        i->editor = nullptr;
        i->link = nullptr;
      };
      if (!instance->editor) return false;
      effect->setListener(instance->editor);
    }
    editor = instance->editor;
    instance->editorHost.attach(this);
  } else {
    // Nothing may throw out of the host's call.
    mirrorMarks.reset(new (std::nothrow) lv2WriteMarks);
    if (!mirrorMarks) return false;
    try {
      mirror = std::make_unique<brEQ>(static_cast<brEngineHost*>(this));
    } catch (const std::bad_alloc&) {
      return false;
    }
    mirror->startTellingHost();
    mirrorRate = rateFromOptions(f);
    mirror->setSampleRate(static_cast<float>(mirrorRate));
    effect = mirror.get();
    mirrorLink.reset(new (std::nothrow) brEditorLink(*mirror, *this));
    if (!mirrorLink) return false;
    mirrorEditor.reset(new (std::nothrow) brEQeditor(mirrorLink.get()));
    if (!mirrorEditor) return false;
    editor = mirrorEditor.get();
    mirror->setListener(editor);
    marks = mirrorMarks.get();
  }
  if (!editor->open(f.parent)) return false;
  CFrame* frame = editor->getFrame();
  if (!frame) return false;
  *widget = reinterpret_cast<LV2UI_Widget>(static_cast<uintptr_t>(frame->getWindowId()));
  if (resize) {
    const CRect rect = editor->getScaledRect();
    resize->ui_resize(resize->handle, static_cast<int>(rect.width()), static_cast<int>(rect.height()));
  }
  return true;
}

lv2Ui::~lv2Ui() {
  if (editor) editor->close();
  if (instance) {
    instance->editorHost.detach();
    instance->uiAttached.store(false);
  }
  if (mirror) mirror->setListener(nullptr);
  mirrorEditor.reset();
  mirrorLink.reset();
  mirror.reset();
}

bool lv2Ui::resizeWindow(int width, int height) {
  return resize && resize->ui_resize(resize->handle, width, height) == 0;
}

void lv2Ui::writePort(int index, float plain) {
  // A value the host already holds comes back as no change: no mark to wait for.
  if (!hostKnown[index] || std::bit_cast<uint32_t>(hostValue[index]) != std::bit_cast<uint32_t>(plain))
    marks->wrote(index, plain);
  hostValue[index] = plain;
  hostKnown[index] = true;
  write(controller, static_cast<uint32_t>(index), sizeof(float), 0, &plain);
}

void lv2Ui::valueChanged(int32_t index, float /*value*/) {
  if (lv2IsInstancePort(index)) return;
  // The plain value the engine took, exactly: its echo then changes nothing.
  if (brPlugParam* p = effect->getParam(index)) writePort(index, p->getPlainValue());
}

bool lv2Ui::touchPort(int32_t index, bool grab) {
  if (!touch || !effect->getParam(index)) return false;
  touch->touch(touch->handle, static_cast<uint32_t>(index), grab);
  return true;
}

bool lv2Ui::refresh() {
  // A program or chunk the editor loaded: every port of a setting follows,
  // automatable or not, so that the host shows and saves what the engine
  // holds (it restores the ports beside the state, and they would take the
  // engine back to the old values).
  for (int i = 0; i < kNumParams; ++i) {
    brPlugParam* p = effect->getParam(i);
    if (!p || lv2IsInstancePort(i)) continue;
    const float plain = p->getPlainValue();
    if (!hostKnown[i] || std::bit_cast<uint32_t>(hostValue[i]) != std::bit_cast<uint32_t>(plain)) writePort(i, plain);
  }
  return true;
}

void lv2Ui::portEvent(uint32_t port, uint32_t size, uint32_t format, const void* buffer) {
  if (format != 0 || size != sizeof(float) || !buffer || port >= static_cast<uint32_t>(kNumParams)) return;
  float value;
  memcpy(&value, buffer, sizeof value);
  const int index = static_cast<int>(port);
  hostValue[index] = value;
  hostKnown[index] = true;
  // The instance takes port values at its run and tells its editor.
  if (mirror) mirrorPort(index, value);
}

// What the instance's run does with a port, for the mirror.
void lv2Ui::mirrorPort(int index, float value) {
  if (lv2IsInstancePort(index) || marks->isEcho(index, value)) return;
  brPlugParam* p = mirror->getParam(index);
  const bool first = !mirrorSeen[index];
  mirrorSeen[index] = true;
  if (!p) return;
  const float portDefault = static_cast<float>(lv2PortDefault(index));
  if (first && std::bit_cast<uint32_t>(value) == std::bit_cast<uint32_t>(portDefault)) return;
  if (std::bit_cast<uint32_t>(p->getPlainValue()) == std::bit_cast<uint32_t>(value)) return;
  float plain = 0.0f;
  if (lv2PlainFromPort(index, value, &plain)) mirror->setParameterPlain(index, plain);
}

int lv2Ui::idle() {
  editor->idle();
  if (mirror)
    for (int i = 0; i < kNumParams; ++i)
      if (marks->lapse(i) && hostKnown[i]) mirrorPort(i, hostValue[i]);
  return 0;
}

LV2UI_Handle instantiateUi(const LV2UI_Descriptor* /*descriptor*/, const char* pluginUri, const char* /*bundlePath*/,
                           LV2UI_Write_Function write, LV2UI_Controller controller, LV2UI_Widget* widget,
                           const LV2_Feature* const* features) {
  return lv2Ui::create(pluginUri, write, controller, widget, features);
}

void cleanupUi(LV2UI_Handle handle) { delete static_cast<lv2Ui*>(handle); }

void portEventUi(LV2UI_Handle handle, uint32_t port, uint32_t size, uint32_t format, const void* buffer) {
  static_cast<lv2Ui*>(handle)->portEvent(port, size, format, buffer);
}

int idleUi(LV2UI_Handle handle) { return static_cast<lv2Ui*>(handle)->idle(); }

const void* uiExtensionData(const char* uri) {
  static const LV2UI_Idle_Interface idle = {idleUi};
  if (uri && !strcmp(uri, LV2_UI__idleInterface)) return &idle;
  return nullptr;
}

const LV2UI_Descriptor kUiDescriptor = {kLv2UiUri, instantiateUi, cleanupUi, portEventUi, uiExtensionData};

}  // namespace

extern "C" __attribute__((visibility("default"))) const LV2UI_Descriptor* lv2ui_descriptor(uint32_t index) {
  return index == 0 ? &kUiDescriptor : nullptr;
}
