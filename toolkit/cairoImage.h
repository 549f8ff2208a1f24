// The cairo surface behind an image, for the X11 window code (Linux only).
#pragma once

#include <cairo.h>

#include "toolkit/CDrawContext.h"

// Null for an invalid image.
cairo_surface_t* cairoSurfaceOf(const COffscreenImage& image);
