// The module's entry point. Hosts look for VSTPluginMain first and fall back
// to main; both names lead to the same function.
#include "formats/vst2/vstPluginFactory.h"

#ifdef _WIN32
// Tonalith.def exports it, and main at the same address.
#define TONALITH_EXPORT
#else
#define TONALITH_EXPORT __attribute__((visibility("default")))
#endif

extern "C" TONALITH_EXPORT AEffect* VSTPluginMain(audioMasterCallback audioMaster) {
  if (!audioMaster) return nullptr;
  if (audioMaster(nullptr, audioMasterVersion, 0, 0, nullptr, 0.0f) == 0) return nullptr;
  AudioEffect* effect = createPluginEffect(audioMaster);
  return effect ? effect->getAeffect() : nullptr;
}

#ifndef _WIN32
// "main" at the same address, through an alias with that assembler name.
extern "C" TONALITH_EXPORT __attribute__((alias("VSTPluginMain"))) AEffect* VSTPluginMainAlias(
    audioMasterCallback audioMaster) asm("main");
#endif
