/*
 * Turns the text of a recording back into a scenario that can be flown again, and reads the older
 * "recorded" field of a scenario. ReadRecordingText cuts the text into lines; the first goes to
 * ReadHeader, which runs the scenario parser on the embedded object, and the others to ReadLine,
 * which sorts them into samples, routes and actions. The time of the last line is passed along as
 * the lower bound for the next, so time cannot run backwards. The helpers check type, size and
 * range and throw errors naming the field, to which ReadRecordingText adds the path and line
 * number.
 */
#include "record/recording_reader.h"

#include "record/recording_json.h"
#include "text_fields.h"
#include "json/json_fields.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

using Json = nlohmann::json;

namespace {

// Longest list of waypoints in a plan or a route, and longest ident, taken from a recording.
constexpr size_t MaxWaypoints = 1000, MaxIdent = 64;
// Latest time a recording may reach: about 30 years.
constexpr double MaxSeconds = 1e9;

std::string Ident(const Json& value, const std::string& field) {
    // The type is tested first because get<std::string>() on another type throws the library's own
    // error, which would not name the field.
    if (!value.is_string()) FailField(field, "expected an ident");
    const std::string ident = value.get<std::string>();
    if (ident.empty() || ident.size() > MaxIdent) FailField(field, "expected 1 to 64 characters");
    if (HasControlCharacter(ident)) FailField(field, "control character in an ident");
    return ident;
}

// Returns the very reference it was given, so the result is good only while the parsed line lives.
const Json& List(const Json& value, const std::string& field, size_t most) {
    if (!value.is_array() || value.size() > most)
        FailField(field, "expected a list of at most " + std::to_string(most));
    return value;
}

LatLon Position(const Json& object, const std::string& field) {
    // Both keys are looked for before they are read: on a const object, operator[] with a missing
    // key is undefined behaviour.
    if (!object.contains("lat") || !object.contains("lon")) FailField(field, "needs \"lat\" and \"lon\"");
    return {NumberField(object["lat"], field + ".lat", -90, 90),
            NumberField(object["lon"], field + ".lon", -180, 180)};
}

// Returns the waypoints and puts where the plan came from into `source`. An empty list is accepted
// and gives an empty plan.
std::vector<RecordedWaypoint> PlanFromJson(const Json& value, std::string& source) {
    OnlyFields(value, "plan", {"source", "waypoints"});
    if (!value.contains("source") || !value["source"].is_string() ||
        value["source"].get<std::string>().size() > 200)
        FailField("plan.source", "expected text");
    source = value["source"].get<std::string>();
    if (!value.contains("waypoints")) FailField("plan.waypoints", "missing");
    const Json& list = List(value["waypoints"], "plan.waypoints", MaxWaypoints);
    std::vector<RecordedWaypoint> plan;
    for (size_t i = 0; i < list.size(); ++i) {
        const std::string field = "plan.waypoints[" + std::to_string(i) + "]";
        OnlyFields(list[i], field, {"ident", "lat", "lon", "kind"});
        // A missing ident becomes null here, so Ident refuses it under its own field name.
        RecordedWaypoint waypoint{
            Ident(list[i].value("ident", Json()), field + ".ident"), Position(list[i], field), {}};
        if (list[i].contains("kind")) {
            const Json& kind = list[i]["kind"];
            // A kind that is not text and a name that is not known both end as none, so the one
            // test below refuses them. Leaving the key out is the way to say user waypoint.
            waypoint.kind = kind.is_string() ? NavKindNamed(kind.get<std::string>()) : std::nullopt;
            if (!waypoint.kind) FailField(field + ".kind", "expected airport, vor or ndb");
        }
        plan.push_back(std::move(waypoint));
    }
    return plan;
}

// "aircraft": any of the fields, at least one; "place": all of them and the waypoint flown to.
void AircraftFromJson(const Json& value, const std::string& field, PilotAction& action) {
    const bool place = field == "place";
    OnlyFields(value, field, {"mode", "lat", "lon", "heading_deg", "speed_kt", "altitude_ft", "waypoint"});
    // For "aircraft" an empty object would be an action that does nothing, and a waypoint belongs
    // to "place" alone.
    if (!place && (value.empty() || value.contains("waypoint"))) FailField(field, "expected what was set");
    // "lon" is not in this list because Position asks for it as soon as "lat" is there.
    for (const char* key : {"mode", "lat", "heading_deg", "speed_kt", "altitude_ft", "waypoint"})
        if (place && !value.contains(key)) FailField(field + "." + key, "missing");
    if (value.contains("mode")) {
        if (!value["mode"].is_string() || !FlightModeNamed(value["mode"].get<std::string>()))
            FailField(field + ".mode", "expected heading, plan or placed");
        action.mode = FlightModeNamed(value["mode"].get<std::string>());
    }
    // Either key is enough to call Position, which then demands the other, so half a position is
    // refused rather than dropped.
    if (value.contains("lat") || value.contains("lon")) action.position = Position(value, field);
    if (value.contains("heading_deg"))
        action.headingDeg = NumberField(value["heading_deg"], field + ".heading_deg", 0, 360);
    if (value.contains("speed_kt"))
        action.speedKt = NumberField(value["speed_kt"], field + ".speed_kt", 0, 5000);
    if (value.contains("altitude_ft"))
        action.altitudeFt = NumberField(value["altitude_ft"], field + ".altitude_ft", -2000, 150000);
    // The index is held against the longest plan allowed, not the plan in force, which this
    // function does not know.
    if (place)
        action.waypoint = size_t(WholeNumberField(value["waypoint"], field + ".waypoint", 0, MaxWaypoints));
}

void TuneFromJson(const Json& value, PilotAction& action) {
    OnlyFields(value, "tune", {"nav_mhz", "adf_khz"});
    // A tune line must name a receiver; one that is left out stays unset in the action, which
    // differs from 0.
    if (value.empty()) FailField("tune", "expected nav_mhz or adf_khz");
    // As wide as a simulator's sample: a flight recorded from where it was keeps the simulator's tuning.
    if (value.contains("nav_mhz")) action.navMhz = NumberField(value["nav_mhz"], "tune.nav_mhz", 0, 200);
    if (value.contains("adf_khz")) action.adfKhz = NumberField(value["adf_khz"], "tune.adf_khz", 0, 2000);
}

void MustBeTrue(const Json& value, const std::string& field) {
    // Compares with the JSON boolean, so neither 1 nor "true" passes.
    if (value != true) FailField(field, "expected true");
}

} // namespace

