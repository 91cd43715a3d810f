// Finding navigation records by ident, with one rule wherever a plan or a place is given by idents
// (scenarios, the cockpit, vemi-data's ident lists):
// - with a place to go by (the waypoint before, the aircraft, the start), the record with that ident
//   nearest to it (SphericalDistanceNm; on a tie an airport before a VOR before an NDB);
// - with none (the first waypoint of a plan without a start), the ident's only record, or when
//   several share it the first: an airport before a VOR before an NDB, then in the order of the data.
#pragma once

#include "navdata.h"
#include "position.h"

#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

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

private:
    std::unordered_multimap<std::string, size_t> byIdent_;
};
