#include "world/world.h"

#include <algorithm>
#include <cmath>
#include <utility>

SpatialGrid::SpatialGrid() : cells_(size_t(Rows) * Columns) {}

void SpatialGrid::Add(uint32_t index, LatLon position) {
    const int row = std::clamp(int(std::floor(position.latitudeDeg + 90.0)), 0, Rows - 1);
    const int column =
        std::clamp(int(std::floor(SignedLongitude(position.longitudeDeg) + 180.0)), 0, Columns - 1);
    cells_[size_t(row) * Columns + size_t(column)].push_back(index);
    ++size_;
}

void PointTree::Add(uint32_t index, LatLon position) {
    points_.push_back(position);
    indices_.push_back(index);
}

void PointTree::Build() {
    tree_.Initialize(points_, Distance());
}

std::vector<size_t> PointTree::Nearest(LatLon position, size_t count) const {
    std::vector<int> found;
    if (points_.empty() || count == 0) return {};
    tree_.Search(points_, Distance(), position, found, int(count));
    std::vector<std::pair<double, size_t>> ranked;
    for (const int i : found)
        ranked.emplace_back(SphericalDistanceNm(position, points_[size_t(i)]), indices_[size_t(i)]);
    std::sort(ranked.begin(), ranked.end());
    std::vector<size_t> nearest;
    for (const auto& [distance, index] : ranked)
        nearest.push_back(index);
    return nearest;
}

namespace {

LatLon PositionOf(const NavRecord& record) {
    return {record.latitudeDeg, record.longitudeDeg};
}

} // namespace

World::World(std::vector<NavRecord> records) : records_(std::move(records)), idents_(records_) {
    for (uint32_t i = 0; i < records_.size(); ++i) {
        const NavRecord& record = records_[i];
        if (record.kind == NavKind::Airport) {
            airports_.Add(i, PositionOf(record));
            nearestAirports_.Add(i, PositionOf(record));
            continue;
        }
        navaids_.Add(i, PositionOf(record));
        if (record.kind == NavKind::Vor) nearestVors_.Add(i, PositionOf(record));
        stationsByFrequency_[FrequencyKey(record.kind, record.frequency)].push_back(i);
    }
    nearestAirports_.Build();
    nearestVors_.Build();
}

int64_t World::FrequencyKey(NavKind kind, double frequency) {
    // VORs in steps of 10 kHz, NDBs of 0.5 kHz, told apart by sign.
    return kind == NavKind::Vor ? std::llround(frequency * 100.0) : -std::llround(frequency * 2.0) - 1;
}

std::vector<size_t> World::Within(const SpatialGrid& grid, LatLon position, double radiusNm) const {
    std::vector<std::pair<double, size_t>> found;
    grid.ForEachNear(position, radiusNm, [&](uint32_t index) {
        const double distance = SphericalDistanceNm(position, PositionOf(records_[index]));
        if (distance <= radiusNm) found.emplace_back(distance, index);
    });
    std::sort(found.begin(), found.end());
    std::vector<size_t> indices;
    indices.reserve(found.size());
    for (const auto& [distance, index] : found)
        indices.push_back(index);
    return indices;
}

std::optional<size_t> World::NearestAirport(LatLon position) const {
    const std::vector<size_t> nearest = nearestAirports_.Nearest(position, 1);
    if (nearest.empty()) return std::nullopt;
    return nearest.front();
}

std::vector<size_t> World::AirportsWithin(LatLon position, double radiusNm) const {
    return Within(airports_, position, radiusNm);
}

std::vector<size_t> World::NavaidsWithin(LatLon position, double radiusNm) const {
    return Within(navaids_, position, radiusNm);
}

std::optional<size_t> World::ReceivedStation(NavKind kind, double frequency, LatLon position) const {
    const auto stations = stationsByFrequency_.find(FrequencyKey(kind, frequency));
    if (stations == stationsByFrequency_.end()) return std::nullopt;
    std::optional<size_t> best;
    double bestDistance = 0;
    for (const uint32_t index : stations->second) {
        const NavRecord& station = records_[index];
        if (station.kind != kind) continue;
        const double distance = SphericalDistanceNm(position, PositionOf(station));
        if (distance <= station.rangeNm && (!best || distance < bestDistance))
            best = index, bestDistance = distance;
    }
    return best;
}

double World::MagneticVariation(LatLon position) const {
    const std::vector<size_t> nearest = nearestVors_.Nearest(position, 4);
    if (nearest.empty()) return 0.0;
    // Averaged as differences from the nearest station's value, so that values either side of 180
    // (near the magnetic poles) do not cancel.
    const double reference = records_[nearest.front()].variationDeg;
    double weighted = 0, weights = 0;
    for (const size_t index : nearest) {
        const double distance = SphericalDistanceNm(position, PositionOf(records_[index]));
        if (distance < 0.01) return records_[index].variationDeg;
        const double weight = 1.0 / (distance * distance);
        weighted += weight * AngleDifference(records_[index].variationDeg - reference);
        weights += weight;
    }
    return AngleDifference(reference + weighted / weights);
}

World LoadWorld(const std::string& extractPath) {
    return World(ReadNavExtract(extractPath));
}
