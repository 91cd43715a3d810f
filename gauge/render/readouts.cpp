#include "render/readouts.h"

#include "base/angles.h"
#include "base/resources.h"
#include "base/services.h"
#include "controls/modes.h"
#include "nav/gps_unit.h"
#include "render/screen.h"

#include <algorithm>

namespace {

// Arrival within this many nautical miles of a waypoint lets the plan move on to the next one.
constexpr double ArrivalDistance = 5.0;
// The needle of a DIS/DTK page stays between these columns.
constexpr double NeedleLeftLimit = 74;
constexpr double NeedleRightLimit = 134;

// Where and in what a DIS/DTK page is drawn: rows A (labels), B (values) and C (bitmaps).
struct DisDtkPage {
    int32_t panelTop, panelBottom;
    int32_t rowA, rowB, rowC;
    Rgb textColour;
    BitmapRecord* scale;
    BitmapRecord* pointer;
};

const DisDtkPage PlanPage = {8, 32, 12, 22, 20, ColourMagenta, &PlanScaleBitmap, &PlanPointerBitmap};
const DisDtkPage VorPage = {110, 122, 100, 110, 108, ColourYellow, &VorScaleBitmap, &VorPointerBitmap};
const DisDtkPage NdbPage = {110, 122, 100, 110, 108, ColourBrightGreen, &NdbScaleBitmap, &NdbPointerBitmap};

// A true bearing in degrees as the magnetic one shown, 0..360.
double Magnetic(double trueBearing) {
    return CompassRange.FoldDifference(trueBearing, Gps.magneticVariation);
}

void DrawDisDtkPage(DrawSurface* surface, const DisDtkPage& page, double distance, double course,
                    double needleX) {
    FillRect(surface, LeftColumnEdge, page.panelTop, RightColumnEdge, page.panelBottom, ColourNearBlack);
    DrawText(surface, &TinyFont, RightColumnEdge - 15, page.rowA, page.textColour, "DIS");
    DrawText(surface, &TinyFont, DtkColumnX, page.rowA, page.textColour, "DTK");
    DrawFormatted(surface, &TinyFont, RightColumnEdge - 24, page.rowB, page.textColour, "%6.1f", distance);
    DrawFormatted(surface, &TinyFont, DtkColumnX, page.rowB, page.textColour, "%03.0f", course);
    DrawBitmap(surface, page.scale, 79, page.rowC, 0);
    if (needleX < NeedleLeftLimit)
        needleX = NeedleLeftLimit;
    else if (needleX > NeedleRightLimit)
        needleX = NeedleRightLimit;
    DrawBitmap(surface, page.pointer, TruncateToPixel(needleX), page.rowC, 0);
}

// Plan loading: once per reset, on the first frame that shows the plan. A plan read again is flown
// from its first leg.
void LoadPlanWhenPending() {
    if (!FlightPlanLoadPending) return;
    FlightPlanLoaded = Gps.LoadFlightPlan();
    FlightPlanLoadPending = 0;
    ActiveWaypoint = 1;
    LastWaypointDistance = NoWaypointDistance;
}

// Every 5 units the legs are projected and clipped afresh (and not drawn in that frame); in between,
// the stored segments are drawn with markers at their ends.
void DrawPlanLegs(DrawSurface* surface) {
    const auto& waypoints = Gps.flightPlan.waypoints;
    if (AccumulateElapsed(PlanLegTimer)) {
        Gps.ClearLegSegments();
        for (int32_t i = 0; i + 1 < waypoints.Count(); ++i) {
            Gps.ProjectLeg(i, PixelsPerDegree, ScreenCentreX, ScreenCentreY);
            Gps.AddLegSegment(TruncateToPixel(Gps.legFromX), TruncateToPixel(Gps.legFromY),
                              TruncateToPixel(Gps.legToX), TruncateToPixel(Gps.legToY), MapClipLeft,
                              MapClipTop, MapClipRight, MapClipBottom);
        }
        return;
    }
    const auto& segments = Gps.flightPlan.legSegments;
    const auto marker = [surface](double x, double y) {
        FillRect(surface, TruncateToPixel(x - 2), TruncateToPixel(y - 2), TruncateToPixel(x + 2),
                 TruncateToPixel(y + 2), ColourDarkRed);
    };
    for (const LegSegment& segment : segments) {
        DrawLine(surface, TruncateToPixel(segment.x1), TruncateToPixel(segment.y1),
                 TruncateToPixel(segment.x2), TruncateToPixel(segment.y2), ColourGrey);
        if (segments.Count() < 3) marker(segment.x1, segment.y1);
        marker(segment.x2, segment.y2);
    }
}

// Past the closest point within 5 NM of the active waypoint, the plan moves on to the next one with
// an arrival sound (unless the last one still plays). The next waypoint is then judged on its own
// distances only.
void SequenceWaypoints(double distance) {
    if (distance < ArrivalDistance && distance > LastWaypointDistance) {
        if (IsSoundActive(PingSoundHandle) == 0) PingSoundHandle = PlaySoundFile("GPSPING.WAV");
        ActiveWaypoint += 1;
        LastWaypointDistance = NoWaypointDistance;
        return;
    }
    LastWaypointDistance = distance;
}

// The leg read-out of the active waypoint, the sequencing rule and the plan's DIS/DTK page.
void DrawLegReadOut(DrawSurface* surface) {
    const auto& waypoints = Gps.flightPlan.waypoints;
    if (ActiveWaypoint < 0 || ActiveWaypoint >= waypoints.Count()) return;
    const int32_t shown = ActiveWaypoint;
    const PlanWaypoint waypoint = waypoints[shown];
    Gps.UpdateWaypointVector(shown);
    const double course = CompassRange.FoldDifference(waypoint.legBearing, Gps.magneticVariation);
    FillRect(surface, 73, 123, 138, 133, ColourBrown);
    DrawFormatted(surface, &TinyFont, 74, 125, ColourYellow, "FPL%d D %03.0f B %03.0f", shown,
                  double(waypoint.legDistance), course);

    SequenceWaypoints(Gps.waypointVector.distance);

    // The page stays with the waypoint whose read-out is on screen.
    if (ModeFlags & FlagPlanDisDtk) {
        const double offset = MapAngleDifference(float(Gps.waypointVector.bearing - waypoint.legBearing));
        const double needleX = 2 * offset + float(ScreenCentreX) - 5;
        DrawDisDtkPage(surface, PlanPage, Gps.waypointVector.distance, course, needleX);
    }
}

struct RadioStation {
    int32_t (GpsUnit::*query)();
    void (GpsUnit::*track)(const NavaidEntry&, const double&, const int32_t&, const int32_t&);
    const NavaidEntry& entry;
    const PolarVector& vector;
    uint8_t& originPending;
    GeoPosition& origin;
    double& course;
    Rgb lineColour;
    int32_t bandLeft, bandRight, readOutX;
    uint32_t pageFlag;
    const DisDtkPage& page;
};

// One station's pointer: course line from where the page was switched on, band, read-out and page.
// Nothing of it appears in a frame in which the station is not received.
void DrawStationPointer(DrawSurface* surface, const RadioStation& station) {
    if ((Gps.*station.query)() == 0) return;
    (Gps.*station.track)(station.entry, PixelsPerDegree, ScreenCentreX, ScreenCentreY);
    const int32_t stationX = TruncateToPixel(Gps.screenX);
    const int32_t stationY = TruncateToPixel(Gps.screenY);
    if (station.originPending) {
        station.originPending = 0;
        station.origin = Gps.position;
        Gps.ComputeDirectCourse(station.entry, station.origin);
        station.course = Gps.directVector.bearing;
    }
    Gps.ProjectPosition(station.origin, PixelsPerDegree, ScreenCentreX, ScreenCentreY);
    if (Gps.ClipCourseLine(stationX, stationY, TruncateToPixel(Gps.screenX), TruncateToPixel(Gps.screenY),
                           MapClipLeft, MapClipTop, MapClipRight, MapClipBottom)) {
        for (Point2D* end : {&Gps.courseLineFrom, &Gps.courseLineTo}) {
            end->x = std::clamp(end->x, 0.0, 212.0);
            end->y = std::clamp(end->y, 0.0, 144.0);
        }
        DrawLine(surface, TruncateToPixel(Gps.courseLineTo.x), TruncateToPixel(Gps.courseLineTo.y),
                 TruncateToPixel(Gps.courseLineFrom.x), TruncateToPixel(Gps.courseLineFrom.y),
                 station.lineColour);
    }
    FillRect(surface, station.bandLeft, 9, station.bandRight, 19, ColourDarkBlue);
    DrawFormatted(surface, &TinyFont, station.readOutX, 11, ColourYellow, "%.2f B %03.0f D %03.0f",
                  double(station.entry.frequency), Magnetic(station.vector.bearing), station.vector.distance);
    if (ModeFlags & station.pageFlag) {
        const double offset = MapAngleDifference(float(station.course - station.vector.bearing));
        const double needleX = float(ScreenCentreX - 5) - 2 * offset;
        DrawDisDtkPage(surface, station.page, station.vector.distance, Magnetic(station.course), needleX);
    }
}

} // namespace

