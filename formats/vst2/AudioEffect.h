// Our base classes for a VST 2.4 effect: AudioEffect owns the AEffect record
// and maps host opcodes to virtual operations; AudioEffectX adds the 2.x
// queries. AEffEditor is the editor interface the dispatcher talks to.
#pragma once

#include <atomic>
#include <memory>

#include "formats/vst2/vstInterface.h"
#include "os/EditCallQueue.h"

class AudioEffect;

class AEffEditor {
 public:
  explicit AEffEditor(AudioEffect* effect) : effect(effect) {}
  virtual ~AEffEditor() = default;

  virtual bool getRect(ERect** rect) {
    if (rect) *rect = nullptr;
    return false;
  }
  virtual bool open(void* parentWindow) {
    systemWindow = parentWindow;
    return false;
  }
  virtual void close() { systemWindow = nullptr; }
  virtual bool isOpen() const { return systemWindow != nullptr; }
  virtual void idle() {}
  virtual bool onKeyDown(VstInt32 /*character*/, VstInt32 /*virtualKey*/, VstInt32 /*modifier*/) { return false; }
  virtual bool onKeyUp(VstInt32 /*character*/, VstInt32 /*virtualKey*/, VstInt32 /*modifier*/) { return false; }

  AudioEffect* getEffect() const { return effect; }

 protected:
  AudioEffect* effect;
  void* systemWindow = nullptr;
};

class AudioEffect {
 public:
  AudioEffect(audioMasterCallback audioMaster, VstInt32 numPrograms, VstInt32 numParams);
  virtual ~AudioEffect();

  AudioEffect(const AudioEffect&) = delete;
  AudioEffect& operator=(const AudioEffect&) = delete;

  virtual VstIntPtr dispatcher(VstInt32 opcode, VstInt32 index, VstIntPtr value, void* ptr, float opt);

  virtual void open() {}
  virtual void close() {}
  virtual void suspend() {}
  virtual void resume() {}

  virtual void setSampleRate(float rate) { sampleRate.store(rate, std::memory_order_relaxed); }
  virtual void setBlockSize(VstInt32 size) { blockSize.store(size, std::memory_order_relaxed); }

  virtual void processReplacing(float** inputs, float** outputs, VstInt32 sampleFrames) = 0;
  virtual void processDoubleReplacing(double** /*inputs*/, double** /*outputs*/, VstInt32 /*sampleFrames*/) {}
  // The accumulating form: adds the result to what the outputs hold.
  virtual void process(float** /*inputs*/, float** /*outputs*/, VstInt32 /*sampleFrames*/) {}

  virtual void setParameter(VstInt32 /*index*/, float /*value*/) {}
  virtual float getParameter(VstInt32 /*index*/) { return 0.0f; }
  virtual void setParameterAutomated(VstInt32 index, float value);

  virtual VstInt32 getProgram() { return curProgram; }
  virtual void setProgram(VstInt32 program) { curProgram = program; }
  virtual void setProgramName(char* /*name*/) {}
  virtual void getProgramName(char* name) {
    if (name) *name = 0;
  }
  virtual void getParameterLabel(VstInt32 /*index*/, char* label) {
    if (label) *label = 0;
  }
  virtual void getParameterDisplay(VstInt32 /*index*/, char* text) {
    if (text) *text = 0;
  }
  virtual void getParameterName(VstInt32 /*index*/, char* text) {
    if (text) *text = 0;
  }
  virtual VstInt32 getChunk(void** data, bool /*isPreset*/) {
    if (data) *data = nullptr;
    return 0;
  }
  virtual VstInt32 setChunk(void* /*data*/, VstInt32 /*byteSize*/, bool /*isPreset*/) { return 0; }

  // Record setup.
  void setUniqueID(VstInt32 id) { cEffect.uniqueID = id; }
  void setNumInputs(VstInt32 inputs) { cEffect.numInputs = inputs; }
  void setNumOutputs(VstInt32 outputs) { cEffect.numOutputs = outputs; }
  void setInitialDelay(VstInt32 delay) { cEffect.initialDelay = delay; }
  void canProcessReplacing(bool state = true) { setFlag(effFlagsCanReplacing, state); }
  void canDoubleReplacing(bool state = true) { setFlag(effFlagsCanDoubleReplacing, state); }
  void programsAreChunks(bool state = true) { setFlag(effFlagsProgramChunks, state); }
  void canMono(bool state = true) { setFlag(effFlagsCanMono, state); }
  void noTail(bool state = true) { setFlag(effFlagsNoSoundInStop, state); }
  void isSynth(bool state = true) { setFlag(effFlagsIsSynth, state); }

