// Scenarios: a small JSON file that says where the aircraft starts, what it flies, what the radios
// are tuned to, which bezel zones are clicked when, and how many frames to draw. docs/guide/bench.md
// (section "Scenarios") lists every field; unknown fields are an error.
#pragma once

#include "record/recording.h"
#include "world/aircraft.h"
#include "world/world.h"

#include <optional>
#include <string>
#include <vector>

// A position given by ident (resolved against the world) or by signed degrees.
struct ScenarioPlace {
    std::string ident; // empty when given by degrees
    LatLon position{};
    std::string field; // where it was given, for messages: "start", "plan[2]"
};

struct ScenarioClick {
    long frame;
    int32_t x, y;
    std::string zone; // the zone's name when given by name
};

struct ScenarioTuning {
    long frame;
    std::optional<double> navMhz, adfKhz;
};

struct Scenario {
    std::string path;
    std::optional<ScenarioPlace> start;
    double headingDeg = 0, speedKt = 120, altitudeFt = 3000;
    bool placed = false;           // stays at its start position
    bool signedLongitudes = false; // host longitudes -648000..648000
    std::vector<ScenarioPlace> plan;
    std::optional<double> navMhz, adfKhz;
    long frames = 600;
    double fps = 60;
    std::vector<ScenarioClick> clicks;   // sorted by frame
    std::vector<ScenarioTuning> tunings; // sorted by frame
    // Repeated clicks: from frame `every` on, every `every` frames the next zone of the list.
    long clickEvery = 0;
    std::vector<ScenarioClick> clickCycle;
    // Repeated retuning: every `every` frames the next frequency of each list.
    long tuneEvery = 0;
    std::vector<double> navCycle, adfCycle;
    // A flight to replay: a recording (record/recording_reader.h), or the older "recorded" field.
    std::optional<Recording> recorded;
    std::string text; // the scenario's JSON as read (a recording's header starts from it)
};

// Reads and checks a scenario file, or a recording (record/recording_reader.h); throws std::runtime_error
// naming the file and the field.
Scenario ReadScenario(const std::string& path);
// The same from text (path used in messages only).
Scenario ParseScenario(const std::string& text, const std::string& path);

// A scenario's places resolved against the world.
struct ResolvedWaypoint {
    Waypoint waypoint;
    std::optional<size_t> record; // the world's record when given by ident
};
struct ResolvedScenario {
    LatLon start;
    std::vector<ResolvedWaypoint> plan;
};
// Resolves idents by the rule of idents.h: each the record nearest the place before it (the first to
// the start; a start by ident, and the first waypoint of a plan without a start, have none: the
// ident's first record). Throws std::runtime_error naming the file and the field for an unknown ident.
ResolvedScenario Resolve(const Scenario& scenario, const World& world);
// The same for a plan on its own, from `near` (none: the first ident's first record); `source` names
// where the places came from in messages, as a scenario's path does.
std::vector<ResolvedWaypoint> ResolvePlan(const std::vector<ScenarioPlace>& places, const World& world,
                                          std::optional<LatLon> near, const std::string& source);
