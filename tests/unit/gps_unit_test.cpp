/*
 * Runs GpsUnit against a recording host, so a test can check both the results the unit keeps and
 * which host calls were made, in what order. A typical test sets the aircraft position and the
 * host's answers, calls a method and reads the unit's public fields: pixels, vectors, stations,
 * clipped lines. Positions are in seconds of arc, latitude first, and screen y grows downwards.
 * VorVectorTimer and NdbVectorTimer live outside the unit and outlast a test, so the checks of
 * their starting values need a process in which nothing has tracked a station yet.
 */
#include "nav/gps_unit.h"

// The recording host before the instrument's headers: its class ServiceTable must be declared
// before the instrument's table of that name hides it.
#include "hosted.h"

#include "base/services.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// The base class is constructed first, so the host's service table is installed before the unit
// exists. Each test gets a new host and a new unit.
class Unit : public Hosted {
protected:
    GpsUnit unit;

    // The host's answer from one position to another, converted as every consumer does.
    static PolarVector Expected(const GeoPosition& from, const GeoPosition& to) {
        // This asks the host again, so tests check the call log before they use Expected, and
        // clear it before checking further calls.
        PolarVector vector = GetBearingDistance(from, to);
        // Radians become degrees and the distance is divided by 6070. ExpectVector compares
        // exactly, so these must stay the same divisions as in the unit; multiplying by a
        // reciprocal could differ in the last bit.
        return {vector.unused, vector.bearing / 0.017453292519943295, vector.distance / 6070};
    }
    static void ExpectVector(const PolarVector& got, const PolarVector& want) {
        // The member named unused is deliberately not compared.
        EXPECT_EQ(got.bearing, want.bearing);
        EXPECT_EQ(got.distance, want.distance);
    }
};

struct ProjectionCase {
    const char* what;
    GeoPosition aircraft, target;
    double x, y;
};

TEST_F(Unit, ProjectsNorthUpAroundTheCentre) {
    const double scale = 20;
    const int32_t centreX = 109, centreY = 74;
    // Pixels are the centre plus degrees times scale, with y reversed: 3600 seconds north is 74 -
    // 20 = 54. Longitude differences take the short way round: from 1295000 to 1000 is -1294000,
    // plus a full turn of 1296000 gives 2000 seconds, about 11.1 pixels east. Both longitudes from
    // 0 to 1296000 and signed ones must work, and fractions of a pixel are kept.
    const ProjectionCase cases[] = {
        {"the aircraft itself", {3600, 3600, 0}, {3600, 3600, 0}, 109, 74},
        {"one degree east", {0, 0, 0}, {0, 3600, 0}, 129, 74},
        {"one degree north", {0, 0, 0}, {3600, 0, 0}, 109, 54},
        {"half a degree south-west", {0, 0, 0}, {-1800, -1800, 0}, 99, 84},
        {"east across the zero meridian, host form",
         {0, 1295000, 0},
         {0, 1000, 0},
         109 + 2000.0 / 3600 * 20,
         74},
        {"west across the zero meridian, host form",
         {0, 1000, 0},
         {0, 1295000, 0},
         109 - 2000.0 / 3600 * 20,
         74},
        {"signed longitudes", {0, -100, 0}, {0, 100, 0}, 109 + 200.0 / 3600 * 20, 74},
    };
    for (const ProjectionCase& c : cases) {
        unit.position = c.aircraft;
        unit.ProjectPosition(c.target, scale, centreX, centreY);
        EXPECT_DOUBLE_EQ(unit.screenX, c.x) << c.what;
        EXPECT_DOUBLE_EQ(unit.screenY, c.y) << c.what;
    }
    // Projection is pure arithmetic and must not call the host.
    EXPECT_THAT(host.Calls(), IsEmpty());
}

