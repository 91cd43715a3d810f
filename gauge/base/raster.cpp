#include "base/raster.h"

#include <algorithm>
#include <cstddef>
#include <cstdlib>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

uint32_t* PixelAt(const DrawSurface* surface, int32_t x, int32_t y) {
    return surface->pixels + ptrdiff_t(y) * surface->stride + x;
}

// Sets count pixels from row on. Where SSE2 is there, four at a time, sixteen a turn of the loop: the
// compiler writes the plain loop a pixel at a time, and the bands of every frame are wide. A row of
// sixteen or more ends with sixteen that may overlap those before (written twice, in the same colour),
// a shorter one of four or more with four.
void FillRow(uint32_t* row, size_t count, Rgb colour) {
#if defined(__SSE2__)
    if (count >= 4) {
        const __m128i four = _mm_set1_epi32(int32_t(colour));
        const auto put = [row, four](size_t at) {
            _mm_storeu_si128(reinterpret_cast<__m128i*>(row + at), four);
        };
        size_t i = 0;
        for (; i + 16 <= count; i += 16) {
            put(i);
            put(i + 4);
            put(i + 8);
            put(i + 12);
        }
        if (i == count) return;
        if (count >= 16) {
            put(count - 16);
            put(count - 12);
            put(count - 8);
            put(count - 4);
            return;
        }
        for (; i + 4 <= count; i += 4)
            put(i);
        if (i < count) put(count - 4);
        return;
    }
#endif
    for (size_t i = 0; i < count; ++i)
        row[i] = colour;
}

// Whether a point lies on the surface; one unsigned comparison per axis also rejects negatives.
bool OnSurface(const DrawSurface* surface, int64_t x, int64_t y) {
    return uint64_t(x) < uint64_t(std::max(surface->width, 0)) &&
           uint64_t(y) < uint64_t(std::max(surface->height, 0));
}

// DrawLine for a line from (x0, y0) down to (x1, y1), y0 <= y1, that may leave the surface: each pixel
// is tested.
[[gnu::noinline]] void DrawLineTestingPixels(DrawSurface* surface, int32_t x0, int32_t y0, int32_t x1,
                                             int32_t y1, Rgb colour) {
    uint32_t* const pixels = surface->pixels;
    // 64-bit differences: the end points may be anywhere in the 32-bit range.
    const int64_t dy = int64_t(y1) - y0;
    const int64_t dx = int64_t(x1) - x0;
    const int32_t step = dx < 0 ? -1 : 1;
    const int64_t adx = dx < 0 ? -dx : dx;
    const uint64_t width = uint64_t(std::max(surface->width, 0));
    const uint64_t height = uint64_t(std::max(surface->height, 0));
    const ptrdiff_t stride = surface->stride;
    int64_t x = x0;
    int64_t y = y0;
    // One unsigned comparison per axis also rejects negative coordinates.
    const auto plot = [&] {
        if (uint64_t(x) < width && uint64_t(y) < height)
            pixels[ptrdiff_t(y) * stride + ptrdiff_t(x)] = colour;
    };
    const auto across = [&x, step] { x += step; };
    const auto down = [&y] { ++y; };
    if (adx > dy)
        WalkLine(adx, dy, plot, across, down);
    else
        WalkLine(dy, adx, plot, down, across);
}

// PlotOctants for a circle that lies on the surface, every point of it, around the centre's pixel.
[[gnu::always_inline]] inline void PlotOctantsAround(uint32_t* centre, ptrdiff_t stride, int32_t a, int32_t b,
                                                     Rgb colour) {
    const ptrdiff_t belowB = b * stride, belowA = a * stride;
    centre[belowB + a] = colour;
    centre[belowB - a] = colour;
    centre[-belowB + a] = colour;
    centre[-belowB - a] = colour;
    centre[belowA + b] = colour;
    centre[belowA - b] = colour;
    centre[-belowA + b] = colour;
    centre[-belowA - b] = colour;
}

// The midpoint circle's points of the first octant, (x, y) from (0, r) to the diagonal, each handed to
// plot.
template <typename Plot> void WalkCircle(int32_t r, Plot plot) {
    int32_t x = 0;
    int32_t y = r;
    int64_t d = 1 - int64_t(r);
    plot(x, y);
    do {
        ++x;
        if (d < 0) {
            d += 2 * int64_t(x) + 1;
        } else {
            --y;
            d += 2 * (int64_t(x) - y) + 1;
        }
        plot(x, y);
    } while (x < y);
}

// DrawLineOnSurface kept apart from DrawLine, as its tested loop is, so that DrawLine saves no
// registers.
[[gnu::noinline]] void DrawUntestedLine(uint32_t* first, ptrdiff_t stride, int64_t dx, int64_t dy,
                                        Rgb colour) {
    DrawLineOnSurface(first, stride, dx, dy, colour);
}

} // namespace

