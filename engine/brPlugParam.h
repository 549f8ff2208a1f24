// The parameter family: each parameter maps between the host's normalised
// value (0..1) and its plain value (Hz, dB, octaves, choice numbers), and
// formats its display text.
#pragma once

#include <atomic>
#include <bit>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>

#include "os/brString.h"

class brPlugParam {
 public:
  brPlugParam(const char* name, const char* label, float defaultPlain, float minimum, float maximum, bool automatable);
  virtual ~brPlugParam() = default;

  brPlugParam(const brPlugParam&) = delete;
  brPlugParam& operator=(const brPlugParam&) = delete;

  virtual void setMaximum(float newMaximum);
  virtual void setDefaultPlain(float plain);
  // Writes the display text into `text` (capacity bytes, always terminated):
  // of the value held, or of any plain value (a host's "what would it read").
  void getDisplay(char* text, int capacity) { displayOf(getPlainValue(), text, capacity); }
  virtual void displayOf(float plain, char* text, int capacity);
  virtual float toPlain(float normalized);
  virtual float toNormalized(float plain);
  // Reads a value as people type it, in this parameter's unit: a number
  // with a point or a comma, optionally followed by the unit ("dB",
  // "Hz" and "kHz" or just "k", "oct" or "8va"), for example "3k",
  // "3 kHz", "-4.5dB", "1,5 oct". True with the plain value (unlimited);
  // false for anything else, leaving *plain alone.
  virtual bool parseText(const char* text, float* plain) const;
  // False for switches and choices, whose plain values are whole steps.
  virtual bool isContinuous() const { return true; }
  // A plain value as a host may be given it: mapped, then held inside 0..1
  // (NaN as 0).
  float toNormalizedClamped(float plain);
  // Stores a plain value a host sends: exactly when it is a value of a
  // continuous range, else (a choice, a switch, a value outside the range,
  // NaN) through the mapping, held inside 0..1.
  void setPlainFromHost(float plain);

  const char* getName() const { return name.c_str(); }
  const char* getLabel() const { return label.c_str(); }
  // The value is read on the audio thread while the host or editor writes
  // it elsewhere, hence relaxed atomics. Storing the normalised value it
  // already holds keeps the plain value exactly (a resume re-pushes them).
  // The normalised value is always inside 0..1: a value from outside is
  // held at the nearer end, and NaN leaves the value as it was.
  float getValue() const { return normalizedOf(state.load(std::memory_order_relaxed)); }
  void setValue(float normalized);
  float getDefaultValue() const { return defaultValue; }
  // The default as given (the normalised one moves with a range).
  float getPlainDefault() const { return plainDefault; }
  float getMinimum() const { return minimum; }
  float getMaximum() const { return maximum; }
  bool isAutomatable() const { return automatable; }

  // The plain value is kept exactly as given (a frequency may lie above a
  // range the rate has narrowed); the normalised one follows it, held
  // inside 0..1 for the host.
  void setPlainValue(float plain) { store(unitRange(toNormalized(plain)), plain); }
  void setPlainValueLimited(float plain) { setPlainValue(plain); }
  // Holds the normalised value inside 0..1, the plain value unchanged.
  void limitNormalized() { setPlainValue(getPlainValue()); }
  // A normalised value inside 0..1; NaN gives 0.
  static float unitRange(float normalized) {
    return normalized > 0.0f ? (normalized < 1.0f ? normalized : 1.0f) : 0.0f;
  }
  float getPlainValue() const { return plainOf(state.load(std::memory_order_relaxed)); }
  void resetToDefault() { store(defaultValue, plainDefault); }

 protected:
  // One word for the normalised value and the plain value it stands for, so
  // that a reader on another thread never sees one without the other.
  static uint64_t pack(float normalized, float plain) {
    return (uint64_t{std::bit_cast<uint32_t>(normalized)} << 32) | std::bit_cast<uint32_t>(plain);
  }
  static float normalizedOf(uint64_t s) { return std::bit_cast<float>(static_cast<uint32_t>(s >> 32)); }
  static float plainOf(uint64_t s) { return std::bit_cast<float>(static_cast<uint32_t>(s)); }
  void store(float normalized, float plain) { state.store(pack(normalized, plain), std::memory_order_relaxed); }
  // Sets value, default and plain default at construction.
  void initialise(float normalized, float plain);
  // After a range change: the plain value and default stay, the normalised ones move.
  void renormalise();

  brString name;
  brString label;
  // Ranges move with the sample rate while the editor may be reading them.
  std::atomic<uint64_t> state;
  std::atomic<float> defaultValue;
  std::atomic<float> plainDefault;
  std::atomic<float> minimum;
  std::atomic<float> maximum;
  bool automatable;
};

class brPlugParamBoolean : public brPlugParam {
 public:
  brPlugParamBoolean(const char* name, const char* label, float defaultPlain, bool automatable);
  bool isContinuous() const override { return false; }
  float toPlain(float normalized) override;
  float toNormalized(float plain) override;
  // "on" or "off", or a number (any other than 0 is on).
  bool parseText(const char* text, float* plain) const override;
};

class brPlugParamQuadratic : public brPlugParam {
 public:
  brPlugParamQuadratic(const char* name, const char* label, float defaultPlain, float minimum, float maximum,
                       bool automatable);
  float toPlain(float normalized) override;
  float toNormalized(float plain) override;
};

class brPlugParamExponential : public brPlugParam {
 public:
  brPlugParamExponential(const char* name, const char* label, float defaultPlain, float minimum, float maximum,
                         bool automatable);
  void setMaximum(float newMaximum) override;
  float toPlain(float normalized) override;
  float toNormalized(float plain) override;

 private:
  std::atomic<float> logMinimum;
  std::atomic<float> logRange;
};

class brPlugParamIndexed : public brPlugParam {
 public:
  brPlugParamIndexed(const char* name, const char* label, int numChoices, int defaultChoice, bool automatable);
  ~brPlugParamIndexed() override = default;

  void displayOf(float plain, char* text, int capacity) override;
  bool isContinuous() const override { return false; }
  float toPlain(float normalized) override;
  float toNormalized(float plain) override;
  // A choice's name in any case ("4x", "m-s"), or its number.
  bool parseText(const char* text, float* plain) const override;

  int getNumChoices() const;
  // Entries up to the first null or beyond the last choice are ignored.
  void setChoices(const char* const* list);
  void setChoiceName(int choice, const char* text);
  // The choice's name, or its number (with the label) when it has none.
  std::string getChoiceText(int choice) const;

 private:
  // Stereo-mode changes rename choices while other threads read display texts.
  mutable std::mutex choicesLock;
  std::map<int, brString> choices;
};

// The number at the start of `text` as people type it (a decimal point or a
// comma, any locale), skipping spaces; `rest` gets what follows it. False
// when there is no finite number.
bool parseTypedNumber(const char* text, double* value, const char** rest);

// Prints `value` with `digits` significant digits before and after the point
// (at least the integer digits), optionally with a forced sign and a suffix.
std::string formatNumber(int digits, double value, const char* suffix, bool forceSign);