TEST_F(Unit, ProjectLegProjectsBothWaypointsAndLeavesTheScreenPosition) {
    unit.position = {0, 1295000, 0};
    PlanWaypoint first{}, second{}, third{};
    first.pos = {0, 1295000, 0};
    second.pos = {3600, 1000, 0};
    third.pos = {-3600, 1294000, 0};
    for (const PlanWaypoint& waypoint : {first, second, third})
        unit.flightPlan.waypoints.Append(waypoint);
    // Marker values: ProjectLeg must leave the last projected position as it found it.
    unit.screenX = 1;
    unit.screenY = 2;
    // Leg 1 runs from waypoint 1 to waypoint 2, counted from 0. The start is 2000 seconds east
    // across the meridian, 2000 / 3600 * 36 = 20, so x is 120, and one degree north, so y is 50 -
    // 36 = 14. The end is 1000 seconds west, so x is 90, and one degree south, so y is 86.
    unit.ProjectLeg(1, 36, 100, 50);
    EXPECT_DOUBLE_EQ(unit.legFromX, 120);
    EXPECT_DOUBLE_EQ(unit.legFromY, 14);
    EXPECT_DOUBLE_EQ(unit.legToX, 90);
    EXPECT_DOUBLE_EQ(unit.legToY, 86);
    EXPECT_EQ(unit.screenX, 1);
    EXPECT_EQ(unit.screenY, 2);
}

TEST_F(Unit, VorVectorRefreshesOnTheFirstTrack) {
    EXPECT_EQ(VorVectorTimer, 5.0f);
    // The timer starts at 5, so even this small step takes it past the limit: the vector is
    // computed at once and the timer returns to 0. The second call only reaches 0.01 and must not
    // ask for a bearing.
    host.answers.elapsedTime = 0.01;
    unit.position = {180000, 7200, 0};
    const NavaidEntry station = MakeNavaid("VOR", 1, 183600, 3600, 113.9f);
    unit.TrackVorStation(station, 10, 109, 74);
    EXPECT_THAT(host.Calls(), ElementsAre("GetElapsedTime", "GetBearingDistance 180000 7200 183600 3600"));
    EXPECT_EQ(VorVectorTimer, 0.0f);
    EXPECT_DOUBLE_EQ(unit.screenX, 99);
    EXPECT_DOUBLE_EQ(unit.screenY, 64);
    ExpectVector(unit.vorVector, Expected(unit.position, station.position));

    // Drops the calls of the first track, including the one made by Expected.
    host.ClearCalls();
    unit.TrackVorStation(station, 10, 109, 74);
    EXPECT_THAT(host.Calls(), ElementsAre("GetElapsedTime"));
    EXPECT_EQ(VorVectorTimer, 0.01f);
}

TEST_F(Unit, NdbVectorWaitsForMoreThanFiveUnits) {
    EXPECT_EQ(NdbVectorTimer, 0.0f);
    // 2.5 has an exact binary form, so two calls add up to exactly 5 and test that the limit is
    // exclusive. The third call reaches 7.5, refreshes the vector and resets the timer.
    host.answers.elapsedTime = 2.5;
    unit.position = {0, 0, 0};
    const NavaidEntry station = MakeNavaid("NDB", 8, 3600, 3600, 350);
    unit.TrackNdbStation(station, 10, 109, 74);
    unit.TrackNdbStation(station, 10, 109, 74);
    EXPECT_EQ(NdbVectorTimer, 5.0f) << "a sum of exactly 5 does not refresh";
    EXPECT_EQ(unit.ndbVector.distance, 0);
    EXPECT_THAT(host.CallsTo("GetBearingDistance"), IsEmpty());
    EXPECT_DOUBLE_EQ(unit.screenX, 119) << "the station is projected on every call";

    unit.TrackNdbStation(station, 10, 109, 74);
    EXPECT_EQ(NdbVectorTimer, 0.0f);
    EXPECT_THAT(host.CallsTo("GetBearingDistance"), ElementsAre("GetBearingDistance 0 0 3600 3600"));
    ExpectVector(unit.ndbVector, Expected(unit.position, station.position));
    EXPECT_EQ(unit.vorVector.distance, 0) << "each receiver has its own vector";
}

TEST_F(Unit, RadioQueriesKeepTheirResults) {
    // Only the VOR answer is filled in, so the NDB query returns 0. Each query must open its own
    // state query first, and its return value is also kept in the unit.
    host.answers.vorStation = MakeNavaid("PGS", 1, 1, 2, 116.5f);
    EXPECT_EQ(unit.QueryVorStation(), 1);
    EXPECT_EQ(unit.QueryNdbStation(), 0);
    EXPECT_THAT(host.Calls(), ElementsAre("BeginStateQuery", "QueryRadioStation 1 1", "BeginStateQuery",
                                          "QueryRadioStation 64 1"));
    EXPECT_EQ(unit.vorReceived, 1);
    EXPECT_EQ(unit.ndbReceived, 0);
    EXPECT_STREQ(unit.vorStation.ident, "PGS");
    EXPECT_EQ(unit.vorStation.frequency, 116.5f);
}

