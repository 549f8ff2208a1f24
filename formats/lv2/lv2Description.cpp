/*
 * Derives each port's name, symbol and default from the engine's parameter table, so the bundle
 * writer and the running instance get the same answers.
 */
#include "formats/lv2/lv2Description.h"

#include <cctype>
#include <cstdio>

#include "engine/brParameterDescriptors.h"

std::string lv2SymbolFrom(const char* text) {
  std::string symbol;
  bool gap = false;
  for (const char* c = text; *c; ++c) {
    const unsigned char u = static_cast<unsigned char>(*c);
    if (std::isalnum(u)) {
      // The underscore waits for the next kept character, so separators at either end vanish: " F3
      // - Gain!" gives "f3_gain".
      if (gap && !symbol.empty()) symbol += '_';
      symbol += static_cast<char>(std::tolower(u));
      gap = false;
    } else {
      gap = true;
    }
  }
  // An LV2 symbol may not be empty or start with a digit: "3 Band" becomes "p_3_band".
  if (symbol.empty() || std::isdigit(static_cast<unsigned char>(symbol[0]))) symbol.insert(0, "p_");
  return symbol;
}

std::string lv2PortName(int index) {
  const brParameterDescriptor* d = parameterDescriptor(index);
  return d ? d->name : std::string();
}

std::string lv2PortSymbol(int index) {
  const brParameterDescriptor* d = parameterDescriptor(index);
  return d ? d->id : std::string();
}

bool lv2IsFrequencyPort(int index) { return parameterFollowsRate(index); }

bool lv2IsInstancePort(int index) { return index == kParamNewSpectrum || index == kParamEditorOpen; }

double lv2PortDefault(int index) {
  const brParameterDescriptor* d = parameterDescriptor(index);
  // Zero matches the default the bundle writer prints for unused ports.
  if (!d || d->unused()) return 0.0;
  // The upper display frequency's default follows the rate.
  return parameterDefaultAt(index, static_cast<float>(kLv2DefaultsRate));
}
