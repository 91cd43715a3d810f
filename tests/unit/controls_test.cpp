/*
 * Drives MouseCallback with single clicks and checks what they do to the global mode state: the
 * bits in ModeFlags, the range in MapRange and the pending marks. SetState puts those globals into
 * a known state first, because they outlive a test and a click builds on what the one before left.
 * The table holds a state before and a state after for one click per row. The tests below it
 * mostly run sequences, where the result of one click is the start of the next, and watch the
 * marks.
 */
#include "controls/modes.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// One halving below the largest range, 5.0. Rows that carry FlagZoomedIn without testing the zoom
// itself use it, so that their state before the click already pairs the bit with a range below
// MaxMapRange.
constexpr double Zoomed = 2.5;

struct ClickCase {
    const char* what;
    int32_t x, y;
    uint32_t before;
    double rangeBefore;
    uint32_t after;
    double rangeAfter;
};

// The marks start at the value opposite to the one a click would write: the reselection and origin
// marks at 0, so that setting one shows, and FlightPlanLoadPending at 1, so that dropping it
// shows.
void SetState(uint32_t flags, double range) {
    ModeFlags = flags;
    MapRange = range;
    CoastReselectPending = RiverReselectPending = 0;
    VorOriginPending = NdbOriginPending = 0;
    FlightPlanLoadPending = 1;
}

