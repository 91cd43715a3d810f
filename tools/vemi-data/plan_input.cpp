// The format told by the content, and the reader of each (plan_text.h).
#include "plan_input.h"

#include "plan_text.h"
#include "text_fields.h"

namespace {

std::string_view StripByteOrderMark(std::string_view text) {
    return text.starts_with("\xEF\xBB\xBF") ? text.substr(3) : text;
}

// The first element's name of an XML text ("gpx", "PropertyList"), past declarations and comments.
std::string_view FirstElementName(std::string_view text) {
    // After a comment, `at` stands on its closing "-->", so a '<' inside the comment is not taken
    // for an element. Declarations are passed by going on to the next '<'.
    for (size_t at = text.find('<'); at != std::string_view::npos; at = text.find('<', at + 1)) {
        const std::string_view rest = text.substr(at);
        if (rest.starts_with("<!--")) {
            at = text.find("-->", at);
            if (at == std::string_view::npos) break;
        } else if (!rest.starts_with("<?") && !rest.starts_with("<!")) {
            // For "<gpx version=" the blank is at 4, so the 3 characters from 1 on are the name:
            // "gpx".
            const size_t end = rest.find_first_of(" \t\r\n/>", 1);
            return rest.substr(1, end == std::string_view::npos ? rest.size() - 1 : end - 1);
        }
    }
    // An empty name is not "PropertyList", so DetectPlanFormat answers Gpx.
    return {};
}

} // namespace

const char* PlanFormatName(PlanFormat format) {
    switch (format) {
    case PlanFormat::FmsV3:
        return "X-Plane .fms version 3";
    case PlanFormat::FmsV11:
        return "X-Plane .fms version 11";
    case PlanFormat::Gpx:
        return "GPX";
    case PlanFormat::FlightGearRoute:
        return "FlightGear route";
    case PlanFormat::IdentList:
        return "list of idents";
    }
    return "";
}

PlanFormat DetectPlanFormat(std::string_view text) {
    text = StripByteOrderMark(text);
    if (Trimmed(text).starts_with("<"))
        return FirstElementName(text) == "PropertyList" ? PlanFormat::FlightGearRoute : PlanFormat::Gpx;
    const TextLines lines(text);
    const size_t first = NextLine(lines, 0);
    // Both lines must fit: a list of idents whose first line is just "A" stays a list unless a
    // version line follows. ReadFms finds the same two lines again and dereferences the version
    // unchecked, so it relies on this test having passed.
    if (first < lines.lines.size() &&
        (Trimmed(lines.lines[first]) == "I" || Trimmed(lines.lines[first]) == "A")) {
        const size_t second = NextLine(lines, first + 1);
        if (second < lines.lines.size()) {
            // Every version but 3 is called FmsV11 here, so that ReadFms can refuse an unsupported
            // one by its number instead of the text being read as idents.
            if (const std::optional<long> version = FmsVersionLine(lines.lines[second]))
                return *version == 3 ? PlanFormat::FmsV3 : PlanFormat::FmsV11;
        }
    }
    return PlanFormat::IdentList;
}

std::vector<PlanPoint> ReadPlan(std::string_view text, const std::string& sourceName, PlanFormat* format,
                                PlanWarnings* warnings) {
    // The readers need a list even when the caller passed none. As it is handed over at the end, a
    // plan that throws leaves the caller's warnings and format untouched.
    PlanWarnings found;
    text = StripByteOrderMark(text);
    // Tested before the format is told, so no reader meets a zero byte. UTF-16 text with plain
    // Latin letters is refused here as well.
    if (text.find('\0') != std::string_view::npos)
        throw PlanError(sourceName + ": binary data, not a flight plan");
    // Not const because ReadFms takes it by reference and sets the version it has read.
    PlanFormat detected = DetectPlanFormat(text);
    std::vector<PlanPoint> points;
    switch (detected) {
    case PlanFormat::FmsV3:
    case PlanFormat::FmsV11:
        points = ReadFms(TextLines(text), sourceName, detected, found);
        break;
    case PlanFormat::Gpx:
        points = ReadGpx(text, sourceName, found);
        break;
    case PlanFormat::FlightGearRoute:
        points = ReadFlightGearRoute(text, sourceName, found);
        break;
    case PlanFormat::IdentList:
        points = ReadIdentList(TextLines(text), sourceName, found);
        break;
    }
    // Nothing is there but sea; a position left at zero by the program that wrote the plan, most often.
    for (const PlanPoint& point : points)
        if (point.positioned && point.latitudeDeg == 0 && point.longitudeDeg == 0)
            found.push_back(
                Located(sourceName, point.sourceLine,
                        "warning: waypoint " + Quoted(point.ident) + " lies at 0 N 0 E: check its position"));
    if (format != nullptr) *format = detected;
    // Appended, so one list can gather the warnings of several plans.
    if (warnings != nullptr) warnings->insert(warnings->end(), found.begin(), found.end());
    return points;
}
