/*
 * Turns what happens in a flight into two forms: the JSON values of a recording's lines and the
 * short texts shown to people. ActionJson, SampleJson and RouteJson build the values that the
 * reader's FromJson functions take back, so a key, an order or an omission changed here has to
 * change there too. DescribeAction borrows AircraftJson and PlanLine for its wording. The
 * functions keep no state and can be called in any order.
 */
#include "record/recording.h"

#include "record/recording_json.h"

#include <cmath>
#include <cstdio>
#include <utility>

using Json = nlohmann::ordered_json;

namespace {

// One table serves both directions, so a name written can be read back. A kind missing from it
// would be written as an empty name, which the reader refuses.
constexpr std::pair<NavKind, const char*> NavKindNames[] = {
    {NavKind::Airport, "airport"}, {NavKind::Vor, "vor"}, {NavKind::Ndb, "ndb"}};

std::string Fixed(double value, int decimals) {
    char text[64];
    std::snprintf(text, sizeof text, "%.*f", decimals, value);
    return text;
}

// Writes just the fields that were set: a change of speed alone gives {"speed_kt":120.0}, and the
// reader leaves the others unset.
Json AircraftJson(const PilotAction& action) {
    Json out = Json::object();
    if (action.mode) out["mode"] = FlightModeName(*action.mode);
    if (action.position)
        out["lat"] = action.position->latitudeDeg, out["lon"] = action.position->longitudeDeg;
    if (action.headingDeg) out["heading_deg"] = *action.headingDeg;
    if (action.speedKt) out["speed_kt"] = *action.speedKt;
    if (action.altitudeFt) out["altitude_ft"] = *action.altitudeFt;
    if (action.kind == PilotAction::Kind::Place) out["waypoint"] = action.waypoint;
    return out;
}

Json PlanJson(const PilotAction& action) {
    // An explicit array keeps an empty plan as [] rather than null, which the reader would refuse.
    Json waypoints = Json::array();
    for (const RecordedWaypoint& waypoint : action.plan) {
        Json item = {{"ident", waypoint.ident},
                     {"lat", waypoint.position.latitudeDeg},
                     {"lon", waypoint.position.longitudeDeg}};
        // A user waypoint gets no key at all; the reader takes a missing kind as none but refuses
        // a null.
        if (waypoint.kind) item["kind"] = NavKindName(*waypoint.kind);
        waypoints.push_back(std::move(item));
    }
    return {{"source", action.planSource}, {"waypoints", std::move(waypoints)}};
}

} // namespace

PilotAction ActionOf(PilotAction::Kind kind) {
    PilotAction action;
    action.kind = kind;
    return action;
}

PilotAction ClickAction(int32_t x, int32_t y, std::string zone) {
    PilotAction action = ActionOf(PilotAction::Kind::Click);
    action.x = x;
    action.y = y;
    action.zone = std::move(zone);
    return action;
}

std::pair<const char*, Json> ActionJson(const PilotAction& action) {
    using Kind = PilotAction::Kind;
    switch (action.kind) {
    case Kind::Click:
        // The zone's name is not written, so a click read back is described by its pixels alone.
        return {"click", Json::array({action.x, action.y})};
    case Kind::Tune: {
        Json tune = Json::object();
        // Presence is tested, not the value: 0 turns a receiver off and must still be written.
        if (action.navMhz) tune["nav_mhz"] = *action.navMhz;
        if (action.adfKhz) tune["adf_khz"] = *action.adfKhz;
        return {"tune", std::move(tune)};
    }
    case Kind::Plan:
        return {"plan", PlanJson(action)};
    case Kind::Aircraft:
        return {"aircraft", AircraftJson(action)};
    case Kind::Place:
        return {"place", AircraftJson(action)};
    case Kind::Paused:
        return {"paused", action.paused};
    case Kind::TimeScale:
        return {"time_scale", action.timeScale};
    case Kind::Reset:
        // There is nothing to tell beyond the key, but a line needs a value; the reader insists on
        // true.
        return {"reset", true};
    case Kind::Redraw:
        break;
    }
    return {"redraw", true};
}

// The numbers carry no names: SampleFromJson assigns them by place, following SampleRanges, so the
// order here must match that table.
Json SampleJson(const SimulatorSample& s) {
    return Json::array({s.latitudeDeg, s.longitudeDeg, s.altitudeFt, s.headingDeg, s.groundSpeedKt,
                        s.magneticVariationDeg, s.navMhz, s.adfKhz});
}

Json RouteJson(const std::vector<SimulatorWaypoint>& route) {
    Json waypoints = Json::array();
    for (const SimulatorWaypoint& waypoint : route)
        waypoints.push_back(
            {{"ident", waypoint.ident}, {"lat", waypoint.latitudeDeg}, {"lon", waypoint.longitudeDeg}});
    return waypoints;
}

std::string CutOffNote(const Recording& recording) {
    if (recording.complete) return "";
    return "recording ends early at " + Fixed(recording.endSeconds, 1) + " s (cut off): replayed to there";
}

std::string DescribeAction(const PilotAction& action) {
    using Kind = PilotAction::Kind;
    switch (action.kind) {
    case Kind::Click:
        return "click " + (action.zone.empty() ? "" : action.zone + " ") + "at (" + std::to_string(action.x) +
               ", " + std::to_string(action.y) + ")";
    case Kind::Tune:
        // With NAV 112 and ADF 350 given this reads "tune NAV 112.00 MHz ADF 350.0 kHz".
        return std::string("tune") + (action.navMhz ? " NAV " + Fixed(*action.navMhz, 2) + " MHz" : "") +
               (action.adfKhz ? " ADF " + Fixed(*action.adfKhz, 1) + " kHz" : "");
    case Kind::Plan: {
        std::vector<std::string> idents;
        for (const RecordedWaypoint& waypoint : action.plan)
            idents.push_back(waypoint.ident);
        return PlanLine(action.planSource, idents);
    }
    case Kind::Aircraft:
    case Kind::Place:
        return (action.kind == Kind::Place ? "aircraft placed: " : "aircraft set: ") +
               AircraftJson(action).dump();
    case Kind::Paused:
        return action.paused ? "paused" : "resumed";
    case Kind::TimeScale:
        return "time scale " + Fixed(action.timeScale, 2);
    case Kind::Reset:
        return "reset";
    case Kind::Redraw:
        break;
    }
    return "redraw";
}

std::string PlanLine(const std::string& source, const std::vector<std::string>& idents) {
    std::string line = "plan " + source + ":";
    for (const std::string& ident : idents)
        line += " " + ident;
    // Without idents the line ends in a word instead of a bare colon: "plan loaded in the cockpit:
    // none".
    return idents.empty() ? line + " none" : line;
}

const char* NavKindName(NavKind kind) {
    for (const auto& [named, name] : NavKindNames)
        if (named == kind) return name;
    return "";
}

// The match is exact, so "VOR" in capitals finds nothing.
std::optional<NavKind> NavKindNamed(std::string_view name) {
    for (const auto& [kind, named] : NavKindNames)
        if (named == name) return kind;
    return std::nullopt;
}