// Every zone and every step of every cycle: one click, the state before and after.
TEST(MouseCallback, ZoneTable) {
    const uint32_t P = FlagPower, Z = FlagZoomedIn;
    // Zone bounds belong to no zone: x 30 and 185 change nothing, nor do y 35, 60, 85 and 110 on
    // the left or 43, 66 and 89 on the right, while y 34 and 36 on the left both act. Two
    // neighbours on the right meet without such a gap: y 21 zooms out and y 22 zooms in, y 111
    // steps the VORs and y 112 the NDBs.
    const ClickCase cases[] = {
        {"between the columns", 100, 50, P, 5.0, P, 5.0},
        {"on the left edge", 30, 120, P, 5.0, P, 5.0},
        {"on the right edge", 185, 120, P, 5.0, P, 5.0},
        {"left bound 35", 10, 35, P, 5.0, P, 5.0},
        {"left bound 60", 10, 60, P, 5.0, P, 5.0},
        {"left bound 85", 10, 85, P, 5.0, P, 5.0},
        {"left bound 110", 10, 110, P, 5.0, P, 5.0},
        {"right bound 43", 200, 43, P, 5.0, P, 5.0},
        {"right bound 66", 200, 66, Z | FlagAirports, Zoomed, Z | FlagAirports, Zoomed},
        {"right bound 89", 200, 89, Z | FlagVors, Zoomed, Z | FlagVors, Zoomed},

        {"power off keeps the other bits", 10, 120, P | FlagCoastlines | FlagVors, 5.0,
         FlagCoastlines | FlagVors, 5.0},
        {"power on", 10, 111, FlagCoastlines, 5.0, P | FlagCoastlines, 5.0},
        {"M page on", 10, 36, P, 5.0, P | FlagMPage, 5.0},
        {"M page off", 10, 59, P | FlagMPage, 5.0, P, 5.0},
        {"nearest airport on", 29, 86, P, 5.0, P | FlagNearestAirport, 5.0},
        {"nearest airport off", 0, 109, P | FlagNearestAirport, 5.0, P, 5.0},

        {"coastlines on", 10, 34, P, 5.0, P | FlagCoastlines, 5.0},
        {"coastlines off at the largest range", 10, 0, P | FlagCoastlines, 5.0, P, 5.0},
        {"rivers on when zoomed", 10, 10, P | Z | FlagCoastlines, Zoomed, P | Z | FlagCoastlines | FlagRivers,
         Zoomed},
        {"coastlines and rivers off", 10, 10, P | Z | FlagCoastlines | FlagRivers, Zoomed, P | Z, Zoomed},
        {"rivers left on at the largest range go off too", 10, 10, P | FlagCoastlines | FlagRivers, 5.0, P,
         5.0},

        {"plan on", 10, 61, P, 5.0, P | FlagFlightPlan, 5.0},
        {"plan DIS/DTK page on", 10, 84, P | FlagFlightPlan, 5.0, P | FlagFlightPlan | FlagPlanDisDtk, 5.0},
        {"plan off", 10, 70, P | FlagFlightPlan | FlagPlanDisDtk, 5.0, P, 5.0},

        {"airports need a zoomed map", 200, 67, P, 5.0, P, 5.0},
        {"airports on", 200, 67, P | Z, Zoomed, P | Z | FlagAirports, Zoomed},
        {"airport labels on", 200, 88, P | Z | FlagAirports, Zoomed, P | Z | FlagAirports | FlagAirportLabels,
         Zoomed},
        {"airports off", 200, 70, P | Z | FlagAirports | FlagAirportLabels, Zoomed, P | Z, Zoomed},
        {"airport labels step also at the largest range", 200, 70, P | FlagAirports, 5.0,
         P | FlagAirports | FlagAirportLabels, 5.0},

        {"VORs need a zoomed map", 200, 90, P, 5.0, P, 5.0},
        {"VOR symbols", 200, 90, P | Z, Zoomed, P | Z | FlagVors, Zoomed},
        {"VOR idents", 200, 111, P | Z | FlagVors, Zoomed, P | Z | FlagVors | FlagVorIdents, Zoomed},
        {"VOR frequencies", 200, 100, P | Z | FlagVors | FlagVorIdents, Zoomed,
         P | Z | FlagVors | FlagVorIdents | FlagVorFrequencies, Zoomed},
        {"VOR DIS/DTK page", 200, 100, P | Z | FlagVors | FlagVorIdents | FlagVorFrequencies, Zoomed,
         P | Z | FlagVors | FlagVorDisDtk, Zoomed},
        {"VORs off", 200, 100, P | Z | FlagVors | FlagVorDisDtk, Zoomed, P | Z, Zoomed},
        {"VOR page bit wins over label bits", 200, 100, P | Z | FlagVors | FlagVorDisDtk | FlagVorIdents,
         Zoomed, P | Z | FlagVorIdents, Zoomed},

        {"NDBs need a zoomed map", 200, 112, P, 5.0, P, 5.0},
        {"NDB symbols", 200, 112, P | Z, Zoomed, P | Z | FlagNdbs, Zoomed},
        {"NDB idents", 220, 140, P | Z | FlagNdbs, Zoomed, P | Z | FlagNdbs | FlagNdbIdents, Zoomed},
        {"NDB frequencies", 220, 140, P | Z | FlagNdbs | FlagNdbIdents, Zoomed,
         P | Z | FlagNdbs | FlagNdbIdents | FlagNdbFrequencies, Zoomed},
        {"NDB DIS/DTK page", 220, 140, P | Z | FlagNdbs | FlagNdbIdents | FlagNdbFrequencies, Zoomed,
         P | Z | FlagNdbs | FlagNdbDisDtk, Zoomed},
        {"NDBs off", 220, 140, P | Z | FlagNdbs | FlagNdbDisDtk, Zoomed, P | Z, Zoomed},

        {"radio pointers off", 200, 50, P | FlagRadioPointers, 5.0, P, 5.0},
        {"radio pointers on", 200, 65, P, 5.0, P | FlagRadioPointers, 5.0},

        {"zoom in at y 22", 200, 22, P, 5.0, P | Z, 2.5},
        {"zoom in to the smallest range", 200, 42, P | Z, 0.3125, P | Z, 0.15625},
        {"zoom in wraps to the largest range", 200, 30, P | Z | FlagRivers, 0.15625, P | FlagRivers, 5.0},
        {"zoom out to the largest range", 200, 21, P | Z | FlagAirports, 2.5, P | FlagAirports, 5.0},
        {"zoom out wraps to the smallest range", 200, 0, P, 5.0, P | Z, 0.15625},
        {"zoom out within the zoomed ranges", 200, -5, P | Z, 0.15625, P | Z, 0.3125},
    };
    for (const ClickCase& c : cases) {
        SCOPED_TRACE(c.what);
        SetState(c.before, c.rangeBefore);
        EXPECT_EQ(MouseCallback(0, 0, c.x, c.y), 0);
        EXPECT_EQ(ModeFlags, c.after);
        // Exact comparison works because halving and doubling 5.0 loses no bits: 5.0 / 32 is
        // exactly 0.15625.
        EXPECT_EQ(MapRange, c.rangeAfter);
        // Tested on every row, not just the zoom rows: at 2.5 the bit must be set, at 5.0 it must
        // be clear.
        EXPECT_EQ((ModeFlags & FlagZoomedIn) != 0, MapRange < MaxMapRange) << "zoomed bit follows the range";
    }
}

