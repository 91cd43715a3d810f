// The bezel's keys by name, with a point inside each click zone in the instrument's pixels (left
// column x < 30, right column x > 185; the bezel bitmap labels each key). Every host of ours clicks
// the bezel through these: the bench's scenarios and cockpit, the benchmarks and the tests.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

struct ZonePoint {
    const char* name;
    int32_t x, y;
    const char* what; // what a click there does
};

inline constexpr ZonePoint CoastlinesKey = {"coastlines", 15, 17,
                                            "MAP key: coastlines, then with rivers (zoomed in), then off"};
inline constexpr ZonePoint MPageKey = {"m-page", 15, 47, "M key: the M page"};
inline constexpr ZonePoint FlightPlanKey = {"flight-plan", 15, 72,
                                            "FPL key: flight plan, then its DIS/DTK page, then off"};
inline constexpr ZonePoint NearestAirportKey = {"nearest-airport", 15, 97, "NRST key: nearest-airport line"};
inline constexpr ZonePoint PowerKey = {"power", 15, 130, "PWR key: power"};
inline constexpr ZonePoint ZoomOutKey = {
    "zoom-out", 200, 10, "OUT key: double the range (from the largest wraps to the smallest)"};
inline constexpr ZonePoint ZoomInKey = {"zoom-in", 200, 32,
                                        "IN key: halve the range (from the smallest wraps to the largest)"};
inline constexpr ZonePoint RadioPointersKey = {"radio-pointers", 200, 54,
                                               "RAD key: VOR and NDB pointers and read-outs"};
inline constexpr ZonePoint AirportsKey = {"airports", 200, 77,
                                          "APT key: airports (zoomed in), then with labels, then off"};
inline constexpr ZonePoint VorsKey = {"vors", 200, 100,
                                      "VOR key: VORs (zoomed in), idents, frequencies, DIS/DTK page, off"};
inline constexpr ZonePoint NdbsKey = {"ndbs", 200, 130,
                                      "NDB key: NDBs (zoomed in), idents, frequencies, DIS/DTK page, off"};

inline std::span<const ZonePoint> BezelZones() {
    static constexpr ZonePoint zones[] = {CoastlinesKey, MPageKey,   FlightPlanKey, NearestAirportKey,
                                          PowerKey,      ZoomOutKey, ZoomInKey,     RadioPointersKey,
                                          AirportsKey,   VorsKey,    NdbsKey};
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
