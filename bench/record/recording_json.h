// The JSON form of a recording's lines (record/recording.h), written by FlightRecorder and read back
// by ReadRecordingText: one function each way per kind of line.
#pragma once

#include "record/recording.h"

#include <nlohmann/json.hpp>

#include <string>
#include <utility>
#include <vector>

// The line's key and value for an action: {"click", [200, 32]}.
std::pair<const char*, nlohmann::ordered_json> ActionJson(const PilotAction& action);
nlohmann::ordered_json SampleJson(const SimulatorSample& sample);
nlohmann::ordered_json RouteJson(const std::vector<SimulatorWaypoint>& route);

// The reverse; each throws JsonInputError naming the field. ActionFromJson answers none for a key
// that is not an action's.
std::optional<PilotAction> ActionFromJson(const std::string& key, const nlohmann::json& value);
// Eight numbers from value[first] on: latitude, longitude, altitude, heading, ground speed, variation,
// NAV and ADF frequencies.
SimulatorSample SampleFromJson(const nlohmann::json& value, size_t first, const std::string& field);
std::vector<SimulatorWaypoint> RouteFromJson(const nlohmann::json& value, const std::string& field);
