// X-Plane .fms flight plans, version 3 and version 11 (1100).
#include "plan_text.h"
#include "text_fields.h"

#include <algorithm>
#include <iterator>

namespace {

// The row type that is no waypoint: old files end their list with "0 ---- 0.000000 0.000000 0.000000".
constexpr long FmsNoWaypoint = 0;

// X-Plane's waypoint type numbers: 1 airport, 2 NDB, 3 VOR, 11 named fix, 28 unnamed lat/lon point.
// Any other number is taken as a user waypoint at its position.
WaypointKind FmsKind(long type) {
    switch (type) {
    case 1:
        return WaypointKind::Airport;
    case 2:
    case 3:
        return WaypointKind::Navaid;
    case 11:
        return WaypointKind::Fix;
    default:
        return WaypointKind::User;
    }
}

// An .fms waypoint line: TYPE IDENT [VIA] ALTITUDE LATITUDE LONGITUDE; nothing for a row of type 0.
std::optional<PlanPoint> FmsWaypoint(std::string_view line, bool hasVia, const std::string& source,
                                     int lineNumber) {
    const std::vector<std::string_view> fields = SplitFields(line);
    const size_t expected = hasVia ? 6 : 5;
    if (fields.size() != expected)
        Fail(source, lineNumber,
             std::string("expected ") +
                 (hasVia ? "TYPE IDENT VIA ALTITUDE LATITUDE LONGITUDE"
                         : "TYPE IDENT ALTITUDE LATITUDE LONGITUDE") +
                 ", found " + Quoted(line));
    const std::optional<long> type = ParseWhole(fields[0]);
    if (!type) Fail(source, lineNumber, "waypoint type is not a number: " + Quoted(fields[0]));
    if (*type == FmsNoWaypoint) return std::nullopt;
    const size_t at = hasVia ? 3 : 2;
    const std::optional<double> altitude = ParseFinite(fields[at]);
    if (!altitude) Fail(source, lineNumber, "altitude is not a number: " + Quoted(fields[at]));
    PlanPoint point;
    point.kind = FmsKind(*type);
    point.ident = std::string(fields[1]);
    point.altitudeFt = *altitude;
    point.latitudeDeg = Coordinate(fields[at + 1], 90, "latitude", source, lineNumber);
    point.longitudeDeg = Coordinate(fields[at + 2], 180, "longitude", source, lineNumber);
    point.sourceLine = lineNumber;
    return point;
}

// The waypoint rows from `at` to the end: every row is read, rows of type 0 skipped (with a warning
// unless only such rows follow), rows whose fields hold a control character skipped with a warning;
// more than `announced` rows (NUMENR; -1: any number) are an error. Gives the number of rows.
size_t ReadFmsRows(const TextLines& text, size_t at, bool hasVia, long announced, const std::string& source,
                   std::vector<PlanPoint>& points, PlanWarnings& warnings) {
    size_t rows = 0;
    std::vector<int> skipped; // rows of type 0 not yet followed by a waypoint
    for (at = NextLine(text, at); at < text.lines.size(); at = NextLine(text, at + 1), ++rows) {
        const int line = int(at) + 1;
        if (long(rows) == announced)
            Fail(source, line,
                 "more waypoint lines than NUMENR " + std::to_string(announced) +
                     " announces: " + Quoted(text.lines[at]));
        if (HasControlCharacter(TabsAsSpaces(text.lines[at]))) {
            warnings.push_back(
                SkippedRowWarning(source, line, "a control character in " + Quoted(text.lines[at])));
            continue;
        }
        std::optional<PlanPoint> point = FmsWaypoint(text.lines[at], hasVia, source, line);
        if (!point) {
            skipped.push_back(line);
            continue;
        }
        for (const int row : skipped)
            warnings.push_back(
                SkippedRowWarning(source, row, "a row of type 0 (no waypoint) within the list"));
        skipped.clear();
        points.push_back(std::move(*point));
    }
    return rows;
}

// Version 3: two numbers follow the version line: the FMS's entry index, and a count that is the
// number of waypoints minus one in most files. Programs that read the format do not rely on either:
// every row is read, and a count that agrees with neither the waypoints nor the rows is reported.
std::vector<PlanPoint> ReadFmsV3(const TextLines& text, size_t at, const std::string& source,
                                 PlanWarnings& warnings) {
    const int versionLine = int(at) + 1;
    long count = 0;
    int countLine = 0;
    for (int i = 0; i < 2; ++i) {
        at = NextLine(text, at + 1);
        if (at >= text.lines.size()) Fail(source, versionLine, "the file ends before its waypoints");
        const std::optional<long> number = ParseWhole(Trimmed(text.lines[at]));
        if (!number) Fail(source, int(at) + 1, "expected a number, found " + Quoted(text.lines[at]));
        count = *number;
        countLine = int(at) + 1;
    }
    std::vector<PlanPoint> points;
    const size_t rows = ReadFmsRows(text, at + 1, false, -1, source, points, warnings);
    if (points.empty()) Fail(source, versionLine, "no waypoints");
    if (count + 1 != long(points.size()) && count + 1 != long(rows))
        warnings.push_back(Located(source, countLine,
                                   "warning: the count " + std::to_string(count) + " announces " +
                                       std::to_string(count + 1) + " waypoints, the file holds " +
                                       std::to_string(points.size()) + "; all of them are read"));
    return points;
}

// Version 11: header lines up to NUMENR, the number of waypoint lines that follow.
std::vector<PlanPoint> ReadFmsV11(const TextLines& text, size_t at, const std::string& source,
                                  PlanWarnings& warnings) {
    static const char* const HeaderKeys[] = {"CYCLE",     "ADEP",   "DEP",     "ADES",     "DES",
                                             "DEPRWY",    "DESRWY", "SID",     "SIDTRANS", "STAR",
                                             "STARTRANS", "APP",    "APPTRANS"};
    const int versionLine = int(at) + 1;
    long count = -1;
    int countLine = versionLine;
    for (at = NextLine(text, at + 1); at < text.lines.size(); at = NextLine(text, at + 1)) {
        const std::vector<std::string_view> fields = SplitFields(text.lines[at]);
        if (!fields.empty() && fields[0] == "NUMENR") {
            const std::optional<long> n = fields.size() == 2 ? ParseWhole(fields[1]) : std::nullopt;
            if (!n || *n < 1)
                Fail(source, int(at) + 1, "NUMENR needs a positive count: " + Quoted(text.lines[at]));
            count = *n;
            countLine = int(at) + 1;
            break;
        }
        if (fields.empty() || std::none_of(std::begin(HeaderKeys), std::end(HeaderKeys),
                                           [&](const char* key) { return fields[0] == key; }))
            Fail(source, int(at) + 1, "unknown line before NUMENR: " + Quoted(text.lines[at]));
    }
    if (count < 0) Fail(source, versionLine, "no NUMENR line");
    std::vector<PlanPoint> points;
    const size_t rows = ReadFmsRows(text, at + 1, true, count, source, points, warnings);
    if (long(rows) != count)
        Fail(source, countLine,
             "NUMENR announces " + std::to_string(count) + " waypoints, the file holds " +
                 std::to_string(rows));
    if (points.empty()) Fail(source, countLine, "no waypoints");
    return points;
}

} // namespace

std::vector<PlanPoint> ReadFms(const TextLines& text, const std::string& source, PlanFormat& format,
                               PlanWarnings& warnings) {
    size_t at = NextLine(text, 0); // "I" or "A"
    at = NextLine(text, at + 1);
    const long version = *FmsVersionLine(text.lines[at]);
    if (version == 3) {
        format = PlanFormat::FmsV3;
        return ReadFmsV3(text, at, source, warnings);
    }
    if (version != 1100)
        Fail(source, int(at) + 1,
             "unsupported .fms version " + std::to_string(version) + " (3 and 1100 are read)");
    format = PlanFormat::FmsV11;
    return ReadFmsV11(text, at, source, warnings);
}
