/*
 * Parses the host's command-line values and applies them to a loaded effect. Parsing needs no
 * plug-in: it checks the text and collects hostSetting records, by index or by name. Applying them
 * and choosing a program then ask the effect for its counts, names and displays through the
 * dispatcher. A value given as shown text is found by trying parameter values on the effect itself
 * until its display matches.
 */
#include "tools/hostOptions.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace {

bool fail(std::string* error, const std::string& why) {
  if (error) *error = why;
  return false;
}

// Six significant digits at most, without trailing zeros: 768000 stays "768000" and 0.5 stays
// "0.5".
std::string shortNumber(double v) {
  char text[32];
  snprintf(text, sizeof text, "%g", v);
  return text;
}

// The buffer starts zeroed, so an opcode the plug-in leaves unanswered gives an empty string.
std::string dispatchText(AEffect* e, VstInt32 opcode, VstInt32 index, VstIntPtr value = 0) {
  char text[256] = {};
  e->dispatcher(e, opcode, index, value, text, 0.0f);
  text[sizeof text - 1] = 0;
  return text;
}

// This really sets the parameter, as the display is asked for its current value; the effect is
// left at the last value tried.
std::string displayAt(AEffect* e, int index, float value) {
  e->setParameter(e, index, value);
  std::string s = dispatchText(e, effGetParamDisplay, index);
  while (!s.empty() && s.back() == ' ') s.pop_back();
  while (!s.empty() && s.front() == ' ') s.erase(s.begin());
  return s;
}

// The normalised value that shows `wanted`: a choice whose text starts
// with it, or a number found by bisection (the display rising or falling
// with the value). False when none does.
bool findValue(AEffect* e, int index, const std::string& wanted, float* out) {
  char* end = nullptr;
  const double target = strtod(wanted.c_str(), &end);
  const bool numeric = end && *end == 0 && !wanted.empty() && std::isfinite(target);
  if (!numeric) {
    // Tries 1001 values in steps of 0.001, and the lowest match wins. As a prefix is enough, "Low"
    // would also accept a choice shown as "Low Shelf" if that comes first.
    for (int i = 0; i <= 1000; ++i) {
      const float v = i / 1000.0f;
      if (displayAt(e, index, v).rfind(wanted, 0) == 0) {
        *out = v;
        return true;
      }
    }
    return false;
  }
  // strtod reads the leading number and ignores the unit, so "250 Hz" counts as 250; text without
  // a number counts as 0.
  auto shown = [&](float v) { return strtod(displayAt(e, index, v).c_str(), nullptr); };
  float lo = 0.0f, hi = 1.0f;
  const bool rising = shown(hi) >= shown(lo);
  for (int i = 0; i < 40; ++i) {
    const float mid = 0.5f * (lo + hi);
    // Keeps the target between lo and hi. For a display rising evenly from 0 to 100 and a target
    // of 25, mid 0.5 shows 50, so hi becomes 0.5; a falling display would move lo instead.
    if ((shown(mid) < target) == rising)
      lo = mid;
    else
      hi = mid;
  }
  *out = 0.5f * (lo + hi);
  // Displays are rounded, so a near match is accepted: within 2 % of the target, but at least
  // 0.05. For 1000 that allows 20 either way; below 2.5 the fixed 0.05 applies.
  return std::fabs(shown(*out) - target) <= std::max(0.02 * std::fabs(target), 0.05);
}

bool splitAssignment(const std::string& text, std::string* left, std::string* right) {
  // Splits at the first equals sign, so "A=B=C" gives "A" and "B=C". Both sides must have text.
  const size_t eq = text.find('=');
  if (eq == std::string::npos || eq == 0 || eq + 1 == text.size()) return false;
  *left = text.substr(0, eq);
  *right = text.substr(eq + 1);
  return true;
}

}  // namespace

bool parseNumberOption(const std::string& option, const std::string& text, double lo, double hi, bool whole,
                       double* out, std::string* error) {
  char* end = nullptr;
  errno = 0;
  const double v = strtod(text.c_str(), &end);
  // The whole text must be consumed, so "48000Hz" fails; infinities and NaN fail the finite test.
  const bool ok =
      !text.empty() && end && *end == 0 && std::isfinite(v) && v >= lo && v <= hi && (!whole || v == std::floor(v));
  if (!ok)
    return fail(error, option + " needs a " + (whole ? "whole " : "") + "number " + shortNumber(lo) + ".." +
                           shortNumber(hi) + " (not " + text + ")");
  *out = v;
  return true;
}

