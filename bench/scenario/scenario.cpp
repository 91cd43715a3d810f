#include "scenario/scenario.h"

#include "bezel_zones.h"
#include "record/recording_reader.h"
#include "json/json_fields.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <iterator>
#include <set>
#include <stdexcept>

namespace {

using Json = nlohmann::json;

// The scenario's own kinds of value, over the shared field checks (json/json_fields.h); a failure is
// a JsonInputError, which ParseScenario prefixes with the file's name.
struct Reader {
    ScenarioPlace Place(const Json& value, const std::string& field, bool identAllowed) const {
        ScenarioPlace place;
        place.field = field;
        if (value.is_string() && identAllowed) {
            place.ident = value.get<std::string>();
            if (place.ident.empty()) FailField(field, "empty ident");
            return place;
        }
        if (!value.is_object())
            FailField(field, identAllowed ? "expected an ident or {\"lat\", \"lon\"}" : "expected an object");
        if (value.contains("airport")) {
            OnlyFields(value, field, {"airport"});
            if (!value["airport"].is_string() || value["airport"].get<std::string>().empty())
                FailField(field + ".airport", "expected an ident");
            place.ident = value["airport"].get<std::string>();
            return place;
        }
        OnlyFields(value, field, {"lat", "lon"});
        if (!value.contains("lat") || !value.contains("lon"))
            FailField(field, "needs \"lat\" and \"lon\" (or \"airport\")");
        place.position = {NumberField(value["lat"], field + ".lat", -90, 90),
                          NumberField(value["lon"], field + ".lon", -180, 180)};
        return place;
    }

    ScenarioClick Click(const Json& value, const std::string& field, long frames) const {
        OnlyFields(value, field, {"frame", "x", "y", "zone"});
        if (!value.contains("frame")) FailField(field + ".frame", "missing");
        ScenarioClick click{WholeNumberField(value["frame"], field + ".frame", 0, frames - 1), 0, 0, ""};
        if (value.contains("zone")) {
            if (value.contains("x") || value.contains("y"))
                FailField(field, "either \"zone\" or \"x\" and \"y\"");
            ZoneClick(value["zone"], field + ".zone", click);
        } else {
            if (!value.contains("x") || !value.contains("y"))
                FailField(field, "needs \"zone\" or \"x\" and \"y\"");
            click.x = int32_t(WholeNumberField(value["x"], field + ".x", -100000, 100000));
            click.y = int32_t(WholeNumberField(value["y"], field + ".y", -100000, 100000));
        }
        return click;
    }

    void ZoneClick(const Json& value, const std::string& field, ScenarioClick& click) const {
        if (!value.is_string()) FailField(field, "expected a zone name");
        const std::optional<ZonePoint> zone = FindZone(value.get<std::string>());
        if (!zone)
            FailField(field, "unknown zone \"" + value.get<std::string>() + "\" (" + ZoneNames() + ")");
        click.zone = value.get<std::string>();
        click.x = zone->x;
        click.y = zone->y;
    }