struct LabelCase {
    std::string ident, altIdent, shown;
};

TEST_F(Unit, NearestAirportShowsItsAltIdentOnlyForKZ) {
    // The ident must be exactly KZ, in capitals, for the alternative to replace it. The
    // replacement happens even when the alternative is empty, which leaves an empty ident.
    const LabelCase cases[] = {
        {"KZ", "EGLL", "EGLL"}, {"KZA", "EGLL", "KZA"}, {"kz", "EGLL", "kz"},     {"", "EGLL", ""},
        {"LFPG", "", "LFPG"},   {"KZ", "", ""},         {"KZ", "ABCDE", "ABCDE"}, // an alternative ident that
                                                                                  // fills its field: copied
                                                                                  // whole, terminated
    };
    unit.position = {3600, 3600, 0};
    for (const LabelCase& c : cases) {
        host.answers.nearestAirport = MakeAirport(c.ident.c_str(), "", 7200, 3600);
        // Copied by length without a terminator, so ABCDE fills the field to its last byte; a
        // string copy would write one byte beyond it.
        std::memcpy(host.answers.nearestAirport.altIdent, c.altIdent.data(), c.altIdent.size());
        unit.UpdateNearestAirport();
        EXPECT_EQ(unit.nearestAirport.ident, c.shown) << c.ident << "/" << c.altIdent;
    }
}

TEST_F(Unit, NearestAirportVectorWhateverTheHostAnswers) {
    unit.position = {3600, 1295000, 0};
    host.answers.nearestAirport = MakeAirport("LFPO", "", 7200, 1000);
    // The host reports nothing found but still fills in an airport. The result is passed on and
    // stored as 0, yet the vector is computed from that airport all the same, with longitudes
    // handed to the host unwrapped.
    host.answers.nearestAirportFound = 0;
    EXPECT_EQ(unit.UpdateNearestAirport(), 0);
    EXPECT_EQ(unit.airportFound, 0);
    EXPECT_THAT(host.Calls(),
                ElementsAre("FindNearestAirport 3600 1295000", "GetBearingDistance 3600 1295000 7200 1000"));
    ExpectVector(unit.airportVector, Expected(unit.position, {7200, 1000, 0}));
}

TEST_F(Unit, WaypointAndDirectVectors) {
    unit.position = {100, 200, 0};
    PlanWaypoint waypoint{};
    waypoint.pos = {3600, 0, 0};
    // An empty waypoint at index 0 shows that UpdateWaypointVector counts from 0 and uses the
    // index it is given.
    unit.flightPlan.waypoints.Append({});
    unit.flightPlan.waypoints.Append(waypoint);
    unit.UpdateWaypointVector(1);
    EXPECT_THAT(host.Calls(), ElementsAre("GetBearingDistance 100 200 3600 0"));
    ExpectVector(unit.waypointVector, Expected(unit.position, waypoint.pos));

    host.ClearCalls();
    const NavaidEntry station = MakeNavaid("NDB", 8, 7200, 3600, 350);
    // The course starts at the position passed in, not at the unit's own, which is still 100, 200.
    unit.ComputeDirectCourse(station, {10, 20, 0});
    EXPECT_THAT(host.Calls(), ElementsAre("GetBearingDistance 10 20 7200 3600"));
    ExpectVector(unit.directVector, Expected({10, 20, 0}, station.position));
}

TEST_F(Unit, ClipCourseLineKeepsTheClippedEndsAndTheRectangle) {
    // The first point passed is stored as courseLineTo and the second as courseLineFrom. Both lie
    // inside the rectangle, so they come back unchanged.
    EXPECT_TRUE(unit.ClipCourseLine(150, 100, 20, 30, 10, 10, 208, 138));
    EXPECT_EQ(unit.courseLineTo.x, 150);
    EXPECT_EQ(unit.courseLineTo.y, 100);
    EXPECT_EQ(unit.courseLineFrom.x, 20);
    EXPECT_EQ(unit.courseLineFrom.y, 30);
    EXPECT_EQ(unit.courseClipMin.x, 10);
    EXPECT_EQ(unit.courseClipMin.y, 10);
    EXPECT_EQ(unit.courseClipMax.x, 208);
    EXPECT_EQ(unit.courseClipMax.y, 138);

    EXPECT_FALSE(unit.ClipCourseLine(300, 20, 250, 100, 10, 10, 208, 138)) << "both beyond the right edge";

    // From inside to beyond the bottom edge: the clipper exchanges the ends.
    EXPECT_TRUE(unit.ClipCourseLine(109, 300, 109, 74, 10, 10, 208, 138));
    // Without the exchange the cut point, y 300 brought back to 138, would be in courseLineTo.
    EXPECT_EQ(unit.courseLineFrom.y, 138);
    EXPECT_EQ(unit.courseLineTo.y, 74);
}

