/*
 * Converts parameter values between the normalised 0..1 form, plain units and text. Each kind of
 * parameter supplies its own toPlain and toNormalized, while the base holds both forms together in
 * one atomic word. setValue derives plain from normalised; renormalise goes the other way after a
 * range change and keeps the plain value. The base constructor can only set up a linear mapping,
 * so a subclass with another curve initialises again in its own constructor.
 */
#include "engine/brPlugParam.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "os/brNumeric.h"

namespace {

// Digits before the decimal point, as the numeric display counts them.
int integerDigits(float x) {
  // The logarithm of 0 or of a non-finite value could not be truncated to a digit count.
  if (x == 0.0f || !std::isfinite(x)) return 1;
  // 1234.5 has a logarithm of about 3.09 and gives 4 digits. Values below 1 come out at 1 or less
  // and are raised to 1, for the leading zero.
  int d = brTruncate(std::log10(std::fabs(static_cast<double>(x)))) + 1;
  return d < 1 ? 1 : d;
}

// Text that does not fit is cut and still terminated; a null target or a capacity of 0 or less
// writes nothing.
void copyText(char* text, int capacity, const char* source) {
  if (!text || capacity <= 0) return;
  snprintf(text, static_cast<size_t>(capacity), "%s", source);
}

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

const char* skipSpaces(const char* s) {
  while (isSpace(*s)) ++s;
  return s;
}

// The text without the spaces around it, in lower case.
std::string folded(const char* text) {
  std::string out;
  // tolower is undefined for negative values, hence the unsigned cast for characters beyond ASCII.
  for (const char* s = skipSpaces(text); *s; ++s)
    out += static_cast<char>(std::tolower(static_cast<unsigned char>(*s)));
  while (!out.empty() && isSpace(out.back())) out.pop_back();
  return out;
}

struct UnitWord {
  const char* word;
  double factor;
};

// What may follow a number of a parameter with this label (lower case; the
// empty word, a bare number, is always allowed).
bool unitFactor(const char* label, const std::string& unit, double* factor) {
  static const UnitWord kHz[] = {{"hz", 1.0}, {"k", 1000.0}, {"khz", 1000.0}};
  static const UnitWord kDb[] = {{"db", 1.0}};
  static const UnitWord kOctaves[] = {{"8va", 1.0}, {"oct", 1.0}, {"octave", 1.0}, {"octaves", 1.0}};
  static const UnitWord kSamples[] = {{"smp", 1.0}, {"samples", 1.0}};
  *factor = 1.0;
  if (unit.empty()) return true;
  // The label is folded like the typed unit, so "Hz" and "hz" meet. A label not listed below
  // accepts a bare number only.
  const std::string l = folded(label);
  auto find = [&](const auto& words) {
    for (const UnitWord& w : words)
      if (unit == w.word) {
        *factor = w.factor;
        return true;
      }
    return false;
  };
  if (l == "hz") return find(kHz);
  if (l == "db") return find(kDb);
  if (l == "8va") return find(kOctaves);
  if (l == "smp") return find(kSamples);
  return false;
}

}  // namespace

// On success rest points into the caller's text just after the number, for the caller to judge the
// unit. On failure neither output is written.
bool parseTypedNumber(const char* text, double* value, const char** rest) {
  if (!text) return false;
  const char* s = skipSpaces(text);
  // A copy with the decimal comma as a point; from_chars reads no locale.
  char number[64];
  size_t n = 0;
  if (*s == '+') ++s;  // from_chars takes only the minus
  // Copies one character for one, so an offset in the copy is valid in the original too. At most
  // 63 characters are copied; further digits stay in rest, where no unit matches them.
  for (const char* p = s; *p && n + 1 < sizeof number; ++p, ++n) number[n] = *p == ',' ? '.' : *p;
  number[n] = 0;
  double v = 0;
  // The fixed format reads no exponent: "1e3" gives 1 and leaves "e3". It does accept "inf" and
  // "nan", which the finite test below refuses.
  const auto [end, error] = std::from_chars(number, number + n, v, std::chars_format::fixed);
  if (error != std::errc() || end == number || !std::isfinite(v)) return false;
  *value = v;
  if (rest) *rest = s + (end - number);
  return true;
}

