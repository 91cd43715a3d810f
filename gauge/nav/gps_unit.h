// The navigation state of the instrument: what the host reports of the aircraft, and the results the
// renderer reads. One process-wide instance.
#pragma once

#include "host_abi.h"

class GpsUnit {
public:
    GpsUnit() = default;
    virtual ~GpsUnit() = default;

    // Asks the host for position, status value, heading and magnetic variation, in that order, in one
    // query group. No result is checked.
    void UpdateAircraftState();

    GeoPosition position{};      // arc-seconds
    int32_t headingRaw = 0;      // the host's raw form, only handed back to HeadingToDegrees
    float statusValue = 0;       // shown as a three-digit read-out
    float heading = 0;           // degrees
    float magneticVariation = 0; // degrees; magnetic = true - variation
    StateQuery stateQuery{};
};

extern GpsUnit Gps;
