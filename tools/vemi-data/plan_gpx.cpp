// GPX: the points of the first route that has any, or without one the waypoints.
#include "plan_text.h"
#include "text_fields.h"
#include "xml_document.h"

#include <algorithm>
#include <tuple>

namespace {

// The first group of words that matches decides, in the order airport, navaid, fix: a text holding
// both "vor" and "intersection" gives Navaid. Text that matches nothing, the empty one included,
// gives User.
WaypointKind GpxKind(std::string type) {
    std::transform(type.begin(), type.end(), type.begin(),
                   [](unsigned char c) { return char(std::tolower(c)); });
    if (type.find("airport") != std::string::npos || type.find("heliport") != std::string::npos)
        return WaypointKind::Airport;
    // Parts of words count, so "VOR-DME" and "VORTAC" both match on "vor".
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
    // Each tuple holds a pointer to the field to fill, so the range check and the error text are
    // shared by both coordinates and the result still lands in point.
    for (const auto& [name, limit, value] :
         {std::tuple{"lat", 90.0, &point.latitudeDeg}, std::tuple{"lon", 180.0, &point.longitudeDeg}}) {
        const rapidxml::xml_attribute<char>* attribute = element->first_attribute(name);
        if (attribute == nullptr) xml.Fail(element, std::string("waypoint without a ") + name + " attribute");
        *value = Coordinate(Trimmed({attribute->value(), attribute->value_size()}), limit, name, xml.Source(),
                            point.sourceLine);
    }
    std::string type;
    // The children come in file order. A later name replaces an earlier one, while the first desc
    // or cmt that is not empty stays.
    for (const XmlNode* field : Children(element)) {
        const std::string_view name = LocalName(field);
        const std::string value = ElementText(field);
        if (name == "rtept" || name == "wpt")
            xml.Fail(field, "<" + std::string(name) + "> inside another waypoint");
        if (name == "name") point.ident = value;
        if ((name == "desc" || name == "cmt") && point.name.empty()) point.name = value;
        // The blank keeps the end of one text and the start of the next from forming a keyword
        // together: "Airport" and "Dot" become " Airport Dot".
        if (name == "type" || name == "sym") type += " " + value;
        if (name == "ele") {
            const std::optional<double> metres = ParseFinite(value);
            if (!metres) xml.Fail(field, "elevation is not a number: " + Quoted(value));
            // Metres to feet, at 0.3048 m to the foot: 304.8 becomes 1000.
            point.altitudeFt = *metres / 0.3048;
        }
    }
    // The kind is told after the loop because type and sym may stand in either order, and GpxKind
    // needs both.
    point.kind = GpxKind(type);
    return point;
}

// The points of these elements; a point whose ident or name cannot be taken is skipped with a warning.
void AddPoints(const XmlDocument& xml, const std::vector<const XmlNode*>& elements,
               std::vector<PlanPoint>& points, PlanWarnings& warnings) {
    for (const XmlNode* element : elements) {
        PlanPoint point = GpxPoint(xml, element);
        if (const std::optional<std::string> reason = UnusableText(point.ident, point.name))
            warnings.push_back(SkippedRowWarning(xml.Source(), point.sourceLine, *reason));
        else
            points.push_back(std::move(point));
    }
}

} // namespace

std::vector<PlanPoint> ReadGpx(std::string_view text, const std::string& source, PlanWarnings& warnings) {
    const XmlDocument xml(text, source);
    const XmlNode* gpx = RootElement(xml, "GPX");
    if (LocalName(gpx) != "gpx")
        xml.Fail(gpx, "not a GPX file: the first element is <" + std::string(LocalName(gpx)) + ">");
    std::vector<PlanPoint> points;
    // A route whose points were all skipped leaves the list empty, so the next route is tried; the
    // warnings of the skipped points stay. Routes after the first usable one are not read.
    for (const XmlNode* route : Children(gpx, "rte")) {
        AddPoints(xml, Children(route, "rtept"), points, warnings);
        if (!points.empty()) break;
    }
    // Also reached when routes exist but gave no usable point.
    if (points.empty()) AddPoints(xml, Children(gpx, "wpt"), points, warnings);
    if (points.empty()) Fail(source, xml.LastLine(), "no route points (<rtept>) and no waypoints (<wpt>)");
    return points;
}
