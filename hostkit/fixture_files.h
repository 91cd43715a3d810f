// The text of the files the instrument reads, for the hosts of tests and benchmarks that write their
// own.
#pragma once

#include "host_abi.h"

#include <algorithm>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

// A polyline of a map data file: (longitude, latitude) points in degrees.
using MapPolyline = std::vector<std::pair<double, double>>;

// A map data file: the header, then each line with its bounding box computed from its points.
inline std::string MapFileText(int32_t slices, int32_t reselectStep, const std::vector<MapPolyline>& lines) {
    std::string text = std::to_string(lines.size()) + " " + std::to_string(slices) + " " +
                       std::to_string(reselectStep) + "\n";
    int32_t id = 0;
    for (const MapPolyline& points : lines) {
        double lonLo = 1e9, latLo = 1e9, lonHi = -1e9, latHi = -1e9;
        for (const auto& [lon, lat] : points) {
            lonLo = std::min(lonLo, lon), lonHi = std::max(lonHi, lon);
            latLo = std::min(latLo, lat), latHi = std::max(latHi, lat);
        }
        char record[160];
        std::snprintf(record, sizeof record, "%d %.6f %.6f %.6f %.6f %zu\n", id++, lonLo, latLo, lonHi, latHi,
                      points.size());
        text += record;
        for (const auto& [lon, lat] : points) {
            char point[80];
            std::snprintf(point, sizeof point, "%.6f %.6f\n", lon, lat);
            text += point;
        }
    }
    return text;
}

// A saved situation with one "snav" block per waypoint, positions in arc-seconds.
inline std::string SituationFileText(const std::vector<std::pair<std::string, GeoPosition>>& waypoints) {
    std::string text = "[Situation]\nsomething before the plan\n";
    for (const auto& [name, position] : waypoints) {
        char block[256];
        std::snprintf(block, sizeof block, "<wpnt>\nsnav\n<llps>\n%.1f,%.1f,%.1f\n<name>\n%s\n<endo>\n",
                      position.latitude, position.longitude, position.altitude, name.c_str());
        text += block;
    }
    return text;
}