struct LegCase {
    const char* what;
    int32_t fromX, fromY, toX, toY;
    std::vector<LegSegment> stored;
};

TEST_F(Unit, AddLegSegmentStoresTheVisiblePartOnly) {
    // The rectangle is x 10 to 208, y 10 to 138, borders included. A leg that starts inside keeps
    // its direction; one that starts outside is stored reversed, so 0 to 300 at y 74 becomes 208
    // to 10. Code that reads the segments cannot take the direction of flight from them.
    const LegCase cases[] = {
        {"inside", 20, 20, 40, 50, {{20, 20, 40, 50}}},
        {"on the border", 10, 10, 208, 138, {{10, 10, 208, 138}}},
        {"wholly outside", 0, 0, 5, 200, {}},
        {"leaving through the right edge", 100, 70, 300, 70, {{100, 70, 208, 70}}},
        // The clipper exchanges its points: the piece runs from the later waypoint.
        {"entering through the right edge", 300, 70, 100, 70, {{100, 70, 208, 70}}},
        {"across the whole rectangle", 0, 74, 300, 74, {{208, 74, 10, 74}}},
    };
    for (const LegCase& c : cases) {
        // Segments accumulate in the plan, so each case has to start from an empty list.
        unit.ClearLegSegments();
        unit.AddLegSegment(c.fromX, c.fromY, c.toX, c.toY, 10, 10, 208, 138);
        const GrowableArray<LegSegment>& stored = unit.flightPlan.legSegments;
        // Must stop the test on a mismatch, because the loop below indexes the expected list by
        // the stored count.
        ASSERT_EQ(stored.Count(), int32_t(c.stored.size())) << c.what;
        for (int32_t i = 0; i < stored.Count(); ++i) {
            EXPECT_EQ(stored[i].x1, c.stored[size_t(i)].x1) << c.what;
            EXPECT_EQ(stored[i].y1, c.stored[size_t(i)].y1) << c.what;
            EXPECT_EQ(stored[i].x2, c.stored[size_t(i)].x2) << c.what;
            EXPECT_EQ(stored[i].y2, c.stored[size_t(i)].y2) << c.what;
        }
    }
}

TEST_F(Unit, LegSegmentsAppendAndClearKeepingStorage) {
    for (int32_t i = 0; i < 5; ++i)
        unit.AddLegSegment(20, 20 + i, 40, 50, 10, 10, 208, 138);
    // Lies left of the rectangle, so it must not add a sixth entry.
    unit.AddLegSegment(0, 0, 5, 200, 10, 10, 208, 138);
    EXPECT_EQ(unit.flightPlan.legSegments.Count(), 5);
    EXPECT_EQ(unit.flightPlan.legSegments[4].y1, 24);
    unit.ClearLegSegments();
    EXPECT_EQ(unit.flightPlan.legSegments.Count(), 0);
    // Clearing resets the count but keeps the room grown for five segments, so a redraw can fill
    // the list again without allocating.
    EXPECT_EQ(unit.flightPlan.legSegments.Capacity(), 8);
}

// Runs without the Hosted fixture, so constructing a GpsUnit must not depend on a host.
TEST(GpsUnit, StartsWithNothingReceivedAndNoPlan) {
    const GpsUnit unit;
    // Checked byte by byte, so every field of the airport record, and any padding, has to start as
    // zero.
    const auto* bytes = reinterpret_cast<const uint8_t*>(&unit.nearestAirport);
    EXPECT_EQ(std::count(bytes, bytes + sizeof unit.nearestAirport, 0),
              ptrdiff_t(sizeof unit.nearestAirport));
    EXPECT_EQ(unit.vorReceived, 0);
    EXPECT_EQ(unit.ndbReceived, 0);
    EXPECT_FALSE(unit.planLoaded);
    EXPECT_EQ(unit.flightPlan.waypoints.Count(), 0);
}

} // namespace
