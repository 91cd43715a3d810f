#include "plan_idents.h"

#include <cmath>
#include <limits>
#include <unordered_map>

namespace {

// Great-circle angle between two positions, radians; enough to rank candidates.
double Angle(double lat1, double lon1, double lat2, double lon2) {
    constexpr double Radians = 3.14159265358979323846 / 180;
    const double dLat = (lat2 - lat1) * Radians, dLon = (lon2 - lon1) * Radians;
    const double a = std::sin(dLat / 2) * std::sin(dLat / 2) + std::cos(lat1 * Radians) *
                                                                   std::cos(lat2 * Radians) *
                                                                   std::sin(dLon / 2) * std::sin(dLon / 2);
    return 2 * std::asin(std::sqrt(std::min(1.0, a)));
}

} // namespace

void ResolveIdents(std::vector<PlanPoint>& plan, const std::vector<NavRecord>& records,
                   const std::string& sourceName) {
    std::unordered_multimap<std::string, const NavRecord*> byIdent;
    for (const NavRecord& record : records)
        byIdent.emplace(record.ident, &record);
    const PlanPoint* previous = nullptr;
    for (PlanPoint& point : plan) {
        if (!point.positioned) {
            const auto [first, last] = byIdent.equal_range(point.ident);
            if (first == last)
                throw PlanError(sourceName + ":" + std::to_string(point.sourceLine) + ": unknown ident \"" +
                                point.ident + "\" (not an airport, VOR or NDB of the navigation data)");
            const NavRecord* best = nullptr;
            double bestScore = std::numeric_limits<double>::infinity();
            for (auto it = first; it != last; ++it) {
                const NavRecord& record = *it->second;
                const double score = previous != nullptr
                                         ? Angle(previous->latitudeDeg, previous->longitudeDeg,
                                                 record.latitudeDeg, record.longitudeDeg)
                                         : double(static_cast<int>(record.kind));
                if (score < bestScore) bestScore = score, best = &record;
            }
            point.kind = best->kind == NavKind::Airport ? WaypointKind::Airport : WaypointKind::Navaid;
            point.name = best->name;
            point.latitudeDeg = best->latitudeDeg;
            point.longitudeDeg = best->longitudeDeg;
            point.altitudeFt = best->kind == NavKind::Airport ? best->elevationFt : 0;
            point.positioned = true;
        }
        previous = &point;
    }
}
