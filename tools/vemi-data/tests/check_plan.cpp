// Reads a saved-situation file with the instrument's own reader and prints the plan it gets, one
// waypoint per line: "type latitude longitude name key" (arc-seconds; the texts without their line end),
// then the leg of the last waypoint. Exit 1 when the reader fails.
//
//   vemi-data-check-plan FILE
#include "host_abi.h"
#include "plan/flight_plan.h"
#include "reader_host.h"

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

std::string Text(const char* field) {
    std::string text(field);
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
        text.pop_back();
    return text;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s FILE\n", argv[0]);
        return 2;
    }
    const std::filesystem::path file = std::filesystem::absolute(argv[1]);
    const std::filesystem::path run =
        std::filesystem::temp_directory_path() / ("vemi-data-check-plan-" + std::to_string(::getpid()));
    std::filesystem::create_directories(run / "saved simulations");
    std::filesystem::copy_file(file, run / "saved simulations" / "vemi_fpl.sit");
    std::filesystem::current_path(run);

    ReaderHost host; // flat-earth legs are enough to see that the reader asks for them
    DLLInitPrivate(host.Slots(), 1);
    FlightPlan plan;
    const bool read = plan.ReadSituationFile();
    std::filesystem::current_path(file.parent_path());
    std::filesystem::remove_all(run);
    for (const PlanWaypoint& waypoint : plan.waypoints)
        std::printf("%d %.3f %.3f %s %s\n", waypoint.type, waypoint.pos.latitude, waypoint.pos.longitude,
                    Text(waypoint.type == WaypointTypeSarw ? waypoint.longName : waypoint.name).c_str(),
                    Text(waypoint.keyID).c_str());
    if (plan.waypoints.Count() > 0) {
        const PlanWaypoint& last = plan.waypoints[plan.waypoints.Count() - 1];
        std::printf("last leg %.1f nm\n", last.legDistance);
    }
    if (!read) {
        std::fprintf(stderr, "%s: the instrument's reader failed\n", argv[1]);
        return 1;
    }
    return 0;
}
