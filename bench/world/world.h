// The bench's world: every airport, VOR and NDB of the navdata, with a spatial index for the nearest
// and within-radius queries, the radio receivers' station lookup and the magnetic variation.
#pragma once

#include "idents.h"
#include "navdata.h"
#include "world/geodesy.h"

#include <GeographicLib/NearestNeighbor.hpp>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

// Records bucketed into 1 x 1 degree cells, for the within-radius lists. Distances are great-circle nautical
// miles on a sphere of the mean earth radius (for ranking; the host's bearing and distance service uses the
// ellipsoid).
class SpatialGrid {
public:
    SpatialGrid();
    void Add(uint32_t index, LatLon position);
    // Calls visit(index) for every record in the cells that can hold a point within radiusNm of centre
    // (a superset of the records within the radius).
    template <typename Visit> void ForEachNear(LatLon centre, double radiusNm, Visit&& visit) const;
    size_t Size() const { return size_; }

private:
    static constexpr int Rows = 180, Columns = 360;
    std::vector<std::vector<uint32_t>> cells_;
    size_t size_ = 0;
};

// Nearest-neighbour search over a set of positions (GeographicLib's vantage-point tree), with the
// great-circle distance of SphericalDistanceNm as its metric.
class PointTree {
public:
    void Add(uint32_t index, LatLon position);
    void Build();
    // Up to count records nearest to position, nearest first.
    std::vector<size_t> Nearest(LatLon position, size_t count) const;
    size_t Size() const { return points_.size(); }

private:
    struct Distance {
        double operator()(const LatLon& a, const LatLon& b) const { return SphericalDistanceNm(a, b); }
    };
    std::vector<LatLon> points_;
    std::vector<uint32_t> indices_;
    GeographicLib::NearestNeighbor<double, LatLon, Distance> tree_;
};

class World {
public:
    // Radius of the airport and navaid lists handed to the instrument: its widest zoomed-in map shows
    // at most about 180 NM from the aircraft, so 200 NM covers every symbol it can draw.
    static constexpr double ListRadiusNm = 200.0;

    explicit World(std::vector<NavRecord> records);

    const std::vector<NavRecord>& Records() const { return records_; }
    const NavRecord& Record(size_t index) const { return records_[index]; }
    size_t AirportCount() const { return airports_.Size(); }

    // The airport nearest to position (great-circle distance); none only in a world without airports.
    std::optional<size_t> NearestAirport(LatLon position) const;
    // Airports (VORs and NDBs) within radiusNm of position, nearest first.
    std::vector<size_t> AirportsWithin(LatLon position, double radiusNm) const;
    std::vector<size_t> NavaidsWithin(LatLon position, double radiusNm) const;

    // The station a receiver tuned to frequency picks up at position: a VOR (frequency in MHz) or an NDB
    // (kHz) on that frequency within its range, the nearest when several are; none when none is.
    std::optional<size_t> ReceivedStation(NavKind kind, double frequency, LatLon position) const;

    // Magnetic variation at position in degrees, east positive: the slaved variation of the nearest
    // VORs, weighted by the inverse square of their distance (a VOR's own value at the VOR); 0 in a
    // world without VORs.
    double MagneticVariation(LatLon position) const;

    // The record with this ident by the rule of idents.h: nearest to `near`, or without a place the
    // ident's only or first record. None if unknown.
    std::optional<size_t> FindIdent(const std::string& ident, std::optional<LatLon> near) const {
        return idents_.Find(records_, ident, near);
    }
    // The record a waypoint with a position of its own is, of any kind, by the rule of idents.h (within
    // WaypointMatchNm); none for a user waypoint there.
    std::optional<size_t> FindWaypoint(const std::string& ident, LatLon position) const {
        return idents_.FindWaypoint(records_, ident, position);
    }

private:
    std::vector<size_t> Within(const SpatialGrid& grid, LatLon position, double radiusNm) const;
    static int64_t FrequencyKey(NavKind kind, double frequency);

    std::vector<NavRecord> records_;
    SpatialGrid airports_, navaids_; // for the lists
    PointTree nearestAirports_, nearestVors_;
    std::unordered_map<int64_t, std::vector<uint32_t>> stationsByFrequency_;
    IdentIndex idents_;
};

// Reads the extract and builds its world; throws std::runtime_error naming file and line.
World LoadWorld(const std::string& extractPath);

template <typename Visit> void SpatialGrid::ForEachNear(LatLon centre, double radiusNm, Visit&& visit) const {
    // A degree of latitude is 60.04 NM on the ranking sphere; one percent spare covers rounding.
    const double latitudeSpan = radiusNm / 60.0 * 1.01;
    const double south = centre.latitudeDeg - latitudeSpan, north = centre.latitudeDeg + latitudeSpan;
    const double widest = std::max(std::abs(south), std::abs(north));
    double longitudeSpan = 360.0;
    if (widest < 89.0) longitudeSpan = latitudeSpan / std::cos(widest * 3.14159265358979323846 / 180.0);
    const int rowLo = std::max(0, int(std::floor(south + 90.0)));
    const int rowHi = std::min(Rows - 1, int(std::floor(north + 90.0)));
    int columnLo = 0, columnHi = Columns - 1;
    if (longitudeSpan < 180.0) {
        columnLo = int(std::floor(centre.longitudeDeg - longitudeSpan + 180.0));
        columnHi = int(std::floor(centre.longitudeDeg + longitudeSpan + 180.0));
    }
    for (int row = rowLo; row <= rowHi; ++row)
        for (int column = columnLo; column <= columnHi; ++column)
            for (const uint32_t index :
                 cells_[size_t(row) * Columns + size_t((column % Columns + Columns) % Columns)])
                visit(index);
}