// An unknown key answers none, leaving the caller to report it, while a known key with a bad value
// throws. The kind is set together with the fields that belong to it; the others keep their
// defaults.
std::optional<PilotAction> ActionFromJson(const std::string& key, const Json& value) {
    using Kind = PilotAction::Kind;
    PilotAction action;
    if (key == "click") {
        if (!value.is_array() || value.size() != 2) FailField("click", "expected [x, y]");
        action.kind = Kind::Click;
        // The range is checked before the cast, so narrowing to 32 bits cannot change the number.
        // Negative pixels are accepted.
        action.x = int32_t(WholeNumberField(value[0], "click[0]", -100000, 100000));
        action.y = int32_t(WholeNumberField(value[1], "click[1]", -100000, 100000));
    } else if (key == "tune") {
        action.kind = Kind::Tune;
        TuneFromJson(value, action);
    } else if (key == "plan") {
        action.kind = Kind::Plan;
        action.plan = PlanFromJson(value, action.planSource);
    } else if (key == "aircraft" || key == "place") {
        action.kind = key == "place" ? Kind::Place : Kind::Aircraft;
        AircraftFromJson(value, key, action);
    } else if (key == "paused") {
        action.kind = Kind::Paused;
        action.paused = BooleanField(value, "paused");
    } else if (key == "time_scale") {
        action.kind = Kind::TimeScale;
        // The lower limit keeps the scale above zero; a stop in time is recorded as "paused"
        // instead.
        action.timeScale = NumberField(value, "time_scale", 0.01, 1000);
    } else if (key == "reset" || key == "redraw") {
        action.kind = key == "reset" ? Kind::Reset : Kind::Redraw;
        MustBeTrue(value, key);
    } else {
        return std::nullopt;
    }
    return action;
}