// Typed "1,5 kHz" on a Hz parameter gives 1.5 * 1000 = 1500. The result is not limited to the
// parameter's range; that is left to the caller. A null plain only checks the text.
bool brPlugParam::parseText(const char* text, float* plain) const {
  double v = 0;
  const char* rest = nullptr;
  if (!parseTypedNumber(text, &v, &rest)) return false;
  double factor = 1.0;
  if (!unitFactor(label.c_str(), folded(rest), &factor)) return false;
  const float result = static_cast<float>(v * factor);
  if (!std::isfinite(result)) return false;
  if (plain) *plain = result;
  return true;
}

// Takes "on", "off" or a number, where anything but 0 counts as on. Null text matches neither word
// and is refused by the base parser.
bool brPlugParamBoolean::parseText(const char* text, float* plain) const {
  const std::string word = text ? folded(text) : std::string();
  float v = 0;
  if (word == "on") {
    v = 1;
  } else if (word == "off") {
    v = 0;
  } else if (!brPlugParam::parseText(text, &v)) {
    return false;
  }
  if (plain) *plain = v == 0.0f ? 0.0f : 1.0f;
  return true;
}

// Choice texts are tried before numbers. With "1x", "2x", "3x", "4x", typing "2x" gives choice 1,
// while a bare "2" is a position and gives choice 2.
bool brPlugParamIndexed::parseText(const char* text, float* plain) const {
  if (!text) return false;
  const std::string word = folded(text);
  const int count = getNumChoices();
  for (int c = 0; c < count; ++c)
    if (folded(getChoiceText(c).c_str()) == word) {
      if (plain) *plain = static_cast<float>(c);
      return true;
    }
  double v = 0;
  const char* rest = nullptr;
  if (!parseTypedNumber(text, &v, &rest) || !folded(rest).empty()) return false;
  // Only whole positions from 0 to count - 1 pass; 1.5 is refused rather than rounded.
  if (v != std::floor(v) || v < 0 || v >= count) return false;
  if (plain) *plain = static_cast<float>(v);
  return true;
}

// The maximum must differ from the minimum, since the span is a divisor here and in the mappings.
brPlugParam::brPlugParam(const char* name, const char* label, float defaultPlain, float minimum, float maximum,
                         bool automatable)
    : name(name), label(label), minimum(minimum), maximum(maximum), automatable(automatable) {
  initialise((defaultPlain - minimum) / (maximum - minimum), defaultPlain);
}

// Only the normalised form goes through unitRange; the plain value is stored exactly as given, for
// the current value and the default alike.
void brPlugParam::initialise(float normalized, float plain) {
  normalized = unitRange(normalized);
  store(normalized, plain);
  defaultValue = normalized;
  plainDefault = plain;
}

void brPlugParam::setValue(float normalized) {
  if (std::isnan(normalized)) return;
  normalized = unitRange(normalized);
  const uint64_t held = state.load(std::memory_order_relaxed);
  // The upper half of state holds the normalised bits. When a host sends back the value already
  // held, returning here keeps the exact plain value instead of one recomputed with rounding.
  if (std::bit_cast<uint32_t>(normalized) == static_cast<uint32_t>(held >> 32)) return;
  store(normalized, toPlain(normalized));
}

// Reads plain first and stores it back untouched, with a normalised form for the new range. The
// default is treated the same way, so both keep their meaning in plain units.
void brPlugParam::renormalise() {
  const float plain = getPlainValue();
  defaultValue = unitRange(toNormalized(plainDefault));
  store(unitRange(toNormalized(plain)), plain);
}

void brPlugParam::setMaximum(float newMaximum) {
  maximum = newMaximum;
  renormalise();
}

