#include "plan_input.h"

#include "text_fields.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstring>
#include <optional>
#include <tuple>

#include <rapidxml/rapidxml.hpp>

namespace {

// The input cut into lines (without their line ends), numbered from 1.
struct TextLines {
    std::vector<std::string_view> lines;
    explicit TextLines(std::string_view text) {
        while (!text.empty()) {
            const size_t end = text.find('\n');
            std::string_view line = text.substr(0, end);
            if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
            lines.push_back(line);
            if (end == std::string_view::npos) break;
            text.remove_prefix(end + 1);
        }
    }
};

std::string_view StripByteOrderMark(std::string_view text) {
    return text.starts_with("\xEF\xBB\xBF") ? text.substr(3) : text;
}

std::vector<std::string_view> Fields(std::string_view line) {
    std::vector<std::string_view> fields;
    size_t pos = 0;
    while (true) {
        pos = line.find_first_not_of(" \t", pos);
        if (pos == std::string_view::npos) break;
        const size_t end = line.find_first_of(" \t", pos);
        fields.push_back(
            line.substr(pos, end == std::string_view::npos ? std::string_view::npos : end - pos));
        if (end == std::string_view::npos) break;
        pos = end;
    }
    return fields;
}

bool EqualsIgnoringCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

std::optional<double> ParseDouble(std::string_view text) {
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    double value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size() || !std::isfinite(value))
        return std::nullopt;
    return value;
}

