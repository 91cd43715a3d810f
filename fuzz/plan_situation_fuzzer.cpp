// Any bytes as a flight plan for vemi-data: a plan the readers accept with positions is written as the
// saved-situation file, and the instrument's own reader (through the host kit's reader host) must give
// the same waypoints: one per point, of its kind, at its position to the printed 0.001 arc-second, named
// as the file's rules say (printable ASCII without '<' and '>', trimmed, cut to the instrument's fields).
#include "fuzz_host.h"
#include "plan/flight_plan.h"
#include "plan_input.h"
#include "situation_file.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

namespace {

// What the instrument shows of a written text: from its first ASCII letter or digit.
std::string Shown(const std::string& text) {
    const size_t first = text.find_first_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789");
    return first == std::string::npos ? "" : text.substr(first);
}

std::string Clean(const std::string& text, size_t limit) {
    std::string clean;
    for (const char c : text)
        if (static_cast<unsigned char>(c) >= 0x20 && static_cast<unsigned char>(c) < 0x7F && c != '<' &&
            c != '>')
            clean += c;
    const size_t first = clean.find_first_not_of(' ');
    if (first == std::string::npos) return "";
    clean = clean.substr(first, clean.find_last_not_of(' ') - first + 1).substr(0, limit);
    return Shown(clean).empty() ? "" : clean; // one shown as nothing is named WPTn
}

int32_t TypeOf(WaypointKind kind) {
    switch (kind) {
    case WaypointKind::Airport:
        return WaypointTypeSarw;
    case WaypointKind::Navaid:
        return WaypointTypeSnav;
    case WaypointKind::Fix:
        return WaypointTypeWywy;
    case WaypointKind::User:
        return WaypointTypeUsrw;
    }
    return 0;
}

// A text as the instrument keeps it, without the line end its reader leaves on it.
std::string Kept(const char* field) {
    std::string text(field);
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
        text.pop_back();
    return text;
}

bool Near(double read, double written) {
    return std::fabs(read - written) <= 0.0005 + std::fabs(written) * 1e-12;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    EnterFuzzRun("vemi415-plan-situation-fuzz");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<PlanPoint> plan;
    try {
        plan = ReadPlan(std::string_view(reinterpret_cast<const char*>(data), size), "fuzz");
    } catch (const PlanError&) {
        return 0;
    }
    for (const PlanPoint& point : plan)
        if (!point.positioned) return 0; // an ident list: positions come from the navigation data
    const std::string text = FormatSituationFile(plan);
    WriteInput(SituationFilePaths[0], reinterpret_cast<const uint8_t*>(text.data()), text.size());
    FlightPlan read;
    if (!read.ReadSituationFile() || read.waypoints.Count() != int32_t(plan.size())) std::abort();
    for (size_t i = 0; i < plan.size(); ++i) {
        const PlanPoint& point = plan[i];
        const PlanWaypoint& waypoint = read.waypoints[int32_t(i)];
        if (waypoint.type != TypeOf(point.kind)) std::abort();
        if (!Near(waypoint.pos.latitude, point.latitudeDeg * 3600) ||
            !Near(waypoint.pos.longitude, point.longitudeDeg * 3600))
            std::abort();
        std::string ident = Clean(point.ident, 31);
        if (ident.empty()) ident = "WPT" + std::to_string(i + 1);
        if (point.kind == WaypointKind::Airport) {
            const std::string name = Clean(point.name, 255);
            if (Shown(name.empty() ? ident : name) != Kept(waypoint.longName)) std::abort();
            if (Shown(Clean(ident, 23)) != Kept(waypoint.keyID)) std::abort();
        } else if (Shown(ident) != Kept(waypoint.name)) {
            std::abort();
        }
    }
    return 0;
}
