#include "idents.h"

#include <tuple>

IdentIndex::IdentIndex(const std::vector<NavRecord>& records) {
    for (size_t i = 0; i < records.size(); ++i)
        byIdent_.emplace(records[i].ident, i);
}

std::optional<size_t> IdentIndex::Find(const std::vector<NavRecord>& records, const std::string& ident,
                                       std::optional<LatLon> near, IdentKinds kinds) const {
    // Candidates ranked by distance (all alike without a place), then an airport before a VOR before
    // an NDB, then the order of the data.
    auto rank = [&](size_t index) {
        const NavRecord& record = records[index];
        const double distance =
            near ? SphericalDistanceNm(*near, {record.latitudeDeg, record.longitudeDeg}) : 0.0;
        return std::tuple(distance, int(record.kind), index);
    };
    std::optional<size_t> best;
    const auto [first, last] = byIdent_.equal_range(ident);
    for (auto it = first; it != last; ++it) {
        const bool airport = records[it->second].kind == NavKind::Airport;
        if ((kinds == IdentKinds::Airports && !airport) || (kinds == IdentKinds::Navaids && airport))
            continue;
        if (!best || rank(it->second) < rank(*best)) best = it->second;
    }
    return best;
}

std::optional<size_t> IdentIndex::FindWaypoint(const std::vector<NavRecord>& records,
                                               const std::string& ident, LatLon position,
                                               IdentKinds kinds) const {
    const std::optional<size_t> found = Find(records, ident, position, kinds);
    if (!found) return std::nullopt;
    const NavRecord& record = records[*found];
    if (SphericalDistanceNm(position, {record.latitudeDeg, record.longitudeDeg}) > WaypointMatchNm)
        return std::nullopt;
    return found;
}