// Changes what the parameter resets to, not its current value.
void brPlugParam::setDefaultPlain(float plain) {
  plainDefault = plain;
  defaultValue = unitRange(toNormalized(plain));
}

void brPlugParam::displayOf(float x, char* text, int capacity) {
  // Aims at six digits in all: 1234.5 shows as "1234.50" and 0.71 as "0.71000". From six integer
  // digits on there are no decimals.
  int decimals = 6 - integerDigits(x);
  if (decimals < 0) decimals = 0;
  char format[16];
  snprintf(format, sizeof format, "%%.%df", decimals);
  char buffer[64];
  snprintf(buffer, sizeof buffer, format, static_cast<double>(x));
  copyText(text, capacity, buffer);
}

float brPlugParam::toPlain(float n) { return minimum + (maximum - minimum) * n; }

float brPlugParam::toNormalized(float p) { return (p - minimum) / (maximum - minimum); }

brPlugParamBoolean::brPlugParamBoolean(const char* name, const char* label, float defaultPlain, bool automatable)
    : brPlugParam(name, label, defaultPlain, 0.0f, 1.0f, automatable) {
  initialise(defaultPlain, defaultPlain);
}

// Any non-zero position is on: 0.3 gives plain 1, though setValue still stores 0.3 as the
// normalised form.
float brPlugParamBoolean::toPlain(float n) { return n == 0.0f ? 0.0f : 1.0f; }

float brPlugParamBoolean::toNormalized(float p) { return p == 0.0f ? 0.0f : 1.0f; }

brPlugParamQuadratic::brPlugParamQuadratic(const char* name, const char* label, float defaultPlain, float minimum,
                                           float maximum, bool automatable)
    : brPlugParam(name, label, defaultPlain, minimum, maximum, automatable) {
  // A default at or below the minimum starts at the minimum, which keeps a negative number out of
  // the square root.
  if (minimum < defaultPlain)
    initialise(std::sqrt((defaultPlain - minimum) / (maximum - minimum)), defaultPlain);
  else
    initialise(0.0f, minimum);
}

// Squaring gives the low end more travel: over 0.01..8 the midpoint is 0.01 + 7.99 * 0.25 =
// 2.0075, not about 4.
float brPlugParamQuadratic::toPlain(float n) { return minimum + (maximum - minimum) * n * n; }

float brPlugParamQuadratic::toNormalized(float p) {
  // The negated test also sends NaN to 0.
  if (!(p > minimum)) return 0.0f;
  return std::sqrt((p - minimum) / (maximum - minimum));
}

brPlugParamExponential::brPlugParamExponential(const char* name, const char* label, float defaultPlain, float minimum,
                                               float maximum, bool automatable)
    : brPlugParam(name, label, defaultPlain, minimum, maximum, automatable) {
  // Both logarithms have to be set before initialise, because the conversions read them. The
  // minimum must be above 0.
  logMinimum = static_cast<float>(brLog2(minimum));
  logRange = static_cast<float>(brLog2(static_cast<double>(maximum) / minimum));
  if (defaultPlain > 0.0f)
    initialise(toNormalized(defaultPlain), defaultPlain);
  else
    initialise(0.0f, toPlain(0.0f));
}

// The logarithmic range has to be renewed before renormalise uses it. A plain 2000 Hz over
// 20..21168 sits at about 0.661; with a maximum of 23040 it moves to about 0.653.
void brPlugParamExponential::setMaximum(float newMaximum) {
  maximum = newMaximum;
  logRange = static_cast<float>(brLog2(static_cast<double>(maximum) / minimum));
  renormalise();
}

// Equal steps of n multiply the value by equal ratios, so the midpoint is the geometric mean: over
// 0.01..40 it is about 0.632.
float brPlugParamExponential::toPlain(float n) {
  return static_cast<float>(brExp2(static_cast<double>(logRange) * n + logMinimum));
}

