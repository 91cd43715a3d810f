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
