#include "cockpit/cockpit_api.h"

#include "bezel_zones.h"

#include <nlohmann/json.hpp>

#include <initializer_list>
#include <set>

using nlohmann::json;

namespace {

// The body as a JSON object with only the fields listed, and at least one of them when asked.
json ReadObject(const std::string& body, std::initializer_list<const char*> fields, bool needOne = true) {
    if (body.size() > MaxRequestBody) throw ApiError("request body too large");
    json object = json::parse(body, nullptr, false);
    if (object.is_discarded()) throw ApiError("request body is not valid JSON");
    if (!object.is_object()) throw ApiError("request body must be a JSON object");
    OnlyFields(object, "", std::set<std::string>(fields.begin(), fields.end()));
    if (needOne && object.empty()) throw ApiError("request body names no field");
    return object;
}

std::optional<double> Number(const json& object, const char* field, double low, double high) {
    if (!object.contains(field)) return std::nullopt;
    return NumberField(object[field], field, low, high);
}

std::optional<std::string> Text(const json& object, const char* field, size_t maxLength) {
    if (!object.contains(field)) return std::nullopt;
    const json& value = object[field];
    if (!value.is_string()) FailField(field, "expected a string");
    const std::string text = value.get<std::string>();
    if (text.empty() || text.size() > maxLength)
        FailField(field, "expected 1 to " + std::to_string(maxLength) + " characters");
    for (const char c : text)
        if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
              c == '_'))
            FailField(field, "expected letters, digits, - and _ only");
    return text;
}

// A frequency: 0 (off) or within the receiver's range.
std::optional<double> Frequency(const json& object, const char* field, double low, double high) {
    if (!object.contains(field)) return std::nullopt;
    return FrequencyField(object[field], field, low, high);
}

} // namespace

ClickRequest ReadClickRequest(const std::string& body, int32_t width, int32_t height) {
    const json object = ReadObject(body, {"x", "y", "zone"});
    ClickRequest click;
    if (object.contains("zone")) {
        if (object.contains("x") || object.contains("y")) FailField("zone", "give either a zone or x and y");
        const std::string name = *Text(object, "zone", 32);
        const std::optional<ZonePoint> zone = FindZone(name);
        if (!zone) FailField("zone", "unknown zone \"" + name + "\" (one of " + ZoneNames() + ")");
        return {zone->x, zone->y, name};
    }
    if (!object.contains("x") || !object.contains("y")) throw ApiError("give x and y, or a zone");
    click.x = int32_t(WholeNumberField(object["x"], "x", 0, width - 1));
    click.y = int32_t(WholeNumberField(object["y"], "y", 0, height - 1));
    return click;
}

AircraftRequest ReadAircraftRequest(const std::string& body) {
    const json object = ReadObject(body, {"heading_deg", "speed_kt", "altitude_ft", "mode", "airport"});
    AircraftRequest request;
    request.headingDeg = Number(object, "heading_deg", 0, 360);
    request.speedKt = Number(object, "speed_kt", 0, 999);
    request.altitudeFt = Number(object, "altitude_ft", -1500, 60000);
    if (const std::optional<std::string> mode = Text(object, "mode", 16)) {
        request.mode = FlightModeNamed(*mode);
        if (!request.mode) FailField("mode", "expected heading, plan or placed");
    }
    request.airport = Text(object, "airport", 8);
    return request;
}

RadiosRequest ReadRadiosRequest(const std::string& body) {
    const json object = ReadObject(body, {"nav_mhz", "adf_khz"});
    return {Frequency(object, "nav_mhz", NavMinMhz, NavMaxMhz),
            Frequency(object, "adf_khz", AdfMinKhz, AdfMaxKhz)};
}

PlanRequest ReadPlanRequest(const std::string& body) {
    const json object = ReadObject(body, {"idents", "scenario"});
    if (object.size() != 1) throw ApiError("give either idents or a scenario");
    PlanRequest request;
    request.scenario = Text(object, "scenario", 64);
    if (object.contains("idents")) {
        const json& idents = object["idents"];
        if (!idents.is_array() || idents.size() > 100)
            FailField("idents", "expected a list of at most 100 idents");
        request.idents.emplace();
        for (size_t i = 0; i < idents.size(); ++i) {
            const json item = {{"ident", idents[i]}};
            try {
                request.idents->push_back(*Text(item, "ident", 8));
            } catch (const ApiError&) {
                FailField("idents[" + std::to_string(i) + "]",
                          "expected an ident of 1 to 8 letters and digits");
            }
        }
    }
    return request;
}

SimRequest ReadSimRequest(const std::string& body) {
    const json object = ReadObject(body, {"paused", "time_scale", "reset"});
    SimRequest request;
    if (object.contains("paused")) request.paused = BooleanField(object["paused"], "paused");
    request.timeScale = Number(object, "time_scale", MinTimeScale, MaxTimeScale);
    if (object.contains("reset")) {
        if (object["reset"] != true) FailField("reset", "expected true");
        request.reset = true;
    }
    return request;
}

bool ReadRecordRequest(const std::string& body) {
    const json object = ReadObject(body, {"record"});
    return BooleanField(object["record"], "record");
}
