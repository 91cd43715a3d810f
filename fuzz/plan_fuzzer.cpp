// Any bytes as a flight plan for vemi-data: the readers must either reject the input with a PlanError
// or give waypoints on the globe whose idents and names hold no control character, and the saved-situation
// text of a positioned plan must have one block per waypoint.
#include "plan_input.h"
#include "situation_file.h"
#include "text_fields.h"

#include <cmath>
#include <cstdlib>
#include <string>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    std::vector<PlanPoint> plan;
    try {
        plan = ReadPlan(text, "fuzz");
    } catch (const PlanError&) {
        return 0;
    }
    if (plan.empty()) std::abort();
    bool positioned = true;
    for (const PlanPoint& point : plan) {
        if (!(std::fabs(point.latitudeDeg) <= 90 && std::fabs(point.longitudeDeg) <= 180)) std::abort();
        if (HasControlCharacter(point.ident) || HasControlCharacter(point.name)) std::abort();
        positioned = positioned && point.positioned;
    }
    if (!positioned) return 0; // an ident list: positions come from the navigation data
    const std::string situation = FormatSituationFile(plan);
    size_t blocks = 0;
    for (size_t at = situation.find("<wpnt>"); at != std::string::npos; at = situation.find("<wpnt>", at + 1))
        ++blocks;
    if (blocks != plan.size()) std::abort();
    return 0;
}
