// Integer raster primitives drawn straight into the host's pixels, and the fixed colour palette.
// Coordinates are surface pixels, x to the right, y downwards. Every primitive leaves out points
// that fall outside the surface and does nothing on a surface whose pixels pointer is null.
#pragma once

#include "host_abi.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <utility>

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
// The incremental line of DrawLine along its longer axis, `major` steps, with `minor` steps across
// (0 <= minor <= major): plot() at every pixel, then moveMinor() where the error term says so and
// moveMajor() always. The error starts from twice the minor difference but moves by the single minor
// and major differences, which decides the pixels chosen and still ends exactly on the far end point.
template <typename Plot, typename MoveMajor, typename MoveMinor>
inline void WalkLine(int64_t major, int64_t minor, const Plot& plot, const MoveMajor& moveMajor,
                     const MoveMinor& moveMinor) {
    int64_t err = 2 * minor - major;
    for (int64_t left = major; left >= 0; --left) {
        plot();
        if (err > 0) {
            moveMinor();
            err -= major;
        }
        err += minor;
        moveMajor();
    }
}
// DrawLine for a line whose ends both lie on the surface, from the pixel at first to the one dy >= 0
// rows down and dx columns across: so does every pixel between them, and they are written with no
// test, a pointer stepping through the rows (stride pixels a row). Inline, so that the loops over a map
// line's points that draw with it keep their values in registers instead of saving them around a call.
inline void DrawLineOnSurface(uint32_t* first, ptrdiff_t stride, int64_t dx, int64_t dy, Rgb colour) {
    const ptrdiff_t step = dx < 0 ? -1 : 1;
    const int64_t adx = dx < 0 ? -dx : dx;
    uint32_t* pixel = first;
    const auto plot = [&pixel, colour] { *pixel = colour; };
    const auto across = [&pixel, step] { pixel += step; };
    const auto down = [&pixel, stride] { pixel += stride; };
    if (adx > dy)
        WalkLine(adx, dy, plot, across, down);
    else
        WalkLine(dy, adx, plot, down, across);
}
// Connected segments drawn one point after another, each with the pixels DrawLine gives it: map lines,
// most of whose segments at the larger ranges are a pixel long or less. Such a segment, to the same or
// a neighbouring pixel, is painted as just its two ends (all that DrawLine paints of it), and an end
// the segment before painted is not painted again. Lift ends a polyline: the next point starts one.
class PolylinePen {
public:
    PolylinePen(DrawSurface* surface, Rgb colour)
        : surface(surface), pixels(surface->pixels), stride(surface->stride), colour(colour),
          width(surface->pixels == nullptr ? 0u : uint32_t(std::max(surface->width, 0))),
          height(surface->pixels == nullptr ? 0u : uint32_t(std::max(surface->height, 0))) {}

    // Whether a point lies on the surface.
    bool OnSurface(int32_t px, int32_t py) const { return uint32_t(px) < width && uint32_t(py) < height; }
    // Paints one pixel when it lies on the surface.
    void Plot(int32_t px, int32_t py) const {
        if (OnSurface(px, py)) PlotOnSurface(px, py);
    }
    // The segment from the last point to (toX, toY); just a move there when the pen is lifted.
    void LineTo(int32_t toX, int32_t toY) {
        if (down) {
            // 0..2 on both axes when the two are the same or neighbouring pixels.
            const uint32_t dx = uint32_t(toX) - uint32_t(x) + 1;
            const uint32_t dy = uint32_t(toY) - uint32_t(y) + 1;
            if (dx > 2 || dy > 2) {
                DrawLine(surface, x, y, toX, toY, colour);
            } else {
                // Painting the end again when it is the start changes nothing, and costs less than
                // telling (whether a segment stays within its pixel is as good as a coin toss).
                if (!painted) Plot(x, y);
                Plot(toX, toY);
            }
        }
        painted = down;
        down = true;
        x = toX;
        y = toY;
    }
    void Lift() { down = false; }

    // A polyline of two points or more that the caller knows lies on the surface, every point of it,
    // painted as Lift and LineTo paint it with fewer tests: StartOnSurface at its first point, then
    // LineToOnSurface for each point after it. The start is painted at once (every segment paints its
    // start, and painting a pixel twice in one colour changes nothing). LineTo may follow as usual.
    void StartOnSurface(int32_t px, int32_t py) {
        PlotOnSurface(px, py);
        painted = down = true;
        x = px;
        y = py;
    }
    void LineToOnSurface(int32_t toX, int32_t toY) {
        const uint32_t dx = uint32_t(toX) - uint32_t(x) + 1;
        const uint32_t dy = uint32_t(toY) - uint32_t(y) + 1;
        if (dx > 2 || dy > 2)
            DrawLine(surface, x, y, toX, toY, colour);
        else
            PlotOnSurface(toX, toY);
        x = toX;
        y = toY;
    }

    // For callers that tell on their own which points lie on the surface, and which are neighbours:
    // one pixel the caller knows lies there.
    void PlotOnSurface(int32_t px, int32_t py) const { pixels[py * stride + px] = colour; }
    // The same pixel by its place py * Stride() + px.
    void PlotOnSurfaceAt(uint32_t place) const { pixels[place] = colour; }
    // DrawLine's pixels for a segment both ends of which lie on the surface, and so every pixel
    // between: DrawLineOnSurface from the upper end.
    void LineOnSurface(int32_t x0, int32_t y0, int32_t x1, int32_t y1) const {
        if (y0 > y1) {
            std::swap(x0, x1);
            std::swap(y0, y1);
        }
        DrawLineOnSurface(pixels + ptrdiff_t(y0) * stride + x0, stride, int64_t(x1) - x0, int64_t(y1) - y0,
                          colour);
    }
    // The surface's size; 0 by 0 without pixels.
    uint32_t Width() const { return width; }
    uint32_t Height() const { return height; }
    ptrdiff_t Stride() const { return stride; }

private:
    // The surface's pixels and stride are kept here: the pixels written could otherwise be the
    // surface's own fields for all the compiler knows, read again after every pixel.
    DrawSurface* surface;
    uint32_t* pixels;
    ptrdiff_t stride;
    Rgb colour;
    uint32_t width, height;
    int32_t x = 0, y = 0; // the last point
    bool down = false;    // the next point ends a segment from the last one
    bool painted = false; // the last point is painted (by the segment that ended there)
};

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
    // Nearly every value lies within the limits: one test for those (NaN fails it).
    if (std::fabs(value) < double(PixelLimit)) return int32_t(value);
    if (value != value) return 0;
    return value < 0 ? -PixelLimit : PixelLimit;
}
