// The effect as its user interface is given it: the engine's values, texts,
// responses and curves, and the host the interface is shown in. A change the
// user makes reaches the engine and then the host; a gesture, the window's
// size, a chosen program and a refresh go to the host alone. One per editor;
// the format adapter that shows the editor makes it with its own editor host.
#pragma once

#include "engine/brEQ.h"
#include "engine/brEditorHost.h"
#include "engine/brEffectInterface.h"
#include "engine/brUndoHistory.h"

#include <bitset>

class brEditorLink final : public brEffectInterface {
 public:
  // Both outlive the link.
  brEditorLink(brEQ& engine, brEditorHost& host) : engine(engine), host(host) {}

  float getParameter(int32_t index) override { return engine.getParameter(index); }
  void setParameter(int32_t index, float value) override { engine.setParameter(index, value); }
  void setParameterAutomated(int32_t index, float value) override;
  float getParameterPlain(int32_t index) override { return engine.getParameterPlain(index); }
  void setParameterPlainAutomated(int32_t index, float plain) override;
  float getParameterDefault(int32_t index) override { return engine.getParameterDefault(index); }
  float plainToNormalized(int32_t index, float plain) override { return engine.plainToNormalized(index, plain); }
  void getParameterName(int32_t index, char* text) override { engine.getParameterName(index, text); }
  int getParameterNumChoices(int32_t index) override { return engine.getParameterNumChoices(index); }
  bool getParameterChoiceName(int32_t index, int choice, char* text) override {
    return engine.getParameterChoiceName(index, choice, text);
  }
  std::string formatValue(int digits, double value, const char* suffix, bool forceSign) override {
    return engine.formatValue(digits, value, suffix, forceSign);
  }
  bool parameterFromText(int32_t index, const char* text, float* plain) override {
    return engine.parameterFromText(index, text, plain);
  }
  bool beginEdit(int32_t index) override;
  bool endEdit(int32_t index) override;
  int getActiveInputChannels() const override { return engine.getActiveInputChannels(); }
  int getActiveOutputChannels() const override { return engine.getActiveOutputChannels(); }
  int getLiveFilterCount() override { return engine.getLiveFilterCount(); }
  void fetchFilterGains(int band, float* values, int* count) override { engine.fetchFilterGains(band, values, count); }
  bool getTypeResponse(int type, float* values, int* count) override {
    return engine.getTypeResponse(type, values, count);
  }
  void getTypeDefaults(int type, float* q, float* bandwidth) override { engine.getTypeDefaults(type, q, bandwidth); }
  const char* getFilterTypeName(int type) const override { return engine.getFilterTypeName(type); }
  uint32_t getFilterTypeFlags(int type) const override { return engine.getFilterTypeFlags(type); }
  void setListenBand(int band) override { engine.setListenBand(band); }
  int getListenBand() const override { return engine.getListenBand(); }
  // One gesture over every parameter the deletion changed (listening
  // follows the band that moves into the deleted one's place, and ends with
  // the deleted band).
  void deleteBand(int band) override;
  int getAnalyzerCurve(int analyzer, float fmin, float fmax, int count, float* xOut, float* dbOut) override {
    return engine.getAnalyzerCurve(analyzer, fmin, fmax, count, xOut, dbOut);
  }
  int32_t getChunk(void** data, bool isPreset) override { return engine.getChunk(data, isPreset); }
  int32_t getVendorVersion() override { return engine.getVendorVersion(); }
  int getProgramCount() override { return engine.getProgramCount(); }
  bool getProgramNameIndexed(int32_t category, int32_t index, char* text) override {
    return engine.getProgramNameIndexed(category, index, text);
  }
  int32_t getProgram() override { return engine.getProgram(); }
  void setProgram(int32_t program) override;
  bool updateDisplay() override { return host.refresh(); }
  bool undoStep(bool redo) override;
  std::string undoStepName(bool redo) override;
  void joinUndoSeries() override { joinNext = true; }
  int getCompareSide() override { return engine.getCompareSide(); }
  void switchCompareSide() override;
  void copyCompareSide(int from) override;
  bool canResizeWindow() override { return host.canResizeWindow(); }
  bool resizeWindow(int width, int height) override { return host.resizeWindow(width, height); }

  brEQ& getEngine() const { return engine; }
  brEditorHost& getHost() const { return host; }

 private:
  void takeSnapshot(brUndoHistory::Snapshot& into);
  // The step from `before` to now, named after what it changed.
  void recordStep(const char* name = nullptr, int32_t programBefore = -1);
  void nameStep(const brUndoHistory::Snapshot& now, char* name, size_t capacity);
  // One gesture over the parameters a side change gave new values.
  void tellHost(const int32_t* changed, int count);

  brEQ& engine;
  brEditorHost& host;
  // The user's history, and the gesture under way: its parameters and the
  // values before it.
  brUndoHistory history;
  brUndoHistory::Snapshot before = {};
  brUndoHistory::Snapshot now = {};
  std::bitset<kNumParams> open;
  int openCount = 0;
  bool joinNext = false;
};
