// Reading a recording back as a scenario to fly again (record/recording.h has the format). A line that
// cannot be taken is an error naming the file and the line ("flight.jsonl:12: field \"click[0]\":
// expected a whole number"); a last line cut short (the program killed, the disk full, the power cut)
// is not: the recording is replayed to the line before and says so (Recording::complete). Nothing is
// kept beyond what the file holds.
#pragma once

#include "scenario/scenario.h"

#include <nlohmann/json.hpp>

#include <string>
#include <string_view>

// Whether the text is a recording (its first line a recording's header) rather than a scenario.
bool IsRecordingText(std::string_view text);

// The recording's scenario (its header's), with `recorded` holding its lines and `frames` the frames
// it ran. Throws std::runtime_error "PATH:LINE: what".
Scenario ReadRecordingText(const std::string& text, const std::string& path);

// The older form: a scenario's "recorded" field, {"samples": [[seconds, lat, lon, altitude_ft,
// heading_deg, ground_speed_kt, variation_deg, nav_mhz, adf_khz], ...], "routes": [{"seconds": s,
// "waypoints": [{"ident", "lat", "lon"}, ...]}, ...]}, each list by time. Throws JsonInputError.
Recording ReadRecordedField(const nlohmann::json& json);
