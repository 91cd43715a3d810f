#include "position.h"

#include <algorithm>
#include <cmath>
#include <numbers>

double SphericalDistanceNm(LatLon from, LatLon to) {
    constexpr double ToRadians = std::numbers::pi / 180.0;
    constexpr double EarthRadiusNm = 6371008.8 / MetresPerNm;
    const double lat1 = from.latitudeDeg * ToRadians, lat2 = to.latitudeDeg * ToRadians;
    const double sinLat = std::sin((lat2 - lat1) / 2);
    const double sinLon = std::sin((to.longitudeDeg - from.longitudeDeg) * ToRadians / 2);
    const double a = sinLat * sinLat + std::cos(lat1) * std::cos(lat2) * sinLon * sinLon;
    return 2 * EarthRadiusNm * std::asin(std::min(1.0, std::sqrt(a)));
}
