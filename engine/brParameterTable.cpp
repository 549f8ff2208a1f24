/*
 * Creates the parameter objects from their descriptors at a given rate, and later moves the
 * rate-dependent ranges of those same objects in place. The objects come from new and are left in
 * the caller's array; nothing here deletes them.
 */
#include "engine/brParameterTable.h"

#include "engine/brPlugParam.h"

namespace {

brPlugParam* makeParameter(int index, float sampleRate) {
  const brParameterDescriptor& d = *parameterDescriptor(index);
  if (d.unused()) return nullptr;
  const char* name = d.name.c_str();
  const char* unit = d.unit.c_str();
  const float def = parameterDefaultAt(index, sampleRate);
  const float maximum = parameterMaximumAt(index, sampleRate);
  const bool automatable = d.automatable();
  switch (d.mapping) {
    case brParamMapping::linear:
      return new brPlugParam(name, unit, def, d.minimum, maximum, automatable);
    case brParamMapping::exponential:
      return new brPlugParamExponential(name, unit, def, d.minimum, maximum, automatable);
    case brParamMapping::quadratic:
      return new brPlugParamQuadratic(name, unit, def, d.minimum, maximum, automatable);
    case brParamMapping::toggle:
      return new brPlugParamBoolean(name, unit, def, automatable);
    case brParamMapping::choice: {
      // stepCount is one less than the number of choices: "1x", "2x", "4x" have 2 steps and need 3
      // choices.
      auto* p = new brPlugParamIndexed(name, unit, d.stepCount() + 1, static_cast<int>(def), automatable);
      for (size_t c = 0; c < d.choices.size(); ++c) p->setChoiceName(static_cast<int>(c), d.choices[c].c_str());
      return p;
    }
  }
  return nullptr;
}

}  // namespace

void buildParameterTable(brPlugParam** params, float sampleRate) {
  for (int i = 0; i < kNumParams; ++i) params[i] = makeParameter(i, sampleRate);
}

void updateSampleRateRanges(brPlugParam** params, float sampleRate) {
  // Frequencies keep their plain values across rates (a band above the new
  // maximum still reaches its filter, limited by the filter's own rate); the
  // host's normalised view stays inside 0..1.
  for (int i = 0; i < kNumParams; ++i) {
    brPlugParam* p = params[i];
    // Unused slots hold null and are passed over.
    if (!p || !parameterFollowsRate(i)) continue;
    p->setMaximum(parameterMaximumAt(i, sampleRate));
    p->limitNormalized();
  }
  // Comes after the loop because the normalised default is worked out against the current maximum,
  // which must already be the new one.
  if (params[kParamFreqMax]) params[kParamFreqMax]->setDefaultPlain(defaultUpperDisplayFrequency(sampleRate));
}