float brPlugParamExponential::toNormalized(float p) {
  // Zero, negative values and NaN have no usable logarithm and go to 0. Positive values outside
  // the range give results outside 0..1, which callers limit.
  if (!(p > 0.0f)) return 0.0f;
  return static_cast<float>((brLog2(p) - logMinimum) / logRange);
}

// With fewer than two choices the maximum is held at 1, so the divisions by it stay defined.
brPlugParamIndexed::brPlugParamIndexed(const char* name, const char* label, int numChoices, int defaultChoice,
                                       bool automatable)
    : brPlugParam(name, label, static_cast<float>(defaultChoice), 0.0f,
                  static_cast<float>(numChoices < 2 ? 1 : numChoices - 1), automatable) {
  const float choice = static_cast<float>(defaultChoice);
  initialise(std::floor(choice) / maximum, choice);
}

// Adding a half picks the nearest choice and absorbs rounding: choice 2 of 0..3 is held as 2/3 and
// comes back as 2 even if the product falls just short.
float brPlugParamIndexed::toPlain(float n) { return std::floor(maximum * n + 0.5f); }

float brPlugParamIndexed::toNormalized(float p) { return std::floor(p) / maximum; }

int brPlugParamIndexed::getNumChoices() const { return brTruncate(maximum - minimum + 1.0f); }

// The list must end in a null pointer, since list[i] is read before the bound is tested. Entries
// beyond the maximum are ignored.
void brPlugParamIndexed::setChoices(const char* const* list) {
  if (!list) return;
  std::lock_guard<std::mutex> hold(choicesLock);
  for (int i = 0; list[i] && i <= maximum; ++i) choices[i] = list[i];
}

void brPlugParamIndexed::setChoiceName(int choice, const char* text) {
  std::lock_guard<std::mutex> hold(choicesLock);
  choices[choice] = text;
}

std::string brPlugParamIndexed::getChoiceText(int choice) const {
  {
    // The text is copied out while the lock is held, so a later renaming cannot change what the
    // caller received.
    std::lock_guard<std::mutex> hold(choicesLock);
    auto it = choices.find(choice);
    if (it != choices.end()) return it->second.c_str();
  }
  char buffer[96];
  // A choice without a text shows its number, followed by the label if there is one.
  long number = static_cast<long>(minimum) + choice;
  if (label.empty())
    snprintf(buffer, sizeof buffer, "%ld", number);
  else
    snprintf(buffer, sizeof buffer, "%ld %s", number, label.c_str());
  return buffer;
}

void brPlugParamIndexed::displayOf(float plain, char* text, int capacity) {
  copyText(text, capacity, getChoiceText(brTruncate(plain)).c_str());
}

// digits counts those on both sides of the point: 12.34 with 4 digits keeps two decimals. The
// count is taken before rounding, so 9.9999 becomes "10.000". A null suffix adds nothing.
std::string formatNumber(int digits, double value, const char* suffix, bool forceSign) {
  int decimals = digits - integerDigits(static_cast<float>(value));
  if (decimals < 0) decimals = 0;
  char format[16];
  snprintf(format, sizeof format, forceSign ? "%%+.%df" : "%%.%df", decimals);
  char buffer[96];
  snprintf(buffer, sizeof buffer, format, value);
  std::string result = buffer;
  if (suffix) result += suffix;
  return result;
}

float brPlugParam::toNormalizedClamped(float plain) {
  const float n = toNormalized(plain);
  // clamp would let NaN through, so it is sent to 0 first.
  return std::isnan(n) ? 0.0f : std::clamp(n, 0.0f, 1.0f);
}

// A continuous value inside the range is set as plain, avoiding a trip through the normalised
// form. Switches and choices go through setValue and land on a real step, and values out of range
// are limited. NaN fails both comparisons and takes that path too.
void brPlugParam::setPlainFromHost(float plain) {
  if (isContinuous() && plain >= getMinimum() && plain <= getMaximum())
    setPlainValue(plain);
  else
    setValue(toNormalizedClamped(plain));
}
