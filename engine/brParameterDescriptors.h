// What every parameter is, in one table: the one place that the effect's
// parameter objects, the VST 2.4 texts and properties, the LV2 description
// and the editor's labels take a parameter's identity, name, unit, range,
// mapping, default, flags and choice texts from. Indices are those of
// engine/brParameterLayout.h; the 64 empty band slots (k = 7) have entries
// too, flagged unused, so that every index has one name and one id.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/brParameterLayout.h"

// How the normalised 0..1 value maps onto the plain range.
enum class brParamMapping : uint8_t { linear, exponential, quadratic, toggle, choice };

enum : uint32_t {
  kParamFlagAutomatable = 1u << 0,
  // The editor's own state (display range, its flags): not for a host's
  // generic controls or its automation (never together with automatable).
  kParamFlagHidden = 1u << 1,
  // An empty slot: no parameter object, nothing stored but 0.
  kParamFlagUnused = 1u << 2,
};

// The sample rate the table is given at; ranges that follow the rate are
// moved from there (parameterMaximumAt, parameterDefaultAt).
inline constexpr float kDescriptorRate = 44100.0f;

struct brParameterDescriptor {
  // Stable for ever: hosts that key parameters by text (LV2 port symbols,
  // and the formats to come) store it. Lower case, digits and "_".
  std::string id;
  // The one readable name, the same in every format and in the editor.
  std::string name;
  // For hosts that show a few characters (at most 7).
  std::string shortName;
  // "Hz", "dB", "8va", "smp" or empty.
  std::string unit;
  brParamMapping mapping = brParamMapping::linear;
  float minimum = 0.0f;
  float maximum = 1.0f;
  float defaultPlain = 0.0f;
  uint32_t flags = 0;
  // Choice texts in choice order (empty for a choice shown as its number
  // and for every other mapping).
  std::vector<std::string> choices;
  // Whether the maximum (and for the upper display frequency the default)
  // follows the sample rate.
  bool followsRate = false;
  // For a band parameter its band and slot k, else -1 and the global index.
  int band = -1;
  int slot = 0;

  bool automatable() const { return flags & kParamFlagAutomatable; }
  bool hidden() const { return flags & kParamFlagHidden; }
  bool unused() const { return flags & kParamFlagUnused; }
  // How many whole steps a choice or switch has (0 for a continuous one).
  int stepCount() const;
};

// The descriptor of parameter `index`; null outside 0..kNumParams-1.
const brParameterDescriptor* parameterDescriptor(int index);
// The same by id; null for an unknown one.
const brParameterDescriptor* parameterDescriptorById(const std::string& id);
// The index of an id, -1 for an unknown one.
int parameterIndexOfId(const std::string& id);

// Whether a parameter's range follows the sample rate (false outside the table).
bool parameterFollowsRate(int index);
// The maximum and the default at a sample rate.
float parameterMaximumAt(int index, float sampleRate);
float parameterDefaultAt(int index, float sampleRate);
// Parameter 13's default: the rate scaled from 21 kHz at 44.1 kHz, at most 30 kHz.
float defaultUpperDisplayFrequency(float sampleRate);

// The filter type names in type-number order (the choices of every band's type).
inline constexpr int kNumFilterTypeNames = 10;
extern const char* const kFilterTypeNames[kNumFilterTypeNames];
