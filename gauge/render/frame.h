// The frame: the draw callback that repaints the whole screen, and the renderer's state.
#pragma once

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

// Repaints the screen when the unit is on and powered, then hands the frame back with SurfaceDrawn.
extern "C" void DrawCallback(InstanceRecord* instance, DrawSurface* surface);
