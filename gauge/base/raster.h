// Integer raster primitives drawn straight into the host's pixels, and the fixed colour palette.
// Coordinates are surface pixels, x to the right, y downwards. Every primitive leaves out points
// that fall outside the surface and does nothing on a surface whose pixels pointer is null.
#pragma once

#include "host_abi.h"

#include <cstddef>
#include <cstdint>

// A pixel word 0x00RRGGBB; also the text colour handed to DrawText.
using Rgb = uint32_t;

// Components 0..255.
constexpr Rgb MakeRgb(int32_t r, int32_t g, int32_t b) {
    return Rgb(r * 65536 + g * 256 + b);
}

// The palette: constants, so that no table built at load depends on when they are computed.
constexpr Rgb ColourYellow = MakeRgb(255, 255, 0);    // mode letters, most read-outs, VOR symbols and pointer
constexpr Rgb ColourDarkGreen = MakeRgb(0, 100, 0);   // nearest-airport band, NDB line, heading read-out
constexpr Rgb ColourBrightGreen = MakeRgb(0, 250, 0); // NDB symbols and labels, NDB DIS/DTK texts
constexpr Rgb ColourGrey = MakeRgb(127, 127, 127);    // range rings, airports, flight-plan legs
constexpr Rgb ColourDarkRed = MakeRgb(150, 0, 0);     // flight-plan waypoint markers
constexpr Rgb ColourDarkBlue = MakeRgb(0, 40, 100);   // top, radio and bottom bands
constexpr Rgb ColourBrown = MakeRgb(80, 40, 40);      // flight-plan read-out box
constexpr Rgb ColourNearBlack = MakeRgb(10, 10, 10);  // DIS/DTK page backgrounds
constexpr Rgb ColourAmber = MakeRgb(153, 102, 0);     // coastlines
constexpr Rgb ColourTeal = MakeRgb(0, 102, 153);      // rivers
constexpr Rgb ColourMagenta = MakeRgb(255, 0, 255);   // flight-plan DIS/DTK texts

// Sets all height x stride words to 0, including the words beyond width in each row.
void Clear(DrawSurface* surface);
// Writes one pixel when 0 <= x < width and 0 <= y < height. Coordinates are taken in 64 bits, so that
// points computed from far-off centres or large radii cannot overflow on the way.
inline void PutPixel(DrawSurface* surface, int64_t x, int64_t y, Rgb colour) {
    if (surface->pixels != nullptr && x >= 0 && x < surface->width && y >= 0 && y < surface->height)
        surface->pixels[ptrdiff_t(y) * surface->stride + ptrdiff_t(x)] = colour;
}
// A line including both end points; the same pixels whichever end comes first.
void DrawLine(DrawSurface* surface, int32_t x0, int32_t y0, int32_t x1, int32_t y1, Rgb colour);
// Outline with corners (x0, y0) and (x1, y1), both included.
void DrawRect(DrawSurface* surface, int32_t x0, int32_t y0, int32_t x1, int32_t y1, Rgb colour);
// Filled x0 <= x < x1, y0 <= y < y1: the right column and the bottom row are left out.
void FillRect(DrawSurface* surface, int32_t x0, int32_t y0, int32_t x1, int32_t y1, Rgb colour);
// The eight points symmetric to (a, b) around (cx, cy).
void PlotOctants(DrawSurface* surface, int32_t cx, int32_t cy, int32_t a, int32_t b, Rgb colour);
// Midpoint circle outline of radius r; nothing for r <= 0.
void DrawCircle(DrawSurface* surface, int32_t cx, int32_t cy, int32_t r, Rgb colour);

// A floating screen value as a pixel coordinate: truncated toward zero and held to
// -PixelLimit..PixelLimit (NaN gives 0), far beyond any surface, so that neither the conversion nor a
// few pixels of offset added afterwards can overflow.
constexpr int32_t PixelLimit = 1 << 30;
inline int32_t TruncateToPixel(double value) {
    if (value != value) return 0;
    if (value < -PixelLimit) return -PixelLimit;
    if (value > PixelLimit) return PixelLimit;
    return int32_t(value);
}
