// The navigation read-outs: nearest airport, the flight plan with its legs, sequencing and DIS/DTK
// page, and the VOR and NDB pointers with theirs.
#pragma once

#include "host_abi.h"

#include <cstdint>

// The flight plan as read at the last reset.
extern uint8_t FlightPlanLoaded;
// Index of the waypoint being flown to (0 is the plan's first waypoint), and the distance to it at the
// previous evaluation, nautical miles.
extern int32_t ActiveWaypoint;
extern double LastWaypointDistance;
constexpr double NoWaypointDistance = 1000000.0;
// Refresh accumulators of the nearest airport and of the flight-plan legs, in the host's elapsed-time
// unit.
extern float NearestAirportTimer;
extern float PlanLegTimer;
// Handle of the last arrival sound.
extern int32_t PingSoundHandle;
// Course origins of the radio pointers (arc-seconds) and the true course from each to its station.
extern GeoPosition VorOrigin;
extern GeoPosition NdbOrigin;
extern double VorCourse;
extern double NdbCourse;

// The nearest-airport band and line, refreshed every 5 units.
void DrawNearestAirport(DrawSurface* surface);
// Plan loading, legs and their markers, the leg read-out with sequencing and the DIS/DTK page, or
// "NO FPL".
void DrawFlightPlan(DrawSurface* surface);
// Course lines, bands, read-outs and DIS/DTK pages of the received VOR and NDB stations.
void DrawRadioPointers(DrawSurface* surface);
