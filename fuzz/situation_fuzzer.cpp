// Any bytes as the saved-situation file: the reader must finish, and every text it keeps must end
// inside its field.
#include "fuzz_host.h"
#include "plan/flight_plan.h"

#include <cstdlib>
#include <cstring>

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    EnterFuzzRun("vemi415-situation-fuzz");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    WriteInput(SituationFilePaths[0], data, size);
    FlightPlan plan;
    plan.ReadSituationFile();
    for (const PlanWaypoint& waypoint : plan.waypoints) {
        if (std::memchr(waypoint.name, 0, sizeof waypoint.name) == nullptr ||
            std::memchr(waypoint.keyID, 0, sizeof waypoint.keyID) == nullptr ||
            std::memchr(waypoint.longName, 0, sizeof waypoint.longName) == nullptr)
            std::abort();
    }
    return 0;
}