    double Nav(const Json& value, const std::string& field) const {
        return NumberField(value, field, 108.0, 117.95);
    }
    double Adf(const Json& value, const std::string& field) const {
        return NumberField(value, field, 190.0, 1750.0);
    }
};

// "tune": receivers retuned at given frames.
void ReadTunings(const Reader& reader, const Json& json, Scenario& scenario) {
    if (json.contains("tune")) {
        if (!json["tune"].is_array()) FailField("tune", "expected a list");
        for (size_t i = 0; i < json["tune"].size(); ++i) {
            const std::string field = "tune[" + std::to_string(i) + "]";
            const Json& item = json["tune"][i];
            OnlyFields(item, field, {"frame", "nav_mhz", "adf_khz"});
            if (!item.contains("frame")) FailField(field + ".frame", "missing");
            ScenarioTuning tuning{
                WholeNumberField(item["frame"], field + ".frame", 0, scenario.frames - 1), {}, {}};
            if (item.contains("nav_mhz")) tuning.navMhz = reader.Nav(item["nav_mhz"], field + ".nav_mhz");
            if (item.contains("adf_khz")) tuning.adfKhz = reader.Adf(item["adf_khz"], field + ".adf_khz");
            scenario.tunings.push_back(tuning);
        }
    }
}

// "click_cycle": every N frames the next zone of the list.
void ReadClickCycle(const Reader& reader, const Json& json, Scenario& scenario) {
    if (json.contains("click_cycle")) {
        const Json& cycle = json["click_cycle"];
        OnlyFields(cycle, "click_cycle", {"every", "zones"});
        if (!cycle.contains("every") || !cycle.contains("zones"))
            FailField("click_cycle", "needs \"every\" and \"zones\"");
        scenario.clickEvery = WholeNumberField(cycle["every"], "click_cycle.every", 1, 100000000);
        if (!cycle["zones"].is_array() || cycle["zones"].empty())
            FailField("click_cycle.zones", "expected a list of zone names");
        for (size_t i = 0; i < cycle["zones"].size(); ++i) {
            ScenarioClick click{0, 0, 0, ""};
            reader.ZoneClick(cycle["zones"][i], "click_cycle.zones[" + std::to_string(i) + "]", click);
            scenario.clickCycle.push_back(click);
        }
    }
}

// "tune_cycle": every N frames the next frequencies.
void ReadTuneCycle(const Reader& reader, const Json& json, Scenario& scenario) {
    if (json.contains("tune_cycle")) {
        const Json& cycle = json["tune_cycle"];
        OnlyFields(cycle, "tune_cycle", {"every", "nav_mhz", "adf_khz"});
        if (!cycle.contains("every")) FailField("tune_cycle.every", "missing");
        scenario.tuneEvery = WholeNumberField(cycle["every"], "tune_cycle.every", 1, 100000000);
        for (const char* key : {"nav_mhz", "adf_khz"}) {
            if (!cycle.contains(key)) continue;
            const std::string field = std::string("tune_cycle.") + key;
            if (!cycle[key].is_array()) FailField(field, "expected a list");
            for (size_t i = 0; i < cycle[key].size(); ++i) {
                const std::string item = field + "[" + std::to_string(i) + "]";
                if (std::string(key) == "nav_mhz")
                    scenario.navCycle.push_back(reader.Nav(cycle[key][i], item));
                else
                    scenario.adfCycle.push_back(reader.Adf(cycle[key][i], item));
            }
        }
    }
}

} // namespace

namespace {

// The scenario's fields, checked; the file's name is only recorded.
Scenario ReadFields(const Json& json, const std::string& path) {
    const Reader reader;
    OnlyFields(json, "",
               {"start", "heading_deg", "speed_kt", "altitude_ft", "placed", "signed_longitudes", "plan",
                "nav_mhz", "adf_khz", "frames", "fps", "clicks", "tune", "click_cycle", "tune_cycle",
                "description", "recorded"});
    Scenario scenario;
    scenario.path = path;
    if (json.contains("description") && !json["description"].is_string())
        FailField("description", "expected text");
    if (json.contains("frames")) scenario.frames = WholeNumberField(json["frames"], "frames", 1, 100000000);
    if (json.contains("fps")) scenario.fps = NumberField(json["fps"], "fps", 1, 1000);
    if (json.contains("start")) scenario.start = reader.Place(json["start"], "start", false);
    if (json.contains("heading_deg"))
        scenario.headingDeg = NumberField(json["heading_deg"], "heading_deg", 0, 360);
    if (json.contains("speed_kt")) scenario.speedKt = NumberField(json["speed_kt"], "speed_kt", 0, 2000);
    if (json.contains("altitude_ft"))
        scenario.altitudeFt = NumberField(json["altitude_ft"], "altitude_ft", -1500, 60000);
    for (const char* flag : {"placed", "signed_longitudes"}) {
        if (!json.contains(flag)) continue;
        BooleanField(json[flag], flag);
        (std::string(flag) == "placed" ? scenario.placed : scenario.signedLongitudes) =
            json[flag].get<bool>();
    }
    if (json.contains("plan")) {
        if (!json["plan"].is_array()) FailField("plan", "expected a list");
        for (size_t i = 0; i < json["plan"].size(); ++i)
            scenario.plan.push_back(reader.Place(json["plan"][i], "plan[" + std::to_string(i) + "]", true));
    }
    if (json.contains("nav_mhz")) scenario.navMhz = reader.Nav(json["nav_mhz"], "nav_mhz");
    if (json.contains("adf_khz")) scenario.adfKhz = reader.Adf(json["adf_khz"], "adf_khz");
    if (json.contains("clicks")) {
        if (!json["clicks"].is_array()) FailField("clicks", "expected a list");
        for (size_t i = 0; i < json["clicks"].size(); ++i)
            scenario.clicks.push_back(
                reader.Click(json["clicks"][i], "clicks[" + std::to_string(i) + "]", scenario.frames));
    }
    ReadTunings(reader, json, scenario);
    ReadClickCycle(reader, json, scenario);
    ReadTuneCycle(reader, json, scenario);
    if (json.contains("recorded")) {
        scenario.recorded = ReadRecordedField(json["recorded"]);
        scenario.recorded->endSeconds = double(scenario.frames) / scenario.fps; // the live run's frames
    }
    if (!scenario.start && scenario.plan.empty()) FailField("start", "a scenario needs a start or a plan");
    std::stable_sort(scenario.clicks.begin(), scenario.clicks.end(),
                     [](const auto& a, const auto& b) { return a.frame < b.frame; });
    std::stable_sort(scenario.tunings.begin(), scenario.tunings.end(),
                     [](const auto& a, const auto& b) { return a.frame < b.frame; });
    return scenario;
}

} // namespace

