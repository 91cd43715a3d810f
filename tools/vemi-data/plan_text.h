// What the plan readers share (plan_input.h): the input cut into numbered lines, the "SOURCE:LINE:"
// form of errors and warnings, coordinates, and the readers of each format.
#pragma once

#include "plan_input.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The input cut into lines (without their line ends), numbered from 1.
struct TextLines {
    std::vector<std::string_view> lines;
    explicit TextLines(std::string_view text);
};

// The index of the first non-empty line at or after `from`, or lines.size().
size_t NextLine(const TextLines& text, size_t from);

// "SOURCE:LINE: message", the form of every error and warning.
std::string Located(const std::string& source, int line, const std::string& message);

// Throws PlanError with Located's text.
[[noreturn]] void Fail(const std::string& source, int line, const std::string& message);

// A latitude (limit 90) or longitude (limit 180) in degrees; fails naming `what` when it is not a
// number or is out of range.
double Coordinate(std::string_view text, double limit, const char* what, const std::string& source, int line);

// The reason a waypoint's ident or name cannot be taken (a control character in it), or none: the row
// is then skipped with SkippedRowWarning (text_fields.h).
std::optional<std::string> UnusableText(std::string_view ident, std::string_view name);

// "3 version" or "1100 Version": the version number, when the line is one.
std::optional<long> FmsVersionLine(std::string_view line);

// The readers of each format (plan_fms.cpp, plan_gpx.cpp, plan_flightgear_route.cpp,
// plan_ident_list.cpp), as ReadPlan describes them.
std::vector<PlanPoint> ReadFms(const TextLines& text, const std::string& source, PlanFormat& format,
                               PlanWarnings& warnings);
std::vector<PlanPoint> ReadGpx(std::string_view text, const std::string& source, PlanWarnings& warnings);
std::vector<PlanPoint> ReadFlightGearRoute(std::string_view text, const std::string& source,
                                           PlanWarnings& warnings);
std::vector<PlanPoint> ReadIdentList(const TextLines& text, const std::string& source,
                                     PlanWarnings& warnings);
