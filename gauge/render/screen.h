// What every layer and read-out draws against: the screen geometry, the map scale of the frame, the
// clip rectangle of pixel lines and the one text buffer.
#pragma once

#include "base/raster.h"
#include "host_abi.h"

#include <cstdint>

// Screen geometry in surface pixels: the map centre (the aircraft) and the pixels that show MapRange.
// The reset callback sets them again.
extern int32_t ScreenCentreX;
extern int32_t ScreenCentreY;
extern int32_t MapRadius;
// x of the "DTK" column of the DIS/DTK pages.
extern int32_t DtkColumnX;

// Map scale of the current frame, pixels per degree on both axes.
extern double PixelsPerDegree;

// The one buffer every read-out is formatted into and drawn from at once.
constexpr int TextBufferSize = 128;
extern char TextBuffer[TextBufferSize];

// The clip rectangle of map lines drawn in pixels: courses and flight-plan legs.
constexpr int32_t MapClipLeft = 10;
constexpr int32_t MapClipTop = 10;
constexpr int32_t MapClipRight = 208;
constexpr int32_t MapClipBottom = 138;

// Formats into TextBuffer, cut to fit, and draws it.
[[gnu::format(printf, 6, 7)]] void DrawFormatted(DrawSurface* surface, FontRecord* font, int32_t x, int32_t y,
                                                 Rgb colour, const char* format, ...);
