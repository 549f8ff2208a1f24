#include "formats/lv2/lv2Description.h"

#include <cctype>
#include <cstdio>

#include "core/brParameterDescriptors.h"

std::string lv2SymbolFrom(const char* text) {
  std::string symbol;
  bool gap = false;
  for (const char* c = text; *c; ++c) {
    const unsigned char u = static_cast<unsigned char>(*c);
    if (std::isalnum(u)) {
      if (gap && !symbol.empty()) symbol += '_';
      symbol += static_cast<char>(std::tolower(u));
      gap = false;
    } else {
      gap = true;
    }
  }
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

bool lv2ScalesWithRate(int index) { return parameterFollowsRate(index); }

double lv2PortDefault(int index) {
  const brParameterDescriptor* d = parameterDescriptor(index);
  if (!d || d->unused()) return 0.0;
  if (!d->followsRate) return d->defaultPlain;
  // A default that follows the rate is given at the defaults' rate; the
  // others are fixed frequencies, given as their share of it.
  return parameterDefaultAt(index, static_cast<float>(kLv2DefaultsRate)) / kLv2DefaultsRate;
}