Scenario ParseScenario(const std::string& text, const std::string& path) {
    Json json;
    try {
        json = Json::parse(text);
    } catch (const Json::exception& error) {
        // Syntax errors, and numbers too large for a double (out_of_range).
        throw std::runtime_error(path + ": not valid JSON: " + error.what());
    }
    try {
        return ReadFields(json, path);
    } catch (const JsonInputError& error) {
        throw std::runtime_error(path + ": " + error.what());
    }
}

Scenario ReadScenario(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    if (!file) throw std::runtime_error(path + ": cannot open");
    std::string text{std::istreambuf_iterator<char>(file), {}};
    if (IsRecordingText(text)) return ReadRecordingText(text, path);
    Scenario scenario = ParseScenario(text, path);
    scenario.text = std::move(text);
    return scenario;
}

namespace {

[[noreturn]] void FailPlace(const std::string& source, const ScenarioPlace& place, const std::string& what) {
    const std::string field = place.field == "start" && !place.ident.empty() ? "start.airport" : place.field;
    throw std::runtime_error(source + ": field \"" + field + "\": " + what);
}

ResolvedWaypoint ResolvePlace(const ScenarioPlace& place, const World& world, std::optional<LatLon> near,
                              const std::string& source, bool airportOnly) {
    if (place.ident.empty()) return {{place.field, place.position}, std::nullopt};
    const std::optional<size_t> index = world.FindIdent(place.ident, near);
    if (!index) FailPlace(source, place, "unknown ident \"" + place.ident + "\"");
    const NavRecord& record = world.Record(*index);
    if (airportOnly && record.kind != NavKind::Airport)
        FailPlace(source, place, "\"" + place.ident + "\" is not an airport");
    return {{record.ident, {record.latitudeDeg, record.longitudeDeg}}, index};
}

} // namespace

std::vector<ResolvedWaypoint> ResolvePlan(const std::vector<ScenarioPlace>& places, const World& world,
                                          std::optional<LatLon> near, const std::string& source) {
    std::vector<ResolvedWaypoint> plan;
    for (size_t i = 0; i < places.size(); ++i) {
        ResolvedWaypoint waypoint = ResolvePlace(places[i], world, near, source, false);
        if (waypoint.waypoint.name.rfind("plan[", 0) == 0) waypoint.waypoint.name = "WPT" + std::to_string(i);
        near = waypoint.waypoint.position;
        plan.push_back(waypoint);
    }
    return plan;
}

ResolvedScenario Resolve(const Scenario& scenario, const World& world) {
    ResolvedScenario resolved{};
    std::optional<LatLon> near;
    if (scenario.start) {
        resolved.start =
            ResolvePlace(*scenario.start, world, std::nullopt, scenario.path, true).waypoint.position;
        near = resolved.start;
    }
    resolved.plan = ResolvePlan(scenario.plan, world, near, scenario.path);
    if (!scenario.start) resolved.start = resolved.plan.front().waypoint.position;
    return resolved;
}
