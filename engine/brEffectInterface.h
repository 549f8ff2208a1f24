// The effect as the editor and the display reach it: parameter values and
// their texts, the gesture brackets, the bands' and prototypes' responses, the
// analyser curves and the state for the Init preset. brEQ implements it; the
// user interface sees nothing else of the effect, so it needs no header above
// its own layers.
//
// Parameter indices are those of engine/brParameterLayout.h (0..655); an
// index without a parameter reads as 0 and is ignored when written.
// Normalised values are the host's 0..1; plain values are Hz, dB, octaves or
// choice numbers. The parameter calls may come from any thread; the response
// and curve queries take the effect's own locks.
#pragma once

#include <cstdint>
#include <string>

#include "engine/brParameterLayout.h"

constexpr int kNumFilterTypes = 10;       // type numbers 0..9, in prototype order
constexpr int kChoiceNameCapacity = 64;   // text buffer size of getParameterChoiceName
constexpr int kProgramNameCapacity = 32;  // text buffer size of getProgramNameIndexed
constexpr int kParamNameCapacity = 33;    // text buffer size of getParameterName

// How a user interface hears of the effect's changes: one parameter, or any
// of them (a program, a chunk, a resume). Any thread, even under the
// effect's locks: an implementation only takes note and returns.
class brEffectListener {
 public:
  virtual void parameterChanged(int32_t index, float value) = 0;
  virtual void allParametersChanged() = 0;

 protected:
  ~brEffectListener() = default;
};

class brEffectInterface {
 public:
  // Values. setParameter does not tell the host (the user interface's own
  // flags 14 and 15); the automated ones do, and the plain one maps through
  // the parameter and holds the result inside 0..1.
  virtual float getParameter(int32_t index) = 0;
  virtual void setParameter(int32_t index, float value) = 0;
  virtual void setParameterAutomated(int32_t index, float value) = 0;
  virtual float getParameterPlain(int32_t index) = 0;
  virtual void setParameterPlainAutomated(int32_t index, float plain) = 0;
  virtual float getParameterDefault(int32_t index) = 0;  // normalised
  // A plain value through the parameter's mapping, unclamped; unchanged for
  // an index without a parameter.
  virtual float plainToNormalized(int32_t index, float plain) = 0;

  // Texts. `text` has room for kParamNameCapacity bytes (the host's
  // parameter-name limit and the terminator).
  virtual void getParameterName(int32_t index, char* text) = 0;
  // 0 for a parameter that is not a choice.
  virtual int getParameterNumChoices(int32_t index) = 0;
  // Copies at most kChoiceNameCapacity bytes (terminated); false when the
  // parameter is not a choice.
  virtual bool getParameterChoiceName(int32_t index, int choice, char* text) = 0;
  // A number with `digits` significant digits, as the parameters print theirs.
  virtual std::string formatValue(int digits, double value, const char* suffix, bool forceSign) = 0;
  // A value typed for the parameter ("3k", "-4.5 dB", "1,5 oct", a choice's
  // name) as its plain value; false when the text is not one.
  virtual bool parameterFromText(int32_t index, const char* text, float* plain) = 0;

  // A user gesture on a parameter starts and ends (the host groups its
  // automation by them).
  virtual bool beginEdit(int32_t index) = 0;
  virtual bool endEdit(int32_t index) = 0;

  // Channels the path reads and writes (1 or 2).
  virtual int getActiveInputChannels() const = 0;
  virtual int getActiveOutputChannels() const = 0;

  // Listening to band `band` (-1: to none): the effect's output becomes its
  // input through a band-pass over the band's region. Not a parameter: the
  // host never hears of it and it is never saved.
  virtual void setListenBand(int /*band*/) {}
  virtual int getListenBand() const { return -1; }

  // The bands in use that have a live filter.
  virtual int getLiveFilterCount() = 0;
  // Band `band`'s response in dB at the frequencies `values` holds on entry
  // (in place); *count is how many on entry and how many were filled after.
  virtual void fetchFilterGains(int band, float* values, int* count) = 0;
  // The same for prototype `type` with its default settings; false for an
  // unknown type.
  virtual bool getTypeResponse(int type, float* values, int* count) = 0;
  virtual void getTypeDefaults(int type, float* q, float* bandwidth) = 0;
  // Null, and no flags, for an unknown type.
  virtual const char* getFilterTypeName(int type) const = 0;
  virtual uint32_t getFilterTypeFlags(int type) const = 0;
  // The last band takes band `band`'s place and the count drops by one; the
  // host hears of every parameter that changed.
  virtual void deleteBand(int band) = 0;

  // Analyser `analyzer`'s (0 or 1) spectrum over fmin..fmax in at most
  // `count` points: x as 0..1 across the range, level in dB. Returns how many.
  virtual int getAnalyzerCurve(int analyzer, float fmin, float fmax, int count, float* xOut, float* dbOut) = 0;

  // The current state as a preset chunk (the effect keeps the storage);
  // its size in bytes, 0 when there is none.
  virtual int32_t getChunk(void** data, bool isPreset) = 0;
  virtual int32_t getVendorVersion() = 0;

  // The programs: how many, a name (at most kProgramNameCapacity bytes,
  // terminated; false for none), the current one, and choosing one as the
  // host's program change does. updateDisplay tells the host that the
  // program and its parameters changed.
  virtual int getProgramCount() = 0;
  virtual bool getProgramNameIndexed(int32_t category, int32_t index, char* text) = 0;
  virtual int32_t getProgram() = 0;
  virtual void setProgram(int32_t program) = 0;
  virtual bool updateDisplay() = 0;

  // The editor's undo history: each of the user's actions (a gesture, a
  // deleted band, a chosen program) is one step. undoStep takes the last one
  // back (with `redo`, does again the last one taken back) through the host
  // as a gesture; false when there is none or a gesture is under way.
  // undoStepName names the step it would act on ("move F3"), empty for none.
  // joinUndoSeries: the next step, when it changes the same one parameter as
  // the last, extends it (the notches of a wheel turn).
  virtual bool undoStep(bool /*redo*/) { return false; }
  virtual std::string undoStepName(bool /*redo*/) { return {}; }
  virtual void joinUndoSeries() {}
  // A/B comparison: two whole settings, the one heard (side 0 is A, 1 is B)
  // and the other one, kept while the effect lives and never saved. Switching
  // hears the other side; copying puts side `from` onto the other one. What
  // changes reaches the host as one gesture over every parameter that differs.
  virtual int getCompareSide() { return 0; }
  virtual void switchCompareSide() {}
  virtual void copyCompareSide(int /*from*/) {}

  // The window the editor is shown in, as its host holds it: whether the
  // host can resize it, and a new size in pixels (true when the host
  // resized it). Without a host, neither.
  virtual bool canResizeWindow() { return false; }
  virtual bool resizeWindow(int /*width*/, int /*height*/) { return false; }

 protected:
  ~brEffectInterface() = default;
};
