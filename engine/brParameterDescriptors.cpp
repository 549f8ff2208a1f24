/*
 * Builds one table of parameter descriptors on first use and answers lookups by index or by id
 * from it. The constructor fills the globals, then ten entries for each band, and last the id map,
 * which needs the finished ids. Nothing changes the table afterwards, so pointers into it stay
 * valid and readers need no lock. Limits that depend on the sample rate are stored for
 * kDescriptorRate and worked out again on request for another rate. An unknown id becomes index
 * -1, which the bounds check of the index lookup turns into null.
 */
#include "engine/brParameterDescriptors.h"

#include <cstdio>
#include <map>

#include "dsp/brAnalyzer.h"

const char* const kFilterTypeNames[kNumFilterTypeNames] = {"Master Gain", "Peaking EQ",  "1P Lowpass", "1P Highpass",
                                                           "2P Lowpass",  "2P Highpass", "Bandreject", "Bandpass",
                                                           "Low Shelf",   "High Shelf"};

namespace {

using M = brParamMapping;

// Leaves band, slot and followsRate at their defaults; the table constructor sets them once the
// entry is in place or on its way there.
brParameterDescriptor make(const char* id, const char* name, const char* shortName, const char* unit, M mapping,
                           float minimum, float maximum, float def, uint32_t flags,
                           std::vector<std::string> choices = {}) {
  brParameterDescriptor d;
  d.id = id;
  d.name = name;
  d.shortName = shortName;
  d.unit = unit;
  d.mapping = mapping;
  d.minimum = minimum;
  d.maximum = maximum;
  d.defaultPlain = def;
  d.flags = flags;
  d.choices = std::move(choices);
  return d;
}

// A choice's plain value is its position, so count 4 gives the range 0..3. The count and the
// number of texts are passed separately and have to agree where texts are given.
brParameterDescriptor choice(const char* id, const char* name, const char* shortName, const char* unit, int count,
                             int def, uint32_t flags, std::vector<std::string> choices = {}) {
  return make(id, name, shortName, unit, M::choice, 0.0f, static_cast<float>(count - 1), static_cast<float>(def), flags,
              std::move(choices));
}

constexpr uint32_t kAuto = kParamFlagAutomatable;
constexpr uint32_t kHidden = kParamFlagHidden;

struct table {
  brParameterDescriptor entries[kNumParams];
  std::map<std::string, int> byId;

