// Finding navigation records by ident, with one rule wherever a plan or a place is given by idents
// (scenarios, the cockpit, vemi-data's ident lists):
// - with a place to go by (the waypoint before, the aircraft, the start), the record with that ident
//   nearest to it (SphericalDistanceNm; on a tie an airport before a VOR before an NDB);
// - with none (the first waypoint of a plan without a start), the ident's only record, or when
//   several share it the first: an airport before a VOR before an NDB, then in the order of the data;
// - for a waypoint that comes with a position of its own (a route file's, FlightGear's route), the
//   record nearest to that position among the kinds it may be, only when within WaypointMatchNm.
#pragma once

#include "navdata.h"
#include "position.h"

#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

// How far a waypoint that comes with a position of its own may lie from the record of its ident to be
// taken as that record: route files and FlightGear's database place a navaid a little differently from
// our data; farther, it is another station of the same ident, and the waypoint a user waypoint there.
constexpr double WaypointMatchNm = 10;

// Which records of an ident may answer: any, only airports, or only VORs and NDBs (a route file says
// which a waypoint is).
enum class IdentKinds { Any, Airports, Navaids };

class IdentIndex {
public:
    explicit IdentIndex(const std::vector<NavRecord>& records);

    // The index into records (the ones the index was built from) of the record for ident among the
    // kinds given, or none for an ident the data does not know.
    std::optional<size_t> Find(const std::vector<NavRecord>& records, const std::string& ident,
                               std::optional<LatLon> near, IdentKinds kinds = IdentKinds::Any) const;

    // The record a waypoint with a position of its own is: Find's answer near that position among the
    // kinds it may be (IdentKinds::Any when its source does not say), when within WaypointMatchNm of it;
    // else none (a user waypoint at its position).
    std::optional<size_t> FindWaypoint(const std::vector<NavRecord>& records, const std::string& ident,
                                       LatLon position, IdentKinds kinds = IdentKinds::Any) const;

private:
    std::unordered_multimap<std::string, size_t> byIdent_;
};
