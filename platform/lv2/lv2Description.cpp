/*
 * Derives from a parameter index what an LV2 port needs: symbol, name, default, and whether it
 * holds a frequency or belongs to the instance alone. Indices run through the globals first, then
 * through bands of kParamsPerBand entries each, and the functions keep no state between calls. The
 * host callback answers for a host when no editor takes the call.
 */
#include "platform/lv2/lv2Description.h"

#include <cctype>
#include <cstdio>

#include "core/brParameterTable.h"
#include "core/brPlugParam.h"
#include "display/brParameterLayout.h"

namespace {

// The globals named "-" in the table: the band count and what the editor
// keeps (display ranges, spectrum and editor flags).
const char* globalName(int index) {
  switch (index) {
    case kParamFilterCount:
      return "Band Count";
    case kParamLevelMin:
      return "Display Level Min";
    case kParamLevelMax:
      return "Display Level Max";
    case kParamFreqMin:
      return "Display Freq Min";
    case kParamFreqMax:
      return "Display Freq Max";
    case kParamNewSpectrum:
      return "New Spectrum";
    case kParamEditorOpen:
      return "Editor Open";
  }
  return "Global";
}

}  // namespace

// Runs of other characters become one underscore, written only before the next letter or digit, so
// none leads or trails: "Gain (dB)" gives "gain_db".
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
  // An LV2 symbol may not start with a digit or be empty: "2nd" becomes "p_2nd", and "-" becomes
  // "p_".
  if (symbol.empty() || std::isdigit(static_cast<unsigned char>(symbol[0]))) symbol.insert(0, "p_");
  return symbol;
}

std::string lv2PortName(int index, const char* tableName) {
  if (tableName && std::string(tableName) != "-") return tableName;
  if (index < kNumGlobalParams) return globalName(index);
  // Bands count from 0: index kNumGlobalParams + 2 * kParamsPerBand + kBandType gives "F2 Type".
  const int band = (index - kNumGlobalParams) / kParamsPerBand;
  const int k = (index - kNumGlobalParams) % kParamsPerBand;
  char text[32];
  snprintf(text, sizeof text, "F%d %s", band, k == kBandType ? "Type" : "Unused");
  return text;
}

VstIntPtr lv2HostCallback(AEffect* /*effect*/, VstInt32 opcode, VstInt32 /*index*/, VstIntPtr /*value*/, void* /*ptr*/,
                          float /*opt*/) {
  // 2400 means VST 2.4; every other request gets 0.
  return opcode == audioMasterVersion ? 2400 : 0;
}

bool lv2IsFrequencyPort(int index) {
  if (index == kParamFreqMin || index == kParamFreqMax) return true;
  return index >= kNumGlobalParams && index < kNumParams &&
         (index - kNumGlobalParams) % kParamsPerBand == kBandFrequency;
}

bool lv2IsInstancePort(int index) { return index == kParamNewSpectrum || index == kParamEditorOpen; }

double lv2PortDefault(int index, brPlugParam* p) {
  if (!p) return 0.0;
  // The upper display frequency's default follows the rate.
  if (index == kParamFreqMax) return defaultUpperDisplayFrequency(static_cast<float>(kLv2DefaultsRate));
  return p->getPlainDefault();
}
