// The numeric helpers now live with the other base utilities; this name is
// kept for the effect's files in dsp/ that still include it.
#pragma once

#include "platform/os/brNumeric.h"