void DrawNearestAirport(DrawSurface* surface) {
    if (AccumulateElapsed(NearestAirportTimer)) Gps.UpdateNearestAirport();
    FillRect(surface, LeftColumnEdge, 92, RightColumnEdge, 103, ColourDarkGreen);
    const AirportEntry& airport = Gps.nearestAirport;
    DrawFormatted(surface, &LargeFont, ScreenCentreX - 45, 91, ColourYellow, "%.*s D %03.0f B %03.0f",
                  int(sizeof airport.ident), airport.ident, Gps.airportVector.distance,
                  Magnetic(Gps.airportVector.bearing));
}

void DrawFlightPlan(DrawSurface* surface) {
    LoadPlanWhenPending();
    if (!FlightPlanLoaded) {
        DrawText(surface, &LargeFont, ScreenCentreX - 15, ScreenCentreY, ColourYellow, "NO FPL");
        return;
    }
    DrawPlanLegs(surface);
    DrawLegReadOut(surface);
}

void DrawRadioPointers(DrawSurface* surface) {
    DrawStationPointer(surface, {&GpsUnit::QueryVorStation, &GpsUnit::TrackVorStation, Gps.vorStation,
                                 Gps.vorVector, VorOriginPending, VorOrigin, VorCourse, ColourYellow,
                                 LeftColumnEdge, ScreenCentreX, 37, FlagVorDisDtk, VorPage});
    DrawStationPointer(surface, {&GpsUnit::QueryNdbStation, &GpsUnit::TrackNdbStation, Gps.ndbStation,
                                 Gps.ndbVector, NdbOriginPending, NdbOrigin, NdbCourse, ColourDarkGreen,
                                 ScreenCentreX, RightColumnEdge, ScreenCentreX + 3, FlagNdbDisDtk, NdbPage});
}
