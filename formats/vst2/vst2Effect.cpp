#include "formats/vst2/vst2Effect.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <new>

#include "engine/brParameterDescriptors.h"
#include "engine/brPlugParam.h"
#include "formats/vst2/AEffGUIEditor.h"
#include "formats/vst2/vstPluginFactory.h"
#include "ui/editor/brEQeditor.h"
#include "ui/editor/brEditorFactory.h"

static_assert(kParamTextCapacity == kVstExtMaxParamStrLen, "parameter texts fill the host's buffers");
static_assert(kParamNameCapacity == kVstExtMaxParamStrLen + 1, "the editor reads names as the host does");

vst2Effect* createEffectInstance(audioMasterCallback audioMaster) {
  try {
    auto* effect = new vst2Effect(audioMaster);
    // From here on the host holds the effect and may hear of changes.
    effect->startTellingHost();
    return effect;
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

AudioEffect* createPluginEffect(audioMasterCallback audioMaster) { return createEffectInstance(audioMaster); }

vst2Effect::vst2Effect(audioMasterCallback audioMaster)
    : AudioEffectX(audioMaster, kNumPrograms, kNumParams), brEQ(this) {
  setNumInputs(2);
  setNumOutputs(2);
  noTail(false);
  canMono(true);
  canProcessReplacing(true);
  programsAreChunks(true);
  canDoubleReplacing(true);
  setUniqueID(vstFourCC('b', 'r', 'T', 'L'));
  setInitialDelay(getLatency());
  brEQeditor* ownEditor = createEditor(&link);
  // From here on the effect owns the glue, and the glue the editor.
  editorGlue = new AEffGUIEditor(this, ownEditor);
  setListener(ownEditor);
}

vst2Effect::~vst2Effect() {
  // The editor goes first: closing it still talks to the engine, which must
  // be whole at that moment.
  setListener(nullptr);
  AEffEditor* ownEditor = editor;
  setEditor(nullptr);
  editorGlue = nullptr;
  delete ownEditor;
}

brEQeditor* vst2Effect::getEQEditor() const { return editorGlue ? findEQEditor(editorGlue->getEditor()) : nullptr; }

void vst2Effect::setSampleRate(float rate) {
  brEQ::setSampleRate(rate);
  AudioEffectX::setSampleRate(brEQ::getSampleRate());
}

void vst2Effect::setBlockSize(int32_t size) {
  brEQ::setBlockSize(size);
  AudioEffectX::setBlockSize(brEQ::getBlockSize());
}

void vst2Effect::processReplacing(float** inputs, float** outputs, int32_t frames) {
  brEQ::processReplacing(inputs, outputs, frames);
}

void vst2Effect::processDoubleReplacing(double** inputs, double** outputs, int32_t frames) {
  brEQ::processDoubleReplacing(inputs, outputs, frames);
}

void vst2Effect::process(float** inputs, float** outputs, int32_t frames) { brEQ::process(inputs, outputs, frames); }

void vst2Effect::latencyChanged(int /*samples*/) {
  // Reports from two threads may cross: the record always gets the engine's
  // latency as it is now, written whole for a host reading it meanwhile.
  std::atomic_ref<VstInt32>(getAeffect()->initialDelay).store(getLatency(), std::memory_order_relaxed);
  ioChanged();
}

bool vst2Effect::canResizeWindow() { return editorGlue && editorGlue->canResizeWindow(); }

bool vst2Effect::resizeWindow(int width, int height) { return editorGlue && editorGlue->resizeWindow(width, height); }

int32_t vst2Effect::canDo(char* /*text*/) { return 0; }

int32_t vst2Effect::processEvents(VstEvents* /*events*/) { return 0; }

bool vst2Effect::getEffectName(char* name) {
  copyToHost(name, "Tonalith", kVstMaxEffectNameLen);
  return true;
}

bool vst2Effect::getVendorString(char* text) {
  copyToHost(text, "Brenmark", kVstMaxVendorStrLen);
  return true;
}

bool vst2Effect::getProductString(char* text) { return getEffectName(text); }

bool vst2Effect::canParameterBeAutomated(int32_t index) {
  if (index >= kNumParams) return true;
  return isParameterAutomatable(index);
}

void vst2Effect::open() {
  // Ardour takes gesture calls from a plug-in's editor only on its audio
  // thread: calls on its editor thread reach a tempo map that thread does
  // not have and bring it down. Every Ardour answers the same vendor
  // version (900), so each of them gets the calls at the next block.
  if (hostProductContains("ARDOUR") || hostProductContains("MIXBUS")) deferEditCallsToProcessing(true);
}

bool vst2Effect::hostProductContains(const char* word) {
  char product[1024] = {};
  if (!getHostProductString(product)) return false;
  product[sizeof product - 1] = 0;
  for (char* c = product; *c; ++c) *c = static_cast<char>(toupper(static_cast<unsigned char>(*c)));
  return strstr(product, word) != nullptr;
}

bool vst2Effect::setSpeakerArrangement(VstSpeakerArrangement* input, VstSpeakerArrangement* output) {
  if (!hostProductContains("CUBASE") || !input || !output) return false;
  return setChannelLayout(input->numChannels, output->numChannels);
}

namespace {

constexpr int kParamsInUsePerBand = kParamsPerBand - 1;  // one slot of each band is empty

// As much of the text as fits, always terminated.
void copyText(char* to, size_t capacity, const char* from) {
  const size_t n = from ? std::min(strlen(from), capacity - 1) : 0;
  if (n) memcpy(to, from, n);
  to[n] = 0;
}

}  // namespace

bool vst2Effect::getParameterProperties(int32_t index, VstParameterProperties* properties) {
  brPlugParam* p = getParam(index);
  if (!p || !properties) return false;
  *properties = VstParameterProperties{};
  const brParameterDescriptor& d = *parameterDescriptor(index);
  copyText(properties->label, sizeof properties->label, d.name.c_str());
  copyText(properties->shortLabel, sizeof properties->shortLabel, d.shortName.c_str());
  if (d.band < 0) {
    properties->category = 1;
    properties->numParametersInCategory = kNumGlobalParams;
    copyText(properties->categoryLabel, sizeof properties->categoryLabel, "Global");
  } else {
    char label[64];
    properties->category = static_cast<VstInt16>(d.band + 2);
    properties->numParametersInCategory = kParamsInUsePerBand;
    snprintf(label, sizeof label, "Band %d", d.band);
    copyText(properties->categoryLabel, sizeof properties->categoryLabel, label);
  }
  properties->flags = kVstParameterSupportsDisplayCategory;
  if (d.mapping == brParamMapping::toggle) {
    properties->flags |= kVstParameterIsSwitch;
  } else if (d.mapping == brParamMapping::choice) {
    // Choices as steps of the normalised range. Integer bounds would be
    // read by some hosts (Ardour among them) as the range of the values
    // they send, which then arrive as choice numbers instead of 0..1.
    properties->flags |= kVstParameterUsesFloatStep;
    const float step = 1.0f / static_cast<float>(d.stepCount());
    properties->stepFloat = step;
    properties->smallStepFloat = step;
    properties->largeStepFloat = step;
  } else {
    properties->flags |= kVstParameterCanRamp;
  }
  return true;
}

bool vst2Effect::string2parameter(int32_t index, char* text) {
  float plain = 0;
  if (!parameterFromText(index, text, &plain)) return false;
  setParameter(index, normalizedForHost(index, plain));
  return true;
}
