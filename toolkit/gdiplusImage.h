// The pixels behind an image, for the Win32 window code (Windows only):
// premultiplied 0xAARRGGBB words, rows top-down without padding, as a
// top-down 32-bit DIB takes them.
#pragma once

#include <cstdint>

#include "toolkit/CDrawContext.h"

// Null for an invalid image.
const uint32_t* gdiplusPixelsOf(const COffscreenImage& image);