bool parseWholeText(const std::string& text, long long lo, long long hi, long long* out) {
  // strtoll would skip leading spaces and accept a plus sign; this check refuses both. "1e3" fails
  // further down because parsing stops at the "e".
  if (text.empty() || !(text[0] == '-' || (text[0] >= '0' && text[0] <= '9'))) return false;
  char* end = nullptr;
  errno = 0;
  const long long v = strtoll(text.c_str(), &end, 10);
  if (errno != 0 || !end || *end != 0 || v < lo || v > hi) return false;
  *out = v;
  return true;
}

bool parseSetOption(const std::string& text, hostSetting* out, std::string* error) {
  std::string index, value;
  long long i = 0;
  char* end = nullptr;
  // The upper bound keeps the index within an int for the cast below.
  if (splitAssignment(text, &index, &value) && parseWholeText(index, 0, 1 << 30, &i)) {
    const double v = strtod(value.c_str(), &end);
    if (end && *end == 0 && std::isfinite(v) && v >= 0.0 && v <= 1.0) {
      *out = hostSetting{static_cast<int>(i), static_cast<float>(v), {}, {}};
      return true;
    }
  }
  return fail(error, "--set needs INDEX=VALUE, a parameter number and a normalised value 0..1 (not " + text + ")");
}

bool parseParamOption(const std::string& text, hostSetting* out, std::string* error) {
  std::string name, shown;
  if (!splitAssignment(text, &name, &shown))
    return fail(error, "--param needs NAME=VALUE, a parameter's name and a value as it shows it (not " + text + ")");
  *out = hostSetting{-1, 0.0f, name, shown};
  return true;
}

bool parseSettingOption(const std::string& option, const std::string& text, std::vector<hostSetting>* settings,
                        std::string* error) {
  // Filled separately, so a failed parse leaves the list unchanged.
  hostSetting setting;
  if (!(option == "--set" ? parseSetOption(text, &setting, error) : parseParamOption(text, &setting, error)))
    return false;
  settings->push_back(setting);
  return true;
}

bool applySettings(AEffect* e, const std::vector<hostSetting>& settings, std::string* error) {
  const std::string range = e->numParams > 0 ? "0.." + std::to_string(e->numParams - 1) : "none";
  // Settings take effect one by one: a later one for the same parameter wins, and those before a
  // failing one stay applied.
  for (const hostSetting& s : settings) {
    if (s.index >= 0) {
      if (s.index >= e->numParams)
        return fail(error, "no parameter " + std::to_string(s.index) + " (the plug-in has " + range + ")");
      e->setParameter(e, s.index, s.value);
      continue;
    }
    // All matches are gathered, since a shared name is refused rather than resolved to the first.
    std::vector<int> named;
    for (int i = 0; i < e->numParams; ++i)
      if (dispatchText(e, effGetParamName, i) == s.name) named.push_back(i);
    if (named.empty()) return fail(error, "no parameter named " + s.name);
    if (named.size() > 1) {
      std::string list;
      for (size_t k = 0; k < named.size() && k < 5; ++k) list += (k ? ", " : "") + std::to_string(named[k]);
      if (named.size() > 5) list += ", ...";
      return fail(error, "several parameters are named " + s.name + " (" + list + "); use --set INDEX=VALUE");
    }
    float v = 0.0f;
    if (!findValue(e, named[0], s.shown, &v))
      return fail(error, s.name + " cannot be set to " + s.shown + " (no value shows it)");
    e->setParameter(e, named[0], v);
  }
  return true;
}

bool selectProgram(AEffect* e, const std::string& program, std::string* error) {
  if (program.empty()) return true;
  long long chosen = -1;
  // A number in range takes precedence over a name, so a program called "3" is hidden by program
  // number 3. Digits out of range are still tried as a name, and among equal names the lowest
  // number is chosen.
  if (!parseWholeText(program, 0, e->numPrograms - 1, &chosen)) {
    chosen = -1;
    for (int p = 0; p < e->numPrograms && chosen < 0; ++p)
      if (dispatchText(e, effGetProgramNameIndexed, p, -1) == program) chosen = p;
  }
  if (chosen < 0) {
    const std::string range = e->numPrograms > 0 ? "0.." + std::to_string(e->numPrograms - 1) : "none";
    return fail(error, "no program " + program + " (the plug-in has " + range + ", or give a program's name)");
  }
  e->dispatcher(e, effSetProgram, 0, static_cast<VstIntPtr>(chosen), nullptr, 0.0f);
  return true;
}
