// The nearest airports and navaids as map markers: snapshots of the host's lists, taken around the
// aircraft position at the time of the rebuild. The renderer draws from these arrays alone.
#pragma once

#include <cstdint>

struct MapMarker {
    double south;    // degrees from the aircraft to the point, southward
    double east;     // degrees from the aircraft to the point, eastward, wrapped across the zero meridian
    int32_t kind;    // navaids: the host's kind bits (1 VOR, 8 NDB); airports: not written
    char label[12];  // identifier, cut to 11 characters, always terminated
    float frequency; // navaids: as the host states it; airports: not written
};

constexpr int32_t AirportMarkerCapacity = 256;
constexpr int32_t NavaidMarkerCapacity = 128;

// Only the first count entries are meaningful; the rest keep what earlier rebuilds left.
extern MapMarker AirportMarkers[AirportMarkerCapacity];
extern int32_t AirportMarkerCount;
extern MapMarker NavaidMarkers[NavaidMarkerCapacity];
extern int32_t NavaidMarkerCount;

// Takes the host's airport list and keeps its first 256 entries, in the host's order, as markers around
// the GPS unit's position; an airport is labelled by its ident, or by its altIdent when the ident is
// "KZ". The list is always handed back, the empty one included.
void RebuildAirportMarkers();
// The same for the navaid list, first 128 entries, labelled by ident, with their kind and frequency.
void RebuildNavaidMarkers();
