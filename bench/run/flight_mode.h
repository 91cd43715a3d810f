// How the aircraft moves, and the names the cockpit gives the modes.
#pragma once

#include <optional>
#include <string_view>

enum class FlightMode { Placed, Heading, Plan };

inline const char* FlightModeName(FlightMode mode) {
    switch (mode) {
    case FlightMode::Placed:
        return "placed";
    case FlightMode::Plan:
        return "plan";
    case FlightMode::Heading:
        break;
    }
    return "heading";
}

// None for a name that is not a mode's.
inline std::optional<FlightMode> FlightModeNamed(std::string_view name) {
    for (const FlightMode mode : {FlightMode::Placed, FlightMode::Heading, FlightMode::Plan})
        if (name == FlightModeName(mode)) return mode;
    return std::nullopt;
}