void Clear(DrawSurface* surface) {
    if (surface->pixels == nullptr || surface->height <= 0 || surface->stride <= 0) return;
    std::fill_n(surface->pixels, size_t(surface->height) * size_t(surface->stride), 0u);
}

// WalkLine's pixels, always drawn downwards, so both directions give the same pixels.
void DrawLine(DrawSurface* surface, int32_t x0, int32_t y0, int32_t x1, int32_t y1, Rgb colour) {
    if (surface->pixels == nullptr) return;
    if (y0 > y1) {
        std::swap(x0, x1);
        std::swap(y0, y1);
    }
    if (OnSurface(surface, x0, y0) && OnSurface(surface, x1, y1))
        DrawUntestedLine(PixelAt(surface, x0, y0), surface->stride, int64_t(x1) - x0, int64_t(y1) - y0,
                         colour);
    else
        DrawLineTestingPixels(surface, x0, y0, x1, y1, colour);
}

void DrawRect(DrawSurface* surface, int32_t x0, int32_t y0, int32_t x1, int32_t y1, Rgb colour) {
    if (surface->pixels == nullptr) return;
    // Corners on the surface: the four sides are written as rows and columns, the pixels the lines
    // would give.
    if (OnSurface(surface, x0, y0) && OnSurface(surface, x1, y1)) {
        const int32_t left = std::min(x0, x1), right = std::max(x0, x1);
        const int32_t top = std::min(y0, y1), bottom = std::max(y0, y1);
        const ptrdiff_t stride = surface->stride;
        uint32_t* const topRow = PixelAt(surface, left, top);
        uint32_t* const bottomRow = PixelAt(surface, left, bottom);
        for (int32_t x = 0; x <= right - left; ++x) {
            topRow[x] = colour;
            bottomRow[x] = colour;
        }
        for (ptrdiff_t y = 1; y < bottom - top; ++y) {
            topRow[y * stride] = colour;
            topRow[y * stride + (right - left)] = colour;
        }
        return;
    }
    DrawLine(surface, x0, y0, x1, y0, colour);
    DrawLine(surface, x1, y0, x1, y1, colour);
    DrawLine(surface, x0, y1, x1, y1, colour);
    DrawLine(surface, x0, y0, x0, y1, colour);
}

void FillRect(DrawSurface* surface, int32_t x0, int32_t y0, int32_t x1, int32_t y1, Rgb colour) {
    if (surface->pixels == nullptr) return;
    const int32_t left = std::max(x0, 0);
    const int32_t right = std::min(x1, surface->width);
    const int32_t top = std::max(y0, 0);
    const int32_t bottom = std::min(y1, surface->height);
    if (left >= right || top >= bottom) return;
    const ptrdiff_t stride = surface->stride;
    uint32_t* row = PixelAt(surface, left, top);
    for (int32_t y = top; y < bottom; ++y, row += stride)
        FillRow(row, size_t(right - left), colour);
}

void PlotOctants(DrawSurface* surface, int32_t cx, int32_t cy, int32_t a, int32_t b, Rgb colour) {
    const int64_t x = cx;
    const int64_t y = cy;
    PutPixel(surface, x + a, y + b, colour);
    PutPixel(surface, x - a, y + b, colour);
    PutPixel(surface, x + a, y - b, colour);
    PutPixel(surface, x - a, y - b, colour);
    PutPixel(surface, x + b, y + a, colour);
    PutPixel(surface, x - b, y + a, colour);
    PutPixel(surface, x + b, y - a, colour);
    PutPixel(surface, x - b, y - a, colour);
}

void DrawCircle(DrawSurface* surface, int32_t cx, int32_t cy, int32_t r, Rgb colour) {
    if (r <= 0) return;
    // Every point lies within r of the centre on both axes: with the circle's box on the surface, none
    // needs the test.
    if (surface->pixels != nullptr && OnSurface(surface, int64_t(cx) - r, int64_t(cy) - r) &&
        OnSurface(surface, int64_t(cx) + r, int64_t(cy) + r)) {
        // The centre's pixel and the stride read once: the pixels written could be the surface's own
        // fields for all the compiler knows.
        uint32_t* const centre = PixelAt(surface, cx, cy);
        const ptrdiff_t stride = surface->stride;
        WalkCircle(r, [=](int32_t a, int32_t b) { PlotOctantsAround(centre, stride, a, b, colour); });
    } else {
        WalkCircle(r, [=](int32_t a, int32_t b) { PlotOctants(surface, cx, cy, a, b, colour); });
    }
}