TEST(MouseCallback, EveryZoomClickMarksBothMapsForReselection) {
    // The first and last y tried of each zoom zone: 0 and 21 zoom out, 22 and 42 zoom in. With 5.0
    // and 0.15625 as start ranges, both directions also wrap once.
    for (int32_t y : {0, 21, 22, 42}) {
        for (double range : {5.0, 0.15625, 1.25}) {
            SetState(FlagPower, range);
            MouseCallback(0, 0, 200, y);
            EXPECT_EQ(CoastReselectPending, 1);
            EXPECT_EQ(RiverReselectPending, 1);
        }
    }
}

// Five halvings lead from 5.0 to 0.15625; the sixth click goes back to 5.0 and must clear the
// zoomed bit along with it.
TEST(MouseCallback, SixZoomInClicksRunThroughTheRangesAndWrap) {
    SetState(FlagPower, 5.0);
    std::vector<double> ranges;
    for (int i = 0; i < 6; ++i) {
        MouseCallback(0, 0, 200, 30);
        ranges.push_back(MapRange);
    }
    EXPECT_EQ(ranges, (std::vector<double>{2.5, 1.25, 0.625, 0.3125, 0.15625, 5.0}));
    EXPECT_EQ(ModeFlags & FlagZoomedIn, 0u);
}

TEST(MouseCallback, RadioPointersOnSetsBothCourseOrigins) {
    SetState(FlagPower, 5.0);
    MouseCallback(0, 0, 200, 50);
    EXPECT_EQ(VorOriginPending, 1);
    EXPECT_EQ(NdbOriginPending, 1);

    // Cleared by hand, since the marks left by the first click would hide whether the second one
    // sets them again.
    VorOriginPending = NdbOriginPending = 0;
    MouseCallback(0, 0, 200, 50); // off again: the marks stay as they were
    EXPECT_EQ(ModeFlags & FlagRadioPointers, 0u);
    EXPECT_EQ(VorOriginPending, 0);
    EXPECT_EQ(NdbOriginPending, 0);
}

TEST(MouseCallback, PlanOffDropsThePendingLoadAndNothingSetsItAgain) {
    SetState(FlagPower, 5.0);
    // Three clicks make one full cycle: plan on, DIS/DTK page on, plan off. The last one clears
    // the mark.
    for (int i = 0; i < 3; ++i)
        MouseCallback(0, 0, 10, 70);
    EXPECT_EQ(ModeFlags, uint32_t(FlagPower));
    EXPECT_EQ(FlightPlanLoadPending, 0);
    // These clicks turn the plan and its page on again, yet the mark stays 0.
    for (int i = 0; i < 2; ++i)
        MouseCallback(0, 0, 10, 70);
    EXPECT_EQ(FlightPlanLoadPending, 0);
}

TEST(MouseCallback, CoastlineCycleDependsOnTheRange) {
    SetState(FlagPower, 5.0);
    std::vector<uint32_t> states;
    for (int i = 0; i < 2; ++i) {
        MouseCallback(0, 0, 10, 10);
        states.push_back(ModeFlags & (FlagCoastlines | FlagRivers));
    }
    // Two steps at the largest range, on and off, as the rivers step is left out there.
    EXPECT_EQ(states, (std::vector<uint32_t>{FlagCoastlines, 0}));

    // The coastlines are off at this point, so the longer cycle below starts from its first step.
    MouseCallback(0, 0, 200, 30); // zoom in to 2.5
    states.clear();
    for (int i = 0; i < 3; ++i) {
        MouseCallback(0, 0, 10, 10);
        states.push_back(ModeFlags & (FlagCoastlines | FlagRivers));
    }
    EXPECT_EQ(states, (std::vector<uint32_t>{FlagCoastlines, FlagCoastlines | FlagRivers, 0}));
}

TEST(MouseCallback, NoMarksOutsideTheirZones) {
    SetState(FlagPower, 5.0);
    MouseCallback(0, 0, 10, 10);
    MouseCallback(0, 0, 10, 36);
    // An airports click at range 5.0 with the airports off, which leaves the flags alone as well.
    MouseCallback(0, 0, 200, 70);
    EXPECT_EQ(CoastReselectPending, 0);
    EXPECT_EQ(VorOriginPending, 0);
    EXPECT_EQ(FlightPlanLoadPending, 1);
}

} // namespace