// `first` is where the sample's numbers begin: 0 in a recording's line, 1 in the older form, whose
// element 0 is the time. The list must end exactly where the sample does.
SimulatorSample SampleFromJson(const Json& value, size_t first, const std::string& field) {
    const size_t count = first + std::size(SampleRanges);
    if (!value.is_array() || value.size() != count)
        FailField(field, "expected a list of " + std::to_string(count) + " numbers");
    // The index named in an error is the one in the file: with `first` 1, the first number of
    // "recorded.samples[3]" is reported as "recorded.samples[3][1]".
    const auto at = [&](size_t i, double low, double high) {
        return NumberField(value[first + i], field + "[" + std::to_string(first + i) + "]", low, high);
    };
    SimulatorSample sample;
    // Each table entry holds a pointer to the member it fills along with its limits, so the
    // table's order is the order of numbers in the file.
    for (size_t i = 0; i < std::size(SampleRanges); ++i)
        sample.*SampleRanges[i].value = at(i, SampleRanges[i].low, SampleRanges[i].high);
    return sample;
}

// An empty list is a valid answer: the simulator had no route at that time.
std::vector<SimulatorWaypoint> RouteFromJson(const Json& value, const std::string& field) {
    const Json& list = List(value, field, MaxWaypoints);
    std::vector<SimulatorWaypoint> route;
    for (size_t k = 0; k < list.size(); ++k) {
        const std::string at = field + "[" + std::to_string(k) + "]";
        OnlyFields(list[k], at, {"ident", "lat", "lon"});
        if (!list[k].contains("ident")) FailField(at, "needs \"ident\", \"lat\" and \"lon\"");
        const LatLon position = Position(list[k], at);
        route.push_back(
            {Ident(list[k]["ident"], at + ".ident"), position.latitudeDeg, position.longitudeDeg});
    }
    return route;
}

Recording ReadRecordedField(const Json& json) {
    OnlyFields(json, "recorded", {"samples", "routes"});
    Recording recording;
    // Must not be empty, since an empty text means that the bench flew the flight itself.
    recording.followed = "a recorded flight";
    // Stands in for a missing list. It is a named local because the two references below may refer
    // to it until the function returns.
    const Json empty = Json::array();
    const Json& samples = json.contains("samples") ? json["samples"] : empty;
    const Json& routes = json.contains("routes") ? json["routes"] : empty;
    if (!samples.is_array()) FailField("recorded.samples", "expected a list");
    if (!routes.is_array()) FailField("recorded.routes", "expected a list");
    double last = 0;
    for (size_t i = 0; i < samples.size(); ++i) {
        const std::string field = "recorded.samples[" + std::to_string(i) + "]";
        // Runs before the time is read: it proves that the entry is a list of the right length, so
        // that element 0 can be indexed on the next line.
        const SimulatorSample sample = SampleFromJson(samples[i], 1, field);
        // The previous time is the lower limit, so 0, 0.5, 0.4 is refused at the third sample.
        last = NumberField(samples[i][0], field + "[0]", last, MaxSeconds);
        recording.samples.push_back({last, sample});
    }
    // Samples and routes are ordered separately, so the first route may be earlier than the last
    // sample.
    last = 0;
    for (size_t i = 0; i < routes.size(); ++i) {
        const std::string field = "recorded.routes[" + std::to_string(i) + "]";
        OnlyFields(routes[i], field, {"seconds", "waypoints"});
        if (!routes[i].contains("seconds") || !routes[i].contains("waypoints") ||
            !routes[i]["waypoints"].is_array())
            FailField(field, "needs \"seconds\" and a list of \"waypoints\"");
        last = NumberField(routes[i]["seconds"], field + ".seconds", last, MaxSeconds);
        recording.routes.push_back({last, RouteFromJson(routes[i]["waypoints"], field + ".waypoints")});
    }
    return recording;
}

