#include "plan_input.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstring>
#include <map>
#include <optional>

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

std::string_view Trim(std::string_view text) {
    const size_t first = text.find_first_not_of(" \t\r\n\f\v");
    if (first == std::string_view::npos) return {};
    const size_t last = text.find_last_not_of(" \t\r\n\f\v");
    return text.substr(first, last - first + 1);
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

std::string Quoted(std::string_view text) {
    std::string shown(text.substr(0, 60));
    for (char& c : shown)
        if (static_cast<unsigned char>(c) < 0x20) c = '?';
    return "\"" + shown + "\"";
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
    while (from < text.lines.size() && Trim(text.lines[from]).empty())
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
            const std::optional<long> number = ParseInteger(Trim(text.lines[at]));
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

// --- GPX: a small reader of the XML it needs (elements, attributes, text, comments, CDATA, entities).

struct XmlReader {
    std::string_view text;
    const std::string& source;
    size_t pos = 0;
    int line = 1;

    [[noreturn]] void Fail(const std::string& message) const { ::Fail(source, line, message); }

    void Advance(size_t n) {
        for (size_t i = 0; i < n && pos < text.size(); ++i)
            if (text[pos++] == '\n') ++line;
    }
    // Moves past the next occurrence of `end`; fails when there is none.
    void SkipPast(std::string_view end, const char* what) {
        const size_t found = text.find(end, pos);
        if (found == std::string_view::npos) Fail(std::string("unterminated ") + what);
        Advance(found + end.size() - pos);
    }
    std::string Decode(std::string_view raw) const {
        std::string out;
        for (size_t i = 0; i < raw.size(); ++i) {
            if (raw[i] != '&') {
                out += raw[i];
                continue;
            }
            const size_t semicolon = raw.find(';', i);
            if (semicolon == std::string_view::npos || semicolon - i > 10) Fail("bad character reference");
            const std::string_view entity = raw.substr(i + 1, semicolon - i - 1);
            static const std::map<std::string_view, char> Named{
                {"amp", '&'}, {"lt", '<'}, {"gt", '>'}, {"quot", '"'}, {"apos", '\''}};
            if (const auto named = Named.find(entity); named != Named.end()) {
                out += named->second;
            } else if (entity.starts_with("#")) {
                const bool hex = entity.starts_with("#x") || entity.starts_with("#X");
                unsigned long code = 0;
                const std::string_view digits = entity.substr(hex ? 2 : 1);
                const auto [end, error] =
                    std::from_chars(digits.data(), digits.data() + digits.size(), code, hex ? 16 : 10);
                if (error != std::errc() || end != digits.data() + digits.size() || code == 0 ||
                    code > 0x10FFFF)
                    Fail("bad character reference &" + std::string(entity) + ";");
                out += code < 0x80 ? char(code) : '?'; // the instrument shows ASCII only
            } else {
                Fail("unknown entity &" + std::string(entity) + ";");
            }
            i = semicolon;
        }
        return out;
    }
};

struct GpxPoint {
    PlanPoint point;
    std::string type; // <type> and <sym>, for the kind
};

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

// A waypoint's lat or lon attribute: name="value" or name='value', with blanks around '='.
double PointAttribute(const XmlReader& xml, std::string_view attributes, const char* name, double limit) {
    size_t at = 0;
    while ((at = attributes.find(name, at)) != std::string_view::npos) {
        const bool startsWord = at == 0 || std::isspace(static_cast<unsigned char>(attributes[at - 1]));
        size_t p = at + std::strlen(name);
        while (p < attributes.size() && std::isspace(static_cast<unsigned char>(attributes[p])))
            ++p;
        if (startsWord && p < attributes.size() && attributes[p] == '=') {
            ++p;
            while (p < attributes.size() && std::isspace(static_cast<unsigned char>(attributes[p])))
                ++p;
            if (p >= attributes.size() || (attributes[p] != '"' && attributes[p] != '\''))
                xml.Fail(std::string("attribute ") + name + " without quotes");
            const size_t close = attributes.find(attributes[p], p + 1);
            if (close == std::string_view::npos) xml.Fail(std::string("attribute ") + name + " not closed");
            return Coordinate(Trim(xml.Decode(attributes.substr(p + 1, close - p - 1))), limit, name,
                              xml.source, xml.line);
        }
        at = p;
    }
    xml.Fail(std::string("waypoint without a ") + name + " attribute");
}

// One tag as the reader met it: its name without a namespace prefix ("gpx:rtept" is "rtept").
struct Tag {
    std::string name;
    std::string_view attributes;
    bool end = false, empty = false;
    int line = 0;
};

// What the GPX elements make of the plan: the points of the first route, and the waypoints.
struct GpxCollector {
    explicit GpxCollector(const XmlReader& reader) : xml(reader) {}

    const XmlReader& xml;
    std::vector<std::pair<std::string, int>> stack; // open elements with the line of their start tag
    std::vector<PlanPoint> route, waypoints;
    bool sawGpx = false, inFirstRoute = false, routeDone = false;
    std::optional<GpxPoint> current; // the open <rtept> or <wpt>
    std::string text;                // the text since the last tag

    void Keep(const std::string& name) {
        current->point.kind = GpxKind(current->type);
        if (name == "rtept" && inFirstRoute) route.push_back(current->point);
        if (name == "wpt") waypoints.push_back(current->point);
        current.reset();
    }

    void Start(const Tag& tag) {
        if (stack.empty() && tag.name != "gpx")
            Fail(xml.source, tag.line, "not a GPX file: the first element is <" + tag.name + ">");
        if (stack.empty()) sawGpx = true;
        if (tag.name == "rte" && !routeDone && !tag.empty) inFirstRoute = true;
        if (tag.name == "rtept" || tag.name == "wpt") {
            if (current) Fail(xml.source, tag.line, "<" + tag.name + "> inside another waypoint");
            GpxPoint point;
            point.point.latitudeDeg = PointAttribute(xml, tag.attributes, "lat", 90);
            point.point.longitudeDeg = PointAttribute(xml, tag.attributes, "lon", 180);
            point.point.sourceLine = tag.line;
            current = point;
            if (tag.empty) {
                // Kept as it was, without the kind its type would give.
                if (tag.name == "rtept" && inFirstRoute) route.push_back(current->point);
                if (tag.name == "wpt") waypoints.push_back(current->point);
                current.reset();
            }
        }
        if (!tag.empty) stack.emplace_back(tag.name, tag.line);
    }

    // A waypoint's child element: its ident, name, kind or elevation.
    void Field(const std::string& name, const std::string& value, int line) {
        if (name == "name") current->point.ident = value;
        if ((name == "desc" || name == "cmt") && current->point.name.empty()) current->point.name = value;
        if (name == "type" || name == "sym") current->type += " " + value;
        if (name == "ele") {
            const std::optional<double> metres = ParseDouble(value);
            if (!metres) Fail(xml.source, line, "elevation is not a number: " + Quoted(value));
            current->point.altitudeFt = *metres / 0.3048;
        }
    }

    void End(const Tag& tag) {
        if (stack.empty() || stack.back().first != tag.name)
            Fail(xml.source, tag.line,
                 "</" + tag.name + "> does not close " +
                     (stack.empty() ? "any element" : "<" + stack.back().first + ">"));
        stack.pop_back();
        if (current && !stack.empty() && (stack.back().first == "rtept" || stack.back().first == "wpt"))
            Field(tag.name, std::string(Trim(text)), tag.line);
        if (current && (tag.name == "rtept" || tag.name == "wpt")) Keep(tag.name);
        if (tag.name == "rte" && inFirstRoute) {
            inFirstRoute = false;
            routeDone = true;
        }
    }

    std::vector<PlanPoint> Finish() const {
        if (!stack.empty())
            Fail(xml.source, stack.back().second,
                 "<" + stack.back().first + "> is not closed before the end of the file");
        if (!sawGpx) Fail(xml.source, xml.line, "not a GPX file: no <gpx> element");
        std::vector<PlanPoint> points = route.empty() ? waypoints : route;
        if (points.empty()) Fail(xml.source, xml.line, "no route points (<rtept>) and no waypoints (<wpt>)");
        return points;
    }
};

// The tag starting at the reader's position (a '<' that opens neither a comment, a declaration nor
// CDATA); the reader moves past it.
Tag ReadTag(XmlReader& xml) {
    Tag tag;
    tag.line = xml.line;
    const size_t close = xml.text.find('>', xml.pos);
    if (close == std::string_view::npos) xml.Fail("unterminated tag");
    std::string_view body = xml.text.substr(xml.pos + 1, close - xml.pos - 1);
    xml.Advance(close + 1 - xml.pos);
    tag.end = body.starts_with("/");
    tag.empty = !tag.end && body.ends_with("/");
    if (tag.end) body.remove_prefix(1);
    if (tag.empty) body.remove_suffix(1);
    const size_t nameEnd = body.find_first_of(" \t\r\n");
    tag.name = std::string(body.substr(0, nameEnd));
    if (tag.name.empty()) Fail(xml.source, tag.line, "element without a name");
    if (const size_t colon = tag.name.find(':'); colon != std::string::npos)
        tag.name = tag.name.substr(colon + 1);
    if (nameEnd != std::string_view::npos) tag.attributes = body.substr(nameEnd);
    return tag;
}

std::vector<PlanPoint> ReadGpx(std::string_view text, const std::string& source) {
    XmlReader xml{text, source};
    GpxCollector gpx(xml);
    while (xml.pos < text.size()) {
        const size_t open = text.find('<', xml.pos);
        if (open == std::string_view::npos) {
            xml.Advance(text.size() - xml.pos);
            break;
        }
        gpx.text += xml.Decode(text.substr(xml.pos, open - xml.pos));
        xml.Advance(open - xml.pos);
        const std::string_view rest = text.substr(xml.pos);
        if (rest.starts_with("<?")) {
            xml.SkipPast("?>", "processing instruction");
        } else if (rest.starts_with("<!--")) {
            xml.SkipPast("-->", "comment");
        } else if (rest.starts_with("<![CDATA[")) {
            const size_t start = xml.pos + 9;
            xml.SkipPast("]]>", "CDATA section");
            gpx.text += std::string(text.substr(start, xml.pos - 3 - start));
        } else if (rest.starts_with("<!")) {
            xml.SkipPast(">", "declaration");
        } else {
            const Tag tag = ReadTag(xml);
            if (tag.end)
                gpx.End(tag);
            else
                gpx.Start(tag);
            gpx.text.clear();
        }
    }
    return gpx.Finish();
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
    case PlanFormat::IdentList:
        return "list of idents";
    }
    return "";
}

PlanFormat DetectPlanFormat(std::string_view text) {
    text = StripByteOrderMark(text);
    if (Trim(text).starts_with("<")) return PlanFormat::Gpx;
    const TextLines lines(text);
    const size_t first = NextLine(lines, 0);
    if (first < lines.lines.size() && (Trim(lines.lines[first]) == "I" || Trim(lines.lines[first]) == "A")) {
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
        points = ReadGpx(text, sourceName);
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
