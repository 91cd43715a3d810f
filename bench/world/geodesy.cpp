#include "world/geodesy.h"

#include <GeographicLib/Geodesic.hpp>

#include <cmath>
#include <numbers>

BearingDistance Inverse(LatLon from, LatLon to) {
    double distance = 0, bearing = 0, finalBearing = 0;
    GeographicLib::Geodesic::WGS84().Inverse(from.latitudeDeg, from.longitudeDeg, to.latitudeDeg,
                                             to.longitudeDeg, distance, bearing, finalBearing);
    return {Normalised360(bearing), distance};
}

Destination Direct(LatLon from, double bearingDeg, double distanceM) {
    double latitude = 0, longitude = 0, finalBearing = 0;
    GeographicLib::Geodesic::WGS84().Direct(from.latitudeDeg, from.longitudeDeg, bearingDeg, distanceM,
                                            latitude, longitude, finalBearing);
    return {{latitude, SignedLongitude(longitude)}, Normalised360(finalBearing)};
}

double SignedLongitude(double longitudeDeg) {
    double folded = std::remainder(longitudeDeg, 360.0);
    return folded == 180.0 ? -180.0 : folded;
}

double Normalised360(double degrees) {
    double folded = std::fmod(degrees, 360.0);
    if (folded < 0) folded += 360.0;
    return folded >= 360.0 ? 0.0 : folded;
}

double AngleDifference(double degrees) {
    return std::remainder(degrees, 360.0);
}
