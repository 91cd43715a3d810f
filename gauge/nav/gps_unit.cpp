/*
 * Gathers aircraft, radio and airport data from the host and turns it into screen points, clipped
 * lines and bearing-distance vectors kept as members for the renderer. UpdateAircraftState comes
 * first in a cycle, because the projections and all vectors but directVector start from the
 * position it stores. Station and position projections share screenX and screenY, so a caller must
 * use one result before asking for the next. Legs pass through ProjectLeg and AddLegSegment into a
 * list that grows until ClearLegSegments empties it.
 */
#include "nav/gps_unit.h"

#include "base/angles.h"
#include "base/services.h"
#include "base/fixed_fields.h"

#include <cassert>
#include <cstring>

bool ShowsAltIdent(const AirportEntry& airport) {
    // Three characters take in the terminator, so "KZ" matches while "KZA" differs at the third.
    return std::strncmp(airport.ident, "KZ", 3) == 0;
}

namespace {

// The host's bearing and distance from one position to another, converted in place to degrees (true)
// and nautical miles.
PolarVector ConvertedBearingDistance(const GeoPosition& from, const GeoPosition& to) {
    PolarVector vector = GetBearingDistance(from, to);
    // The conversion overwrites the host's radians and feet, so a vector must pass through here
    // only once: a bearing of pi/2 becomes 90.
    vector.bearing = RadiansToDegrees(vector.bearing);
    vector.distance = FeetToNauticalMiles(vector.distance);
    return vector;
}

} // namespace

GpsUnit::GpsUnit() {
    // nearestAirport has no initializer in the class, and UpdateNearestAirport reads its ident and
    // position whatever the host answers, so it has to start as zeros.
    std::memset(&nearestAirport, 0, sizeof nearestAirport);
}

void GpsUnit::UpdateAircraftState() {
    BeginStateQuery(&stateQuery);
    GetAircraftPosition(&stateQuery, &position);
    GetStateFloat(&stateQuery, &statusValue);
    GetRawHeading(&stateQuery, &headingRaw);
    // Derived from headingRaw, so it must follow the call that fills it.
    heading = float(HeadingToDegrees(headingRaw));
    GetMagneticVariation(&stateQuery, &magneticVariation);
}

int32_t GpsUnit::QueryVorStation() {
    BeginStateQuery(&stateQuery);
    vorReceived = QueryRadioStation(&stateQuery, VorReceiverSelector, 1, &vorStation);
    return vorReceived;
}

int32_t GpsUnit::QueryNdbStation() {
    BeginStateQuery(&stateQuery);
    ndbReceived = QueryRadioStation(&stateQuery, NdbReceiverSelector, 1, &ndbStation);
    return ndbReceived;
}

Point2D GpsUnit::Project(const GeoPosition& target, double scale, int32_t centreX, int32_t centreY) const {
    // Wrapped, so that a target just across the seam of the longitude range lands beside the
    // aircraft and not a full turn away.
    const double dLon = MapLongitudeRange.WrapDifference(position.longitude, target.longitude);
    // A target 1800 arc-seconds south and 1800 east, at scale 100, lands 50 pixels below and 50
    // right of the centre. Longitude is not narrowed with latitude.
    return {-(dLon / ArcsecondsPerDegree) * scale + centreX,
            ((position.latitude - target.latitude) / ArcsecondsPerDegree) * scale + centreY};
}

void GpsUnit::ProjectPosition(const GeoPosition& target, const double& scale, const int32_t& centreX,
                              const int32_t& centreY) {
    const Point2D screen = Project(target, scale, centreX, centreY);
    screenX = screen.x;
    screenY = screen.y;
}

void GpsUnit::TrackStation(const NavaidEntry& station, const double& scale, const int32_t& centreX,
                           const int32_t& centreY, float& timer, PolarVector& vector) {
    ProjectPosition(station.position, scale, centreX, centreY);
    // Between refreshes the vector keeps its last value, so it can lag behind the projection and,
    // after a change of station, still describe the former one.
    if (AccumulateElapsed(timer)) vector = ConvertedBearingDistance(position, station.position);
}

