// The fonts and bitmaps the plug-in loads once for the whole library (defined in state.cpp), which
// the render layers draw with. A header of their own, so that drawing does not depend on the plug-in
// that calls it.
#pragma once

#include "host_abi.h"

// Fonts, in load order.
extern FontRecord LargeFont; // nearest-airport line, "NO FPL", status value
extern FontRecord TinyFont;  // mode letters, read-outs, DIS/DTK pages, range
extern FontRecord MicroFont; // map labels

// Bitmaps, in load order.
extern BitmapRecord BezelBitmap;       // drawn last, over the whole frame
extern BitmapRecord AircraftBitmap;    // turned by the heading
extern BitmapRecord PlanPointerBitmap; // flight-plan DIS/DTK needle
extern BitmapRecord PlanScaleBitmap;   // flight-plan DIS/DTK scale
extern BitmapRecord VorPointerBitmap;
extern BitmapRecord VorScaleBitmap;
extern BitmapRecord NdbPointerBitmap;
extern BitmapRecord NdbScaleBitmap;
