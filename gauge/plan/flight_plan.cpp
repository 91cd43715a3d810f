#include "plan/flight_plan.h"

#include "base/angles.h"
#include "base/services.h"
#include "base/fixed_fields.h"

#include <charconv>
#include <cstring>

#ifdef _WIN32
const char* const SituationFilePaths[2] = {"saved simulations\\vemi_fpl.sit", "simulations sauv\xE9"
                                                                              "es\\vemi_fpl.sit"};
#else
const char* const SituationFilePaths[2] = {"saved simulations/vemi_fpl.sit", "simulations sauv\xC3\xA9"
                                                                             "es/vemi_fpl.sit"};
#endif

namespace {

bool HasTag(const char* line, const char* tag) {
    return std::strstr(line, tag) != nullptr;
}

// The type from a block's type line; the tags are tried in this order. 0 when none is present.
int32_t TypeOf(const char* line) {
    if (HasTag(line, "snav")) return WaypointTypeSnav;
    if (HasTag(line, "sarw")) return WaypointTypeSarw;
    if (HasTag(line, "wywy")) return WaypointTypeWywy;
    if (HasTag(line, "usrw")) return WaypointTypeUsrw;
    return 0;
}

bool IsBlank(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

bool IsAsciiLetterOrDigit(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
}

// A decimal number at the start of text: leading blanks skipped, text after the number ignored, 0
// when there is no number. Independent of the process's locale.
double ReadNumber(const char* text, const char* end) {
    while (text < end && IsBlank(*text))
        ++text;
    if (text < end && *text == '+' && !(text + 1 < end && text[1] == '-')) ++text;
    double value = 0;
    if (std::from_chars(text, end, value).ec != std::errc()) return 0;
    return value;
}

// The position line: latitude, longitude and the third value separated by commas. Consecutive commas
// count as one separator; a missing number reads as 0.
GeoPosition ReadPosition(const char* line) {
    double values[3] = {};
    const char* const end = line + std::strlen(line);
    const char* field = line;
    for (double& value : values) {
        while (field < end && *field == ',')
            ++field;
        if (field == end) break;
        const char* const comma = std::find(field, end, ',');
        value = ReadNumber(field, comma);
        field = comma;
    }
    return {values[0], values[1], values[2]};
}

// A value line from its first ASCII letter or digit to its end, end-of-line character included;
// empty when it holds no letter or digit.
const char* Trimmed(const char* line) {
    while (*line != '\0' && !IsAsciiLetterOrDigit(*line))
        ++line;
    return line;
}

template <size_t N> void CopyTrimmed(char (&field)[N], const char* line) {
    const char* const text = Trimmed(line);
    CopyText(field, text);
}

} // namespace

bool FlightPlan::ReadSituationFile() {
    waypoints.Clear();
    for (const char* path : SituationFilePaths) {
        file = std::fopen(path, "r");
        if (file != nullptr) break;
    }
    if (file == nullptr) return false;
    const bool read = ReadWaypoints();
    std::fclose(file);
    file = nullptr;
    return read;
}

bool FlightPlan::ReadLine(char (&buffer)[SituationLineLength + 1]) {
    return std::fgets(buffer, sizeof buffer, file) != nullptr;
}

bool FlightPlan::ReadWaypoints() {
    GeoPosition lastPosition{}; // of the last position line of this run
    bool positionRead = false;
    while (ReadLine(tagLine)) {
        if (!HasTag(tagLine, "<wpnt>")) continue;

        PlanWaypoint waypoint{};
        if (!ReadLine(tagLine)) return false;
        waypoint.type = TypeOf(tagLine);
        if (waypoint.type == 0) return false;

        // The block runs to "<endo>" or to the end of the file; only the first tag of a line counts.
        while (ReadLine(tagLine) && !HasTag(tagLine, "<endo>")) {
            if (HasTag(tagLine, "<llps>")) {
                if (!ReadLine(valueLine)) return false;
                waypoint.pos = ReadPosition(valueLine);
                if (!waypoints.Empty() && positionRead) {
                    const PolarVector leg = GetBearingDistance(lastPosition, waypoint.pos);
                    waypoint.legBearing = float(RadiansToDegrees(leg.bearing));
                    waypoint.legDistance = float(FeetToNauticalMiles(leg.distance));
                }
                lastPosition = waypoint.pos;
                positionRead = true;
            } else if (HasTag(tagLine, "<name>")) {
                if (!ReadLine(valueLine)) return false;
                if (waypoint.type == WaypointTypeSarw)
                    CopyTrimmed(waypoint.longName, valueLine);
                else
                    CopyTrimmed(waypoint.name, valueLine);
            } else if (HasTag(tagLine, "<dbky>")) {
                if (!ReadLine(valueLine)) return false;
                if (waypoint.type == WaypointTypeSarw) CopyTrimmed(waypoint.keyID, valueLine);
            }
        }
        if (!waypoints.Append(waypoint)) return false;
    }
    return true;
}
