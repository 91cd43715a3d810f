/*
 * Places the points of a plan, in place, from the navigation records. One pass takes the points in
 * order and lets each position guide the search for the next; the other takes each point by itself
 * and searches by its kind. Both build an index over the records, and a hit is a subscript into
 * that same vector. An ident that is not found ends the pass with an error, except for a route's
 * navaid, and points handled before the error stay changed.
 */
#include "plan_idents.h"

#include "idents.h"
#include "plan_text.h"
#include "text_fields.h"

#include <optional>

namespace {

// The point placed at its record (kind, name, position; an airport's elevation).
void PlaceAt(PlanPoint& point, const NavRecord& record) {
    point.kind = record.kind == NavKind::Airport ? WaypointKind::Airport : WaypointKind::Navaid;
    point.name = record.name;
    point.latitudeDeg = record.latitudeDeg;
    point.longitudeDeg = record.longitudeDeg;
    // A navaid gets 0, which also replaces an altitude the point had before.
    point.altitudeFt = record.kind == NavKind::Airport ? record.elevationFt : 0;
    point.positioned = true;
}

} // namespace

void ResolveIdents(std::vector<PlanPoint>& plan, const std::vector<NavRecord>& records,
                   const std::string& sourceName) {
    const IdentIndex idents(records);
    // Empty until the first point is done, so that point is searched without a position to be near
    // to.
    std::optional<LatLon> previous;
    for (PlanPoint& point : plan) {
        if (!point.positioned) {
            const std::optional<size_t> found = idents.Find(records, point.ident, previous);
            if (!found)
                Fail(sourceName, point.sourceLine,
                     "unknown ident " + Quoted(point.ident) +
                         " (not an airport, VOR or NDB of the navigation data)");
            PlaceAt(point, records[*found]);
        }
        // Set for points that came with a position as well, so they too guide the search for the
        // next ident.
        previous = LatLon{point.latitudeDeg, point.longitudeDeg};
    }
}

void ResolveRoute(std::vector<PlanPoint>& plan, const std::vector<NavRecord>& records,
                  const std::string& sourceName, PlanWarnings& warnings) {
    const IdentIndex idents(records);
    for (PlanPoint& point : plan) {
        if (point.kind == WaypointKind::Airport) {
            // An airport comes without a position: the first airport of its ident.
            const std::optional<size_t> found =
                idents.Find(records, point.ident, std::nullopt, IdentKinds::Airports);
            if (!found)
                Fail(sourceName, point.sourceLine,
                     "unknown airport " + Quoted(point.ident) + " (not in the navigation data)");
            PlaceAt(point, records[*found]);
        } else if (point.kind == WaypointKind::Navaid) {
            // The position from the file picks among navaids that share an ident; after a hit
            // PlaceAt replaces it with the record's own.
            const std::optional<size_t> found = idents.FindWaypoint(
                records, point.ident, {point.latitudeDeg, point.longitudeDeg}, IdentKinds::Navaids);
            if (found) {
                PlaceAt(point, records[*found]);
            } else {
                warnings.push_back(Located(sourceName, point.sourceLine,
                                           "warning: no VOR or NDB " + Quoted(point.ident) + " within " +
                                               std::to_string(int(WaypointMatchNm)) +
                                               " NM of its position: a user waypoint there"));
                // Just the kind changes: ident and position stay as the file gave them.
                point.kind = WaypointKind::User;
            }
        }
    }
}
