// The VST 2.4 effect: the engine behind our AudioEffectX, and nothing more
// than the translation between the two: the AEffect record and identity,
// opcodes to engine calls, the parameter properties, the editor glue and the
// quirks of particular hosts (Ardour's gesture calls, Cubase's speaker
// arrangements). The engine's notifications become audioMaster calls.
#pragma once

#include "engine/brEQ.h"
#include "engine/brEditorHost.h"
#include "engine/brEditorLink.h"
#include "formats/vst2/AudioEffect.h"

class AEffGUIEditor;
class brEQeditor;

class vst2Effect final : public AudioEffectX, public brEQ, private brEngineHost, private brEditorHost {
 public:
  explicit vst2Effect(audioMasterCallback audioMaster);
  ~vst2Effect() override;

  // Host calls, each passed to the engine.
  void open() override;
  void suspend() override { brEQ::suspend(); }
  void resume() override { brEQ::resume(); }
  void setSampleRate(float rate) override;
  void setBlockSize(int32_t size) override;
  void processReplacing(float** inputs, float** outputs, int32_t frames) override;
  void processDoubleReplacing(double** inputs, double** outputs, int32_t frames) override;
  void process(float** inputs, float** outputs, int32_t frames) override;

  void setParameter(int32_t index, float value) override { brEQ::setParameter(index, value); }
  float getParameter(int32_t index) override { return brEQ::getParameter(index); }
  // As the editor sets a plain value: mapped, held inside 0..1, automated.
  void setParameterPlainAutomated(int32_t index, float plain) {
    setParameterAutomated(index, normalizedForHost(index, plain));
  }
  void getParameterLabel(int32_t index, char* label) override { brEQ::getParameterLabel(index, label); }
  void getParameterDisplay(int32_t index, char* text) override { brEQ::getParameterDisplay(index, text); }
  void getParameterName(int32_t index, char* text) override { brEQ::getParameterName(index, text); }
  bool canParameterBeAutomated(int32_t index) override;
  bool getParameterProperties(int32_t index, VstParameterProperties* properties) override;
  bool string2parameter(int32_t index, char* text) override;

  int32_t getProgram() override { return brEQ::getProgram(); }
  void setProgram(int32_t program) override { brEQ::setProgram(program); }
  void setProgramName(char* name) override { brEQ::setProgramName(name); }
  void getProgramName(char* name) override { brEQ::getProgramName(name); }
  bool getProgramNameIndexed(int32_t category, int32_t index, char* text) override {
    return brEQ::getProgramNameIndexed(category, index, text);
  }
  int32_t getChunk(void** data, bool isPreset) override { return brEQ::getChunk(data, isPreset); }
  int32_t setChunk(void* data, int32_t byteSize, bool isPreset) override {
    return brEQ::setChunk(data, byteSize, isPreset);
  }

  bool setSpeakerArrangement(VstSpeakerArrangement* input, VstSpeakerArrangement* output) override;
  int32_t processEvents(VstEvents* events) override;
  int32_t getGetTailSize() override { return getTailSize(); }
  bool getEffectName(char* name) override;
  bool getVendorString(char* text) override;
  bool getProductString(char* text) override;
  int32_t getVendorVersion() override { return brEQ::getVendorVersion(); }
  int32_t canDo(char* text) override;

  using brEQ::getBlockSize;
  using brEQ::getSampleRate;

  using AudioEffect::beginEdit;
  using AudioEffect::endEdit;
  using AudioEffectX::updateDisplay;

  // The effect's editor (null for none), and the link it reaches the engine
  // and the host through.
  brEQeditor* getEQEditor() const;
  brEditorLink& getEditorLink() { return link; }

 private:
  // brEngineHost: the engine's news as audioMaster calls.
  void latencyChanged(int samples) override;
  // brEditorHost: the editor's gestures as audioMaster calls (through the
  // deferred queue where the host wants them on its audio thread).
  bool beginGesture(int32_t index) override { return AudioEffect::beginEdit(index); }
  void valueChanged(int32_t index, float value) override { sendEditCall(EditCallQueue::Kind::value, index, value); }
  bool endGesture(int32_t index) override { return AudioEffect::endEdit(index); }
  void programChosen(int32_t /*program*/) override {}
  bool refresh() override { return AudioEffectX::updateDisplay(); }
  // The window host is the editor glue's.
  bool canResizeWindow() override;
  bool resizeWindow(int width, int height) override;

  // Whether the host's product name holds word (upper case), in any case.
  bool hostProductContains(const char* word);

  brEditorLink link{*this, *this};
  // The editor's glue, which the effect owns as its AEffEditor.
  AEffGUIEditor* editorGlue = nullptr;
};

// A new instance; null when it cannot be built. The entry point reaches it
// through createPluginEffect (formats/vst2/vstPluginFactory.h).
vst2Effect* createEffectInstance(audioMasterCallback audioMaster);
