// Flight plans as pilots have them, read into one list of waypoints: X-Plane .fms files (version 3 and
// version 11), GPX (a route, or the waypoints when there is no route), FlightGear's route files, and
// plain lists of idents whose positions come from the navigation data afterwards (plan_idents.h). The
// format is told by the content.
#pragma once

#include "plan_point.h"

#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

enum class PlanFormat { FmsV3, FmsV11, Gpx, FlightGearRoute, IdentList };
const char* PlanFormatName(PlanFormat format);

// Thrown for bad input; what() is "SOURCE:LINE: message".
struct PlanError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// What a plan holds that is read but may not be what its author meant, each
// "SOURCE:LINE: warning: message"; a row skipped is "SOURCE:LINE: warning: row skipped: REASON"
// (SkippedRowWarning, text_fields.h).
using PlanWarnings = std::vector<std::string>;

// Tells the format from the content: '<' first (after blanks and a byte-order mark) is XML, a FlightGear
// route when its first element is <PropertyList>, else GPX; an "I" or "A" line followed by "3 version"
// or "1100 Version" is .fms; anything else is a list of idents.
PlanFormat DetectPlanFormat(std::string_view text);

// Reads a plan of any of the formats. Throws PlanError naming sourceName and the line for anything it
// cannot take: a malformed line or element, a position off the globe, a NUMENR count that does not
// match, an unsupported .fms version, a plan without waypoints, a FlightGear route waypoint without a
// position. .fms rows of type 0 are no waypoint. A FlightGear route's airports are unpositioned, its
// navaids positioned where the file says until resolved (plan_idents.h).
// Skips, adding to `warnings`: a waypoint (.fms row, GPX point, route waypoint or airport, ident of a
// list) whose ident or name holds a control character; an .fms row of type 0 within the list (not at
// its end). Also adds a version 3 count that agrees neither with the waypoints nor the rows, and a
// waypoint at exactly 0 N 0 E. XML is refused when nested deeper than any plan (xml_document.h).
std::vector<PlanPoint> ReadPlan(std::string_view text, const std::string& sourceName,
                                PlanFormat* format = nullptr, PlanWarnings* warnings = nullptr);
