// FlightGear's route manager's file: a PropertyList of version 1 or 2 with the departure and
// destination airports (their idents; positions from the navigation data, plan_idents.h) and the
// route's waypoints, each with its type and position. The airports as the first and last waypoints of
// the route (flagged departure or approach, as FlightGear saves them) are the airports themselves.
#include "plan_text.h"
#include "text_fields.h"
#include "xml_document.h"

namespace {

// The <departure> or <destination> airport, unpositioned; none when the file has none.
std::optional<PlanPoint> RouteAirport(const XmlDocument& xml, const XmlNode* root, const char* role) {
    const XmlNode* element = Child(root, role);
    if (element == nullptr) return std::nullopt;
    const XmlNode* ident = Child(element, "airport");
    if (ident == nullptr || ElementText(ident).empty())
        xml.Fail(element, std::string("<") + role + "> without an <airport>");
    PlanPoint point;
    point.kind = WaypointKind::Airport;
    point.ident = ElementText(ident);
    point.positioned = false;
    point.sourceLine = xml.Line(ident);
    return point;
}

// A route <wp> with its ident and position: a navaid's record is looked for near this position
// (plan_idents.h); anything else is a user waypoint where the file puts it.
PlanPoint RouteWaypoint(const XmlDocument& xml, const XmlNode* element, const std::string& ident) {
    PlanPoint point;
    point.ident = ident;
    point.sourceLine = xml.Line(element);
    const XmlNode* lat = Child(element, "lat");
    const XmlNode* lon = Child(element, "lon");
    if (lat == nullptr || lon == nullptr)
        xml.Fail(element, "waypoint " + Quoted(ident) + " without a position (<lat> and <lon>)");
    point.latitudeDeg = Coordinate(ElementText(lat), 90, "lat", xml.Source(), xml.Line(lat));
    point.longitudeDeg = Coordinate(ElementText(lon), 180, "lon", xml.Source(), xml.Line(lon));
    point.kind = ElementText(Child(element, "type")) == "navaid" ? WaypointKind::Navaid : WaypointKind::User;
    return point;
}

// The point when its ident can be taken; else none, with a warning.
std::optional<PlanPoint> Usable(std::optional<PlanPoint> point, const std::string& source,
                                PlanWarnings& warnings) {
    if (!point) return point;
    if (const std::optional<std::string> reason = UnusableText(point->ident, point->name)) {
        warnings.push_back(SkippedRowWarning(source, point->sourceLine, *reason));
        return std::nullopt;
    }
    return point;
}

} // namespace

std::vector<PlanPoint> ReadFlightGearRoute(std::string_view text, const std::string& source,
                                           PlanWarnings& warnings) {
    const XmlDocument xml(text, source);
    const XmlNode* root = RootElement(xml, "FlightGear route");
    const XmlNode* version = Child(root, "version");
    if (version == nullptr || (ElementText(version) != "1" && ElementText(version) != "2"))
        xml.Fail(version != nullptr ? version : root,
                 "FlightGear route of version " + Quoted(version != nullptr ? ElementText(version) : "none") +
                     " (versions 1 and 2 are read)");
    const std::optional<PlanPoint> departure = Usable(RouteAirport(xml, root, "departure"), source, warnings);
    const std::optional<PlanPoint> destination =
        Usable(RouteAirport(xml, root, "destination"), source, warnings);
    std::vector<PlanPoint> points;
    if (departure) points.push_back(*departure);
    const XmlNode* route = Child(root, "route");
    for (const XmlNode* element : route != nullptr ? Children(route, "wp") : std::vector<const XmlNode*>{}) {
        const std::string ident = ElementText(Child(element, "ident"));
        if (ident.empty()) xml.Fail(element, "waypoint without an <ident>");
        const bool atDeparture = ElementText(Child(element, "departure")) == "true";
        const bool atDestination = ElementText(Child(element, "approach")) == "true";
        if ((atDeparture && departure && ident == departure->ident) ||
            (atDestination && destination && ident == destination->ident))
            continue; // the airport itself
        if (std::optional<PlanPoint> point = Usable(RouteWaypoint(xml, element, ident), source, warnings))
            points.push_back(std::move(*point));
    }
    if (destination) points.push_back(*destination);
    if (points.empty()) xml.Fail(root, "no departure, destination or route waypoints");
    return points;
}
