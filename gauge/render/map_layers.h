// The moving-map layers: coastlines and rivers, range rings, airport and navaid symbols. North up,
// centred on the aircraft, one scale (PixelsPerDegree) on both axes.
#pragma once

#include "host_abi.h"

#include <cstdint>

// The aircraft in signed degrees, and the selection window around it (latitude, longitude in degrees;
// the third value is never set). Recomputed every frame that shows coastlines.
extern double ViewCentreLon;
extern double ViewCentreLat;
extern GeoPosition ViewSouthWest;
extern GeoPosition ViewNorthEast;
// Where the aircraft was when movement last started a new selection, arc-seconds.
extern GeoPosition LastQueryPosition;
// Progress of the coastline and river selection runs; 0 starts a new run.
extern double CoastProgress;
extern double RiverProgress;
// Refresh accumulators of the airport and navaid markers, in the host's elapsed-time unit.
extern float AirportListTimer;
extern float NavaidListTimer;

// Coastlines: movement test, window, one slice of selection when one is due, and the selected lines.
void DrawCoastlineLayer(DrawSurface* surface);
// Whether the river data could be read; the river step is skipped otherwise.
bool RiverDataLoaded();
// Rivers: one slice of selection when one is due, and the selected lines.
void DrawRiverLayer(DrawSurface* surface);
// Range rings, the airport markers (rebuilt every 5 units) and their labels.
void DrawAirportLayer(DrawSurface* surface);
// The navaid markers (rebuilt every 5 units) with their identifiers or frequencies.
void DrawNavaidLayer(DrawSurface* surface);
