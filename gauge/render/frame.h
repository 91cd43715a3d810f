// The frame: the draw callback that repaints the whole screen, layer by layer.
#pragma once

#include "host_abi.h"

// Repaints the screen when the unit is on and powered, then hands the frame back with SurfaceDrawn.
// Draws nothing for an instance without its block.
extern "C" void DrawCallback(InstanceRecord* instance, DrawSurface* surface) noexcept;