void GpsUnit::TrackVorStation(const NavaidEntry& station, const double& scale, const int32_t& centreX,
                              const int32_t& centreY) {
    TrackStation(station, scale, centreX, centreY, VorVectorTimer, vorVector);
}

void GpsUnit::TrackNdbStation(const NavaidEntry& station, const double& scale, const int32_t& centreX,
                              const int32_t& centreY) {
    TrackStation(station, scale, centreX, centreY, NdbVectorTimer, ndbVector);
}

bool GpsUnit::ClipCourseLine(const int32_t& toX, const int32_t& toY, const int32_t& fromX,
                             const int32_t& fromY, int32_t left, int32_t top, int32_t right, int32_t bottom) {
    // The ends go into members because ClipSegment works on them in place; the caller's pixels
    // stay as they were.
    courseLineFrom = {double(fromX), double(fromY)};
    courseLineTo = {double(toX), double(toY)};
    courseClipMin = {double(left), double(top)};
    courseClipMax = {double(right), double(bottom)};
    return ClipSegment(courseLineFrom, courseLineTo, courseClipMin, courseClipMax);
}

bool GpsUnit::LoadFlightPlan() {
    planLoaded = flightPlan.ReadSituationFile();
    return planLoaded;
}

void GpsUnit::ProjectLeg(int32_t index, const double& scale, const int32_t& centreX, const int32_t& centreY) {
    // With 5 waypoints the valid legs are 0 to 3. A build with NDEBUG drops this check, so callers
    // must keep to the range themselves.
    assert(index >= 0 && index + 1 < flightPlan.waypoints.Count() && "a leg needs both its waypoints");
    const Point2D from = Project(flightPlan.waypoints[index].pos, scale, centreX, centreY);
    const Point2D to = Project(flightPlan.waypoints[index + 1].pos, scale, centreX, centreY);
    legFromX = from.x;
    legFromY = from.y;
    legToX = to.x;
    legToY = to.y;
}

void GpsUnit::AddLegSegment(const int32_t& fromX, const int32_t& fromY, const int32_t& toX,
                            const int32_t& toY, int32_t left, int32_t top, int32_t right, int32_t bottom) {
    legClipTo = {double(toX), double(toY)};
    legClipFrom = {double(fromX), double(fromY)};
    legClipMin = {double(left), double(top)};
    legClipMax = {double(right), double(bottom)};
    // The clipper may exchange its two points, so the stored piece can run towards the earlier waypoint.
    if (ClipSegment(legClipTo, legClipFrom, legClipMin, legClipMax))
        flightPlan.legSegments.Append({legClipFrom.x, legClipFrom.y, legClipTo.x, legClipTo.y});
}

void GpsUnit::ClearLegSegments() {
    flightPlan.legSegments.Clear();
}

int32_t GpsUnit::UpdateNearestAirport() {
    airportFound = FindNearestAirport(&position, &nearestAirport, &nearestAirportExtra);
    // Replaces the ident in the stored entry itself, so later readers of nearestAirport need not
    // apply the rule again.
    if (ShowsAltIdent(nearestAirport))
        CopyText(nearestAirport.ident, nearestAirport.altIdent, FieldLength(nearestAirport.altIdent));
    airportVector = ConvertedBearingDistance(position, nearestAirport.position);
    return airportFound;
}

void GpsUnit::UpdateWaypointVector(int32_t index) {
    waypointVector = ConvertedBearingDistance(position, flightPlan.waypoints[index].pos);
}

void GpsUnit::ComputeDirectCourse(const NavaidEntry& station, const GeoPosition& origin) {
    // Measured from the given origin and not from the aircraft, so the course stays put as the
    // aircraft moves.
    directVector = ConvertedBearingDistance(origin, station.position);
}
