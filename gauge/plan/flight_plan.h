// The flight plan: its waypoints as read from the host's saved-situation file, and the visible pieces
// of its legs on the screen.
#pragma once

#include "host_abi.h"
#include "plan/growable_array.h"

#include <cstdint>
#include <cstdio>

// Waypoint kinds, from the tag on a block's type line.
enum WaypointType : int32_t {
    WaypointTypeSarw = 1, // "sarw"; named by its long name and its database key
    WaypointTypeSnav = 2, // "snav"
    WaypointTypeWywy = 3, // "wywy"
    WaypointTypeUsrw = 4, // "usrw"
};

// One waypoint of the plan. All zero except what the file gives.
struct PlanWaypoint {
    int32_t type;       // WaypointType
    GeoPosition pos;    // as the position line gives it; arc-seconds
    float legDistance;  // nautical miles from the previous position; 0 for the first waypoint
    float legBearing;   // degrees true from the previous position; 0 for the first waypoint
    char name[32];      // types 2, 3 and 4: the trimmed name, cut to 31 characters
    char keyID[24];     // type 1: the trimmed database key, cut to 23 characters
    char longName[256]; // type 1: the trimmed name, cut to 255 characters
};

// One visible straight piece of a leg, screen pixels. Its ends may run from the later waypoint to the
// earlier one; it is only ever drawn as a line.
struct LegSegment {
    double x1;
    double y1;
    double x2;
    double y2;
};

// The saved-situation file, relative to the current directory: the first name, else the second.
extern const char* const SituationFilePaths[2];

// Longest line read at once, in characters; a longer line is read as several lines.
constexpr int32_t SituationLineLength = 511;

class FlightPlan {
public:
    FlightPlan() = default;
    virtual ~FlightPlan() = default;
    FlightPlan(const FlightPlan&) = delete;
    FlightPlan& operator=(const FlightPlan&) = delete;

    // Empties waypoints, then reads the plan from the saved-situation file. True when the file was read
    // to its end; false when neither name opens, when a block's type line has no known type, when the
    // file ends right after "<wpnt>", "<llps>", "<name>" or "<dbky>", or when the waypoints cannot get
    // storage. Waypoints appended before a failure stay. A block still open at the end of the file is
    // kept. The file is always closed again.
    //
    // Damaged files: a line longer than SituationLineLength is read as several lines; a NUL byte ends
    // the text of its line; a text longer than its field is cut to it, the next line read as usual;
    // numbers are read the same whatever the process's locale. Storage grows one waypoint at a time as
    // blocks are read, never ahead of them.
    bool ReadSituationFile();

    GrowableArray<PlanWaypoint> waypoints; // in file order
    GrowableArray<LegSegment> legSegments; // filled and cleared by the GPS unit

private:
    // One line of at most SituationLineLength characters into buffer; false at the end of the file.
    bool ReadLine(char (&buffer)[SituationLineLength + 1]);
    // The reading itself, on the open file.
    bool ReadWaypoints();

    // Reading state, used only while ReadSituationFile runs.
    std::FILE* file = nullptr;
    char tagLine[SituationLineLength + 1] = {};
    char valueLine[SituationLineLength + 1] = {};
};
