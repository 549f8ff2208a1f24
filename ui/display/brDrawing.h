// The drawing routines every own control and the display use, the shared
// palette, and the text-button look shared by the radio rows and the push
// button.
#pragma once

#include "toolkit/CDrawContext.h"
#include "toolkit/guiTypes.h"

constexpr CColor windowColour{255, 255, 255, 255};
constexpr CColor inkColour{51, 51, 51, 255};
constexpr CColor accentColour{238, 110, 10, 160};
constexpr CColor panelColour{255, 255, 255, 160};
constexpr CColor sliderTrackColour{200, 200, 200, 255};
constexpr CColor sliderBoxColour{30, 60, 120, 255};
constexpr CColor buttonIdleColour{220, 220, 220, 255};

// Fonts larger than this are drawn supersampled.
constexpr float kDirectTextMaxSize = 14.0f;

// A rounded rectangle in the context's frame colour (outline, style 0), fill
// colour (style 1) or both (style 2, fill first). The shape sits one pixel
// above `rect`. Radius 0 gives a plain rectangle; a radius above half the
// width or height makes the corner arcs overlap.
void drawRoundRect(CDrawContext* context, const CRect& rect, float radius, int style);

// One line of UTF-8 text in `rect`, aligned 0 left, 1 centred, 2 right, in the
// context's font and font colour. Fonts up to 14 pixels are drawn straight
// onto the context, grid-fitted, and are not clipped. Larger fonts are drawn
// anti-aliased at twice the size into an image of twice the rectangle's size,
// then scaled down into the rectangle, which therefore clips them.
void drawTextInRect(CDrawContext* context, const char* text, const CRect& rect, int alignment);

// Where drawTextInRect puts the text inside its box: the horizontal offset for
// a text of width `textWidth` in a box of `boxWidth`, and the vertical offset
// for a font of line height `lineHeight` in a box of `boxHeight`. The glyphs
// sit a little below the middle of the line (0.96 of its height is centred).
float textHorizontalOffset(float boxWidth, float textWidth, int alignment);
float textVerticalOffset(float boxHeight, float lineHeight);

// A small rounded text button: outline (and fill when selected) from
// `lineColour` and `fillColour`, the text centred in the 9-pixel font. Every
// edge of `rect` is first rounded to a whole pixel (halves upwards).
void drawTextButton(CDrawContext* context, const char* text, bool selected, const CColor& lineColour,
                    const CColor& fillColour, const CRect& rect);
