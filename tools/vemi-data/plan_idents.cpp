#include "plan_idents.h"

#include "idents.h"

#include <optional>

void ResolveIdents(std::vector<PlanPoint>& plan, const std::vector<NavRecord>& records,
                   const std::string& sourceName) {
    const IdentIndex idents(records);
    std::optional<LatLon> previous;
    for (PlanPoint& point : plan) {
        if (!point.positioned) {
            const std::optional<size_t> found = idents.Find(records, point.ident, previous);
            if (!found)
                throw PlanError(sourceName + ":" + std::to_string(point.sourceLine) + ": unknown ident \"" +
                                point.ident + "\" (not an airport, VOR or NDB of the navigation data)");
            const NavRecord* best = &records[*found];
            point.kind = best->kind == NavKind::Airport ? WaypointKind::Airport : WaypointKind::Navaid;
            point.name = best->name;
            point.latitudeDeg = best->latitudeDeg;
            point.longitudeDeg = best->longitudeDeg;
            point.altitudeFt = best->kind == NavKind::Airport ? best->elevationFt : 0;
            point.positioned = true;
        }
        previous = LatLon{point.latitudeDeg, point.longitudeDeg};
    }
}

void ResolveRoute(std::vector<PlanPoint>& plan, const std::vector<NavRecord>& records,
                  const std::string& sourceName, PlanWarnings& warnings) {
    const auto at = [&](const PlanPoint& point) {
        return sourceName + ":" + std::to_string(point.sourceLine) + ": ";
    };
    const IdentIndex idents(records);
    for (PlanPoint& point : plan) {
        // An airport without a position is the first of its ident; anything else the nearest of its
        // ident and kind, within RouteNavaidMatchNm.
        const LatLon position{point.latitudeDeg, point.longitudeDeg};
        const std::optional<LatLon> near = point.positioned ? std::optional(position) : std::nullopt;
        const IdentKinds kinds =
            point.kind == WaypointKind::Airport ? IdentKinds::Airports : IdentKinds::Navaids;
        const std::optional<size_t> found = idents.Find(records, point.ident, near, kinds);
        const NavRecord* best = found ? &records[*found] : nullptr;
        if (best && near &&
            SphericalDistanceNm(position, {best->latitudeDeg, best->longitudeDeg}) > RouteNavaidMatchNm)
            best = nullptr;
        if (point.kind == WaypointKind::Airport && best == nullptr)
            throw PlanError(at(point) + "unknown airport \"" + point.ident +
                            "\" (not in the navigation data)");
        if (point.kind == WaypointKind::Navaid && best == nullptr) {
            warnings.push_back(at(point) + "warning: no VOR or NDB \"" + point.ident + "\" within " +
                               std::to_string(int(RouteNavaidMatchNm)) +
                               " NM of its position: a user waypoint there");
            point.kind = WaypointKind::User;
        }
        if (best == nullptr) continue;
        point.name = best->name;
        point.latitudeDeg = best->latitudeDeg;
        point.longitudeDeg = best->longitudeDeg;
        point.altitudeFt = best->kind == NavKind::Airport ? best->elevationFt : 0;
        point.positioned = true;
    }
}
