#include "formats/vst3/vst3Effect.h"

vst3::IPlugView* createVst3View(vst3Effect&) { return nullptr; }
bool vst3Effect::canResizeWindow() { return false; }
bool vst3Effect::resizeWindow(int, int) { return false; }
