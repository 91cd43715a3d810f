// The bezel's click zones by name, with a point inside each in the instrument's pixels (left column
// x < 30, right column x > 185; the bezel bitmap labels each key).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

struct ZonePoint {
    const char* name;
    int32_t x, y;
    const char* what; // what a click there does
};

inline const std::vector<ZonePoint>& BezelZones() {
    static const std::vector<ZonePoint> zones = {
        {"coastlines", 15, 17, "MAP key: coastlines, then with rivers (zoomed in), then off"},
        {"m-page", 15, 47, "M key: the M page"},
        {"flight-plan", 15, 72, "FPL key: flight plan, then its DIS/DTK page, then off"},
        {"nearest-airport", 15, 97, "NRST key: nearest-airport line"},
        {"power", 15, 130, "PWR key: power"},
        {"zoom-out", 200, 10, "OUT key: double the range (from the largest wraps to the smallest)"},
        {"zoom-in", 200, 32, "IN key: halve the range (from the smallest wraps to the largest)"},
        {"radio-pointers", 200, 54, "RAD key: VOR and NDB pointers and read-outs"},
        {"airports", 200, 77, "APT key: airports (zoomed in), then with labels, then off"},
        {"vors", 200, 100, "VOR key: VORs (zoomed in), idents, frequencies, DIS/DTK page, off"},
        {"ndbs", 200, 130, "NDB key: NDBs (zoomed in), idents, frequencies, DIS/DTK page, off"},
    };
    return zones;
}

inline std::optional<ZonePoint> FindZone(const std::string& name) {
    for (const ZonePoint& zone : BezelZones())
        if (name == zone.name) return zone;
    return std::nullopt;
}

inline std::string ZoneNames() {
    std::string names;
    for (const ZonePoint& zone : BezelZones())
        names += (names.empty() ? "" : ", ") + std::string(zone.name);
    return names;
}
