// A waypoint of a flight plan as the saved-situation file holds it (situation_file.h): what vemi-data
// reads from a pilot's plan and the bench flies.
#pragma once

#include <string>

// What a waypoint is; decides the block type of the saved-situation file.
enum class WaypointKind { Airport, Navaid, Fix, User };

struct PlanPoint {
    WaypointKind kind = WaypointKind::User;
    std::string ident;       // "KSEA", "SEA", "ALPSE"; may be empty for a user point
    std::string name;        // a longer name when the plan or the navigation data has one, else empty
    double latitudeDeg = 0;  // -90..90, north positive
    double longitudeDeg = 0; // -180..180, east positive
    double altitudeFt = 0;   // as the plan gives it, 0 when it gives none
    bool positioned = true;  // false for an ident of a plain list until it is resolved
    int sourceLine = 0;      // line of the input it came from, for messages
};
