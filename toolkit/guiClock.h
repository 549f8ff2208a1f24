// The toolkit's millisecond clock: monotonic, never 0 (0 is free to mean
// "not started" for callers), wrapping after about 49 days.
//
// Tests and the offscreen backend can switch it to manual time, which only
// moves when advanced; timers and animations then run exactly as far as the
// caller says.
#pragma once

#include <cstdint>

namespace guiClock {

uint32_t nowMs();

// Manual time starting at `startMs` (0 is taken as 1).
void useManualTime(uint32_t startMs = 1000);
void advanceManualTime(uint32_t ms);
// Back to the system's monotonic clock.
void useSystemTime();
bool isManual();

}  // namespace guiClock
