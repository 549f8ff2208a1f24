// The one thing the module's entry point knows of the plug-in: a factory for
// a new effect instance (the effect object defines it). Null when the
// instance cannot be built.
#pragma once

#include "formats/vst2/AudioEffect.h"

AudioEffect* createPluginEffect(audioMasterCallback audioMaster);