  table() {
    // 0.48 * 44100 = 21168 Hz. parameterMaximumAt uses the same factor, so change both together or
    // the table and the rate-dependent maximum disagree at kDescriptorRate.
    const float maxFrequency = 0.48f * kDescriptorRate;
    std::vector<std::string> filterViews, fftSizes;
    for (float range : kFilterViewRanges) {
      char text[16];
      snprintf(text, sizeof text, "%ddB", static_cast<int>(range));
      filterViews.push_back(text);
    }
    for (int size : kAnalyzerSizes) {
      char text[16];
      // The integer division drops the remainder: a size of 4096 would read "4k".
      snprintf(text, sizeof text, "%dk", size / 1000);
      fftSizes.push_back(text);
    }
    brParameterDescriptor* g = entries;
    g[kParamOversample] = choice("oversample", "Oversample", "Ovrsmpl", "", 3, 0, 0, {"1x", "2x", "4x"});
    g[kParamFftDecay] = choice("fft_decay", "FFT Decay", "Decay", "", 4, 2, 0, {"Frz", "Slow", "Med", "Fast"});
    // No texts here, so each choice is shown as its number; 64 choices give the plain values
    // 0..63.
    g[kParamFilterCount] = choice("band_count", "Band Count", "Bands", "", kNumBands, 1, 0);
    g[kParamViewMode] = choice("view_mode", "View Mode", "View", "", 4, 0, 0, {"L+R", "L&R", "L", "R"});
    g[kParamFilterView] = choice("filter_view", "Filter View", "FiltVw", "", 3, 2, 0, filterViews);
    g[kParamFftPosition] = choice("fft_position", "FFT Position", "FFT Pos", "", 3, 2, 0, {"Off", "In", "Out"});
    g[kParamFftRes] = choice("fft_res", "FFT Res", "FFT Res", "smp", 4, 1, 0, fftSizes);
    g[kParamMatchFftDelay] = make("match_fft_delay", "Match FFT Delay", "Match", "", M::toggle, 0, 1, 0, 0);
    g[kParamClipType] = choice("clip_type", "Clip Type", "Clip", "", 4, 0, 0, {"Off", "Hard", "Soft", "Asym"});
    g[kParamStereoMode] = choice("stereo_mode", "Stereo Mode", "Stereo", "", 3, 0, 0, {"L-R", "M-S", "Mono"});
    g[kParamLevelMin] =
        make("display_level_min", "Display Level Min", "LvlMin", "dB", M::linear, -120, 30, -80, kHidden);
    g[kParamLevelMax] = make("display_level_max", "Display Level Max", "LvlMax", "dB", M::linear, -120, 30, 0, kHidden);
    g[kParamFreqMin] =
        make("display_freq_min", "Display Freq Min", "FrqMin", "Hz", M::exponential, 20, maxFrequency, 40, kHidden);
    g[kParamFreqMax] = make("display_freq_max", "Display Freq Max", "FrqMax", "Hz", M::exponential, 20, maxFrequency,
                            defaultUpperDisplayFrequency(kDescriptorRate), kHidden);
    g[kParamNewSpectrum] = make("new_spectrum", "New Spectrum", "NewSpec", "", M::toggle, 0, 1, 0, kHidden);
    g[kParamEditorOpen] = make("editor_open", "Editor Open", "EdOpen", "", M::toggle, 0, 1, 0, kHidden);
    // Set after the assignments above, which replace whole entries and would reset the flag.
    g[kParamFreqMin].followsRate = g[kParamFreqMax].followsRate = true;
    // For a global the slot is simply its index, and band keeps its default of -1.
    for (int i = 0; i < kNumGlobalParams; ++i) entries[i].slot = i;

    const std::vector<std::string> types(kFilterTypeNames, kFilterTypeNames + kNumFilterTypeNames);
    for (int b = 0; b < kNumBands; ++b) {
      // Completes a band's descriptor and files it under its index. Id, name and short name are
      // overwritten here, which is why the calls below pass empty strings for them. Band 3 with k
      // = 2 becomes "f3_freq", named "F3 Freq", at index 16 + 10 * 3 + 2 = 48.
      auto band = [&](int k, const char* id, const char* name, const char* shortName, brParameterDescriptor d) {
        char text[48];
        snprintf(text, sizeof text, "f%d_%s", b, id);
        d.id = text;
        snprintf(text, sizeof text, "F%d %s", b, name);
        d.name = text;
        d.shortName = shortName;
        d.band = b;
        d.slot = k;
        entries[bandParamIndex(b, k)] = std::move(d);
      };
      band(kBandType, "type", "Type", "Type", choice("", "", "", "", kNumFilterTypeNames, 0, 0, types));
      band(kBandBypass, "bypass", "Bypass", "Bypass", make("", "", "", "", M::toggle, 0, 1, 0, kAuto));
      band(kBandFrequency, "freq", "Freq", "Freq",
           make("", "", "", "Hz", M::exponential, 20, maxFrequency, 2000, kAuto));
      // Has to follow the call above, which moves a fresh descriptor over the entry.
      entries[bandParamIndex(b, kBandFrequency)].followsRate = true;
      band(kBandGain, "gain", "Gain", "Gain", make("", "", "", "dB", M::linear, -40, 40, 0, kAuto));
      band(kBandBandwidth, "bandwidth", "Bandwidth", "BW", make("", "", "", "8va", M::quadratic, 0.01f, 8, 1, kAuto));
      band(kBandQ, "q", "Q", "Q", make("", "", "", "", M::exponential, 0.01f, 40, 0.71f, kAuto));
      band(kBandStack, "stack", "Stack", "Stack", choice("", "", "", "", 4, 0, kAuto, {"1x", "2x", "3x", "4x"}));
      // Gives the empty slot an id and a name like its neighbours; the unused flag is what makes
      // makeParameter create no object for it.
      band(kBandEmpty, "unused", "Unused", "Unused",
           make("", "", "", "", M::linear, 0, 1, 0, kParamFlagUnused | kHidden));
      band(kBandOnCh1, "on_ch1", "On Ch1", "Ch1", make("", "", "", "", M::toggle, 0, 1, 1, kAuto));
      band(kBandOnCh2, "on_ch2", "On Ch2", "Ch2", make("", "", "", "", M::toggle, 0, 1, 1, kAuto));
    }
    // emplace keeps the first entry when an id occurs twice, so a repeated id would leave the
    // later parameter unreachable by id.
    for (int i = 0; i < kNumParams; ++i) byId.emplace(entries[i].id, i);
  }
};

// A function-local static is built once even if several threads arrive together, and is ready for
// callers that run during static initialisation.
const table& descriptors() {
  static const table t;
  return t;
}

}  // namespace

// Counts the steps between values, not the values: three choices span 0..2 and give 2. Code that
// needs the number of choices adds one.
int brParameterDescriptor::stepCount() const {
  if (mapping == brParamMapping::toggle) return 1;
  if (mapping == brParamMapping::choice) return static_cast<int>(maximum - minimum);
  return 0;
}

const brParameterDescriptor* parameterDescriptor(int index) {
  if (index < 0 || index >= kNumParams) return nullptr;
  return &descriptors().entries[index];
}

int parameterIndexOfId(const std::string& id) {
  const auto& byId = descriptors().byId;
  const auto found = byId.find(id);
  return found == byId.end() ? -1 : found->second;
}

const brParameterDescriptor* parameterDescriptorById(const std::string& id) {
  return parameterDescriptor(parameterIndexOfId(id));
}

bool parameterFollowsRate(int index) {
  const brParameterDescriptor* d = parameterDescriptor(index);
  return d && d->followsRate;
}

// At 48 kHz a parameter that follows the rate ends at 23040 Hz; others keep the table's maximum.
// An index outside the table gives 0.
float parameterMaximumAt(int index, float sampleRate) {
  const brParameterDescriptor* d = parameterDescriptor(index);
  if (!d) return 0.0f;
  return d->followsRate ? 0.48f * sampleRate : d->maximum;
}

// Only the upper display frequency has a default that moves with the rate. A band's frequency
// follows the rate in its maximum alone and defaults to 2000 Hz throughout.
float parameterDefaultAt(int index, float sampleRate) {
  const brParameterDescriptor* d = parameterDescriptor(index);
  if (!d) return 0.0f;
  return index == kParamFreqMax ? defaultUpperDisplayFrequency(sampleRate) : d->defaultPlain;
}

// The small factor is 1/44100, so 48 kHz gives about 22857 Hz. The 30 kHz limit takes over above a
// rate of 63 kHz.
float defaultUpperDisplayFrequency(float sampleRate) {
  float f = sampleRate * 2.2675737e-5f * 21000.0f;
  return f > 30000.0f ? 30000.0f : f;
}
