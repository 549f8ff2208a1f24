// The module's entry point. Hosts look for VSTPluginMain first and fall back
// to main; both names lead to the same function.
#include "platform/vst/vstPluginFactory.h"

extern "C" __attribute__((visibility("default"))) AEffect* VSTPluginMain(audioMasterCallback audioMaster) {
  if (!audioMaster) return nullptr;
  if (audioMaster(nullptr, audioMasterVersion, 0, 0, nullptr, 0.0f) == 0) return nullptr;
  AudioEffect* effect = createPluginEffect(audioMaster);
  return effect ? effect->getAeffect() : nullptr;
}

// "main" at the same address, through an alias with that assembler name.
extern "C" __attribute__((visibility("default"), alias("VSTPluginMain"))) AEffect* VSTPluginMainAlias(
    audioMasterCallback audioMaster) asm("main");
