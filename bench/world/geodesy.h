// WGS-84 geodesics (GeographicLib) and the bench's unit conversions. Degrees are signed, east and north
// positive; bearings true, clockwise from north.
#pragma once

#include "position.h"

constexpr double FeetPerMetre = 1.0 / 0.3048;
constexpr double ArcSecondsPerDegree = 3600.0;

struct BearingDistance {
    double bearingDeg; // true, 0..360
    double distanceM;  // metres along the ellipsoid
};

// The geodesic from `from` to `to`: initial true bearing and length.
BearingDistance Inverse(LatLon from, LatLon to);

// Where the geodesic leaving `from` on `bearingDeg` ends after `distanceM`, and the bearing there.
struct Destination {
    LatLon position;
    double finalBearingDeg;
};
Destination Direct(LatLon from, double bearingDeg, double distanceM);

// Folds any longitude into -180..180 and any angle into 0..360.
double SignedLongitude(double longitudeDeg);
double Normalised360(double degrees);
// Folds a difference of angles into -180..180.
double AngleDifference(double degrees);
