// An effect object built in-process (the same code as the module), started as
// a host starts one, and the least host callback an instance needs.
#pragma once

#include "engine/brPlugParam.h"
#include "formats/vst2/vst2Effect.h"

// Answers the version query and nothing else.
inline VstIntPtr quietHost(AEffect*, VstInt32 opcode, VstInt32, VstIntPtr, void*, float) {
  return opcode == audioMasterVersion ? 2400 : 0;
}

// Built, given its rate and block size and resumed; deleted with the fixture.
struct EffectInstance {
  vst2Effect* fx;
  explicit EffectInstance(float rate = 44100.0f, int block = 512, audioMasterCallback host = &quietHost)
      : fx(createEffectInstance(host)) {
    fx->setSampleRate(rate);
    fx->setBlockSize(block);
    fx->resume();
  }
  ~EffectInstance() { delete fx; }
  EffectInstance(const EffectInstance&) = delete;
  EffectInstance& operator=(const EffectInstance&) = delete;

  // A parameter set by its plain value, as a host sets the normalised one.
  void setPlain(int index, float plain) { fx->setParameter(index, fx->getParam(index)->toNormalized(plain)); }
  void setBand(int band, int k, float plain) { setPlain(bandParamIndex(band, k), plain); }
};
