// A place in signed degrees (east and north positive) and the one distance the navigation data is
// ranked by: great-circle nautical miles on a sphere of the mean earth radius.
#pragma once

constexpr double MetresPerNm = 1852.0;

struct LatLon {
    double latitudeDeg;
    double longitudeDeg;
};

// Great-circle distance on a sphere of the mean earth radius, in nautical miles: cheap, for ranking
// (the bench's bearings and distances for the instrument use the ellipsoid).
double SphericalDistanceNm(LatLon from, LatLon to);