std::optional<long> ParseInteger(std::string_view text) {
    long value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

// "SOURCE:LINE: message", the form of every error and warning.
std::string Located(const std::string& source, int line, const std::string& message) {
    return source + ":" + std::to_string(line) + ": " + message;
}

[[noreturn]] void Fail(const std::string& source, int line, const std::string& message) {
    throw PlanError(Located(source, line, message));
}

double Coordinate(std::string_view text, double limit, const char* what, const std::string& source,
                  int line) {
    const std::optional<double> value = ParseDouble(text);
    if (!value) Fail(source, line, std::string(what) + " is not a number: " + Quoted(text));
    if (std::fabs(*value) > limit)
        Fail(source, line,
             std::string(what) + " out of -" + std::to_string(int(limit)) + ".." +
                 std::to_string(int(limit)) + ": " + Quoted(text));
    return *value;
}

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

// The index of the first non-empty line at or after `from`, or lines.size().
size_t NextLine(const TextLines& text, size_t from) {
    while (from < text.lines.size() && Trimmed(text.lines[from]).empty())
        ++from;
    return from;
}

// "3 version" or "1100 Version": the version number, when the line is one.
std::optional<long> FmsVersionLine(std::string_view line) {
    const std::vector<std::string_view> fields = Fields(line);
    if (fields.size() != 2 || !EqualsIgnoringCase(fields[1], "version")) return std::nullopt;
    return ParseInteger(fields[0]);
}

// An .fms waypoint line: TYPE IDENT [VIA] ALTITUDE LATITUDE LONGITUDE; nothing for a row of type 0.
std::optional<PlanPoint> FmsWaypoint(std::string_view line, bool hasVia, const std::string& source,
                                     int lineNumber) {
    const std::vector<std::string_view> fields = Fields(line);
    const size_t expected = hasVia ? 6 : 5;
    if (fields.size() != expected)
        Fail(source, lineNumber,
             std::string("expected ") +
                 (hasVia ? "TYPE IDENT VIA ALTITUDE LATITUDE LONGITUDE"
                         : "TYPE IDENT ALTITUDE LATITUDE LONGITUDE") +
                 ", found " + Quoted(line));
    const std::optional<long> type = ParseInteger(fields[0]);
    if (!type) Fail(source, lineNumber, "waypoint type is not a number: " + Quoted(fields[0]));
    if (*type == FmsNoWaypoint) return std::nullopt;
    const size_t at = hasVia ? 3 : 2;
    const std::optional<double> altitude = ParseDouble(fields[at]);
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
// unless only such rows follow); more than `announced` rows (NUMENR; -1: any number) are an error.
// Gives the number of rows.
size_t ReadFmsRows(const TextLines& text, size_t at, bool hasVia, long announced, const std::string& source,
                   std::vector<PlanPoint>& points, PlanWarnings& warnings) {
    size_t rows = 0;
    std::vector<int> skipped; // rows of type 0 not yet followed by a waypoint
    for (at = NextLine(text, at); at < text.lines.size(); at = NextLine(text, at + 1), ++rows) {
        if (long(rows) == announced)
            Fail(source, int(at) + 1,
                 "more waypoint lines than NUMENR " + std::to_string(announced) +
                     " announces: " + Quoted(text.lines[at]));
        std::optional<PlanPoint> point = FmsWaypoint(text.lines[at], hasVia, source, int(at) + 1);
        if (!point) {
            skipped.push_back(int(at) + 1);
            continue;
        }
        for (const int line : skipped)
            warnings.push_back(
                Located(source, line, "warning: a row of type 0 (no waypoint) within the list, skipped"));
        skipped.clear();
        points.push_back(std::move(*point));
    }
    return rows;
}

std::vector<PlanPoint> ReadFms(const TextLines& text, const std::string& source, PlanFormat& format,
                               PlanWarnings& warnings) {
    size_t at = NextLine(text, 0); // "I" or "A"
    at = NextLine(text, at + 1);
    const long version = *FmsVersionLine(text.lines[at]);
    const int versionLine = int(at) + 1;
    std::vector<PlanPoint> points;
    if (version == 3) {
        format = PlanFormat::FmsV3;
        // Two numbers follow: the FMS's entry index, and a count that is the number of waypoints minus
        // one in most files. Programs that read the format do not rely on either: every row is read,
        // and a count that agrees with neither the waypoints nor the rows is reported.
        long count = 0;
        int countLine = 0;
        for (int i = 0; i < 2; ++i) {
            at = NextLine(text, at + 1);
            if (at >= text.lines.size()) Fail(source, versionLine, "the file ends before its waypoints");
            const std::optional<long> number = ParseInteger(Trimmed(text.lines[at]));
            if (!number) Fail(source, int(at) + 1, "expected a number, found " + Quoted(text.lines[at]));
            count = *number;
            countLine = int(at) + 1;
        }
        const size_t rows = ReadFmsRows(text, at + 1, false, -1, source, points, warnings);
        if (points.empty()) Fail(source, versionLine, "no waypoints");
        if (count + 1 != long(points.size()) && count + 1 != long(rows))
            warnings.push_back(Located(source, countLine,
                                       "warning: the count " + std::to_string(count) + " announces " +
                                           std::to_string(count + 1) + " waypoints, the file holds " +
                                           std::to_string(points.size()) + "; all of them are read"));
        return points;
    }
    if (version != 1100)
        Fail(source, versionLine,
             "unsupported .fms version " + std::to_string(version) + " (3 and 1100 are read)");
    format = PlanFormat::FmsV11;
    // Header lines up to NUMENR, the number of waypoint lines that follow.
    static const char* const HeaderKeys[] = {"CYCLE",     "ADEP",   "DEP",     "ADES",     "DES",
                                             "DEPRWY",    "DESRWY", "SID",     "SIDTRANS", "STAR",
                                             "STARTRANS", "APP",    "APPTRANS"};
    long count = -1;
    int countLine = versionLine;
    for (at = NextLine(text, at + 1); at < text.lines.size(); at = NextLine(text, at + 1)) {
        const std::vector<std::string_view> fields = Fields(text.lines[at]);
        if (fields[0] == "NUMENR") {
            const std::optional<long> n = fields.size() == 2 ? ParseInteger(fields[1]) : std::nullopt;
            if (!n || *n < 1)
                Fail(source, int(at) + 1, "NUMENR needs a positive count: " + Quoted(text.lines[at]));
            count = *n;
            countLine = int(at) + 1;
            break;
        }
        if (std::none_of(std::begin(HeaderKeys), std::end(HeaderKeys),
                         [&](const char* key) { return fields[0] == key; }))
            Fail(source, int(at) + 1, "unknown line before NUMENR: " + Quoted(text.lines[at]));
    }
    if (count < 0) Fail(source, versionLine, "no NUMENR line");
    const size_t rows = ReadFmsRows(text, at + 1, true, count, source, points, warnings);
    if (long(rows) != count)
        Fail(source, countLine,
             "NUMENR announces " + std::to_string(count) + " waypoints, the file holds " +
                 std::to_string(rows));
    if (points.empty()) Fail(source, countLine, "no waypoints");
    return points;
}

// --- XML (GPX and FlightGear's route files), read with RapidXml in a copy of the text.

using XmlNode = rapidxml::xml_node<char>;

struct XmlDocument {
    XmlDocument(std::string_view original, const std::string& sourceName)
        : text(original), source(sourceName), buffer(original.begin(), original.end()) {
        buffer.push_back('\0');
        CheckDepth();
        try {
            document.parse<rapidxml::parse_validate_closing_tags>(buffer.data());
        } catch (const rapidxml::parse_error& error) {
            ::Fail(source, LineAt(error.where<char>()), std::string("not well-formed XML: ") + error.what());
        }
    }
    XmlDocument(const XmlDocument&) = delete;
    XmlDocument& operator=(const XmlDocument&) = delete;

    // The line of a place in the parsed copy: its newlines counted in the original, which the parser
    // does not change.
    int LineAt(const char* where) const {
        const size_t offset =
            std::min(size_t(std::max<std::ptrdiff_t>(0, where - buffer.data())), text.size());
        return 1 + int(std::count(text.begin(), text.begin() + long(offset), '\n'));
    }
    int Line(const XmlNode* node) const { return LineAt(node->name()); }

    // The parser descends one call per nested element: a file nested deeper than any plan is refused
    // before it could exhaust the stack (counted on the tags alone, comments and all).
    void CheckDepth() const {
        constexpr int MaxDepth = 64;
        int depth = 0;
        for (size_t at = text.find('<'); at != std::string_view::npos; at = text.find('<', at + 1)) {
            const char next = at + 1 < text.size() ? text[at + 1] : '\0';
            if (next == '/') {
                --depth;
            } else if (next != '?' && next != '!') {
                const size_t close = text.find('>', at);
                if (close == std::string_view::npos || text[close - 1] != '/') ++depth;
                if (depth > MaxDepth)
                    ::Fail(source, LineAt(buffer.data() + at),
                           "elements nested deeper than " + std::to_string(MaxDepth));
            }
        }
    }
    [[noreturn]] void Fail(const XmlNode* node, const std::string& message) const {
        ::Fail(source, Line(node), message);
    }

    std::string_view text;
    const std::string& source;
    std::vector<char> buffer;
    rapidxml::xml_document<char> document;
};

// An element's name without a namespace prefix ("gpx:rtept" is "rtept").
std::string_view LocalName(const XmlNode* node) {
    const std::string_view name(node->name(), node->name_size());
    const size_t colon = name.find(':');
    return colon == std::string_view::npos ? name : name.substr(colon + 1);
}

// The element children of `parent` named `name` (any name when empty), in order.
std::vector<const XmlNode*> Children(const XmlNode* parent, std::string_view name = {}) {
    std::vector<const XmlNode*> found;
    for (const XmlNode* child = parent->first_node(); child != nullptr; child = child->next_sibling())
        if (child->type() == rapidxml::node_element && (name.empty() || LocalName(child) == name))
            found.push_back(child);
    return found;
}

const XmlNode* Child(const XmlNode* parent, std::string_view name) {
    const std::vector<const XmlNode*> found = Children(parent, name);
    return found.empty() ? nullptr : found.front();
}

// An element's text (its text and CDATA, trimmed); what is not ASCII is '?': the instrument shows
// ASCII only.
std::string Text(const XmlNode* element) {
    std::string text;
    if (element == nullptr) return text;
    for (const XmlNode* child = element->first_node(); child != nullptr; child = child->next_sibling())
        if (child->type() == rapidxml::node_data || child->type() == rapidxml::node_cdata)
            text.append(child->value(), child->value_size());
    std::string ascii;
    for (const char c : Trimmed(text))
        if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) // one '?' for a whole UTF-8 sequence
            ascii += static_cast<unsigned char>(c) < 0x80 ? c : '?';
    return ascii;
}

// The document's first element; fails naming `what` the file should be when there is none.
const XmlNode* RootElement(const XmlDocument& xml, const char* what) {
    const std::vector<const XmlNode*> roots = Children(&xml.document);
    if (roots.empty()) Fail(xml.source, 1, std::string("not a ") + what + " file: no element");
    return roots.front();
}

WaypointKind GpxKind(std::string type) {
    std::transform(type.begin(), type.end(), type.begin(),
                   [](unsigned char c) { return char(std::tolower(c)); });
    if (type.find("airport") != std::string::npos || type.find("heliport") != std::string::npos)
        return WaypointKind::Airport;
    for (const char* navaid : {"vor", "ndb", "navaid", "tacan", "dme"})
        if (type.find(navaid) != std::string::npos) return WaypointKind::Navaid;
    if (type.find("intersection") != std::string::npos || type.find("fix") != std::string::npos)
        return WaypointKind::Fix;
    return WaypointKind::User;
}

// A GPX <rtept> or <wpt>: lat and lon attributes; name, desc or cmt, type or sym, ele elements.
PlanPoint GpxPoint(const XmlDocument& xml, const XmlNode* element) {
    PlanPoint point;
    point.sourceLine = xml.Line(element);
    for (const auto& [name, limit, value] :
         {std::tuple{"lat", 90.0, &point.latitudeDeg}, std::tuple{"lon", 180.0, &point.longitudeDeg}}) {
        const rapidxml::xml_attribute<char>* attribute = element->first_attribute(name);
        if (attribute == nullptr) xml.Fail(element, std::string("waypoint without a ") + name + " attribute");
        *value = Coordinate(Trimmed({attribute->value(), attribute->value_size()}), limit, name, xml.source,
                            point.sourceLine);
    }
    std::string type;
    for (const XmlNode* field : Children(element)) {
        const std::string_view name = LocalName(field);
        const std::string value = Text(field);
        if (name == "rtept" || name == "wpt")
            xml.Fail(field, "<" + std::string(name) + "> inside another waypoint");
        if (name == "name") point.ident = value;
        if ((name == "desc" || name == "cmt") && point.name.empty()) point.name = value;
        if (name == "type" || name == "sym") type += " " + value;
        if (name == "ele") {
            const std::optional<double> metres = ParseDouble(value);
            if (!metres) xml.Fail(field, "elevation is not a number: " + Quoted(value));
            point.altitudeFt = *metres / 0.3048;
        }
    }
    point.kind = GpxKind(type);
    return point;
}

// The points of the first route that has any, or without one the waypoints.
std::vector<PlanPoint> ReadGpx(const XmlDocument& xml) {
    const XmlNode* gpx = RootElement(xml, "GPX");
    if (LocalName(gpx) != "gpx")
        xml.Fail(gpx, "not a GPX file: the first element is <" + std::string(LocalName(gpx)) + ">");
    std::vector<PlanPoint> points;
    for (const XmlNode* route : Children(gpx, "rte")) {
        for (const XmlNode* element : Children(route, "rtept"))
            points.push_back(GpxPoint(xml, element));
        if (!points.empty()) break;
    }
    if (points.empty())
        for (const XmlNode* element : Children(gpx, "wpt"))
            points.push_back(GpxPoint(xml, element));
    if (points.empty())
        Fail(xml.source, xml.LineAt(xml.buffer.data() + xml.text.size()),
             "no route points (<rtept>) and no waypoints (<wpt>)");
    return points;
}

// FlightGear's route manager's file: a PropertyList of version 1 or 2 with the departure and
// destination airports (their idents; positions from the navigation data, plan_idents.h) and the
// route's waypoints, each with its type and position. The airports as the first and last waypoints of
// the route (flagged departure or approach, as FlightGear saves them) are the airports themselves.
std::vector<PlanPoint> ReadFlightGearRoute(const XmlDocument& xml) {
    const XmlNode* root = RootElement(xml, "FlightGear route");
    const XmlNode* version = Child(root, "version");
    if (version == nullptr || (Text(version) != "1" && Text(version) != "2"))
        xml.Fail(version != nullptr ? version : root,
                 "FlightGear route of version " + Quoted(version != nullptr ? Text(version) : "none") +
                     " (versions 1 and 2 are read)");
    const auto airport = [&](const char* role) -> std::optional<PlanPoint> {
        const XmlNode* element = Child(root, role);
        if (element == nullptr) return std::nullopt;
        const XmlNode* ident = Child(element, "airport");
        if (ident == nullptr || Text(ident).empty())
            xml.Fail(element, std::string("<") + role + "> without an <airport>");
        PlanPoint point;
        point.kind = WaypointKind::Airport;
        point.ident = Text(ident);
        point.positioned = false;
        point.sourceLine = xml.Line(ident);
        return point;
    };
    const std::optional<PlanPoint> departure = airport("departure"), destination = airport("destination");
    std::vector<PlanPoint> points;
    if (departure) points.push_back(*departure);
    const XmlNode* route = Child(root, "route");
    for (const XmlNode* element : route != nullptr ? Children(route, "wp") : std::vector<const XmlNode*>{}) {
        PlanPoint point;
        point.ident = Text(Child(element, "ident"));
        point.sourceLine = xml.Line(element);
        if (point.ident.empty()) xml.Fail(element, "waypoint without an <ident>");
        const bool atDeparture = Text(Child(element, "departure")) == "true";
        const bool atDestination = Text(Child(element, "approach")) == "true";
        if ((atDeparture && departure && point.ident == departure->ident) ||
            (atDestination && destination && point.ident == destination->ident))
            continue; // the airport itself
        const XmlNode* lat = Child(element, "lat");
        const XmlNode* lon = Child(element, "lon");
        if (lat == nullptr || lon == nullptr)
            xml.Fail(element, "waypoint " + Quoted(point.ident) + " without a position (<lat> and <lon>)");
        point.latitudeDeg = Coordinate(Text(lat), 90, "lat", xml.source, xml.Line(lat));
        point.longitudeDeg = Coordinate(Text(lon), 180, "lon", xml.source, xml.Line(lon));
        // A navaid's record is looked for near this position (plan_idents.h); anything else is a user
        // waypoint where the file puts it.
        point.kind = Text(Child(element, "type")) == "navaid" ? WaypointKind::Navaid : WaypointKind::User;
        points.push_back(point);
    }
    if (destination) points.push_back(*destination);
    if (points.empty()) xml.Fail(root, "no departure, destination or route waypoints");
    return points;
}

// The first element's name of an XML text ("gpx", "PropertyList"), past declarations and comments.
std::string_view FirstElementName(std::string_view text) {
    for (size_t at = text.find('<'); at != std::string_view::npos; at = text.find('<', at + 1)) {
        const std::string_view rest = text.substr(at);
        if (rest.starts_with("<!--")) {
            at = text.find("-->", at);
            if (at == std::string_view::npos) break;
        } else if (!rest.starts_with("<?") && !rest.starts_with("<!")) {
            const size_t end = rest.find_first_of(" \t\r\n/>", 1);
            return rest.substr(1, end == std::string_view::npos ? rest.size() - 1 : end - 1);
        }
    }
    return {};
}

// A plain list: idents separated by blanks, commas or line ends; '#' starts a comment.
std::vector<PlanPoint> ReadIdentList(const TextLines& text, const std::string& source) {
    std::vector<PlanPoint> points;
    for (size_t i = 0; i < text.lines.size(); ++i) {
        std::string_view line = text.lines[i];
        line = line.substr(0, line.find('#'));
        std::string cleaned(line);
        std::replace(cleaned.begin(), cleaned.end(), ',', ' ');
        for (const std::string_view field : Fields(cleaned)) {
            const bool valid = field.size() <= 8 && std::all_of(field.begin(), field.end(), [](char c) {
                                   return std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_';
                               });
            if (!valid)
                Fail(source, int(i) + 1, "not an ident (letters and digits, at most 8): " + Quoted(field));
            PlanPoint point;
            point.ident = std::string(field);
            std::transform(point.ident.begin(), point.ident.end(), point.ident.begin(),
                           [](unsigned char c) { return char(std::toupper(c)); });
            point.positioned = false;
            point.sourceLine = int(i) + 1;
            points.push_back(point);
        }
    }
    if (points.empty()) Fail(source, 1, "no idents");
    return points;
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
    if (first < lines.lines.size() &&
        (Trimmed(lines.lines[first]) == "I" || Trimmed(lines.lines[first]) == "A")) {
        const size_t second = NextLine(lines, first + 1);
        if (second < lines.lines.size()) {
            if (const std::optional<long> version = FmsVersionLine(lines.lines[second]))
                return *version == 3 ? PlanFormat::FmsV3 : PlanFormat::FmsV11;
        }
    }
    return PlanFormat::IdentList;
}

std::vector<PlanPoint> ReadPlan(std::string_view text, const std::string& sourceName, PlanFormat* format,
                                PlanWarnings* warnings) {
    PlanWarnings found;
    text = StripByteOrderMark(text);
    if (text.find('\0') != std::string_view::npos)
        throw PlanError(sourceName + ": binary data, not a flight plan");
    PlanFormat detected = DetectPlanFormat(text);
    std::vector<PlanPoint> points;
    switch (detected) {
    case PlanFormat::FmsV3:
    case PlanFormat::FmsV11:
        points = ReadFms(TextLines(text), sourceName, detected, found);
        break;
    case PlanFormat::Gpx:
        points = ReadGpx(XmlDocument(text, sourceName));
        break;
    case PlanFormat::FlightGearRoute:
        points = ReadFlightGearRoute(XmlDocument(text, sourceName));
        break;
    case PlanFormat::IdentList:
        points = ReadIdentList(TextLines(text), sourceName);
        break;
    }
    // Nothing is there but sea; a position left at zero by the program that wrote the plan, most often.
    for (const PlanPoint& point : points)
        if (point.positioned && point.latitudeDeg == 0 && point.longitudeDeg == 0)
            found.push_back(
                Located(sourceName, point.sourceLine,
                        "warning: waypoint " + Quoted(point.ident) + " lies at 0 N 0 E: check its position"));
    if (format != nullptr) *format = detected;
    if (warnings != nullptr) warnings->insert(warnings->end(), found.begin(), found.end());
    return points;
}