namespace {

// One line after the header: its time and what it holds, added to the recording. Answers the end
// line's frames, or 0.
long ReadLine(const Json& line, double& last, Recording& recording) {
    // Exactly two keys: the time and one other. The search for the other key below relies on this.
    if (!line.is_object() || line.size() != 2 || !line.contains("t"))
        throw JsonInputError("expected {\"t\": seconds, and one thing done then}");
    last = NumberField(line["t"], "t", last, MaxSeconds);
    auto item = line.begin();
    // This JSON type keeps its keys sorted, not in file order: "click" comes before "t" and is
    // already the first item, while "tune" comes after it and needs the step.
    if (item.key() == "t") ++item;
    const std::string key = item.key();
    if (key == "sample") {
        recording.samples.push_back({last, SampleFromJson(*item, 0, "sample")});
    } else if (key == "route") {
        recording.routes.push_back({last, RouteFromJson(*item, "route")});
    } else if (key == "end") {
        OnlyFields(*item, "end", {"frames"});
        if (!item->contains("frames")) FailField("end.frames", "missing");
        // The upper limit fits a long even where that has 32 bits. Since 0 is allowed too, the
        // caller cannot tell an end line by the number returned.
        return WholeNumberField((*item)["frames"], "end.frames", 0, 2000000000);
    } else if (std::optional<PilotAction> action = ActionFromJson(key, *item)) {
        recording.actions.push_back({last, std::move(*action)});
    } else {
        FailField(key, "unknown line");
    }
    return 0;
}

void ReadHeader(const Json& header, Scenario& scenario, Recording& recording) {
    OnlyFields(header, "", {"recording", "scenario", "followed", "started"});
    // A missing key reads as null, which differs from 1, so it gets the same error as another
    // number.
    if (header.value("recording", Json()) != 1) FailField("recording", "expected 1 (the only form there is)");
    if (!header.contains("scenario") || !header["scenario"].is_object())
        FailField("scenario", "expected an object");
    // An empty text is refused so that an empty `followed` in the result can mean just one thing:
    // the key was absent.
    if (header.contains("followed") &&
        (!header["followed"].is_string() || header["followed"].get<std::string>().empty()))
        FailField("followed", "expected what the flight followed");
    recording.followed = header.value("followed", std::string());
    const std::string scenarioText = header["scenario"].dump();
    scenario = ParseScenario(scenarioText, "scenario");
    if (!scenario.clicks.empty() || !scenario.tunings.empty() || scenario.clickEvery || scenario.tuneEvery ||
        scenario.recorded)
        FailField("scenario", "a recording's scenario schedules nothing (each action is a line)");
    // Set after parsing, because the assignment from ParseScenario replaces the whole scenario.
    // The text is the object written out again, so its spacing may differ from the file's.
    scenario.text = scenarioText;
}

} // namespace

// A test of the first bytes, without parsing: a space after the brace or another key in front
// makes the text no recording. Whatever writes the header has to put this key first.
bool IsRecordingText(std::string_view text) {
    return text.rfind("{\"recording\"", 0) == 0;
}

Scenario ReadRecordingText(const std::string& text, const std::string& path) {
    Scenario scenario;
    Recording recording;
    // Assumed cut off until an end line has been read.
    recording.complete = false;
    double last = 0;
    long frames = 1, lineNumber = 0;
    bool headerRead = false;
    size_t begin = 0;
    while (begin < text.size()) {
        const size_t end = text.find('\n', begin);
        ++lineNumber;
        // A line without its newline was cut short as it was written: the recording ends before it.
        if (end == std::string::npos) break;
        // With exceptions turned off, a bad line comes back as a discarded value, so the code
        // below can choose between a cut-off end and an error.
        const Json line = Json::parse(text.begin() + long(begin), text.begin() + long(end), nullptr, false);
        const bool lastLine = end + 1 >= text.size();
        begin = end + 1;
        const std::string at = path + ":" + std::to_string(lineNumber) + ": ";
        if (line.is_discarded()) {
            // The first line gets no such leniency: without a whole header there is no scenario to
            // fly.
            if (lastLine && lineNumber > 1) break; // written in part before a power cut: cut off
            throw std::runtime_error(at + "not valid JSON");
        }
        if (recording.complete) throw std::runtime_error(at + "a line after the end line");
        try {
            if (lineNumber == 1) {
                ReadHeader(line, scenario, recording);
                headerRead = true;
                continue;
            }
            const long endFrames = ReadLine(line, last, recording);
            // Decided by the key and not by the frames, which may be 0. ReadLine has already
            // thrown if the end line was malformed.
            if (line.contains("end")) frames = endFrames, recording.complete = true;
        } catch (const std::exception& error) {
            throw std::runtime_error(at + error.what());
        }
    }
    // Reached with an empty text, or with a header that has no newline after it.
    if (!headerRead) throw std::runtime_error(path + ":1: no recording header");
    recording.endSeconds = last;
    scenario.path = path;
    // A cut-off recording has no count, so it is worked out from its last time: 10.5 s at 30
    // frames a second gives 315 + 1 = 316, the extra one being the frame at time 0. A complete one
    // runs at least one frame.
    scenario.frames = recording.complete ? std::max(1L, frames) : long(std::floor(last * scenario.fps)) + 1;
    if (scenario.frames > 100000000) throw std::runtime_error(path + ": more than 100000000 frames");
    scenario.recorded = std::move(recording);
    return scenario;
}