  AEffect* getAeffect() { return &cEffect; }
  float getSampleRate() const { return sampleRate.load(std::memory_order_relaxed); }
  VstInt32 getBlockSize() const { return blockSize.load(std::memory_order_relaxed); }
  audioMasterCallback getAudioMaster() const { return audioMaster; }

  // The editor becomes ours: it is deleted with the effect.
  void setEditor(AEffEditor* newEditor);
  AEffEditor* getEditor() const { return editor; }

  // Gesture brackets for the host's automation recording.
  virtual bool beginEdit(VstInt32 index);
  virtual bool endEdit(VstInt32 index);

  VstIntPtr callHost(VstInt32 opcode, VstInt32 index = 0, VstIntPtr value = 0, void* ptr = nullptr, float opt = 0.0f);

  // For hosts that take gesture calls only on their audio thread: begin
  // edit, automation and end edit wait for the next processing call, which
  // makes them in order. Off by default.
  void deferEditCallsToProcessing(bool state);
  // The processing entries call this first.
  void sendDeferredEditCalls();

  // Copies text into a host buffer of assumed capacity `capacity` bytes,
  // always terminated; a null buffer is left alone.
  static void copyToHost(char* destination, const char* source, int capacity);

 protected:
  void setFlag(VstInt32 flag, bool state) {
    if (state)
      cEffect.flags |= flag;
    else
      cEffect.flags &= ~flag;
  }

  // A gesture call to the host now, or at the next processing call while
  // they are deferred.
  void sendEditCall(EditCallQueue::Kind kind, VstInt32 index, float value = 0.0f);

  audioMasterCallback audioMaster;
  AEffEditor* editor = nullptr;
  std::unique_ptr<EditCallQueue> deferredEdits;
  std::atomic<bool> editsDeferred{false};
  // Any thread may ask while the host sets them.
  std::atomic<float> sampleRate{44100.0f};
  std::atomic<VstInt32> blockSize{1024};
  VstInt32 numPrograms;
  VstInt32 numParams;
  VstInt32 curProgram = 0;
  AEffect cEffect{};
};

class AudioEffectX : public AudioEffect {
 public:
  AudioEffectX(audioMasterCallback audioMaster, VstInt32 numPrograms, VstInt32 numParams)
      : AudioEffect(audioMaster, numPrograms, numParams) {}

  VstIntPtr dispatcher(VstInt32 opcode, VstInt32 index, VstIntPtr value, void* ptr, float opt) override;

  virtual bool canParameterBeAutomated(VstInt32 /*index*/) { return true; }
  // Fills the record (which the host may hand over zeroed) and returns true,
  // or leaves it and returns false.
  virtual bool getParameterProperties(VstInt32 /*index*/, VstParameterProperties* /*properties*/) { return false; }
  virtual bool getProgramNameIndexed(VstInt32 /*category*/, VstInt32 /*index*/, char* /*text*/) { return false; }
  // Sets the parameter from a text as the user types it; true when applied.
  virtual bool string2parameter(VstInt32 /*index*/, char* /*text*/) { return false; }
  virtual bool setSpeakerArrangement(VstSpeakerArrangement* /*input*/, VstSpeakerArrangement* /*output*/) {
    return false;
  }
  virtual VstInt32 processEvents(VstEvents* /*events*/) { return 0; }
  virtual VstInt32 getGetTailSize() { return 0; }
  virtual bool getEffectName(char* /*name*/) { return false; }
  virtual bool getVendorString(char* /*text*/) { return false; }
  virtual bool getProductString(char* /*text*/) { return false; }
  virtual VstInt32 getVendorVersion() { return 0; }
  virtual VstInt32 canDo(char* /*text*/) { return 0; }
  virtual VstInt32 getPlugCategory() { return kPlugCategEffect; }
  virtual VstInt32 getVstVersion() { return 2400; }

  // Host services.
  bool ioChanged();
  // Asks the host to read the program names, the current program and the
  // parameter texts again (audioMasterUpdateDisplay).
  bool updateDisplay();
  bool getHostProductString(char* text);
};
