// Command-line values of the host, each checked before it is converted:
// numbers in their ranges, parameter settings by index (--set) or by name
// and shown value (--param), programs by number or name.
#pragma once

#include <string>
#include <vector>

#include "formats/vst2/vstInterface.h"

// The sample rates and block sizes the host runs a plug-in at.
constexpr double kMinRate = 8000, kMaxRate = 768000;
constexpr double kMaxBlock = 65536;

// A finite number in lo..hi (a whole one if asked); otherwise false and
// "OPTION needs a [whole] number LO..HI" in *error.
bool parseNumberOption(const std::string& option, const std::string& text, double lo, double hi, bool whole,
                       double* out, std::string* error);

// An integer written as one (no fraction, no exponent) in lo..hi.
bool parseWholeText(const std::string& text, long long lo, long long hi, long long* out);

// One --set INDEX=VALUE (VALUE normalised, 0..1) or --param NAME=VALUE
// (VALUE as the plug-in shows it: a number or a choice's text).
struct hostSetting {
  int index = -1;  // -1: by name
  float value = 0.0f;
  std::string name, shown;
};
bool parseSetOption(const std::string& text, hostSetting* out, std::string* error);
bool parseParamOption(const std::string& text, hostSetting* out, std::string* error);
// Either one by its option ("--set" or "--param"), appended to *settings.
bool parseSettingOption(const std::string& option, const std::string& text, std::vector<hostSetting>* settings,
                        std::string* error);

// Applies the settings in their order. A parameter index beyond the
// plug-in's, an unknown or shared name, or a value no setting shows is an error.
bool applySettings(AEffect* effect, const std::vector<hostSetting>& settings, std::string* error);

// Chooses a program by its number or its name; "" keeps the current one.
bool selectProgram(AEffect* effect, const std::string& program, std::string* error);
