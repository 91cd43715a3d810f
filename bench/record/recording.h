// A flight as it was flown, written as it happens and read back to be flown again: every action on
// the flight at its simulated time (seconds from the flight's start), and, when it followed a
// simulator, each sample and route the follower handed on.
//
// The file is JSON Lines, one object a line, appended as the flight goes on (docs/guide/recording.md):
//   {"recording": 1, "scenario": {...}, "followed": "FlightGear at 127.0.0.1:5401"}   the header
//   {"t": 12.5, "click": [200, 32]}                  a bezel click, in instrument pixels
//   {"t": 13, "tune": {"nav_mhz": 112.0}}             either receiver or both (0: off)
//   {"t": 14, "plan": {"source": "loaded in the cockpit", "waypoints": [{"ident", "lat", "lon", "kind"}]}}
//   {"t": 15, "aircraft": {"mode", "lat", "lon", "heading_deg", "speed_kt", "altitude_ft"}}  as set
//   {"t": 0, "place": {the same, all given, and "waypoint"}}  the aircraft when recording began
//   {"t": 16, "paused": true}  {"t": 16, "time_scale": 4}  {"t": 16, "reset": true}
//   {"t": 16, "redraw": true}                          a frame drawn with no time passing (paused)
//   {"t": 17.1, "sample": [lat, lon, altitude_ft, heading_deg, ground_speed_kt, variation_deg, nav_mhz,
//                          adf_khz]}
//   {"t": 17.1, "route": [{"ident", "lat", "lon"}, ...]}
//   {"t": 600, "end": {"frames": 36000}}              the last line of a recording that ended well
// The header's scenario has no scheduled clicks or tunings: each is a line at the time it was taken.
#pragma once

#include "flightgear_link.h"
#include "navdata.h"
#include "position.h"
#include "run/flight_mode.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// A waypoint of a plan as recorded: where it was and what it was, so that a replay needs no file.
struct RecordedWaypoint {
    std::string ident;
    LatLon position{};
    std::optional<NavKind> kind; // none: a user waypoint
};

// Something done to a flight between two frames.
struct PilotAction {
    enum class Kind { Click, Tune, Plan, Aircraft, Place, Paused, TimeScale, Reset, Redraw };
    Kind kind = Kind::Redraw;
    int32_t x = 0, y = 0;                 // Click
    std::string zone;                     // Click: the zone's name when given by name (for people)
    std::optional<double> navMhz, adfKhz; // Tune
    std::vector<RecordedWaypoint> plan;   // Plan
    std::string planSource;               // Plan: "loaded in the cockpit"
    // Aircraft: what the pilot set (each optional); Place: all of them, and the plan's waypoint flown to.
    std::optional<FlightMode> mode;
    std::optional<LatLon> position;
    std::optional<double> headingDeg, speedKt, altitudeFt;
    size_t waypoint = 0;
    bool paused = false;  // Paused
    double timeScale = 1; // TimeScale
};

// An action of that kind with nothing more given; a click at (x, y).
PilotAction ActionOf(PilotAction::Kind kind);
PilotAction ClickAction(int32_t x, int32_t y, std::string zone = "");

// A recording read back (or, in a scenario of the older form, its "recorded" field: samples and
// routes only, clicks by frame in the scenario).
struct Recording {
    struct Sample {
        double seconds;
        SimulatorSample sample;
    };
    struct Route {
        double seconds;
        std::vector<SimulatorWaypoint> waypoints; // empty: the simulator had no route
    };
    struct Action {
        double seconds;
        PilotAction action;
    };
    std::vector<Sample> samples; // by time
    std::vector<Route> routes;   // by time
    std::vector<Action> actions; // by time, in the order taken
    // What the flight followed ("FlightGear at 127.0.0.1:5401"); empty: the bench flew it.
    std::string followed;
    double endSeconds = 0; // the recording's last time
    bool complete = true;  // false: no end line (cut off), replayed to endSeconds
};

// For people: "recording ends early at 412.3 s (cut off): replayed to there"; empty when complete.
std::string CutOffNote(const Recording& recording);

// The action as the pilot would say it, for the event log: "tune NAV 112.00 MHz", "plan loaded: ...".
std::string DescribeAction(const PilotAction& action);
// A plan and where it came from, for the event log: "plan from FlightGear's route: PHNL HNL PHOG".
std::string PlanLine(const std::string& source, const std::vector<std::string>& idents);

// A waypoint's kind as a recording names it ("airport", "vor", "ndb"), and back (none: no kind).
const char* NavKindName(NavKind kind);
std::optional<NavKind> NavKindNamed(std::string_view name);
