// The navigation state of the instrument: what the host reports of the aircraft and its radios, the
// nearest airport, the flight plan, the bearings and distances to each, and the screen positions and
// clipped lines the renderer draws. One process-wide instance; it draws nothing itself.
//
// Every PolarVector field holds degrees (true) and nautical miles; its first component is whatever
// the host returned. Screen positions are surface pixels, x to the east, y downwards (south).
#pragma once

#include "host_abi.h"
#include "mapdata/clip.h"
#include "plan/flight_plan.h"

#include <cstdint>

// Host receiver selectors for QueryRadioStation.
constexpr int32_t VorReceiverSelector = 1;
constexpr int32_t NdbReceiverSelector = 64;

// Refresh accumulators of the station vectors: sums of GetElapsedTime, reset to 0 when they pass the
// interval. The VOR one starts at the interval, so the first VOR tracking refreshes at once; the NDB
// one starts at 0.
extern float VorVectorTimer;
extern float NdbVectorTimer;

// The text an airport is shown by: its ident, or its altIdent when the ident is exactly "KZ".
bool ShowsAltIdent(const AirportEntry& airport);

class GpsUnit {
public:
    // All zero, nothing received, no plan loaded.
    GpsUnit();
    virtual ~GpsUnit() = default;
    GpsUnit(const GpsUnit&) = delete;
    GpsUnit& operator=(const GpsUnit&) = delete;

    // Asks the host for position, status value, heading and magnetic variation, in that order, in one
    // query group. No result is checked.
    void UpdateAircraftState();
    // Asks the VOR (NDB) receiver for its station into vorStation (ndbStation); the result, non-zero
    // when a station is received, is kept in vorReceived (ndbReceived) and returned.
    int32_t QueryVorStation();
    int32_t QueryNdbStation();

    // Projects the station into screenX, screenY on every call; refreshes vorVector (ndbVector), aircraft
    // to station, once its accumulator has summed more than 5 units of elapsed time. scale: pixels per
    // degree; centre: the aircraft's pixel.
    void TrackVorStation(const NavaidEntry& station, const double& scale, const int32_t& centreX,
                         const int32_t& centreY);
    void TrackNdbStation(const NavaidEntry& station, const double& scale, const int32_t& centreX,
                         const int32_t& centreY);
    // Projects target into screenX, screenY.
    void ProjectPosition(const GeoPosition& target, const double& scale, const int32_t& centreX,
                         const int32_t& centreY);
    // Clips the course line from (fromX, fromY) to (toX, toY) to the rectangle left..right, top..bottom
    // (edges inside). True when some part is visible; its ends are then in courseLineFrom and
    // courseLineTo, possibly exchanged.
    bool ClipCourseLine(const int32_t& toX, const int32_t& toY, const int32_t& fromX, const int32_t& fromY,
                        int32_t left, int32_t top, int32_t right, int32_t bottom);

    // Reads the flight plan from the saved-situation file; the result is also kept in planLoaded.
    bool LoadFlightPlan();
    // Projects waypoints index and index + 1 into legFromX, legFromY and legToX, legToY; screenX and
    // screenY stay. index + 1 must be a waypoint.
    void ProjectLeg(int32_t index, const double& scale, const int32_t& centreX, const int32_t& centreY);
    // Clips the leg (fromX, fromY)-(toX, toY) to the rectangle and appends the visible part, if any, to
    // flightPlan.legSegments.
    void AddLegSegment(const int32_t& fromX, const int32_t& fromY, const int32_t& toX, const int32_t& toY,
                       int32_t left, int32_t top, int32_t right, int32_t bottom);
    // Empties flightPlan.legSegments; the storage stays.
    void ClearLegSegments();

    // Asks the host for the airport nearest to position into nearestAirport, applies the "KZ" rule to it
    // and refreshes airportVector, whatever the host answered. The answer is kept in airportFound and
    // returned.
    int32_t UpdateNearestAirport();
    // Refreshes waypointVector: aircraft to waypoint index, which must exist.
    void UpdateWaypointVector(int32_t index);
    // Refreshes directVector: origin to the station.
    void ComputeDirectCourse(const NavaidEntry& station, const GeoPosition& origin);

    GeoPosition position{};   // aircraft, arc-seconds
    int32_t headingRaw = 0;   // the host's raw form, only handed back to HeadingToDegrees
    float statusValue = 0;    // shown as a three-digit read-out
    float heading = 0;        // degrees
    NavaidEntry vorStation{}; // valid while vorReceived is non-zero
    NavaidEntry ndbStation{}; // valid while ndbReceived is non-zero
    double screenX = 0;       // pixels, the last station or position projection
    double screenY = 0;
    PolarVector vorVector{};     // aircraft to VOR station
    PolarVector ndbVector{};     // aircraft to NDB station
    PolarVector airportVector{}; // aircraft to nearest airport
    Point2D courseLineFrom{};    // clipped course line ends, pixels
    Point2D courseLineTo{};
    Point2D courseClipMin{};         // (left, top) of its clip rectangle
    Point2D courseClipMax{};         // (right, bottom)
    AirportEntry nearestAirport;     // as the host reported it, "KZ" rule applied
    int32_t nearestAirportExtra = 0; // handed to FindNearestAirport; nothing reads it
    float magneticVariation = 0;     // degrees; magnetic = true - variation
    double legFromX = 0;             // pixels, the ends of the leg projected last
    double legFromY = 0;
    double legToX = 0;
    double legToY = 0;
    FlightPlan flightPlan; // its waypoints and the visible pieces of its legs
    Point2D legClipTo{};   // ends of the leg being clipped, pixels
    Point2D legClipFrom{};
    Point2D legClipMin{};         // (left, top) of its clip rectangle
    Point2D legClipMax{};         // (right, bottom)
    PolarVector waypointVector{}; // aircraft to the active flight-plan waypoint
    PolarVector directVector{};   // course origin to a radio station
    int32_t vorReceived = 0;      // last QueryRadioStation results; non-zero: received
    int32_t ndbReceived = 0;
    int32_t airportFound = 0; // last FindNearestAirport result
    StateQuery stateQuery{};  // the unit's host query context
    bool planLoaded = false;  // the last reading of the flight plan succeeded

private:
    // Projects target to pixels around the aircraft.
    Point2D Project(const GeoPosition& target, double scale, int32_t centreX, int32_t centreY) const;
    void TrackStation(const NavaidEntry& station, const double& scale, const int32_t& centreX,
                      const int32_t& centreY, float& timer, PolarVector& vector);
};

extern GpsUnit Gps;
